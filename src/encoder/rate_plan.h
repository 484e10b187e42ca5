// Bit allocation between the parts of a movie, planned ahead of coding.
//
// Where a movie has an easy and a hard scene, the bits can be spent so
// that the same decibel costs the same everywhere (a lambda in proportion
// to the frame's squared error, d(log D)/dR equal), which buys the most
// mean PSNR over the frames but codes the hard scene much coarser; or so
// that the squared error falls most (one lambda for all), which buys the
// most PSNR over the whole clip's error but spends the easy scene's bits
// on the hard one.  Judged by one measure, the plan made for the other
// loses badly: on a 640x480 clip with a drawing and then a close-up leaf
// the first gave the leaf 26-33 dB and the drawing 45, for +498% against
// VP8 by the whole clip's PSNR.  So the lambda goes with the error to the
// power kErrorWeight (below), between the two.
//
// Each segment (a key frame and the frames up to the next) is probed by
// coding its first frames at two lambdas; bits and squared error are
// taken as powers of lambda through those points.  The plan then finds the
// lambdas, one per segment, that are in proportion to the predicted error
// to that power and spend the budget, and gives every frame its planned
// bits, which the rate control uses as the shares of its budget.
#pragma once
#include <cstdint>
#include <vector>

namespace vexa::enc {

// y = a * lambda^e, held as log a and e.
struct PowerLaw {
  double logA = 0;
  double exponent = 0;
  double at(double lambda) const;
  // Through two points (lambda, y), the exponent kept within [lo, hi].
  static PowerLaw through(double lambda1, double y1, double lambda2, double y2, double lo, double hi);
};

// What a probe of a segment measured at each of two lambdas: its key frame
// and (when the segment has more than one frame) the last of the frames
// coded after it.
struct SegmentProbe {
  double lambda[2] = {};        // the inter frame's lambdas (the key frame's are kKeyLambdaFactor of them)
  double keyBits[2] = {};
  double interBits[2] = {};
  double keyError[2] = {};      // squared error per pixel of the key frame
  double interError[2] = {};    // and of the inter frame
  bool hasInter = false;
};

struct SegmentModel {
  uint32_t frames = 1;
  PowerLaw keyBits;    // of the key frame's lambda
  PowerLaw interBits;  // of the other frames' lambda
  PowerLaw error;      // the other frames' squared error per pixel
  bool hasInter = false;
  bool keyCoded = false;  // only the frames after the key frame are left
  // The lambdas probed: the plan stays within a factor of four of them,
  // for the powers say little far beyond (a probe at 164 and 657 would
  // have a hard scene skipped whole at 200000).
  double lambdaLow = 0.05, lambdaHigh = 1e7;
  static SegmentModel fromProbe(const SegmentProbe& probe, uint32_t frames);
};

struct SegmentPlan {
  double lambda = 0;     // the other frames'
  double keyBits = 0;    // planned bits of the key frame
  double interBits = 0;  // and of each of the others
};

// Key frames are coded at this fraction of their segment's lambda: they
// are the reference of all that follows.  Measured by BD-rate against
// VP8 on eight panned and zoomed photograph clips, 0.6 did better than 0.3
// on six (by 2 to 13 points), the same on one and 3 points worse on one;
// 0.45 and 1.0 were between.  Spent on the key frame, the bits fade as
// the zoom replaces its pixels; spent on the frames after it, they also
// mend what motion alone cannot.
constexpr double kKeyLambdaFactor = 0.6;

// A segment's lambda is in proportion to its predicted squared error to
// this power (see above).  BD-rate against VP8 on three 640x480
// photograph clips with a cut (p1: boats at dusk, then a facade; n1: a
// painting, then a forest path; n2: a drawing, then a leaf), by the mean
// of the frames' PSNR / by the PSNR of the whole clip's error:
//
//   weight                        p1           n1           n2
//   1 (the mean PSNR's optimum)   +155/+370    +170/+315    +203/+498
//   0.75                          +190/+216    +181/+212    +201/+395
//   0.7                           +196/+208    +185/+204    +203/+385
//   0.6                           +214/+194    +192/+194    +207/+368
//   0.5                           +232/+186    +198/+186    +210/+356
//   0 (one lambda for all)        +298/+182                 +226/+319
//
// By the worse of the two figures 0.6 and 0.7 do about as well on p1 and
// n1 (+214 and +194, +208 and +204), and 0.7 loses less by the mean of
// the frames' PSNR.  (The leaf loses its quality over its scene whatever
// the plan, and the whole clip's PSNR weighs its last frames most.)
constexpr double kErrorWeight = 0.7;

// The plan whose mean bits per frame are `bitsPerFrame`.
std::vector<SegmentPlan> planSegments(const std::vector<SegmentModel>& segments, double bitsPerFrame);

}  // namespace vexa::enc
