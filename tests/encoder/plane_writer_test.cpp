// The plane writer's chunk placement through the library's plane decoder:
// bundles that take values only in some rows (offsets, DC values), rows of
// equal values (filled chunks) and values that end rows before the plane
// does, each decoded back to the blocks that were written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "encoder/coefficient_writer.h"
#include "encoder/plane_writer.h"
#include "encoder/rate_model.h"
#include "video/bundles.h"
#include "video/plane_decode.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa::enc {
namespace {

constexpr int kColumns = 8, kRows = 12, kWidth = kColumns * 8, kHeight = kRows * 8;

enum RowKind { kSkipRow, kMovingRow, kPannedRow, kFlatRow };

struct Plane {
  std::vector<uint8_t> reference, expected;
  PlaneContent content;
};

// Skip copies the reference; motion the displaced reference; a flat
// intra block (DC only, quantiser 0) is one shade.
Plane build(const std::vector<RowKind>& kinds, std::mt19937& rng) {
  Plane p;
  p.reference.resize(kWidth * kHeight);
  for (uint8_t& v : p.reference) v = uint8_t(rng());
  p.expected = p.reference;
  p.content.width = kWidth;
  p.content.lumaStride = kWidth;
  p.content.rows.resize(kRows);
  const int panX = int(rng() % 7) - 3, panY = int(rng() % 7) - 3;
  for (int by = 0; by < kRows; ++by) {
    RowContent& row = p.content.rows[size_t(by)];
    for (int bx = 0; bx < kColumns; ++bx) {
      const int x = bx * 8, y = by * 8;
      int type = 0, dx = 0, dy = 0;
      if (kinds[size_t(by)] == kMovingRow || kinds[size_t(by)] == kPannedRow) {
        type = 2;
        dx = kinds[size_t(by)] == kPannedRow ? panX : int(rng() % 7) - 3;
        dy = kinds[size_t(by)] == kPannedRow ? panY : int(rng() % 7) - 3;
        dx = std::clamp(dx, -x, kWidth - 8 - x);
        dy = std::clamp(dy, -y, kHeight - 8 - y);
      } else if (kinds[size_t(by)] == kFlatRow && rng() % 2) {
        type = 5;
      }
      row.values[kBundleBlockTypes].push_back(type);
      if (type == 2) {
        row.values[kBundleXOffsets].push_back(dx);
        row.values[kBundleYOffsets].push_back(dy);
        for (int r = 0; r < 8; ++r)
          std::memcpy(&p.expected[size_t(y + r) * kWidth + x], &p.reference[size_t(y + dy + r) * kWidth + x + dx], 8);
      } else if (type == 5) {
        const int dc = int(rng() % 2048);
        row.values[kBundleIntraDc].push_back(dc);
        int16_t coefficients[64] = {};
        writeCoefficients(row.fields, coefficients);
        row.fields.putBits(0, 4);
        coefficients[0] = int16_t(dc);
        uint8_t pixels[64];
        inverseTransform(coefficients, kIntraQuantiser[0], pixels);
        for (int r = 0; r < 8; ++r) std::memcpy(&p.expected[size_t(y + r) * kWidth + x], pixels + r * 8, 8);
      }
    }
  }
  return p;
}

std::vector<uint8_t> decode(const Plane& p, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(kWidth * kHeight, 0);
  std::vector<std::vector<uint8_t>> buffers;
  uint8_t* pointers[kBundleKindCount];
  for (int k = 0; k < kBundleKindCount; ++k) {
    buffers.emplace_back(bundleBufferBytes(BundleKind(k), kWidth));
    pointers[k] = buffers.back().data();
  }
  std::vector<uint8_t> map(64, 0);
  PlaneParams params{};
  params.destination = out.data();
  params.reference = p.reference.data();
  params.width = kWidth;
  params.height = kHeight;
  params.stride = kWidth;
  params.rows = kHeight;
  params.mapStep = 1;
  params.changedBlockMap = map.data();
  params.mapColumns = kWidth / 16;
  params.mapRows = kHeight / 16;
  params.planeWidth = kWidth;
  params.bundleBuffers = pointers;
  decodePlane(params, data.data(), data.size(), 0);
  return out;
}

TEST(PlaneWriter, SparseAndFilledBundlesDecodeToTheBlocksWritten) {
  const std::vector<std::vector<RowKind>> layouts = {
      // Offsets only in a middle row, with skipped rows before and after.
      {kSkipRow, kSkipRow, kMovingRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow,
       kSkipRow, kSkipRow},
      // Rows of one vector (filled chunks) between rows of many.
      {kPannedRow, kPannedRow, kMovingRow, kPannedRow, kSkipRow, kPannedRow, kPannedRow, kPannedRow, kMovingRow,
       kSkipRow, kPannedRow, kPannedRow},
      // DC values in scattered rows, the last values well before the end.
      {kFlatRow, kSkipRow, kSkipRow, kFlatRow, kMovingRow, kSkipRow, kFlatRow, kSkipRow, kSkipRow, kSkipRow,
       kSkipRow, kSkipRow},
      // Everything in the last row only.
      {kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow, kSkipRow,
       kSkipRow, kMovingRow},
  };
  std::mt19937 rng(5);
  for (size_t layout = 0; layout < layouts.size(); ++layout)
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " trial " << trial);
      Plane p = build(layouts[layout], rng);
      PlaneCodeLengths lengths;
      std::vector<uint8_t> data = writePlane(p.content, &lengths);
      ASSERT_EQ(data.size() % 4, 0u);
      ASSERT_EQ(decode(p, data), p.expected);
    }
  // Random mixtures.
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(testing::Message() << "random " << trial);
    std::vector<RowKind> kinds(kRows);
    for (RowKind& k : kinds) k = RowKind(rng() % 4);
    Plane p = build(kinds, rng);
    ASSERT_EQ(decode(p, writePlane(p.content)), p.expected);
  }
}

TEST(PlaneWriter, RowsOfOneVectorCostAFilledChunk) {
  std::mt19937 rng(9);
  std::vector<RowKind> panned(kRows, kPannedRow), mixed(kRows, kMovingRow);
  const size_t pannedBytes = writePlane(build(panned, rng).content).size();
  const size_t movingBytes = writePlane(build(mixed, rng).content).size();
  // 96 blocks with two offsets each: coded once per chunk they are a few
  // words; coded per block they take well over a hundred bytes.
  EXPECT_LT(pannedBytes, 40u);
  EXPECT_GT(movingBytes, 100u);
}

// `vexa encode --stats` says which value stream the bits went to: the
// counts must add up to the plane, and a change to one bundle's values may
// move only that bundle's bits (and the tree headers, chosen from them).
TEST(PlaneWriter, BitsByBundleAddUpAndFollowTheirValues) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::vector<RowKind> kinds(kRows);
    for (RowKind& k : kinds) k = RowKind(rng() % 4);
    Plane p = build(kinds, rng);
    PlaneBitCounts counts;
    const std::vector<uint8_t> data = writePlane(p.content, nullptr, 1, &counts);
    uint64_t total = counts.fields + counts.trees + counts.padding;
    for (uint64_t b : counts.bundles) total += b;
    ASSERT_EQ(total, data.size() * 8);
    EXPECT_LT(counts.padding, 32u);

    // Every x offset moved by one (the writer does not care where it
    // points): only the x offsets and the trees may change.
    bool anyOffset = false;
    for (RowContent& row : p.content.rows)
      for (int& v : row.values[kBundleXOffsets]) {
        v = v >= 15 ? 14 : v + 1;
        anyOffset = true;
      }
    PlaneBitCounts moved;
    writePlane(p.content, nullptr, 1, &moved);
    for (int k = 0; k < kBundleKinds; ++k) {
      if (k != kBundleXOffsets) {
        EXPECT_EQ(moved.bundles[k], counts.bundles[k]) << "bundle " << k;
      }
    }
    EXPECT_EQ(moved.fields, counts.fields);
    if (!anyOffset) {
      EXPECT_EQ(moved.bundles[kBundleXOffsets], counts.bundles[kBundleXOffsets]);
    }
  }
}

// The encoder prices each block's type as it goes, from the type before it
// and how often that type has repeated; summed over a chunk, the prices must
// be the bits the writer spends on it, whatever the runs (a run of three is
// three plain values, one of 4 to 32 shrinks into run symbols, longer ones
// start over after 32).
TEST(BlockTypePrices, AddUpToTheBitsOfTheChunk) {
  std::mt19937 rng(4);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    RateModel model;
    uint8_t lengths[16];
    for (int s = 0; s < 16; ++s) {
      lengths[s] = uint8_t(1 + rng() % 9);
      model.blockTypes.bits[s] = lengths[s];
    }
    std::vector<int> types;
    while (types.size() < 300) {
      const int type = int(rng() % 10);
      const int run = rng() % 3 ? 1 + int(rng() % 5) : 1 + int(rng() % 80);
      types.insert(types.end(), size_t(run), type);
    }
    double priced = 0;
    int previous = 0, run = 0;  // a chunk starts as if after a Skip
    for (int t : types) {
      priced += model.blockType(t, previous, run);
      run = RateModel::nextRun(t, previous, run);
      previous = t;
    }
    EXPECT_NEAR(priced, blockTypeChunkBits(types.data(), uint32_t(types.size()), lengths), 1e-3);
  }
}

}  // namespace
}  // namespace vexa::enc
