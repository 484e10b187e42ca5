#include "fake_clock.h"

#include "movie/timer.h"

namespace vexa::test {

FakeClock::FakeClock() {
  TimerClock clock = {this, readCounter, 1000000000ull, readReference};
  setTimerClock(&clock);
}

FakeClock::~FakeClock() { setTimerClock(nullptr); }

RunningClock::RunningClock() {
  millisecondTimer();
  advance(1000);
}

// The timer reads the counter first and the reference second on every call;
// the auto-advance step is applied once per reading, at the counter.
bool FakeClock::readCounter(void* context, uint64_t* ticks) {
  auto* self = static_cast<FakeClock*>(context);
  if (!self->counterAvailable_) return false;
  uint32_t step = self->autoAdvanceMs_;
  if (step) self->advance(step);
  self->readings_ += 1;
  *ticks = static_cast<uint64_t>(self->counterNs_.load());
  return true;
}

uint32_t FakeClock::readReference(void* context) {
  auto* self = static_cast<FakeClock*>(context);
  if (!self->counterAvailable_) {
    uint32_t step = self->autoAdvanceMs_;
    if (step) self->advance(step);
    self->readings_ += 1;
  }
  return self->referenceMs_;
}

}  // namespace vexa::test
