// Rate control: picks each frame's lambda so that the movie's pictures fill
// their bit budget.  Bits per frame follow a power of lambda,
// bits = a * lambda^-b, with a and b learnt from the frames so far (key
// frames and the others apart); lambda is then the one whose predicted bits
// spread the budget that is left over the frames that are left.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "encoder/rate_plan.h"

namespace vexa::enc {

class RateController {
 public:
  // `bitsPerFrame` is the pictures' share of the rate; `frames` is the
  // number of frames when known (0: a stream of unknown length, steered
  // over a few seconds); `pixels` is the picture size.
  RateController(double bitsPerFrame, uint32_t frames, double framesPerSecond, double pixels);

  // The lambda for the next frame (`sceneCut`: a key frame that starts a
  // new picture), and the bits it is expected to take.
  double lambdaFor(bool keyFrame, bool sceneCut = false);
  double expectedBits(bool keyFrame, double lambda) const;
  // Whether a frame that came out at `bits` is far enough from what was
  // asked to be coded again, and with which lambda.
  bool redo(bool keyFrame, double lambda, double bits, double& newLambda) const;
  // After each frame is final.
  void update(bool keyFrame, double lambda, double bits);

  double spent() const { return spent_; }
  // With the length known: the budget left per frame left (negative when
  // overspent); near the end an overspend counts as if spread over at
  // least 0.1 s, the rest of it being overshoot.
  double leftPerFrame() const;

  // A plan ahead of coding (see rate_plan.h): the planned bits of the
  // frames from number `first` on, which become the frames' shares of the
  // budget, and those of each frame past them.
  void setPlan(uint32_t first, const std::vector<double>& bits, double bitsPerLaterFrame);
  // At the start of a planned segment: the curves its probe measured.
  void anchor(const PowerLaw& keyBits, const PowerLaw& interBits);

 private:
  double framesLeft() const;  // with the length known, at least 1
  bool shortMovie() const;    // a known length of a few frames (see the .cpp)
  struct Model {
    double logA = 0;   // log of a
    double b = 0.75;   // exponent
    bool known = false;
    std::deque<std::pair<double, double>> history;  // (log lambda, log bits)
    double bits(double lambda) const;
    double lambdaFor(double bits) const;
    void learn(double lambda, double bits);
  };

  double target(bool keyFrame) const;

  double bitsPerFrame_;
  uint32_t frames_;
  double fps_;
  uint32_t done_ = 0;
  uint32_t framesSinceKey_ = 0;  // inter frames since the last key frame
  double spent_ = 0;
  double lastLambda_ = 0;
  Model key_, inter_;
  std::vector<double> planned_;  // by frame number; empty without a plan
  double plannedLater_ = 0;
  bool anchored_ = false;        // the curves were just set from a probe
};

}  // namespace vexa::enc
