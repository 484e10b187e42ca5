// What a program reads of a movie: its description, and the two statistics
// records a player formats (the end-of-playback summary and the figures over
// the last second of frames).
#include <cstring>

#include "movie/atomic_counter.h"
#include "movie/container.h"
#include "movie/movie.h"
#include "movie/sequence.h"
#include "vexa/vexa.h"

namespace vexa {

// A null movie or info leaves info untouched; otherwise every field not set below stays zero.
void getMovieInfo(const Movie* m, MovieInfo* info) {
  if (!m || !info) return;
  *info = MovieInfo{};
  info->width = m->width;
  info->height = m->height;
  info->fileWidth = m->fileWidth;
  info->fileHeight = m->fileHeight;
  info->frameCount = m->frameCount;
  info->currentFrame = m->currentFrame;
  info->frameRateNum = m->frameRateNum;
  info->frameRateDen = m->frameRateDen;
  info->fileRateNum = m->fileRateNum;
  info->fileRateDen = m->fileRateDen;
  info->openFlags = m->openFlags;
  // Alpha is reported whenever the first alpha plane exists.
  info->hasAlpha = m->alphaPlanes[0] != nullptr;
  info->trackCount = m->trackCount;
  info->playingTrackCount = m->playingTrackCount;
  info->readError = m->readError;
}

void getSummary(Movie* m, MovieSummary* s) {
  if (!m || !s) return;
  // accountTimes runs before any time field is copied, so the summary reads the values it leaves.
  accountTimes(m);
  std::memset(s, 0, sizeof *s);
  const IoReader& r = m->reader;
  // The packet bytes run from the first frame's offset in the index up to sizeMinus8.
  const uint32_t packetBytes = m->sizeMinus8 - indexOffset(m->frameIndex[0]);
  s->width = m->width;
  s->height = m->height;
  s->totalTime = millisecondTimer() - m->firstDecodeTime;
  s->fileRateNum = m->fileRateNum;
  s->fileRateDen = m->fileRateDen;
  s->frameRateNum = m->frameRateNum;
  s->frameRateDen = m->frameRateDen;
  s->openTime = m->openTime;
  s->frameCount = m->frameCount;
  s->framesPlayed = m->framesDecoded;
  s->skippedFrames = 0;
  s->skippedBlits = m->skippedBlits;
  s->soundSkips = m->soundSkips;
  s->blitTime = m->blitTime;
  s->readTime = r.foregroundTime;
  s->videoTime = m->videoTime;
  s->audioTime = m->audioTime;
  s->idleReadTime = atomicLoad(r.idleReadTime);
  s->backgroundReadTime = atomicLoad(r.backgroundReadTime);
  // Bytes per millisecond scaled to bytes per second; the +1 keeps a zero readTime from dividing
  // by zero, e.g. 2,000,000 bytes in 999 ms gives 2,000,000.
  s->deviceSpeed =
      uint32_t(uint64_t(atomicLoad(r.bytesRead)) * 1000 / (uint64_t(atomicLoad(r.readTime)) + 1));
  s->slowestTime = m->slowestTime;
  s->secondSlowestTime = m->secondSlowestTime;
  s->slowestFrame = m->slowestFrame;
  s->secondSlowestFrame = m->secondSlowestFrame;
  const uint64_t frameTime = uint64_t(m->frameCount) * m->fileRateDen;
  // Bytes per second of playing time: 3,000,000 bytes over 300 frames at 30/1 gives 3,000,000 * 30
  // / 300 = 300,000; a zero frame count or denominator gives 0.
  s->averageDataRate = frameTime ? uint32_t(uint64_t(packetBytes) * m->fileRateNum / frameTime) : 0;
  s->averageFrameSize = packetBytes / m->frameCount;
  s->memoryUsed = m->memoryUsed;
  s->readBufferSize = r.bufferSize;
  s->highestBuffered = atomicLoad(r.highestBuffered);
  s->peakDataRate = m->peakDataSpan;
  // The reported frame is peakDataStart shifted up by one.
  s->peakDataFrame = m->peakDataStart + 1;
}

void getRuntimeStats(Movie* m, RuntimeStats* s, uint32_t frames) {
  if (!m || !s) return;
  accountTimes(m);
  // The rings hold roundedRate samples, so a window spans at most
  // roundedRate - 1 frames (none at all when the rate rounds to 1).
  uint32_t n = frames;
  // Example: with roundedRate 30, frames 0 or 40 become 29; then at currentFrame 10 the window
  // shrinks to 9, and at currentFrame 1 it becomes 1.
  if (n == 0 || n >= m->roundedRate) n = m->roundedRate - 1;
  if (n > m->currentFrame) {
    n = m->currentFrame - 1;
    if (n == 0) n = 1;
  }
  // Clamps again after the current-frame adjustment, which may have set n to 1.
  if (n >= m->roundedRate) n = m->roundedRate - 1;
  // Each ring's entry 0 less its entry n: the amount gathered over the n-frame window.
  auto delta = [&](int ring) { return m->history[ring][0] - m->history[ring][n]; };
  std::memset(s, 0, sizeof *s);
  s->frameNumber = m->lastFrame;
  s->frameRateNum = m->frameRateNum;
  s->frameRateDen = m->frameRateDen;
  s->windowFrames = n;
  s->windowTime = delta(kHistoryDecodeStart);
  // Kept at least 1 so a reader dividing by the window time never divides by zero.
  if (s->windowTime == 0) s->windowTime = 1;
  s->videoTime = delta(kHistoryVideoTime);
  s->audioTime = delta(kHistoryAudioTime);
  s->readTime = delta(kHistoryForegroundRead);
  s->idleReadTime = delta(kHistoryIdleRead);
  s->backgroundReadTime = delta(kHistoryBackgroundRead);
  s->blitTime = delta(kHistoryBlitTime);
  s->bufferTarget = atomicLoad(m->reader.fillTarget);
  s->bufferUsed = atomicLoad(m->reader.buffered);
  if (n != 0) {
    const uint32_t bytes = m->frameIndex[m->currentFrame] - m->frameIndex[m->currentFrame - n];
    // Bytes per second over the window: 150,000 bytes across 15 frames at 30/1 gives 150,000 * 30
    // / 15 = 300,000.
    s->dataRate = uint32_t(uint64_t(bytes) * m->fileRateNum / (uint64_t(m->fileRateDen) * n));
  }
}

}  // namespace vexa
