/*
 * Checks summaryText and durationText. summaryText builds the multi-line end-of-playback report
 * from a MovieSummary of counters and times and from a DisplaySummary of the blit style and video
 * mode. It uses durationText for the playback and open times. The text is empty when no frame was
 * played, and a zero time must not divide by zero.
 */
#include "player/summary.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Times are in milliseconds against a totalTime of 3725000, so each activity time divided by it
// gives the percentage in the text. A rate of 2997/100 is 29.97 frames/sec, which the text shows
// as 29.9, dropping the second decimal.
MovieSummary sampleSummary() {
  MovieSummary s{};
  s.width = 320;
  s.height = 240;
  s.totalTime = 3725000;
  s.fileRateNum = 2997;
  s.fileRateDen = 100;
  s.frameRateNum = 2997;
  s.frameRateDen = 100;
  s.openTime = 61000;
  s.frameCount = 111640;
  s.framesPlayed = 111638;
  s.skippedFrames = 0;
  s.skippedBlits = 3;
  s.soundSkips = 1;
  s.blitTime = 372500;    // 10.0 %
  s.readTime = 37250;     // 1.0 %
  s.videoTime = 1862500;  // 50.0 %, and 1862500 * 1000 does not fit 32 bits
  s.audioTime = 372;      // 0.0 %
  s.idleReadTime = 3725;  // 0.1 %
  s.backgroundReadTime = 0;
  s.deviceSpeed = 1048576;
  // slowestTime 30 shows as 1000/30 = 33.3 frames/sec, and a secondSlowestTime of 0 gives 1000.0,
  // as a zero time counts as one millisecond.
  s.slowestTime = 30;
  s.secondSlowestTime = 0;
  s.slowestFrame = 17;
  s.secondSlowestFrame = 5;
  s.averageDataRate = 150000;
  s.averageFrameSize = 5005;
  s.memoryUsed = 3000000;
  s.readBufferSize = 1000000;
  s.highestBuffered = 999000;
  s.peakDataRate = 400000;
  s.peakDataFrame = 12;
  return s;
}

// Fills the report's last two lines: the blitting style, then width x height at bits per pixel.
DisplaySummary sampleDisplay() { return {"DIB Section", 1920, 1080, 32}; }

TEST(Summary, WholeText) {
  EXPECT_EQ(summaryText(sampleSummary(), sampleDisplay()),
            "Video: 320 x 240 at 29.9 frames/sec\n"
            "Total frames: 111640\n"
            "\n"
            "Total frames played: 111638\n"
            "Frame rate played: 29.9 frames/sec\n"
            "Frame rate obtained: 29.9 frames/sec\n"
            "Skipped frames: 0\n"
            "Skipped blits: 3\n"
            "Sound skips: 1\n"
            "\n"
            "Percentage spent decompressing video: 50.0\n"
            "Percentage spent decompressing audio: 0.0\n"
            "Percentage spent blitting: 10.0\n"
            "Percentage spent reading: 1.0\n"
            "Percentage spent reading while idle: 0.1\n"
            "Percentage spent reading in background: 0.0\n"
            "Speed of playback device: 1048576 bytes/sec\n"
            "\n"
            "Total playback time: 1 hour 2 minutes\n"
            "Total open time: 1 minute 1 second\n"
            "Slowest frame: 17 (33.3 frames/sec)\n"
            "Second slowest frame: 5 (1000.0 frames/sec)\n"
            "\n"
            "Average data rate: 150000\n"
            "Average frame size: 5005\n"
            "Peak data rate: 400000 bytes/sec (frame: 12)\n"
            "\n"
            "Total memory used: 3000000\n"
            "Total input memory: 1000000\n"
            "Highest input memory used: 999000\n"
            "\n"
            "Blitting style: DIB Section\n"
            "Video mode: 1920 x 1080 at 32 bits\n");
}

// A zero on either side of frameRateNum/frameRateDen means unpaced playback, and with only one
// frame played the second-slowest line is left blank.
TEST(Summary, FastPlaybackAndOneFrame) {
  MovieSummary s = sampleSummary();
  s.frameRateNum = 0;
  s.frameRateDen = 0;
  s.framesPlayed = 1;
  std::string text = summaryText(s, sampleDisplay());
  EXPECT_NE(text.find("\nFrame rate played: As fast as possible\n"), std::string::npos) << text;
  // Without a second-slowest frame its line is empty.
  EXPECT_NE(text.find("Slowest frame: 17 (33.3 frames/sec)\n\nAverage data rate: 150000\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Second slowest"), std::string::npos);

  s.frameRateNum = 25;  // one side zero is still "as fast as possible"
  EXPECT_NE(summaryText(s, sampleDisplay()).find("Frame rate played: As fast as possible\n"), std::string::npos);
}

TEST(Summary, NothingPlayedNothingShownAndZeroTimeDoesNotDivideByZero) {
  MovieSummary s = sampleSummary();
  s.framesPlayed = 0;
  EXPECT_EQ(summaryText(s, sampleDisplay()), "");

  s = sampleSummary();
  s.totalTime = 0;
  // Two frames in zero total time must come out as 2000.0 frames/sec, the same one-millisecond
  // floor, and not as a division by zero.
  s.framesPlayed = 2;
  s.videoTime = 0;
  std::string text = summaryText(s, sampleDisplay());
  EXPECT_NE(text.find("Frame rate obtained: 2000.0 frames/sec\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Total playback time: 0 milliseconds\n"), std::string::npos);
}

TEST(Summary, Durations) {
  struct Case {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {0, "0 milliseconds"},          {1, "1 millisecond"},
      {999, "999 milliseconds"},      {1000, "1 second"},
      {59999, "59 seconds"},          {60000, "1 minute 0 seconds"},
      {61000, "1 minute 1 second"},   {122000, "2 minutes 2 seconds"},
      {3599999, "59 minutes 59 seconds"}, {3600000, "1 hour 0 minutes"},
      {3660000, "1 hour 1 minute"},   {3725000, "1 hour 2 minutes"},
      {7200000, "2 hours 0 minutes"}, {4294967295u, "1193 hours 2 minutes"},
  };
  // Under a minute shows a single unit, under an hour shows minutes and seconds, and from an hour
  // on shows hours and minutes with the seconds dropped; a count of 1 takes the singular. The
  // largest value, 4294967295 ms, is 71582 whole minutes, so it shows as 1193 hours and 2 minutes.
  for (const Case& c : cases) EXPECT_EQ(durationText(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace vexa
