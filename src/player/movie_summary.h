// The end-of-playback record the library fills (31 words, in this order).
// Kept here until the library's own header provides it.
#pragma once
#include <cstdint>

namespace vexa {

struct MovieSummary {
  uint32_t width;
  uint32_t height;
  uint32_t totalTime;
  uint32_t fileRateNum;
  uint32_t fileRateDen;
  uint32_t frameRateNum;
  uint32_t frameRateDen;
  uint32_t openTime;
  uint32_t frameCount;
  uint32_t framesPlayed;
  uint32_t skippedFrames;
  uint32_t skippedBlits;
  uint32_t soundSkips;
  uint32_t blitTime;
  uint32_t readTime;
  uint32_t videoTime;
  uint32_t audioTime;
  uint32_t idleReadTime;
  uint32_t backgroundReadTime;
  uint32_t deviceSpeed;
  uint32_t slowestTime;
  uint32_t secondSlowestTime;
  uint32_t slowestFrame;
  uint32_t secondSlowestFrame;
  uint32_t averageDataRate;
  uint32_t averageFrameSize;
  uint32_t memoryUsed;
  uint32_t readBufferSize;
  uint32_t highestBuffered;
  uint32_t peakDataRate;
  uint32_t peakDataFrame;
};
static_assert(sizeof(MovieSummary) == 31 * 4);

}  // namespace vexa
