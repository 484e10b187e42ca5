#include "encoder/rate_control.h"

#include <algorithm>
#include <cmath>

namespace vexa::enc {

namespace {

// Frames of the same kind whose lambda and bits fit the model.
constexpr size_t kHistory = 8;
// The first key frame is given the bits of this many frames: spending more
// there starves the frames that follow (measured on panned photographs,
// where three did better than two, four or eight).
constexpr double kKeyFrameShare = 3;
// Lambda moves by at most this factor from one frame to the next, so that
// the quality does not swing with the noise of the model.
constexpr double kLambdaStep = 1.5;
// A frame that takes this many times its share is coded again: any frame
// (a safety net: a still opening drives lambda to its floor, and detail
// after it would be coded almost losslessly), and the first two frames of
// a scene, whose content the model has not seen.  On panned photographs
// the cut's key frame and the frame after it came out at 2 to 2.6 times
// their share; coding them again at 2 gave 2 to 10 points of BD-rate on
// two clips of four (the same on the others).  The looser cap leaves
// room for bursts that refine a still picture.
constexpr double kOvershoot = 4;
constexpr double kSceneStartOvershoot = 2;
// A movie of a few frames cannot make up for a frame that misses its
// share (the key frame takes most of the budget), so its frames are coded
// again until they land within kShortMovieTolerance, and what they spent
// beyond their shares is paid back in full over the frames left.  Within
// twice its share, a still picture came out at up to 4.5 times the asked
// size (with the key frame's share of three frames) and two frames at 1.5
// times.
constexpr uint32_t kShortMovieFrames = 8;
constexpr double kShortMovieTolerance = 1.1;
// Seconds over which a stream of unknown length pays back what it spent
// beyond its budget.
constexpr double kHorizonSeconds = 2;
// Near the end of a movie of known length, a debt (or a saving) is spread
// as if at least this many seconds were left, and what is not paid back
// by the last frame is overshoot.  Paying all of it over the last frames
// starved them: one frame at 1.8 times its share, three frames before the
// end of a 720p clip, left the last one 272 bits, and it was skipped whole
// (a frozen frame 12 dB below the others).
constexpr double kEndHorizonSeconds = 0.1;

}  // namespace

double RateController::Model::bits(double lambda) const { return std::exp(logA - b * std::log(lambda)); }

double RateController::Model::lambdaFor(double bits) const {
  return std::exp((logA - std::log(std::max(bits, 1.0))) / b);
}

void RateController::Model::learn(double lambda, double bits) {
  history.emplace_back(std::log(lambda), std::log(std::max(bits, 1.0)));
  if (history.size() > kHistory) history.pop_front();
  // The exponent from the spread of the recent frames when lambda varied
  // enough to tell, within the range photographs show; the factor so
  // that the newest frame lies on the curve (it is the best guess of the
  // next).
  if (history.size() >= 3) {
    double mx = 0, my = 0;
    for (auto [x, y] : history) {
      mx += x;
      my += y;
    }
    mx /= double(history.size());
    my /= double(history.size());
    double sxx = 0, sxy = 0;
    for (auto [x, y] : history) {
      sxx += (x - mx) * (x - mx);
      sxy += (x - mx) * (y - my);
    }
    if (sxx > 0.05) b = std::clamp(-sxy / sxx, 0.3, 1.5);
  }
  logA = std::log(std::max(bits, 1.0)) + b * std::log(lambda);
  known = true;
}

RateController::RateController(double bitsPerFrame, uint32_t frames, double framesPerSecond, double pixels)
    : bitsPerFrame_(bitsPerFrame), frames_(frames), fps_(framesPerSecond) {
  // Starting curves, measured on panned and zoomed photographs: bits per
  // pixel at lambda 100 for key and other frames.
  key_.logA = std::log(0.55 * pixels) + key_.b * std::log(100.0);
  inter_.logA = std::log(0.12 * pixels) + inter_.b * std::log(100.0);
}

bool RateController::shortMovie() const { return frames_ && frames_ <= kShortMovieFrames; }

double RateController::framesLeft() const { return std::max(1.0, double(frames_) - done_); }

double RateController::leftPerFrame() const {
  const double debt = spent_ - bitsPerFrame_ * done_;
  return bitsPerFrame_ - debt / (shortMovie() ? framesLeft() : std::max(framesLeft(), kEndHorizonSeconds * fps_));
}

double RateController::target(bool keyFrame) const {
  double perFrame;
  if (frames_) {
    perFrame = leftPerFrame();
    const double left = perFrame * framesLeft();
    if (done_ < planned_.size()) {
      // The frame's planned share of what is left.
      double shares = 0;
      for (size_t i = done_; i < planned_.size(); ++i) shares += planned_[i];
      shares += std::max(0.0, double(frames_) - double(planned_.size())) * plannedLater_;
      perFrame = left * planned_[done_] / std::max(shares, 1.0);
      return std::max(perFrame, bitsPerFrame_ * 0.02);
    }
  } else {
    // What was spent beyond the budget is paid back over the horizon, but
    // over no more frames than have been coded: the movie may be short.
    const double horizon = std::clamp(double(done_), 0.25 * fps_, kHorizonSeconds * fps_);
    perFrame = bitsPerFrame_ - (spent_ - bitsPerFrame_ * done_) / horizon;
  }
  perFrame = std::max(perFrame, bitsPerFrame_ * 0.1);
  // The key frame's share as if each frame left had one: all of it when it
  // is the only one.
  if (keyFrame)
    perFrame *= frames_ ? kKeyFrameShare * framesLeft() / (framesLeft() + kKeyFrameShare - 1) : kKeyFrameShare;
  return perFrame;
}

double RateController::expectedBits(bool keyFrame, double lambda) const {
  return (keyFrame ? key_ : inter_).bits(lambda);
}

void RateController::setPlan(uint32_t first, const std::vector<double>& bits, double bitsPerLaterFrame) {
  planned_.resize(first);
  planned_.insert(planned_.end(), bits.begin(), bits.end());
  plannedLater_ = bitsPerLaterFrame;
}

void RateController::anchor(const PowerLaw& keyBits, const PowerLaw& interBits) {
  for (auto [model, law] : {std::pair{&key_, keyBits}, std::pair{&inter_, interBits}}) {
    // The clamp turns a flatter curve about lambda 1, so at the lambdas in
    // use it reads the frames as cheaper than the probe found and aims them
    // at a finer lambda.  Turning it about the planned lambda instead was
    // no better on the photograph clips and lost 2.5 dB on bands moving
    // down (its first frame after the key came out at twice its share and
    // was coded again four times coarser).
    model->logA = law.logA;
    model->b = std::clamp(-law.exponent, 0.5, 1.5);
    model->history.clear();
    model->known = true;
  }
  anchored_ = true;
}

double RateController::lambdaFor(bool keyFrame, bool sceneCut) {
  double lambda;
  if (anchored_) {
    // The curves come from this segment's own probe: no need to hold on
    // to the lambda of what came before.
    lambda = (keyFrame ? key_ : inter_).lambdaFor(target(keyFrame));
  } else if (keyFrame && lastLambda_ > 0 && !sceneCut) {
    // A key frame within a scene keeps the quality of the frames around it.
    lambda = lastLambda_;
  } else if (keyFrame) {
    // The first frame and a cut's key frame are aimed at their share: the
    // lambda of another picture says little of what this one costs (on
    // the photograph clips 1 to 3 points of BD-rate better than keeping
    // it).
    lambda = key_.lambdaFor(target(true));
  } else {
    lambda = inter_.lambdaFor(target(false));
    if (lastLambda_ > 0 && inter_.known) lambda = std::clamp(lambda, lastLambda_ / kLambdaStep, lastLambda_ * kLambdaStep);
  }
  return std::clamp(lambda, 0.05, 1e7);
}

bool RateController::redo(bool keyFrame, double lambda, double bits, double& newLambda) const {
  const Model& model = keyFrame ? key_ : inter_;
  double want;
  if (shortMovie()) {
    // The first frame both ways; the others only when over, for what they
    // leave unspent is no harm.
    want = target(keyFrame);
    if (bits <= want * kShortMovieTolerance && (done_ > 0 || bits >= want / kShortMovieTolerance)) return false;
  } else if (!model.known) {
    // The first frames, before the model knows the content: both ways.
    want = keyFrame && lastLambda_ > 0 ? expectedBits(true, lambda) : target(keyFrame);
    if (bits < want * 2 && bits > want / 2) return false;
  } else {
    // Later, only a frame far beyond its share: the content has become
    // much harder than the frames the lambda was learnt on (a still title
    // drives lambda to its floor; the detail after it would then be coded
    // almost losslessly and eat the budget of the rest of the movie).
    want = target(keyFrame);
    const bool sceneStart = keyFrame || framesSinceKey_ == 0;
    if (bits <= want * (sceneStart ? kSceneStartOvershoot : kOvershoot)) return false;
  }
  Model m = model;
  m.logA = std::log(std::max(bits, 1.0)) + m.b * std::log(lambda);
  newLambda = std::clamp(m.lambdaFor(want), 0.05, 1e7);
  return std::fabs(std::log(newLambda / lambda)) > 0.1;
}

void RateController::update(bool keyFrame, double lambda, double bits) {
  (keyFrame ? key_ : inter_).learn(lambda, bits);
  // Without a frame of the other kind yet, its curve follows this one's
  // measured factor.
  if (keyFrame && !inter_.known) inter_.logA = key_.logA + std::log(0.25);
  spent_ += bits;
  ++done_;
  if (!keyFrame) anchored_ = false;
  framesSinceKey_ = keyFrame ? 0 : framesSinceKey_ + 1;
  lastLambda_ = lambda;
}

}  // namespace vexa::enc
