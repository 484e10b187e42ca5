// The player window and its idle-time playback loop: each movie of the list
// in turn, sized and placed for the movie (or over a black screen), the
// keys, the statistics line, the logo at the end and the summary.
#pragma once
#include <string>

#include "player/launch_settings.h"

namespace vexa {

// Plays the movie list; returns the process exit code.
int runPlayer(LaunchSettings& settings, const std::string& movieList);

}  // namespace vexa
