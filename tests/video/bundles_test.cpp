/*
 * Tests how PlaneBundles reads each kind's value chunks from a bit stream and hands the values
 * out. BundleRig writes the bundle tree headers into a BitWriter. Each test then adds chunk bits
 * by hand or through BundleChunkWriter. start() turns the bits into padded bytes, sets the bundles
 * up over one buffer per kind and reads the tree headers back. Each refill reads, in kind order, a
 * length field and a chunk for every bundle that is empty and not ended, and the take calls drain
 * them. The order is fixed: write, start, refill, take.
 */
#include "video/bundles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

#include "encoder/bit_writer.h"
#include "encoder/bundle_writer.h"
#include "support/video_builder.h"

namespace vexa {
namespace {

// Every tree is identityTreeCode(0). With these trees the tests write each symbol as four plain
// bits, as in putBits(7, 4).
BundleTrees plainTrees() {
  BundleTrees t;
  t.blockTypes = t.subBlockTypes = t.colors = t.patterns = t.xOffsets = t.yOffsets = t.runs = identityTreeCode(0);
  for (auto& tree : t.colorHigh) tree = identityTreeCode(0);
  return t;
}

// Bundles of one plane over a hand-made stream: the tree headers come
// first, then whatever the test writes.
struct BundleRig {
  // planeWidth defaults to width. Each buffer is sized by bundleBufferBytes for the plane width
  // and pre-filled with 0xCC. So zeros read past a chunk come from the bundle code, not from the
  // storage.
  explicit BundleRig(uint32_t width, uint32_t planeWidth = 0, BundleTrees trees = plainTrees())
      : width(width), planeWidth(planeWidth ? planeWidth : width), trees(trees) {
    for (int i = 0; i < kBundleKindCount; ++i) {
      storage[i].assign(bundleBufferBytes(BundleKind(i), this->planeWidth), 0xCC);
      buffers[i] = storage[i].data();
    }
    // The tree headers are written at construction, so everything a test adds to stream later
    // follows them. headerBits marks where they end.
    writeBundleTreeHeaders(stream, trees);
    headerBits = stream.bitCount();
  }
  void start(bool oldColors = false) {
    data = stream.bytes();
    // Sixteen zero bytes follow the written bits, so any read beyond them sees zeros.
    data.resize(data.size() + 16, 0);
    reader.emplace(data.data(), data.size(), 0);
    // oldColors selects the older colour storage that OldRevisionsStoreSignAndMagnitudeAroundHalf
    // checks.
    bundles.setup(buffers, planeWidth, width, oldColors);
    bundles.readTreeHeaders(*reader);
  }
  // Bits consumed is the bytes whose words were loaded, times 8, minus the bits still in hand,
  // minus the headers. For example, a reader at word position 8 holding 28 bits has consumed 36
  // bits.
  size_t bitsUsed() const { return reader->wordPosition() * 8 - reader->count() - headerBits; }
  unsigned lengthWidth(BundleKind kind) const { return bundleLengthWidth(kind, width); }
  size_t allLengths() const {
    size_t bits = 0;
    for (int i = 0; i < kBundleKindCount; ++i) bits += lengthWidth(BundleKind(i));
    return bits;
  }
  // The length fields of the other eight kinds, all 0 (ended), around the
  // chunk of `kind`, in refill order.
  void endAllBut(BundleKind kind, const std::function<void()>& writeChunk) {
    // Kinds are visited in enum order, which is the order a refill reads them. A zero length ends
    // a bundle for good.
    for (int i = 0; i < kBundleKindCount; ++i) {
      if (BundleKind(i) == kind) writeChunk();
      else stream.putBits(0, lengthWidth(BundleKind(i)));
    }
  }
  // The DC kinds and offset kinds come back signed through their own take calls; every other kind
  // is a byte.
  std::vector<int> take(BundleKind kind, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
      out.push_back(kind == BundleKind::IntraBlockDc || kind == BundleKind::InterBlockDc ? bundles.takeDc(kind)
                    : kind == BundleKind::XOffsets || kind == BundleKind::YOffsets   ? bundles.takeOffset(kind)
                                                                                      : bundles.takeByte(kind));
    return out;
  }

  uint32_t width, planeWidth;
  BundleTrees trees;
  std::vector<uint8_t> storage[kBundleKindCount];
  uint8_t* buffers[kBundleKindCount];
  BitWriter stream;
  size_t headerBits;
  std::vector<uint8_t> data;
  std::optional<BitReader> reader;
  PlaneBundles bundles;
};

TEST(BundleGeometry, BufferSizesAndLengthWidths) {
  EXPECT_EQ(bundleBufferBytes(BundleKind::BlockTypes, 640), 592u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::SubBlockTypes, 640), 552u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::Colors, 640), 5632u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::Patterns, 640), 1152u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::XOffsets, 640), 592u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::IntraBlockDc, 640), 1184u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::InterBlockDc, 648), 1188u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::Runs, 640), 4352u);
  EXPECT_EQ(bundleBufferBytes(BundleKind::BlockTypes, 16), 516u);

  // The widths are the bit counts of the m noted beside them: 591 needs 10 bits, 512 needs 10, and
  // 511 only 9. At width 8192 the Colors width stops at 15.
  EXPECT_EQ(bundleLengthWidth(BundleKind::BlockTypes, 640), 10u);  // m = 591
  EXPECT_EQ(bundleLengthWidth(BundleKind::Colors, 640), 13u);      // m = 5631
  EXPECT_EQ(bundleLengthWidth(BundleKind::Runs, 640), 13u);        // m = 4351
  EXPECT_EQ(bundleLengthWidth(BundleKind::SubBlockTypes, 640), 10u);
  EXPECT_EQ(bundleLengthWidth(BundleKind::IntraBlockDc, 8), 10u);  // m = 512
  EXPECT_EQ(bundleLengthWidth(BundleKind::SubBlockTypes, 8), 9u);  // m = 511
  EXPECT_EQ(bundleLengthWidth(BundleKind::Colors, 8192), 15u);     // capped
}

TEST(BlockTypeChunk, SymbolThenRunRepeatsTheLastValue) {
  BundleRig rig(640);
  rig.endAllBut(BundleKind::BlockTypes, [&] {
    // Length 5, fill bit clear, then symbol 7 as a plain value, then symbol 12, which repeats the
    // last value four times. Together they give 7 7 7 7 7.
    rig.stream.putBits(5, 10);
    rig.stream.putBit(false);
    rig.stream.putBits(7, 4);
    rig.stream.putBits(12, 4);  // four more 7s
  });
  rig.start();
  rig.bundles.refill(*rig.reader);
  EXPECT_EQ(rig.take(BundleKind::BlockTypes, 5), (std::vector<int>{7, 7, 7, 7, 7}));
  EXPECT_EQ(rig.bundles.takeByte(BundleKind::BlockTypes), 0) << "nothing beyond the chunk";
  // The 10-bit length is already counted in allLengths, so the chunk itself cost 1 + 4 + 4 bits.
  EXPECT_EQ(rig.bitsUsed(), rig.allLengths() + 1 + 4 + 4);
}

TEST(BlockTypeChunk, RunsStartFromZeroAndStopAtTheChunkLength) {
  // n = 9: symbol 13 (eight copies of the last value, 0 at chunk start),
  // then 5.  A second chunk of n = 3 opens with symbol 15 (32 copies): cut
  // at 3 and nothing more is read.
  BundleRig rig(640);
  rig.endAllBut(BundleKind::BlockTypes, [&] {
    rig.stream.putBits(9, 10);
    rig.stream.putBit(false);
    rig.stream.putBits(13, 4);
    rig.stream.putBits(5, 4);
  });
  // Every other kind was ended by a zero length in the first refill, so the second refill reads
  // only this BlockTypes chunk.
  rig.stream.putBits(3, 10);
  rig.stream.putBit(false);
  rig.stream.putBits(15, 4);
  rig.stream.putBits(0xF, 4);  // would be read only if the run did not end the chunk
  rig.start();
  rig.bundles.refill(*rig.reader);
  EXPECT_EQ(rig.take(BundleKind::BlockTypes, 9), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 5}));
  size_t before = rig.bitsUsed();
  rig.bundles.refill(*rig.reader);
  // 10 length bits, the fill bit and symbol 15. The run fills all three values, so the next four
  // bits stay unread.
  EXPECT_EQ(rig.bitsUsed() - before, 10u + 1 + 4);
  EXPECT_EQ(rig.take(BundleKind::BlockTypes, 3), (std::vector<int>{0, 0, 0}));
}

TEST(BundleRefill, ReadsAChunkOnlyWhenTheBundleIsEmptyAndNeverAfterALengthOfZero) {
  BundleRig rig(640);
  rig.endAllBut(BundleKind::Runs, [&] {
    // The Runs length field is 13 bits wide at width 640. The set fill bit means one value, 9,
    // stands for all three.
    rig.stream.putBits(3, 13);
    rig.stream.putBit(true);  // fill
    rig.stream.putBits(9, 4);
  });
  // This is read only once the three values are gone, and the 0xFFFF after it must never be
  // consumed.
  rig.stream.putBits(0, 13);  // the Runs bundle ends
  rig.stream.putBits(0xFFFF, 16);
  rig.start();
  rig.bundles.refill(*rig.reader);
  EXPECT_EQ(rig.take(BundleKind::Runs, 2), (std::vector<int>{9, 9}));
  size_t before = rig.bitsUsed();
  rig.bundles.refill(*rig.reader);  // one value left: nothing is read
  EXPECT_EQ(rig.bitsUsed(), before);
  EXPECT_EQ(rig.take(BundleKind::Runs, 1), (std::vector<int>{9}));
  rig.bundles.refill(*rig.reader);  // empty: reads the zero length
  EXPECT_EQ(rig.bitsUsed(), before + 13);
  EXPECT_TRUE(rig.bundles.bundle(BundleKind::Runs).ended);
  rig.bundles.refill(*rig.reader);  // ended: reads nothing, ever
  EXPECT_EQ(rig.bitsUsed(), before + 13);
  // An ended bundle hands out zeros.
  EXPECT_EQ(rig.take(BundleKind::Runs, 2), (std::vector<int>{0, 0}));
  // The ended bundles of the first refill did not read chunks either.
  EXPECT_TRUE(rig.bundles.bundle(BundleKind::BlockTypes).ended);
}

TEST(ColorChunk, FillDecodesOneColourAndSetsTheContext) {
  BundleRig rig(640, 0, test::defaultBundleTrees());
  BundleChunkWriter writer(rig.trees, 640, false);
  rig.endAllBut(BundleKind::Colors, [&] { writer.writeChunk(rig.stream, BundleKind::Colors, std::vector<int>(300, 0xA7)); });
  rig.start();
  rig.bundles.refill(*rig.reader);
  const TreeCode& high = rig.trees.colorHigh[0];
  // 13 length bits and the fill bit come first. Then the high nibble 0xA, coded with colorHigh[0]
  // because the context starts at 0. Then the low nibble 7, coded with the colors tree.
  size_t expectedBits = 13 + 1 + symbolLength(high, 0xA) + symbolLength(rig.trees.colors, 7);
  size_t otherBits = 0;
  for (int i = 0; i < kBundleKindCount; ++i)
    if (i != int(BundleKind::Colors)) otherBits += rig.lengthWidth(BundleKind(i));
  EXPECT_EQ(rig.bitsUsed(), expectedBits + otherBits);
  // After the chunk, the context is the high nibble of the last colour.
  EXPECT_EQ(rig.bundles.colorContext(), 0xAu);
  auto values = rig.take(BundleKind::Colors, 300);
  EXPECT_EQ(values, std::vector<int>(300, 0xA7));
}

TEST(ColorChunk, OldRevisionsStoreSignAndMagnitudeAroundHalf) {
  struct Case {
    int code, oldStored, newStored;
  } cases[] = {{5, 133, 5}, {133, 123, 133}, {128, 128, 128}, {0, 128, 0}, {255, 1, 255}, {127, 255, 127}};
  for (bool old : {false, true}) {
    BundleRig rig(640);
    rig.endAllBut(BundleKind::Colors, [&] {
      rig.stream.putBits(std::size(cases), 13);
      rig.stream.putBit(false);
      for (const auto& c : cases) {
        // With plain trees, each colour is its high nibble then its low nibble, four bits each.
        rig.stream.putBits(unsigned(c.code) >> 4, 4);
        rig.stream.putBits(unsigned(c.code) & 15, 4);
      }
    });
    rig.start(old);
    rig.bundles.refill(*rig.reader);
    for (const auto& c : cases) EXPECT_EQ(rig.bundles.takeByte(BundleKind::Colors), old ? c.oldStored : c.newStored);
    EXPECT_EQ(rig.bundles.colorContext(), 7u);  // the high nibble of 127, not of the stored byte
  }
}

TEST(DcChunk, InterChunkOfOneValueReadsMagnitudeAndSignOnly) {
  for (int value : {0, 1, -1, 1023, -1023}) {
    BundleRig rig(640);
    rig.endAllBut(BundleKind::InterBlockDc, [&] {
      rig.stream.putBits(1, rig.lengthWidth(BundleKind::InterBlockDc));
      // A single value is a 10-bit magnitude and, only when it is nonzero, a sign bit. The
      // trailing 0xFFFF checks that nothing more is taken.
      rig.stream.putBits(unsigned(std::abs(value)), 10);
      if (value) rig.stream.putBit(value < 0);
    });
    rig.stream.putBits(0xFFFF, 16);
    rig.start();
    rig.bundles.refill(*rig.reader);
    size_t lengths = 0;
    for (int i = 0; i < kBundleKindCount; ++i) lengths += rig.lengthWidth(BundleKind(i));
    EXPECT_EQ(rig.bitsUsed(), lengths + 10 + (value != 0));
    EXPECT_EQ(rig.bundles.takeDc(BundleKind::InterBlockDc), value);
  }
}

TEST(DcChunk, IntraChunkOfTenReadsTwoGroupsAndWrapsAt16Bits) {
  BundleRig rig(640);
  rig.endAllBut(BundleKind::IntraBlockDc, [&] {
    rig.stream.putBits(10, rig.lengthWidth(BundleKind::IntraBlockDc));
    // Ten values: the first as 11 unsigned bits, then a 4-bit width for each group. Here width 15
    // covers a group of eight steps, each a magnitude and a sign bit.
    rig.stream.putBits(2047, 11);
    rig.stream.putBits(15, 4);  // group of 8, 15-bit steps
    for (int i = 0; i < 8; ++i) {
      rig.stream.putBits(i == 0 ? 32767 : i, 15);
      if (i) rig.stream.putBit(i % 2 == 1);  // odd steps negative
      else rig.stream.putBit(false);
    }
    // Width 0 for the last group: its one step carries no bits and repeats the running value.
    rig.stream.putBits(0, 4);  // group of 1: repeats the running value
  });
  rig.start();
  rig.bundles.refill(*rig.reader);
  int running = 2047;
  std::vector<int> expected = {2047};
  for (int i = 0; i < 8; ++i) {
    // Sums wrap to 16 bits: 2047 + 32767 = 34814 becomes 34814 − 65536 = −30722.
    running = int16_t(uint16_t(running + (i == 0 ? 32767 : (i % 2 ? -i : i))));
    expected.push_back(running);
  }
  expected.push_back(running);
  EXPECT_EQ(rig.take(BundleKind::IntraBlockDc, 10), expected);
  EXPECT_EQ(expected[1], int16_t(2047 + 32767));  // wrapped negative
}

TEST(OffsetChunk, FillAndPerValueSigns) {
  BundleRig rig(640);
  // Written by hand in enum order because two kinds carry chunks here.
  for (int i = 0; i < kBundleKindCount; ++i) {
    auto kind = BundleKind(i);
    if (kind == BundleKind::XOffsets) {
      // Length 2 with the fill bit: one magnitude of 15 and its sign bit give −15 for both values.
      rig.stream.putBits(2, 10);
      rig.stream.putBit(true);
      rig.stream.putBits(15, 4);
      rig.stream.putBit(true);  // -15
    } else if (kind == BundleKind::YOffsets) {
      // Length 3 without fill: each value is four magnitude bits, plus a sign bit unless the
      // magnitude is 0.
      rig.stream.putBits(3, 10);
      rig.stream.putBit(false);
      rig.stream.putBits(0, 4);  // 0 has no sign bit
      rig.stream.putBits(3, 4);
      rig.stream.putBit(false);
      rig.stream.putBits(7, 4);
      rig.stream.putBit(true);
    } else {
      rig.stream.putBits(0, rig.lengthWidth(kind));
    }
  }
  rig.start();
  rig.bundles.refill(*rig.reader);
  // X costs 1 + 4 + 1 = 6 bits. Y costs the fill bit, 4 bits for the 0, and 5 bits each for 3 and
  // −7.
  EXPECT_EQ(rig.bitsUsed(), rig.allLengths() + 6 + 1 + 4 + 5 + 5);
  EXPECT_EQ(rig.take(BundleKind::XOffsets, 2), (std::vector<int>{-15, -15}));
  EXPECT_EQ(rig.take(BundleKind::YOffsets, 3), (std::vector<int>{0, 3, -7}));
}

TEST(BundleChunks, WriterRoundTripsEveryKind) {
  std::mt19937 rng(11);
  for (bool old : {false, true}) {
    BundleRig rig(640, 0, test::defaultBundleTrees());
    BundleChunkWriter writer(rig.trees, 640, old);
    std::vector<int> values[kBundleKindCount];
    for (int i = 0; i < kBundleKindCount; ++i) {
      auto kind = BundleKind(i);
      // Chunk lengths run from 1 to 200, with value ranges chosen per kind. Each DC chunk starts
      // with a first value in its own start range, and later DC values act as signed steps.
      int n = 1 + int(rng() % 200);
      for (int j = 0; j < n; ++j) {
        int v;
        switch (kind) {
          case BundleKind::BlockTypes:
          // Three 4s in every seven values give the type chunks repeated values.
          case BundleKind::SubBlockTypes: v = j % 7 < 3 ? 4 : int(rng() % 12); break;
          case BundleKind::Colors: v = 1 + int(rng() % 255); break;
          case BundleKind::Patterns: v = int(rng() % 256); break;
          case BundleKind::XOffsets:
          case BundleKind::YOffsets: v = int(rng() % 31) - 15; break;
          case BundleKind::IntraBlockDc: v = j == 0 ? int(rng() % 2048) : int(rng() % 4000) - 2000; break;
          case BundleKind::InterBlockDc: v = j == 0 ? int(rng() % 2047) - 1023 : int(rng() % 600) - 300; break;
          default: v = int(rng() % 16); break;
        }
        values[i].push_back(v);
      }
      writer.writeChunk(rig.stream, kind, values[i]);
    }
    rig.start(old);
    rig.bundles.refill(*rig.reader);
    for (int i = 0; i < kBundleKindCount; ++i) {
      auto kind = BundleKind(i);
      EXPECT_EQ(rig.take(kind, int(values[i].size())), values[i]) << "kind " << i << " old " << old;
    }
    // Decoder and writer must end with the same colour context.
    EXPECT_EQ(rig.bundles.colorContext(), writer.colorContext());
  }
}

TEST(BundleDamage, ChunkLongerThanItsBufferKeepsWhatFitsAndStaysInStep) {
  // Plane width 16: BlockTypes holds 516 values but its 10-bit length field
  // can say 1000.
  BundleRig rig(16);
  rig.endAllBut(BundleKind::BlockTypes, [&] {
    // 1000 symbols are written, although only 516 fit.
    rig.stream.putBits(1000, 10);
    rig.stream.putBit(false);
    for (int i = 0; i < 1000; ++i) rig.stream.putBits(i % 10, 4);
  });
  rig.stream.putBits(0x2A5, 10);
  rig.start();
  rig.bundles.refill(*rig.reader);
  const ValueBundle& b = rig.bundles.bundle(BundleKind::BlockTypes);
  EXPECT_EQ(b.capacity, 516u);
  // Only the first 516 values are kept. The storage size is unchanged, so nothing was written past
  // the buffer.
  EXPECT_EQ(b.endPosition, 516u);
  EXPECT_EQ(rig.storage[0].size(), 516u);
  // The 517th take is past the stored values and gives 0.
  auto values = rig.take(BundleKind::BlockTypes, 517);
  for (int i = 0; i < 516; ++i) ASSERT_EQ(values[i], i % 10);
  EXPECT_EQ(values[516], 0);
  EXPECT_EQ(rig.reader->readBits(10), 0x2A5u) << "the whole chunk was read";
}

TEST(BundleDamage, TakingPastTheChunkGivesZeros) {
  BundleRig rig(640);
  rig.endAllBut(BundleKind::Colors, [&] {
    rig.stream.putBits(3, 13);
    rig.stream.putBit(false);
    for (int c : {0x12, 0x34, 0x56}) {
      rig.stream.putBits(c >> 4, 4);
      rig.stream.putBits(c & 15, 4);
    }
  });
  rig.start();
  rig.bundles.refill(*rig.reader);
  uint8_t scratch[64];
  // The 61 values after the three colours come back as zeros.
  const uint8_t* got = rig.bundles.takeBytes(BundleKind::Colors, 64, scratch);
  EXPECT_EQ(got[0], 0x12);
  EXPECT_EQ(got[2], 0x56);
  for (int i = 3; i < 64; ++i) EXPECT_EQ(got[i], 0);
  EXPECT_EQ(rig.bundles.takeByte(BundleKind::Colors), 0);
  EXPECT_EQ(rig.bundles.takeDc(BundleKind::IntraBlockDc), 0);  // ended bundle
}

}  // namespace
}  // namespace vexa
