// --bitrate: the whole movie (pictures and sound) lands within 10% of the
// asked rate, from 0.03 bit per pixel and frame up to rates where every
// block is coded finely, whether the length is known or not.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder/movie_encoder.h"
#include "encoder/rate_control.h"
#include "encoder/rate_plan.h"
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

// Detail with grain, then a cut to a smooth animated scene.
Picture hardThenEasy(uint32_t w, uint32_t h, uint32_t frame, uint32_t frames) {
  return frame < frames / 2 ? pannedTexture(w, h, frame, frames) : syntheticFrame(w, h, frame);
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

TEST(RateControl, MoviesOfAFewFramesLandWithinTenPercent) {
  // No later frame can make up for a miss: a single picture came out at
  // 1.6 to 5.5 times the asked rate (the key frame's share of three
  // frames, and twice that share let through), and two frames at 0.75 to
  // 1.44 times (what the key frame overspent was paid back as if three
  // frames were left).
  const uint32_t w = 320, h = 240;
  for (uint32_t frames : {1u, 2u, 5u})
    for (double bitsPerPixel : {0.3, 1.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, " << bitsPerPixel << " bit per pixel");
      MovieEncodeOptions o;
      o.bitrate = uint64_t(bitsPerPixel * w * h * 30);
      o.expectedFrames = frames;
      // The first frames of the panned texture (its cut comes later).
      const Clip opening = [](uint32_t w, uint32_t h, uint32_t f, uint32_t) { return pannedTexture(w, h, f, 90); };
      const double rate = encodedRate(o, w, h, frames, opening);
      EXPECT_NEAR(rate / double(o.bitrate), 1.0, 0.10) << rate;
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
    e.finish();  // the frames held back for the plan are coded here
    const double psnr = e.stats().lumaPsnrSum / frames;
    EXPECT_GT(psnr, last + 1.0) << bitrate;
    last = psnr;
  }
}

// Mean PSNR of the frames, PSNR of the whole clip's error, and rate of a
// clip at a bitrate, with the length known (the bits are planned) or not.
struct Coded {
  double psnr, rate, overallPsnr;
};
Coded encodeAtRate(Clip clip, uint32_t w, uint32_t h, uint32_t frames, double bitsPerPixel, bool plan) {
  MovieEncodeOptions o;
  o.bitrate = uint64_t(bitsPerPixel * w * h * 30);
  o.expectedFrames = plan ? frames : 0;
  MovieEncoder e(w, h, 30, 1, o);
  for (uint32_t f = 0; f < frames; ++f) e.addFrame(clip(w, h, f, frames));
  std::vector<uint8_t> movie = e.finish();
  const test::DecodedMovie decoded = test::decodeMovie(movie);
  EXPECT_EQ(decoded.frameCount, frames);
  // The encoder's own figures are those of the pictures the decoder shows.
  if (decoded.frames.size() == frames) {
    double psnrSum = 0, errorSum = 0;
    for (uint32_t f = 0; f < frames; ++f) {
      const Picture source = clip(w, h, f, frames);
      double error = 0;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const double d = double(decoded.frames[f][y * decoded.planeWidth + x]) - source.y[y * w + x];
          error += d * d;
        }
      error /= double(w) * h;
      errorSum += error;
      psnrSum += error > 0 ? 10 * std::log10(255.0 * 255.0 / error) : 100.0;
    }
    EXPECT_NEAR(e.stats().lumaPsnrSum, psnrSum, 1e-6 * frames);
    EXPECT_NEAR(e.stats().lumaErrorSum, errorSum, 1e-6 * errorSum);
  }
  const double overallError = std::max(e.stats().lumaErrorSum / frames, 1e-10);
  const Coded c{e.stats().lumaPsnrSum / frames, movie.size() * 8.0 / (frames / 30.0),
                10 * std::log10(255.0 * 255.0 / overallError)};
  EXPECT_NEAR(c.rate / double(o.bitrate), 1.0, 0.10) << c.rate << (plan ? " planned" : " unplanned");
  return c;
}

TEST(RateControl, PlannedBitsBuyDecibelsWithoutStarvingTheHardScene) {
  // With the length known the encoder looks ahead and codes the easy scene
  // finer and the hard one coarser than equal bits per frame would: the
  // mean PSNR of the frames is higher at the same rate.  But not so much
  // coarser that the whole clip's PSNR, which the hard scene's error
  // rules, falls far: the plan that bought the most mean PSNR lost 2.1 and
  // 3.2 dB of it here.
  for (double bitsPerPixel : {0.05, 0.2}) {
    SCOPED_TRACE(testing::Message() << bitsPerPixel << " bit per pixel");
    const Coded unplanned = encodeAtRate(hardThenEasy, 320, 240, 60, bitsPerPixel, false);
    const Coded planned = encodeAtRate(hardThenEasy, 320, 240, 60, bitsPerPixel, true);
    EXPECT_GT(planned.psnr, unplanned.psnr + 0.3) << "planned " << planned.rate << " bit/s, unplanned " << unplanned.rate;
    EXPECT_GT(planned.overallPsnr, unplanned.overallPsnr - 0.75);
  }
}

// White flashes (a segment of one flat frame each) between stretches of
// detail: nothing to plan from in a flash.
Picture flashes(uint32_t w, uint32_t h, uint32_t frame, uint32_t frames) {
  if (frame % 20 == 0) {
    Picture p;
    p.allocate(w, h);
    std::fill(p.y.begin(), p.y.end(), uint8_t(235));
    std::fill(p.cb.begin(), p.cb.end(), uint8_t(128));
    std::fill(p.cr.begin(), p.cr.end(), uint8_t(128));
    return p;
  }
  return pannedTexture(w, h, frame, frames);
}

TEST(RateControl, PlansAroundFlashesKeepTheRateAndTheQuality) {
  for (double bitsPerPixel : {0.03, 0.3}) {
    SCOPED_TRACE(testing::Message() << bitsPerPixel << " bit per pixel");
    const Coded unplanned = encodeAtRate(flashes, 320, 240, 60, bitsPerPixel, false);
    const Coded planned = encodeAtRate(flashes, 320, 240, 60, bitsPerPixel, true);
    EXPECT_GT(planned.psnr, unplanned.psnr - 0.5);
  }
}

TEST(RateControl, AHardEndingDoesNotStarveTheLastFrames) {
  // The controller alone, on content whose bits follow a * lambda^-1 and
  // that turns twice as hard three frames before the end of a known
  // length.  Paying the whole overshoot back over the two frames left
  // drove the last one to the lambda ceiling: a frame skipped whole.
  const double perFrame = 10000, pixels = 320 * 240;
  const uint32_t frames = 30;
  enc::RateController rc(perFrame, frames, 30, pixels);
  rc.setPlan(0, std::vector<double>(frames, perFrame), perFrame);
  double a = 0, lambdaBeforeEnd = 0, lambda = 0, spent = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    const bool key = f == 0;
    lambda = rc.lambdaFor(key, key);
    if (f == 0) a = perFrame * 3 * lambda;  // content that takes the key frame's share
    const double hardness = (key ? 1.0 : 1.0 / 3) * (f + 3 >= frames ? 2.0 : 1.0);
    double bits = hardness * a / lambda, again = 0;
    if (rc.redo(key, lambda, bits, again)) {
      lambda = again;
      bits = hardness * a / lambda;
    }
    rc.update(key, lambda, bits);
    spent += bits;
    if (f + 4 == frames) lambdaBeforeEnd = lambda;
  }
  // Each of the last three frames may coarsen by the controller's step
  // (1.5), not jump to the ceiling.
  EXPECT_LT(lambda, lambdaBeforeEnd * 1.5 * 1.5 * 1.5 * 1.01);
  EXPECT_NEAR(spent / (perFrame * frames), 1.0, 0.10);
}

TEST(RatePlan, LambdaFollowsTheWeightedErrorAndTheBitsFillTheBudget) {
  using namespace enc;
  // Two segments: a hard one (ten times the error at the same lambda) and
  // an easy one; bits and error as powers of lambda.
  auto segment = [](uint32_t frames, double errorAt100, double errorExponent, double bitsAt100) {
    SegmentModel m;
    m.frames = frames;
    m.hasInter = true;
    m.error = PowerLaw::through(100, errorAt100, 400, errorAt100 * std::pow(4.0, errorExponent), 0.3, 0.6);
    m.interBits = PowerLaw::through(100, bitsAt100, 400, bitsAt100 / 2.8, -1.5, -0.4);
    m.keyBits = PowerLaw::through(30, 6 * bitsAt100, 120, 6 * bitsAt100 / 2.8, -1.5, -0.4);
    return m;
  };
  struct Case {
    std::vector<SegmentModel> segments;
    double bitsPerFrame;
  };
  const Case cases[] = {
      {{segment(45, 200, 0.5, 30000), segment(45, 20, 0.5, 10000)}, 20000},
      {{segment(10, 50, 0.4, 50000), segment(80, 50, 0.4, 50000)}, 40000},
      {{segment(30, 300, 0.6, 80000), segment(1, 10, 0.5, 5000), segment(29, 30, 0.3, 20000)}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitsPerFrame);
    std::vector<SegmentPlan> plan = planSegments(c.segments, c.bitsPerFrame);
    ASSERT_EQ(plan.size(), c.segments.size());
    double bits = 0, frames = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      bits += plan[i].keyBits + (c.segments[i].frames - 1) * plan[i].interBits;
      frames += c.segments[i].frames;
      // lambda / error(lambda)^w is the same in every segment.
      const double ratio = plan[i].lambda / std::pow(c.segments[i].error.at(plan[i].lambda), kErrorWeight);
      const double first = plan[0].lambda / std::pow(c.segments[0].error.at(plan[0].lambda), kErrorWeight);
      EXPECT_NEAR(ratio / first, 1.0, 1e-6) << i;
    }
    EXPECT_NEAR(bits / (frames * c.bitsPerFrame), 1.0, 1e-6);
  }
  // The hard segment (ten times the error at the same lambda, error as
  // lambda^0.5) is coded coarser: lambda = mu * (a * lambda^0.5)^w gives
  // lambdas 10^(w / (1 - w/2)) apart, and between the two measures'
  // optima (10^2 and 1) they are neither equal nor as far apart as the
  // mean PSNR alone would set them.
  std::vector<SegmentPlan> plan = planSegments(cases[0].segments, cases[0].bitsPerFrame);
  EXPECT_NEAR(plan[0].lambda / plan[1].lambda, std::pow(10.0, kErrorWeight / (1 - kErrorWeight / 2)), 1e-6);
  EXPECT_GT(plan[0].lambda, 2 * plan[1].lambda);
  EXPECT_LT(plan[0].lambda, 50 * plan[1].lambda);
}

TEST(RatePlan, ExponentsFromProbesStayWithinTheirBounds) {
  using namespace enc;
  // A flat curve (noise in a probe) is held to the bound; the law still
  // passes between the two points.
  PowerLaw flat = PowerLaw::through(50, 1000, 200, 990, -1.5, -0.4);
  EXPECT_DOUBLE_EQ(flat.exponent, -0.4);
  EXPECT_NEAR(flat.at(100), std::sqrt(1000.0 * 990.0), 1.0);
  PowerLaw steep = PowerLaw::through(50, 10, 200, 100, 0.3, 0.6);
  EXPECT_DOUBLE_EQ(steep.exponent, 0.6);
  PowerLaw inside = PowerLaw::through(50, 10, 200, 20, 0.3, 0.6);
  EXPECT_NEAR(inside.exponent, 0.5, 1e-9);
  EXPECT_NEAR(inside.at(200), 20, 1e-9);
}

}  // namespace
}  // namespace vexa
