// --bitrate: the whole movie (pictures and sound) lands within 10% of the
// asked rate, from 0.03 bit per pixel and frame up to rates where every
// block is coded finely, whether the length is known or not.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie_reader.h"

namespace vexa {
namespace {

// A detailed texture panned and zoomed like a camera would, with a cut to
// a second texture halfway: the content the rate control meets in films.
Picture pannedTexture(uint32_t w, uint32_t h, uint32_t frame, uint32_t frames) {
  Picture p;
  p.allocate(w, h);
  const bool second = frame >= frames / 2;
  const double t = double(frame % (frames / 2)) / (frames / 2);
  const double zoom = 1.0 - 0.3 * t, panX = 60 * t, panY = 20 * std::sin(3 * t);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double u = (x - w / 2.0) * zoom + panX, v = (y - h / 2.0) * zoom + panY;
      double value = second ? 128 + 60 * std::sin(u * 0.21) * std::cos(v * 0.13) + 30 * std::sin((u + 2 * v) * 0.5)
                            : 128 + 50 * std::sin(u * 0.07 + v * 0.05) + 40 * std::sin(u * 0.9) * std::sin(v * 0.7);
      // Fine grain, fixed to the texture.
      value += 12 * std::sin(u * 3.1 + std::sin(v * 2.3) * 4);
      p.y[size_t(y) * w + x] = uint8_t(std::clamp(value, 0.0, 255.0));
    }
  for (uint32_t i = 0; i < p.cb.size(); ++i) {
    p.cb[i] = uint8_t(second ? 100 : 150);
    p.cr[i] = uint8_t(120 + (i % p.chromaWidth()) / 8);
  }
  return p;
}

// A still opening before the panned texture: nothing to spend bits on at
// first, so the rate control must not carry the finest quality it reached
// there into the detailed pictures that follow.  Either the pan starts
// from the still picture, or a title cuts to it.
Picture stillThenPanned(uint32_t w, uint32_t h, uint32_t frame, uint32_t frames) {
  return frame < frames / 2 ? pannedTexture(w, h, 0, frames) : pannedTexture(w, h, frame - frames / 2, frames);
}
Picture titleThenPanned(uint32_t w, uint32_t h, uint32_t frame, uint32_t frames) {
  return frame < frames / 2 ? syntheticFrame(w, h, 0) : pannedTexture(w, h, frame - frames / 2, frames);
}

using Clip = Picture (*)(uint32_t, uint32_t, uint32_t, uint32_t);

double encodedRate(const MovieEncodeOptions& o, uint32_t w, uint32_t h, uint32_t frames, Clip clip = pannedTexture) {
  MovieEncoder e(w, h, 30, 1, o);
  for (uint32_t f = 0; f < frames; ++f) e.addFrame(clip(w, h, f, frames));
  std::vector<uint8_t> movie = e.finish();
  test::DecodedMovie m = test::decodeMovie(movie);
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.frameCount, frames);
  return movie.size() * 8.0 / (frames / 30.0);
}

TEST(RateControl, ReachesTargetsFromThreeHundredthsOfABitPerPixel) {
  const uint32_t w = 320, h = 240, frames = 90;
  for (double bitsPerPixel : {0.03, 0.2, 1.0}) {
    for (bool knownLength : {true, false}) {
      SCOPED_TRACE(testing::Message() << bitsPerPixel << " bit per pixel, length " << (knownLength ? "known" : "unknown"));
      MovieEncodeOptions o;
      o.bitrate = uint64_t(bitsPerPixel * w * h * 30);
      o.expectedFrames = knownLength ? frames : 0;
      const double rate = encodedRate(o, w, h, frames);
      EXPECT_NEAR(rate / double(o.bitrate), 1.0, 0.10) << rate;
    }
  }
}

TEST(RateControl, AStillOpeningDoesNotMakeTheRestOvershoot) {
  const uint32_t w = 320, h = 240, frames = 90;
  for (Clip clip : {stillThenPanned, titleThenPanned})
  for (double bitsPerPixel : {0.03, 0.2}) {
    for (bool knownLength : {true, false}) {
      SCOPED_TRACE(testing::Message() << (clip == stillThenPanned ? "still, " : "title, ") << bitsPerPixel
                                      << " bit per pixel, length " << (knownLength ? "known" : "unknown"));
      MovieEncodeOptions o;
      o.bitrate = uint64_t(bitsPerPixel * w * h * 30);
      o.expectedFrames = knownLength ? frames : 0;
      const double rate = encodedRate(o, w, h, frames, clip);
      // Less is allowed: a still picture cannot use its share.
      EXPECT_LT(rate / double(o.bitrate), 1.10) << rate;
    }
  }
}

TEST(RateControl, TenSecondsWithSoundLandWithinTenPercentOfTheBitrate) {
  for (uint64_t bitrate : {150000ull, 300000ull}) {
    SCOPED_TRACE(bitrate);
    MovieEncodeOptions o;
    o.bitrate = bitrate;
    MovieEncoder e(160, 120, 30, 1, o);
    e.setAudio(syntheticMelody(22050, 1, 10.0));
    for (uint32_t f = 0; f < 300; ++f) e.addFrame(syntheticFrame(160, 120, f));
    std::vector<uint8_t> movie = e.finish();
    const double rate = movie.size() * 8.0 / 10.0;
    EXPECT_NEAR(rate / double(bitrate), 1.0, 0.10) << rate;
    test::DecodedMovie m = test::decodeMovie(movie);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.frameCount, 300u);
  }
}

TEST(RateControl, MoreBitsBuyAFinerPicture) {
  // The rate control's lambda must move quality with the rate.
  const uint32_t w = 160, h = 120, frames = 30;
  double last = 0;
  for (uint64_t bitrate : {60000ull, 240000ull, 960000ull}) {
    MovieEncodeOptions o;
    o.bitrate = bitrate;
    o.expectedFrames = frames;
    MovieEncoder e(w, h, 30, 1, o);
    for (uint32_t f = 0; f < frames; ++f) e.addFrame(pannedTexture(w, h, f, frames));
    const double psnr = e.stats().lumaPsnrSum / frames;
    EXPECT_GT(psnr, last + 1.0) << bitrate;
    last = psnr;
  }
}

}  // namespace
}  // namespace vexa
