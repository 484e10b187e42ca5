// A fake clock for timing tests: while a FakeClock lives, millisecondTimer
// reads it instead of the system clocks (and starts over at 0).  The counter
// and the millisecond reference move together with advance(), or apart to
// imitate drift and jumps.  With an auto-advance step every timer reading
// moves both forward, so code that waits on the timer (the simulated read
// speed) finishes without real waiting.
#pragma once
#include <atomic>
#include <cstdint>

namespace vexa::test {

class FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void advance(int64_t ms) { advanceCounter(ms); advanceReference(ms); }
  void advanceCounter(int64_t ms) { counterNs_ += ms * 1000000; }
  void advanceReference(int64_t ms) { referenceMs_ += static_cast<uint32_t>(ms); }
  void setAutoAdvance(uint32_t ms) { autoAdvanceMs_ = ms; }
  // Makes the counter unreadable from the next restart of the timer on.
  void setCounterAvailable(bool available) { counterAvailable_ = available; }
  uint64_t readings() const { return readings_; }

 private:
  static bool readCounter(void* context, uint64_t* ticks);
  static uint32_t readReference(void* context);

  std::atomic<int64_t> counterNs_{5000000000};  // arbitrary non-zero start
  std::atomic<uint32_t> referenceMs_{123456};
  std::atomic<uint32_t> autoAdvanceMs_{0};
  std::atomic<bool> counterAvailable_{true};
  std::atomic<uint64_t> readings_{0};
};

// A fake clock that has already given the timer its first reading and
// stands well past it.
class RunningClock : public FakeClock {
 public:
  RunningClock();
};

}  // namespace vexa::test
