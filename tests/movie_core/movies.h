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
