// Movies whose sound track is a known tone, for the sound output tests.
#pragma once
#include <cstdint>

#include "support/movie_writer.h"

namespace vexa::test {

struct ToneMovieOptions {
  uint32_t sampleRate = 44100;  // stereo, 16-bit
  double frequency = 1000;      // both channels
  double amplitude = 8000;
  uint32_t frames = 30;         // frames after the first
  // Blocks carried by frame 1: the sound runs this far ahead of the video,
  // as a movie's first packet does (18 blocks at 44100 Hz: 138240 bytes).
  uint32_t leadBlocks = 18;
  uint32_t trackBufferSize = 138240;
  uint32_t trackCount = 1;      // identical tracks with identifiers 0, 1, ...
  uint32_t format = 0;          // 0: 16-bit stereo at sampleRate, with audio
};

struct ToneMovie {
  TestMovie movie;
  uint32_t blockBytes = 0;  // PCM bytes of one block; each later frame carries one
  uint32_t rateNum = 0, rateDen = 0;  // one block per frame
};

// The frame rate makes every frame after the first carry one block's PCM.
ToneMovie makeToneMovie(const ToneMovieOptions& options);

}  // namespace vexa::test
