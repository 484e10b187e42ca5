// The back ends' playback clock: it counts from the first callback after the
// start, moves on smoothly through the period a callback's bytes play in,
// stands still while paused, and is not trusted once callbacks stop coming.
#include <gtest/gtest.h>

#include "sound/playback_clock.h"

namespace vexa {
namespace {

constexpr uint64_t kPerSecond = 176400;  // 44100 Hz, 16-bit stereo
constexpr uint32_t kPeriod = 4096;       // a callback's bytes: 23.2 ms

TEST(PlaybackClock, CountsFromTheStartThroughEachPeriodAndStandsStillWhilePaused) {
  struct Step {
    const char* what;
    uint32_t now;
    bool paused;
    uint64_t played;
    bool trusted;
  };
  PlaybackClock c{};
  clockTook(c, kPeriod, 100);  // output before the start does not count
  clockStarted(c, 110);
  uint64_t played = 1;
  EXPECT_TRUE(clockPlayed(c, false, 120, kPerSecond, 4, &played));
  EXPECT_EQ(played, 0u) << "the first callback has not come";
  clockTook(c, kPeriod, 123);
  const Step steps[] = {
      {"as the callback runs", 123, false, 0, true},
      {"10 ms into its period", 133, false, 1764, true},
      {"past its period: it stands at its end", 150, false, kPeriod, true},
      {"paused: all it took", 130, true, kPeriod, true},
      {"no callback for 250 ms", 373, false, kPeriod, false},
      {"paused that long is fine", 373, true, kPeriod, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(clockPlayed(c, s.paused, s.now, kPerSecond, 4, &played), s.trusted);
    EXPECT_EQ(played, s.played);
  }
  // Resumed: it stands where it stopped until the next callback.
  clockResumed(c, 1000);
  EXPECT_TRUE(clockPlayed(c, false, 1010, kPerSecond, 4, &played));
  EXPECT_EQ(played, kPeriod);
  clockTook(c, kPeriod, 1012);
  EXPECT_TRUE(clockPlayed(c, false, 1022, kPerSecond, 4, &played));
  EXPECT_EQ(played, kPeriod + 1764);
  // A start whose first callback never comes is not trusted for long.
  clockStarted(c, 2000);
  EXPECT_TRUE(clockPlayed(c, false, 2249, kPerSecond, 4, &played));
  EXPECT_FALSE(clockPlayed(c, false, 2250, kPerSecond, 4, &played));
}

}  // namespace
}  // namespace vexa
