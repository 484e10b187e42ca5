/*
 * Builds test movies whose sound is a staircase of levels, each sound block being a bare DC term
 * that encodes its level. makeLevelMovie derives a frame rate from the block size and period. It
 * then gives every frame the blocks the sound must reach by the frame's end, along with solid or
 * skipped video. levelOfBlock, blockOfLevel and pictureOfFrame map samples and frames back to
 * blocks and pictures.
 */
#include "support/level_movie.h"

#include <cmath>
#include <numeric>

#include "support/audio_writer.h"
#include "support/video_builder.h"

namespace vexa::test {
namespace {

constexpr int16_t kLevelStep = 50;

// A block of nothing but its DC term: the decoder's output is the constant
// that term stands for.
Bytes levelBlock(const AudioLayout& layout, int16_t level) {
  AudioBlockFields block;
  // The transform divides by √N, so a constant level sums to N·level and scales to level·√N; level
  // 50 at N 4096 gives 3200.
  block.term0 = termFieldFor(double(level) * std::sqrt(double(layout.blockLength)));
  block.term1 = 0;
  block.quantisers.assign(layout.bandCount(), 0);
  // Every coefficient from 2 on is zero. At N 4096 this gives eight coded runs of 512, the last
  // one cut at N.
  block.runs = runsFor(std::vector<int32_t>(layout.blockLength, 0), layout.blockLength);
  AudioBitWriter writer;
  writeAudioBlock(writer, block);
  return writer.bytes();
}

Bytes frameVideo(bool key, uint8_t level) {
  auto plane = [&](uint32_t width, uint32_t height) {
    PlanePlan p(width, height);
    for (BlockPlan& b : p.blocks) b = key ? BlockPlan::fill(level) : BlockPlan::skip();
    return p;
  };
  FramePlan frame;
  frame.luma = plane(32, 16);
  frame.first = plane(16, 8);
  frame.second = plane(16, 8);
  return buildVideoData(frame);
}

}  // namespace

int16_t levelOfBlock(uint32_t block) { return int16_t(kLevelStep * int32_t(block + 1)); }

int32_t blockOfLevel(int16_t sample) {
  if (sample <= 0 || sample % kLevelStep != 0) return -1;
  return sample / kLevelStep - 1;
}

uint8_t pictureOfFrame(const LevelMovieOptions& options, uint32_t frame) {
  // Finds the last key frame at or before this frame: with interval 10, frame 15 gives key frame
  // 11 and grey level 27.
  const uint32_t key = (frame - 1) / options.keyInterval * options.keyInterval + 1;
  return uint8_t(16 + key);
}

LevelMovie makeLevelMovie(const LevelMovieOptions& options) {
  const AudioLayout layout = audioLayout(kLevelSampleRate, 2);
  const uint32_t hop = layout.blockLength - layout.overlapLength;
  LevelMovie out;
  out.blockBytes = 2 * hop;
  out.blockFrames = hop / 2;
  // Frames per second = bytes per second / bytes per period.
  const uint64_t perSecond = uint64_t{kLevelSampleRate} * 4 * options.periodDen;
  const uint64_t perPeriod = uint64_t{out.blockBytes} * options.periodNum;
  const uint64_t g = std::gcd(perSecond, perPeriod);
  out.rateNum = uint32_t(perSecond / g);
  out.rateDen = uint32_t(perPeriod / g);

  TestMovie& m = out.movie;
  m.width = 32;
  m.height = 16;
  m.frameRateNum = out.rateNum;
  m.frameRateDen = out.rateDen;
  // Blocks the sound reaches by the end of frame f: the lead's, less the
  // first frame's period, plus f periods, rounded up.
  auto reach = [&](uint32_t f) {
    // Gives a rounded-up block count. With lead 18 at period 1, frames 1 and 2 reach 18 and 19. At
    // period 1/2, frames 1, 2 and 3 reach 18, 18 and 19, so frame 2 carries no block.
    const uint64_t units = uint64_t{options.leadBlocks - 1} * options.periodDen + uint64_t{f} * options.periodNum;
    return uint32_t((units + options.periodDen - 1) / options.periodDen);
  };
  const uint32_t lead = reach(1) * out.blockBytes;
  m.tracks.push_back({options.trackBufferSize ? options.trackBufferSize : lead, 0xE0000000u | kLevelSampleRate, 0});
  uint32_t block = 0;
  for (uint32_t f = 1; f <= options.frames; ++f) {
    const uint32_t count = reach(f) - block;
    Bytes data;
    for (uint32_t k = 0; k < count; ++k, ++block) {
      const Bytes b = levelBlock(layout, levelOfBlock(block));
      data.insert(data.end(), b.begin(), b.end());
    }
    TestFrame frame;
    frame.key = (f - 1) % options.keyInterval == 0;
    // A frame with no new blocks gets an empty packet, without the decodedBytes word.
    frame.audio.push_back(count ? audioPacket(count * out.blockBytes, data) : Bytes());
    frame.video = frameVideo(frame.key, pictureOfFrame(options, f));
    m.frames.push_back(frame);
  }
  return out;
}

}  // namespace vexa::test
