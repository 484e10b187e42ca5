/*
 * Checks statisticsLine, which formats RuntimeStats as one status line of frame number, frames per
 * second over the window, buffer fill and each activity's share of the window time.
 */
#include "player/stats_line.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vexa {
namespace {

TEST(StatisticsLine, Figures) {
  RuntimeStats s{};
  s.frameNumber = 42;
  s.windowFrames = 29;
  s.windowTime = 1000;
  s.videoTime = 550;
  s.audioTime = 100;
  s.blitTime = 59;
  s.readTime = 20;
  s.idleReadTime = 15;
  s.backgroundReadTime = 9;
  s.bufferUsed = 499;
  s.bufferTarget = 999;
  s.dataRate = 123456;
  // 29 frames in a 1000 ms window give 29.0 FPS, and videoTime 550 of 1000 gives 55%, while blit
  // 59 shows 5% and background 9 shows 0%, so the shares drop their fractions.
  EXPECT_EQ(statisticsLine(s),
            "Fr: 42, FPS: 29.0, Buf: 50%, Vid: 55%, Aud: 10%, Blit: 5%, Read: 3%, Back: 0%, Rate: 123456");

  s.windowFrames = 7;
  s.windowTime = 300;  // 23.33 frames/sec
  s.bufferUsed = 0;
  s.bufferTarget = 0;  // an empty target counts as full
  EXPECT_EQ(statisticsLine(s).substr(0, 31), "Fr: 42, FPS: 23.3, Buf: 100%, V");

  RuntimeStats zero{};
  EXPECT_EQ(statisticsLine(zero), "Fr: 0, FPS: 0.0, Buf: 100%, Vid: 0%, Aud: 0%, Blit: 0%, Read: 0%, Back: 0%, Rate: 0");
  EXPECT_EQ(std::strlen(kStatsSampleText), 100u);
}

}  // namespace
}  // namespace vexa
