// Every fast row-pair converter, at every vector width the processor has,
// against a scalar model of the MMX arithmetic; and the plain row-pair
// converters against the table arithmetic, through the same harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/descriptors.h"
#include "cpu/features.h"
#include "convert_reference.h"

namespace vexa {
namespace {

// Pairs a surface code with whether it carries alpha and the layout whose descriptor supplies the
// converters; codes 13 and up are treated as packed two-byte YUV in checkRowPair.
struct LayoutCase {
  int code;
  bool alpha;
  Layout layout;
};

// Code 7 appears twice, with alpha for kArgb4444 and without for kRgb16, and codes 9 to 12 share
// the kRgb16 descriptor, so one converter set is checked against several surface tables picked by
// cursorFor.
const LayoutCase kLayouts[] = {
    {1, false, Layout::kBgr24},     {2, false, Layout::kRgb24},  {3, false, Layout::kBgrx32},
    {4, false, Layout::kRgbx32},    {5, true, Layout::kBgra32},  {6, true, Layout::kRgba32},
    {7, true, Layout::kArgb4444},   {8, true, Layout::kArgb1555}, {7, false, Layout::kRgb16},
    {9, false, Layout::kRgb16},     {10, false, Layout::kRgb16}, {11, false, Layout::kRgb16},
    {12, false, Layout::kRgb16},    {13, false, Layout::kYuy2},  {14, false, Layout::kUyvy},
};

// A cursor with the colour tables of a surface code and chroma order.
ConversionCursor cursorFor(int code, bool old) {
  ConversionCursor c{};
  // One flag picks the chroma contribution table and sets chromaExchanged, so the table and the
  // cursor's chroma order always agree.
  c.chroma = &chromaContributions(old);
  c.surface = &surfaceColourTables(uint32_t(code));
  c.chromaExchanged = old;
  return c;
}

// Any detected level other than kNone adds SSE2, and AVX2 is added only when it is the detected
// level; the list is empty without a fast path.
std::vector<FastPathLevel> levels() {
  std::vector<FastPathLevel> out;
  if (detectedFastPathLevel() != FastPathLevel::kNone) out.push_back(FastPathLevel::kSse2);
  if (detectedFastPathLevel() == FastPathLevel::kAvx2) out.push_back(FastPathLevel::kAvx2);
  return out;
}

// Row sizes cover the worst case: column is at most 15 and groups at most 70, so luma is read up
// to index 15 + 280 - 1 = 294 (295 for the packed pair), under 320.
struct Planes {
  static constexpr uint32_t kWidth = 320;
  std::vector<uint8_t> luma0, luma1, alpha0, alpha1, first, second;
  explicit Planes(uint32_t seed) {
    std::mt19937 rng(seed);
    auto fill = [&](std::vector<uint8_t>& v, size_t n) {
      v.resize(n);
      for (auto& b : v) b = uint8_t(rng());
    };
    fill(luma0, kWidth);
    fill(luma1, kWidth);
    fill(alpha0, kWidth);
    fill(alpha1, kWidth);
    // 161 chroma samples cover column / 2 + pixels / 2 = 7 + 140 = 147.
    fill(first, kWidth / 2 + 1);
    fill(second, kWidth / 2 + 1);
    // The telling luma values, the clamp ends and the 235 limit.
    const uint8_t telling[] = {0, 16, 17, 89, 100, 128, 162, 234, 235, 236, 255};
    // Every third pixel from 1 (1, 4, ..., 31) gets a telling value, so any start column up to 15
    // still meets several of them.
    for (size_t i = 0; i < sizeof telling; ++i) luma0[3 * i + 1] = telling[i];
    const uint8_t chroma[] = {0, 1, 127, 128, 129, 255};
    // First holds the values at even indices and second at odd ones, so each extreme Cr meets a
    // different Cb.
    for (size_t i = 0; i < sizeof chroma; ++i) first[2 * i] = second[2 * i + 1] = chroma[i];
  }
};

// Runs one row-pair converter of a layout on a row pair starting at source
// column `column`, and checks both destination rows byte for byte against
// the model, plus the cursor's advance and the bytes around the rows.
void checkRowPair(const LayoutCase& layout, FastPathLevel level, bool fast, uint32_t slot,
                  bool wide, uint32_t column, uint32_t groups, bool old, uint32_t misalign,
                  const Planes& p) {
  // Packed layouts store a pixel pair in 4 bytes, hence 2 per pixel; wide writes each pixel twice.
  // For example, 3 groups of 24-bit wide output give 12 * 3 * 2 = 72 bytes per row.
  const bool packed = layout.code >= 13;
  const int bpp = packed ? 2 : test::bytesPerPixel(layout.code);
  const uint32_t k = wide ? 2 : 1;
  const uint32_t pixels = 4 * groups;
  const size_t rowBytes = size_t(pixels) * bpp * k;
  // Both rows sit inside a 0x5a-filled buffer with guard bytes before, between and after them;
  // want starts as a copy, so the final whole-vector compare also proves nothing outside the rows
  // was written.
  std::vector<uint8_t> out(2 * (rowBytes + 64), 0x5a), want(out);
  uint8_t* d0 = out.data() + 16 + misalign;
  uint8_t* d1 = d0 + rowBytes + 32;

  ConversionCursor c = cursorFor(layout.code, old);
  c.dest0 = d0;
  c.dest1 = d1;
  c.luma0 = p.luma0.data() + column;
  c.luma1 = p.luma1.data() + column;
  c.alpha0 = p.alpha0.data() + column;
  c.alpha1 = p.alpha1.data() + column;
  // In the exchanged order the planes swap roles; the model at 122 undoes this by reading first as
  // Cr and swapping when old is set.
  const uint8_t* crPlane = old ? p.second.data() : p.first.data();
  const uint8_t* cbPlane = old ? p.first.data() : p.second.data();
  c.cr = crPlane + column / 2;
  c.cb = cbPlane + column / 2;
  const ConverterEntry& entry =
      formatDescriptor(layout.layout, level).converters[converterIndex(fast, wide, slot)];
  // A converter with step exponent e handles 2^e pixels per step, so groups must be a multiple of
  // 2^e / 4; for e = 4 that is every fourth group count.
  ASSERT_EQ(0u, groups % ((1u << entry.stepExponent) / 4));
  entry.convert(c, groups);

  // The cursor must end exactly one row pair on: destinations by rowBytes, luma by pixels, each
  // chroma pointer by half the pixels.
  EXPECT_EQ(d0 + rowBytes, c.dest0);
  EXPECT_EQ(d1 + rowBytes, c.dest1);
  EXPECT_EQ(p.luma0.data() + column + pixels, c.luma0);
  EXPECT_EQ(p.luma1.data() + column + pixels, c.luma1);
  EXPECT_EQ(crPlane + column / 2 + pixels / 2, c.cr);
  EXPECT_EQ(cbPlane + column / 2 + pixels / 2, c.cb);

  const bool grey = slot == kSlotGrey;
  uint8_t* w0 = want.data() + (d0 - out.data());
  uint8_t* w1 = want.data() + (d1 - out.data());
  for (int r = 0; r < 2; ++r) {
    const uint8_t* luma = r ? p.luma1.data() : p.luma0.data();
    const uint8_t* alpha = r ? p.alpha1.data() : p.alpha0.data();
    uint8_t* w = r ? w1 : w0;
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint32_t col = column + i;
      if (packed) {
        // One 4-byte group is built per even column; packed cases always start on an even column
        // (see 162), so pairs never straddle.
        if (col & 1) continue;
        int cr = p.first[col / 2], cb = p.second[col / 2];
        if (old) std::swap(cr, cb);
        if (grey) cr = cb = 128;
        const int y0 = luma[col], y1 = luma[col + 1];
        auto put = [&](uint8_t* q, int a, int b) {
          const uint8_t yuy2[4] = {uint8_t(a), uint8_t(cb), uint8_t(b), uint8_t(cr)};
          const uint8_t uyvy[4] = {uint8_t(cb), uint8_t(a), uint8_t(cr), uint8_t(b)};
          std::memcpy(q, layout.code == 13 ? yuy2 : uyvy, 4);
        };
        // Wide output doubles each pixel, so a pair becomes two groups, (y0, y0) and (y1, y1), at
        // byte 4i and 4i + 4.
        if (k == 1) {
          put(w + i * 2, y0, y1);
        } else {
          put(w + i * 4, y0, y0);
          put(w + i * 4 + 4, y1, y1);
        }
        continue;
      }
      uint8_t px[4];
      // The model gets both chroma planes unswapped together with old, and applies the exchange
      // itself.
      test::modelPixel(px, layout.code, layout.alpha, grey, fast, luma[col], p.first[col / 2],
                       p.second[col / 2], alpha[col], old);
      for (uint32_t j = 0; j < k; ++j) std::memcpy(w + (i * k + j) * bpp, px, bpp);
    }
  }
  ASSERT_EQ(want, out) << "code " << layout.code << " alpha " << layout.alpha << " fast " << fast
                       << " slot " << slot << " wide " << wide << " column " << column
                       << " groups " << groups << " old " << old << " misalign " << misalign;
}

void checkAllConverters(FastPathLevel level, bool fast, uint32_t seed) {
  const Planes planes(seed);
  std::mt19937 rng(seed);
  for (const LayoutCase& layout : kLayouts) {
    for (bool old : {false, true}) {
      for (bool wide : {false, true}) {
        for (uint32_t slot : {kSlotColourEven, kSlotColourOdd, kSlotGrey}) {
          const ConverterEntry& entry =
              formatDescriptor(layout.layout, level).converters[converterIndex(fast, wide, slot)];
          const uint32_t multiple = (1u << entry.stepExponent) / 4;
          // Every group count up to 40 pixels, then a few large ones.
          for (uint32_t groups = multiple; groups <= 70; groups += (groups < 10 ? multiple : 7 * multiple)) {
            const bool odd = slot == kSlotColourOdd && layout.code < 13;
            // The odd colour slot of unpacked layouts starts on an odd column, 1 to 15, so the
            // first pixel is the second of its chroma pair; otherwise the column is even, 0 to 14.
            const uint32_t column = 2 * (rng() % 8) + (odd ? 1 : 0);
            // A misalignment of 0 to 3 bytes moves the destination off any vector alignment.
            checkRowPair(layout, level, fast, slot, wide, column, groups, old, rng() % 4, planes);
            // An ASSERT inside checkRowPair returns only from that helper, so this check stops the
            // sweep at the first mismatch.
            if (::testing::Test::HasFatalFailure()) return;
          }
        }
      }
    }
  }
}

TEST(FastConverters, MatchTheMmxArithmeticAtEveryWidth) {
  const std::vector<FastPathLevel> available = levels();
  if (available.empty()) GTEST_SKIP() << "no fast path on this processor";
  for (FastPathLevel level : available) {
    SCOPED_TRACE(level == FastPathLevel::kAvx2 ? "AVX2" : "SSE2");
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      checkAllConverters(level, true, seed);
      if (HasFatalFailure()) break;
    }
  }
}

// The plain converters are scalar without a vector level and partly vector
// code (luma limited to 235) with one: every form writes the tables' bytes.
TEST(PlainConverters, MatchTheTableArithmetic) {
  std::vector<FastPathLevel> all = levels();
  // kNone is tested first, so the scalar forms are checked even on a processor without a vector
  // level.
  all.insert(all.begin(), FastPathLevel::kNone);
  for (FastPathLevel level : all) {
    SCOPED_TRACE(level == FastPathLevel::kAvx2 ? "AVX2" : level == FastPathLevel::kSse2 ? "SSE2" : "scalar");
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      checkAllConverters(level, false, seed);
      if (HasFatalFailure()) break;
    }
  }
}

// The vector plain converters against the scalar ones on every (Y, Cb, Cr)
// combination, with the tables in both chroma orders: row pairs of 256
// chroma samples (Cb = the sample's index, one Cr per row pair) whose four
// pixels per sample step through all luma values over 64 row pairs.
TEST(PlainConverters, VectorFormsEqualTheTablesForEveryInput) {
  if (levels().empty()) GTEST_SKIP() << "no vector level on this processor";
  struct Case {
    int code;
    Layout layout;
    uint32_t bytes;
  };
  const Case cases[] = {{3, Layout::kBgrx32, 4}, {1, Layout::kBgr24, 3}, {10, Layout::kRgb16, 2}};
  constexpr uint32_t kSamples = 256, kPixels = 2 * kSamples;
  std::vector<uint8_t> cb(kSamples), cr(kSamples), y0(kPixels), y1(kPixels);
  // Cb is the sample index, and Cr is held at v for a whole pass, so the 256 passes combine every
  // Cb with every Cr.
  for (uint32_t s = 0; s < kSamples; ++s) cb[s] = uint8_t(s);
  for (const Case& t : cases) {
    // Slot 0 of the kNone descriptor serves as the reference for each vector level.
    const RowPairConverter scalar = formatDescriptor(t.layout, FastPathLevel::kNone).converters[0].convert;
    for (FastPathLevel level : levels()) {
      const RowPairConverter vector = formatDescriptor(t.layout, level).converters[0].convert;
      // Without distinct functions the comparison below would compare a converter with itself.
      ASSERT_NE(scalar, vector);
      for (bool old : {false, true}) {
        std::vector<uint8_t> want(2 * kPixels * t.bytes), got(want.size());
        for (uint32_t v = 0; v < 256; ++v) {
          std::fill(cr.begin(), cr.end(), uint8_t(v));
          for (uint32_t k = 0; k < 64; ++k) {
            for (uint32_t s = 0; s < kSamples; ++s) {
              // Sample s of block k gets luma 4k + s to 4k + s + 3, wrapping at 256; for s = 5, k
              // = 0 gives 5 to 8 and k = 63 gives 1 to 4, so 64 blocks give every luma value.
              y0[2 * s] = uint8_t(4 * k + s);
              y0[2 * s + 1] = uint8_t(4 * k + s + 1);
              y1[2 * s] = uint8_t(4 * k + s + 2);
              y1[2 * s + 1] = uint8_t(4 * k + s + 3);
            }
            // Both converters get a freshly built cursor on the same inputs, one writing want and
            // the other got.
            for (auto [out, convert] : {std::pair{&want, scalar}, std::pair{&got, vector}}) {
              ConversionCursor c = cursorFor(t.code, old);
              c.dest0 = out->data();
              c.dest1 = out->data() + kPixels * t.bytes;
              c.luma0 = y0.data();
              c.luma1 = y1.data();
              c.cb = cb.data();
              c.cr = cr.data();
              // 512 pixels make 128 groups, which is also a multiple of any step up to 512 pixels.
              convert(c, kPixels / 4);
            }
            ASSERT_EQ(want, got) << "code " << t.code << " Cr " << v << " block " << k << " old "
                                 << old;
          }
        }
      }
    }
  }
}

TEST(FastConverters, DifferFromPlainOnlyAboveTheLumaLimit) {
  // Luma 255 with Cb = Cr = 128: 254 on the plain path, 255 on the fast one;
  // luma 235 gives 254 on both.
  if (levels().empty()) GTEST_SKIP();
  for (int luma : {235, 255}) {
    // Four groups of 4-byte pixels fill 64 bytes, so row 1 starts at 64 and its last pixel lies at
    // 64 + 60, checked at 265.
    std::vector<uint8_t> y(16, uint8_t(luma)), chroma(9, 128), out(2 * 64 + 8);
    for (bool fast : {false, true}) {
      ConversionCursor c = cursorFor(3, false);
      c.dest0 = out.data();
      c.dest1 = out.data() + 64;
      c.luma0 = c.luma1 = y.data();
      c.cb = c.cr = chroma.data();
      formatDescriptor(Layout::kBgrx32).converters[converterIndex(fast, false, kSlotColourEven)].convert(c, 4);
      const uint8_t expected = (luma == 255 && fast) ? 255 : 254;
      // The fourth byte of each pixel is expected to be 0.
      const uint8_t want[4] = {expected, expected, expected, 0};
      EXPECT_EQ(0, std::memcmp(out.data(), want, 4)) << luma << " fast " << fast;
      EXPECT_EQ(0, std::memcmp(out.data() + 64 + 60, want, 4)) << luma << " fast " << fast;
    }
  }
}

}  // namespace
}  // namespace vexa
