// Round trips through the library's own video decoder: the decoded planes
// must equal the encoder's reconstruction bit for bit (otherwise inter
// frames drift), and the pictures must be close to the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie_reader.h"

namespace vexa {
namespace {

struct Clip {
  uint32_t width, height, frames;
};

// Encodes `frames` synthetic frames, decodes the movie, and checks every
// frame against the encoder's reconstruction.  Returns the decoded movie.
test::DecodedMovie roundTrip(const Clip& clip, MovieEncodeOptions options, uint32_t allowedTypes = 0x3FF,
                             uint32_t allowedSub = 0x368, std::vector<double>* lumaPsnr = nullptr,
                             uint64_t* typeCounts = nullptr) {
  MovieEncoder encoder(clip.width, clip.height, 30, 1, options);
  encoder.video().setAllowedTypes(allowedTypes);
  encoder.video().setAllowedSubTypes(allowedSub);
  std::vector<std::vector<uint8_t>> recon;
  std::vector<Picture> sources;
  for (uint32_t f = 0; f < clip.frames; ++f) {
    Picture p = syntheticFrame(clip.width, clip.height, f * 3);
    Picture alpha;
    alpha.allocate(clip.width, clip.height);
    for (size_t i = 0; i < alpha.y.size(); ++i) alpha.y[i] = uint8_t((i * 7 + f * 13) % 251 > 120 ? 255 : 0);
    encoder.addFrame(p, options.alpha ? &alpha : nullptr);
    recon.push_back(encoder.video().reconstruction());
    sources.push_back(std::move(p));
  }
  if (typeCounts)
    for (int t = 0; t < 10; ++t) typeCounts[t] = encoder.stats().blockTypeCounts[t];
  std::vector<uint8_t> image = encoder.finish();
  test::DecodedMovie m = test::decodeMovie(image);
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.frameCount, clip.frames);
  if (m.frames.size() != clip.frames) return m;
  const uint32_t pw = m.planeWidth, ph = m.planeHeight;
  const size_t lumaBytes = size_t(pw) * ph;
  for (uint32_t f = 0; f < clip.frames; ++f) {
    const std::vector<uint8_t>& got = m.frames[f];
    // The decoder leaves the margin beyond the decode size alone, and in
    // grayscale movies the chroma planes; compare the decoded area.
    const uint32_t lw = (clip.width + 7) & ~7u, lh = (clip.height + 7) & ~7u;
    bool same = true;
    for (uint32_t y = 0; y < lh && same; ++y) same = !std::memcmp(&got[size_t(y) * pw], &recon[f][size_t(y) * pw], lw);
    if (!options.gray) same = same && !std::memcmp(&got[lumaBytes], &recon[f][lumaBytes], got.size() - lumaBytes);
    EXPECT_TRUE(same) << "frame " << f + 1 << " differs from the encoder's reconstruction";
    if (lumaPsnr) lumaPsnr->push_back(test::psnr(got.data(), pw, sources[f].y.data(), clip.width, clip.width, clip.height));
  }
  return m;
}

constexpr uint32_t bit(int t) { return 1u << t; }

struct TypeCase {
  const char* name;
  uint32_t allowed;
  uint32_t allowedSub;
  int expectType;  // the type that must have been chosen somewhere
};

class BlockTypeRoundTrip : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BlockTypeRoundTrip, DecodesToTheEncodersPicture) {
  const TypeCase& c = GetParam();
  MovieEncodeOptions o;
  o.quality = 60;
  o.sceneCuts = false;
  o.fast = false;  // every candidate of the allowed types is tried
  uint64_t counts[10];
  std::vector<double> psnr;
  roundTrip({64, 48, 4}, o, c.allowed, c.allowedSub, &psnr, counts);
  EXPECT_GT(counts[c.expectType], 0u) << c.name << " was never chosen";
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, BlockTypeRoundTrip,
    ::testing::Values(TypeCase{"Skip", bit(0) | bit(6), 0, 0}, TypeCase{"Motion", bit(2) | bit(6), 0, 2},
                      TypeCase{"Run", bit(3), 0, 3}, TypeCase{"Residue", bit(4) | bit(6), 0, 4},
                      TypeCase{"IntraTransform", bit(5), 0, 5}, TypeCase{"Fill", bit(6), 0, 6},
                      TypeCase{"InterTransform", bit(7) | bit(6), 0, 7}, TypeCase{"Pattern", bit(8), 0, 8},
                      TypeCase{"Raw", bit(9), 0, 9}, TypeCase{"ScaledRun", bit(1), bit(3), 1},
                      TypeCase{"ScaledIntra", bit(1), bit(5), 1}, TypeCase{"ScaledFill", bit(1), bit(6), 1},
                      TypeCase{"ScaledPattern", bit(1), bit(8), 1}, TypeCase{"ScaledRaw", bit(1), bit(9), 1}),
    [](const auto& info) { return std::string(info.param.name); });

class RevisionRoundTrip : public ::testing::TestWithParam<char> {};

TEST_P(RevisionRoundTrip, EveryRevisionDecodesAboveThePsnrFloor) {
  MovieEncodeOptions o;
  o.revision = GetParam();
  o.quality = 70;
  std::vector<double> psnr;
  test::DecodedMovie m = roundTrip({96, 64, 6}, o, 0x3FF, 0x368, &psnr);
  EXPECT_EQ(m.revision, GetParam());
  // Synthetic pictures at quality 70 come back well above 30 dB.
  for (double p : psnr) EXPECT_GT(p, 30.0);
}

INSTANTIATE_TEST_SUITE_P(Revisions, RevisionRoundTrip, ::testing::Values('f', 'g', 'h', 'i'));

TEST(VideoRoundTrip, SlowModeMixesEveryTypeWithoutDrift) {
  // Every candidate of every type over a dozen inter frames at two
  // qualities: the decoded frames must stay equal to the encoder's.
  for (double quality : {35.0, 90.0}) {
    MovieEncodeOptions o;
    o.fast = false;
    o.quality = quality;
    o.keyInterval = 0;
    uint64_t counts[10];
    std::vector<double> psnr;
    roundTrip({80, 56, 12}, o, 0x3FF, 0x368, &psnr, counts);
    int used = 0;
    for (uint64_t c : counts) used += c > 0;
    EXPECT_GE(used, 6) << "quality " << quality;
  }
}

TEST(VideoRoundTrip, OddSizesGrayAndAlpha) {
  struct Case {
    Clip clip;
    bool gray, alpha;
  } cases[] = {{{1, 1, 2}, false, false}, {{17, 13, 3}, false, false}, {{33, 9, 3}, true, false},
               {{40, 24, 3}, false, true}, {{23, 31, 3}, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clip.width << "x" << c.clip.height << " gray " << c.gray << " alpha " << c.alpha);
    MovieEncodeOptions o;
    o.gray = c.gray;
    o.alpha = c.alpha;
    test::DecodedMovie m = roundTrip(c.clip, o);
    EXPECT_EQ((m.videoFlags & 0x20000) != 0, c.gray);
    EXPECT_EQ((m.videoFlags & 0x100000) != 0, c.alpha);
    EXPECT_EQ(m.alpha.size(), c.alpha ? c.clip.frames : 0u);
  }
}

TEST(VideoRoundTrip, VeryWideNoiseStaysWithinTheChunkLengths) {
  // 520 blocks of noise per row: raw blocks would need more colours than a
  // chunk length can count, so the encoder must do without them.
  const uint32_t w = 4160, h = 16;
  Picture p;
  p.allocate(w, h);
  uint32_t seed = 1;
  for (uint8_t& v : p.y) v = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  MovieEncodeOptions o;
  o.quality = 100;
  MovieEncoder e(w, h, 30, 1, o);
  e.addFrame(p);
  const std::vector<uint8_t> recon = e.video().reconstruction();
  test::DecodedMovie m = test::decodeMovie(e.finish());
  ASSERT_EQ(m.error, "");
  ASSERT_EQ(m.frames.size(), 1u);
  EXPECT_EQ(std::memcmp(m.frames[0].data(), recon.data(), size_t(m.planeWidth) * h), 0);
}

TEST(VideoRoundTrip, QualityTradesSizeForPsnr) {
  double lastPsnr = 0;
  size_t lastSize = 0;
  for (double q : {20.0, 60.0, 95.0}) {
    MovieEncodeOptions o;
    o.quality = q;
    std::vector<double> psnr;
    MovieEncoder e(160, 120, 30, 1, o);
    for (int f = 0; f < 3; ++f) e.addFrame(syntheticFrame(160, 120, f));
    size_t size = e.finish().size();
    test::DecodedMovie m = roundTrip({160, 120, 3}, o, 0x3FF, 0x368, &psnr);
    EXPECT_GT(psnr[0], lastPsnr) << "quality " << q;
    EXPECT_GT(size, lastSize) << "quality " << q;
    lastPsnr = psnr[0];
    lastSize = size;
  }
  EXPECT_GT(lastPsnr, 40.0);
}

TEST(VideoRoundTrip, EdgesBetweenBlackAndWhiteStayFine) {
  // Slanted bands of pure black and white with soft edges, as on a
  // photographed facade, drifting by a pixel a frame.  A transform block
  // over such an edge rings past 0 and 255, which the decoder wraps round
  // (white turns black), so those blocks had to be coded as two-colour
  // patterns (on this picture about 34 dB instead of 40).
  const uint32_t w = 256, h = 192;
  MovieEncodeOptions o;
  o.quality = 30;
  MovieEncoder e(w, h, 30, 1, o);
  std::vector<Picture> sources;
  for (int f = 0; f < 3; ++f) {
    Picture p;
    p.allocate(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const double t = std::sin((double(x) + f + 0.45 * y) * 0.11);
        p.y[y * w + x] = uint8_t(std::lround(std::clamp(t * 900.0, -127.5, 127.5) + 127.5));
      }
    std::fill(p.cb.begin(), p.cb.end(), 128);
    std::fill(p.cr.begin(), p.cr.end(), 128);
    e.addFrame(p);
    sources.push_back(std::move(p));
  }
  test::DecodedMovie m = test::decodeMovie(e.finish());
  ASSERT_EQ(m.frames.size(), 3u);
  for (int f = 0; f < 3; ++f)
    EXPECT_GT(test::psnr(m.frames[f].data(), m.planeWidth, sources[f].y.data(), w, w, h), 38.0) << "frame " << f;
}

TEST(VideoRoundTrip, BandsMovingDownPinTheirOffsets) {
  // Slanted bands with soft edges moving straight down, 3 pixels a frame:
  // along the bands many vectors match almost as well, so the blocks' own
  // vectors scatter over both offsets and cost many bits.  Pinning one
  // offset for a pair of block rows (one filled chunk) pays at the value on
  // whose line every block has a good match, which the most common search
  // result is not.  At 150 kbit/s this clip came out at 33.9 dB when the
  // pinned offsets were the most common ones, and at 37.9 dB now.
  const uint32_t w = 320, h = 240, frames = 16;
  MovieEncodeOptions o;
  o.bitrate = 150000;
  o.expectedFrames = frames;
  o.gray = true;
  MovieEncoder e(w, h, 30, 1, o);
  std::vector<Picture> sources;
  for (uint32_t f = 0; f < frames; ++f) {
    Picture p;
    p.allocate(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const double t = std::sin((double(x) + 0.45 * (double(y) - 3.0 * f)) * 0.11);
        p.y[y * w + x] = uint8_t(std::lround(std::clamp(t * 300.0, -100.0, 100.0) + 127.5));
      }
    e.addFrame(p);
    sources.push_back(std::move(p));
  }
  std::vector<uint8_t> movie = e.finish();
  test::DecodedMovie m = test::decodeMovie(movie);
  ASSERT_EQ(m.frames.size(), frames);
  double psnr = 0;
  for (uint32_t f = 0; f < frames; ++f)
    psnr += test::psnr(m.frames[f].data(), m.planeWidth, sources[f].y.data(), w, w, h) / frames;
  EXPECT_GT(psnr, 36.0);
  EXPECT_LT(double(e.stats().videoBytes) * 8 * 30 / frames, 150000 * 1.1);
}

TEST(VideoRoundTrip, TheFileDoesNotDependOnTheThreadCount) {
  // The same movie from any machine: luma, chroma and alpha planes, key
  // and inter frames, at a fixed quality and at a bitrate, with the length
  // unknown and known (then the bits are planned from probes).
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode == 0 ? "quality" : mode == 1 ? "bitrate" : "planned bitrate");
    std::vector<uint8_t> first;
    for (int threads : {1, 2, 3}) {
      MovieEncodeOptions o;
      o.threads = threads;
      o.alpha = true;
      if (mode) o.bitrate = 400000;
      if (mode == 2) o.expectedFrames = 8;
      MovieEncoder e(320, 240, 30, 1, o);
      Picture alpha;
      alpha.allocate(320, 240);
      for (uint32_t f = 0; f < 8; ++f) {
        for (size_t i = 0; i < alpha.y.size(); ++i) alpha.y[i] = uint8_t((i % 320 + f * 9) % 200 > 90 ? 255 : 0);
        e.addFrame(syntheticFrame(320, 240, f * 3), &alpha);
      }
      std::vector<uint8_t> movie = e.finish();
      if (first.empty())
        first = movie;
      else
        EXPECT_TRUE(movie == first) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace vexa
