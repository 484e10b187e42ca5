#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "movie/timer.h"

namespace vexa {
namespace {

using test::FakeClock;

TEST(MillisecondTimer, StartsAtZeroAndFollowsTheCounter) {
  FakeClock clock;
  EXPECT_EQ(millisecondTimer(), 0u);
  clock.advance(40);
  EXPECT_EQ(millisecondTimer(), 40u);
  clock.advanceCounter(150);  // small disagreements keep the fine counter
  clock.advanceReference(100);
  EXPECT_EQ(millisecondTimer(), 190u);
}

TEST(MillisecondTimer, LargeDriftIsPulledBackToTheReference) {
  FakeClock clock;
  millisecondTimer();
  // The counter jumps 5 s ahead while only 100 ms passed.
  clock.advanceCounter(5000);
  clock.advanceReference(100);
  EXPECT_EQ(millisecondTimer(), 100u);
  // The correction stays: the counter's pace is followed from there.
  clock.advance(10);
  EXPECT_EQ(millisecondTimer(), 110u);
}

TEST(MillisecondTimer, NeverGoesBack) {
  FakeClock clock;
  millisecondTimer();
  clock.advance(1000);
  EXPECT_EQ(millisecondTimer(), 1000u);
  clock.advance(-300);  // both clocks step back together
  EXPECT_EQ(millisecondTimer(), 1000u);
  EXPECT_EQ(millisecondTimer(), 1000u);
  clock.advance(500);
  EXPECT_EQ(millisecondTimer(), 1200u);
}

TEST(MillisecondTimer, UsesTheReferenceAloneWithoutACounter) {
  FakeClock clock;
  clock.setCounterAvailable(false);  // decided at the timer's first reading
  uint32_t first = millisecondTimer();
  clock.advanceCounter(9000);
  clock.advanceReference(25);
  EXPECT_EQ(millisecondTimer() - first, 25u);
}

TEST(MillisecondTimer, SystemClockIsMonotonic) {
  setTimerClock(nullptr);
  uint32_t previous = millisecondTimer();
  for (int i = 0; i < 1000; ++i) {
    uint32_t now = millisecondTimer();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
}  // namespace vexa
