// Test-side builders for video data: a plane from a grid of block
// descriptions, a frame's video data from its planes, and a frame harness
// that owns zero-filled planes, map and bundle buffers and runs the decoder.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/bundle_writer.h"
#include "vexa/flags.h"

namespace vexa::test {

struct RunPlan {
  unsigned length;              // 1 to 16
  bool same;                    // one colour for the run
  std::vector<uint8_t> colors;  // one colour when `same`, else `length`
};

struct BlockPlan {
  unsigned type = 0;  // 0 to 15
  int dx = 0, dy = 0;
  std::vector<uint8_t> colors;    // Fill 1, Pattern 2, Raw 64
  std::vector<uint8_t> patterns;  // Pattern 8
  unsigned scan = 0;              // Run
  std::vector<RunPlan> runs;
  std::optional<uint8_t> lastColor;  // Run ending at position 63
  int dc = 0;
  int16_t coefficients[64] = {};  // by coefficient number, 1 to 63 used
  int levels = -1;                // coefficient levels, -1: as needed
  unsigned q = 0;
  int8_t residue[64] = {};  // by coefficient number
  int residueLimit = -1;    // -1: exactly the changes needed
  unsigned subType = 0;     // Scaled, even rows

  static BlockPlan fill(uint8_t c);
  static BlockPlan skip() { return {}; }
  static BlockPlan motion(int dx, int dy);
  static BlockPlan raw(const std::vector<uint8_t>& colors);
  static BlockPlan pattern(uint8_t c0, uint8_t c1, const std::vector<uint8_t>& rows);
};

BundleTrees defaultBundleTrees();

struct PlanePlan {
  uint32_t width = 8, height = 8;  // decode size, multiples of 8
  uint32_t planeWidth = 0;         // luma plane width for buffer capacity (0: width)
  std::vector<BlockPlan> blocks;   // (width/8) * (height/8), row-major
  BundleTrees trees = defaultBundleTrees();
  bool oldColors = false;
  unsigned rowsPerChunk = 1;  // rows with values gathered into one chunk
  ChunkOptions chunkOptions;

  PlanePlan() = default;
  PlanePlan(uint32_t w, uint32_t h) : width(w), height(h), blocks(size_t(w / 8) * (h / 8)) {}
  BlockPlan& at(uint32_t column, uint32_t row) { return blocks[size_t(row) * (width / 8) + column]; }
};

// The plane's bytes, padded to a whole word.
std::vector<uint8_t> buildPlane(const PlanePlan& plane);

struct FramePlan {
  char revision = 'i';
  std::optional<PlanePlan> alpha;
  PlanePlan luma, first, second;
  bool omitChroma = false;  // grayscale movies
};

std::vector<uint8_t> buildVideoData(const FramePlan& frame);

// Frame buffers for a movie of width x height, zero-filled, decoded into
// alternately as the sequencer does (one buffer when `oneBuffer`).
class VideoHarness {
 public:
  VideoHarness(uint32_t width, uint32_t height, bool alpha = false, bool oneBuffer = false);
  uint32_t width, height, planeWidth, planeHeight, chromaWidth, chromaHeight;
  uint32_t lumaWidth() const { return (width + 7) & ~7u; }
  uint32_t lumaHeight() const { return (height + 7) & ~7u; }

  // Decodes into the buffer that does not hold the newest frame, then flips.
  void decode(const std::vector<uint8_t>& videoData, OpenFlags openFlags, uint32_t videoFlags);
  void clearMap() { std::fill(map.begin(), map.end(), 0); }

  uint8_t* newest() { return frames[toggle].data(); }
  uint8_t* newestAlpha() { return alphas[toggle].data(); }
  uint8_t luma(uint32_t x, uint32_t y) { return newest()[y * planeWidth + x]; }
  uint8_t chroma(int plane, uint32_t x, uint32_t y) {
    return newest()[planeWidth * planeHeight + plane * chromaWidth * chromaHeight + y * chromaWidth + x];
  }
  uint8_t alphaAt(uint32_t x, uint32_t y) { return newestAlpha()[y * planeWidth + x]; }
  uint8_t mapAt(uint32_t column, uint32_t row) { return map[row * (planeWidth / 16) + column]; }

  std::vector<uint8_t> frames[2], alphas[2];
  std::vector<uint8_t> map;
  std::vector<uint8_t> bundleStorage[9];
  uint8_t* bundles[9];
  unsigned toggle = 0;
  bool oneBuffer;
};

// OpenFlags of a revision letter (and alpha/grayscale choices).
OpenFlags revisionFlags(char revision);

}  // namespace vexa::test
