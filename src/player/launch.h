// The player's start: argument text, switches and the help and error boxes,
// up to the movie list that the window and loop play.
#pragma once

namespace vexa {

extern const char kPlayerVersion[];
// The keys, listed by --help after the switches.
extern const char kKeysHelpText[];

// Runs vexaplay with its process arguments; returns the exit code.
int playerMain(int argc, char** argv);

}  // namespace vexa
