// Encodes one plane of a frame by rate and distortion: every block's
// candidates are built (in parallel bands of rows), then the block types are
// chosen by squared error plus lambda times bits, with the bits priced by
// the code trees of the plane itself (the choice is made twice: first with
// the prices of the last plane of the same kind, then with the trees that
// choice produced).
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/plane_writer.h"
#include "encoder/rate_model.h"

namespace vexa::enc {

// One motion vector per 8x8 block of a plane, row by row.
struct MotionField {
  int columns = 0, rows = 0;
  std::vector<int8_t> dx, dy;
  void reset(int c, int r) {
    columns = c;
    rows = r;
    dx.assign(size_t(c) * r, 0);
    dy.assign(size_t(c) * r, 0);
  }
  bool empty() const { return dx.empty(); }
};

// Per block type (index = type; Scaled counts each of its four blocks):
// blocks, bits as priced by the plane's final trees, and squared error.
struct BlockTypeTally {
  uint64_t count[10] = {};
  double bits[10] = {};
  double distortion[10] = {};
  uint64_t planeBits = 0;  // every bit of the planes, headers and chunk lengths included
  PlaneBitCounts written;  // the same bits by bundle, as the writer wrote them
  void add(const BlockTypeTally& o) {
    for (int t = 0; t < 10; ++t) {
      count[t] += o.count[t];
      bits[t] += o.bits[t];
      distortion[t] += o.distortion[t];
    }
    planeBits += o.planeBits;
    written.add(o.written);
  }
};

struct PlaneJob {
  const uint8_t* source = nullptr;     // padded source, same stride
  const uint8_t* reference = nullptr;  // the decoder's previous plane
  uint8_t* destination = nullptr;      // receives the new reconstruction
  int stride = 0;
  int width = 0, height = 0;           // decode size, multiples of 8
  uint32_t lumaStride = 0;             // the movie's luma plane width (bundle capacities)
  bool key = false;
  bool oldRevision = false;
  bool fast = true;
  double lambda = 1;
  uint32_t allowed = 0x3FF, allowedSub = 0x368;
  const RateModel* model = nullptr;        // prices of the last plane of this kind
  const MotionField* previous = nullptr;   // its motion, or null
  int threads = 1;
  // Bands of row pairs decided apart (each starting afresh), on up to as
  // many threads.  Part of the job, not of the thread count, so that the
  // file does not depend on how many threads code it.
  int decisionBands = 1;
};

struct PlaneResult {
  std::vector<uint8_t> bytes;
  RateModel model;     // prices for the next plane of this kind
  MotionField motion;  // the vectors of the blocks that moved (zero elsewhere)
  BlockTypeTally tally;
  uint64_t distortion = 0;  // squared error of the whole decoded area
};

PlaneResult encodePlane(const PlaneJob& job);

}  // namespace vexa::enc
