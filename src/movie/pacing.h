// The pacing rules that more than one frame operation applies: when the
// timeline starts and when the next frame falls due.
#pragma once
#include <cstdint>

namespace vexa {

struct Movie;

// Starts a timeline at `now` unless one is running (timerBase 0 means none).
void ensureTimeline(Movie* movie, uint32_t now);

// Milliseconds after timerBase at which the frames decoded since the
// timeline began are due: (framesDecoded - timerBaseFrame) frame periods,
// scaled by the first channel's sound clock factor.  The rate must not be 0.
uint32_t frameDueTime(const Movie* movie);

}  // namespace vexa
