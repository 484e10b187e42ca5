#include "movie/timer.h"

#include <time.h>

#include <mutex>

namespace vexa {
namespace {

bool systemCounter(void*, uint64_t* ticks) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  *ticks = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
  return true;
}

uint32_t systemReferenceMs(void*) {
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

const TimerClock kSystemClock = {nullptr, systemCounter, 1000000000ull, systemReferenceMs};

struct TimerState {
  TimerClock clock = kSystemClock;
  bool started = false;
  bool counterUsable = false;
  uint64_t base = 0;       // counter value at the first call
  uint32_t lastRef = 0;    // reference value at the last accepted reading
  uint32_t lastMs = 0;     // the last value returned
  uint32_t correction = 0; // drift folded into the counter so far
};

// The timer is called from the caller's thread and the service threads.
std::mutex g_timerLock;
TimerState g_timer;

}  // namespace

void setTimerClock(const TimerClock* clock) {
  std::lock_guard<std::mutex> guard(g_timerLock);
  g_timer = TimerState{};
  if (clock) g_timer.clock = *clock;
}

uint32_t millisecondTimer() {
  std::lock_guard<std::mutex> guard(g_timerLock);
  TimerState& t = g_timer;
  const TimerClock& clock = t.clock;
  uint64_t ticks = 0;
  if (!t.started) {
    t.started = true;
    t.counterUsable = clock.counterFrequency != 0 && clock.readCounter(clock.context, &ticks);
    if (!t.counterUsable) return clock.readReferenceMs(clock.context);
    t.base = ticks;
    t.lastRef = clock.readReferenceMs(clock.context);
    t.lastMs = 0;
    return 0;
  }
  if (!t.counterUsable) return clock.readReferenceMs(clock.context);

  if (!clock.readCounter(clock.context, &ticks)) ticks = t.base;
  uint64_t elapsed = ticks - t.base;
  // Split the product so that long uptimes cannot overflow 64 bits.
  uint64_t seconds = elapsed / clock.counterFrequency;
  uint64_t rest = elapsed % clock.counterFrequency;
  uint32_t ms = static_cast<uint32_t>(seconds * 1000u + rest * 1000u / clock.counterFrequency) +
                t.correction;
  uint32_t ref = clock.readReferenceMs(clock.context);
  // The counter may run at a slightly wrong rate or jump; the reference is
  // coarse but right over the long run, so large disagreements follow it.
  int32_t drift = static_cast<int32_t>((ref - t.lastRef) - (ms - t.lastMs));
  if (drift > 200 || drift < -200) {
    t.correction += static_cast<uint32_t>(drift);
    ms += static_cast<uint32_t>(drift);
  }
  // A clock that went back reports the last value until it catches up.
  if (ms - t.lastMs > 0xC0000000u) return t.lastMs;
  t.lastRef = ref;
  t.lastMs = ms;
  return ms;
}

}  // namespace vexa
