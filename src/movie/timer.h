// millisecondTimer: the monotonic 32-bit millisecond clock behind all timing
// (pacing, statistics, the simulated read speed).
#pragma once
#include <cstdint>

namespace vexa {

// Milliseconds since the first call; never decreases.
uint32_t millisecondTimer();

// The clocks underneath the timer: a fine counter and a coarse millisecond
// reference that the counter is pulled back to when they drift apart.  Tests
// install their own (tests/support/fake_clock.h); null restores the system
// clocks (CLOCK_MONOTONIC and CLOCK_BOOTTIME).  Either way the timer starts
// over at its next call.
struct TimerClock {
  void* context;
  // False when there is no counter: the timer then uses the reference alone.
  bool (*readCounter)(void* context, uint64_t* ticks);
  uint64_t counterFrequency;  // ticks per second
  uint32_t (*readReferenceMs)(void* context);
};
void setTimerClock(const TimerClock* clock);

}  // namespace vexa
