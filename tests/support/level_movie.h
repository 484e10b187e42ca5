// Movies whose sound is a staircase: block b of the track decodes to the
// constant level levelOfBlock(b) on both channels (after the cross-fade at
// the block's start), so a test can tell from any PCM sample which block,
// and so which moment of the movie, it came from.  As in a movie that
// `vexa encode` writes, frame 1 carries a lead of several blocks and every
// later frame one more; the frame rate makes a frame period one block, so
// the sound of frame f's time begins with block f - 1 (unless the options
// make a period shorter than a block).
//
// The picture is a 32x16 frame filled with the frame's own grey level on
// key frames (every keyInterval frames, frame 1 always) and left as it was
// (skip blocks) on the others, so the picture after frame f is the level of
// the last key frame at or before f: pictureOfFrame.
#pragma once
#include <cstdint>

#include "support/movie_writer.h"

namespace vexa::test {

struct LevelMovieOptions {
  uint32_t frames = 40;       // in all
  uint32_t leadBlocks = 18;   // carried by frame 1
  uint32_t keyInterval = 10;  // frames 1, 1 + keyInterval, ...
  uint32_t trackBufferSize = 0;  // 0: frame 1's bytes, as the encoder sets it
  // A frame period in blocks, periodNum / periodDen (at most 1).  Below 1,
  // each packet brings the sound up to leadBlocks - 1 blocks past the end
  // of its frame's period, in whole blocks, as the encoder does: most
  // frames carry a block, some none, and the lead wanders within a block.
  uint32_t periodNum = 1, periodDen = 1;
};

struct LevelMovie {
  TestMovie movie;
  uint32_t blockBytes = 0;    // PCM bytes of one block
  uint32_t blockFrames = 0;   // sample frames of one block
  uint32_t rateNum = 0, rateDen = 0;  // one block per frame period
};

constexpr uint32_t kLevelSampleRate = 44100;  // stereo, 16-bit

LevelMovie makeLevelMovie(const LevelMovieOptions& options);

int16_t levelOfBlock(uint32_t block);
// The block whose level a sample has, or -1 when it is none of them.
int32_t blockOfLevel(int16_t sample);
uint8_t pictureOfFrame(const LevelMovieOptions& options, uint32_t frame);

}  // namespace vexa::test
