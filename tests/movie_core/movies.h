// Movies and helpers shared by the movie core tests.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdint>

#include "support/fake_clock.h"
#include "movie/movie.h"
#include "movie/timer.h"
#include "support/movie_writer.h"
#include "vexa/vexa.h"

namespace vexa::test {

// frameCount frames of `videoBytes` zero bytes each (zeros decode as a
// valid, if dull, picture); frame 1 is the only key frame unless allKey.
inline TestMovie plainMovie(uint32_t frameCount, uint32_t videoBytes, uint32_t rateNum = 30,
                            uint32_t rateDen = 1, bool allKey = false) {
  TestMovie m;
  m.width = 32;
  m.height = 16;
  m.frameRateNum = rateNum;
  m.frameRateDen = rateDen;
  for (uint32_t f = 0; f < frameCount; ++f) {
    TestFrame frame;
    frame.key = allKey || f == 0;
    frame.video = Bytes(videoBytes, 0);
    m.frames.push_back(frame);
  }
  return m;
}

// The 32x16 picture of the newest frame is all `value`.
inline bool lumaIs(const Movie* m, uint8_t value) {
  const uint8_t* luma = m->framePlanes[m->planeToggle];
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      if (luma[y * m->planeWidth + x] != value) return false;
    }
  }
  return true;
}

// Entries of the changed-block map that say changed.
inline uint32_t changedBlocks(const Movie* m) {
  uint32_t count = 0;
  for (uint32_t b = 0; b < m->blockCount; ++b) count += m->changedBlockMap[b] != 0;
  return count;
}

inline int openDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

inline uint32_t indexWord(const Bytes& movie, uint32_t i) {
  const uint32_t tracks = getWord(movie, 40);
  return getWord(movie, 44 + 12 * tracks + 4 * i);
}

}  // namespace vexa::test
