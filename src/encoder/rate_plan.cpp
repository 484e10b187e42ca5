#include "encoder/rate_plan.h"

#include <algorithm>
#include <cmath>

namespace vexa::enc {

namespace {

// The exponents two probes can give, within what panned and zoomed
// photographs show: bits fall with lambda, the error grows with it but
// never as fast.  An error exponent near 1 would make a segment's lambda
// swing with the noise of its probe, and a flat bits curve would let the
// plan buy a finer picture for nothing: one probe of an easy scene at
// -0.16 planned its key frame at lambda 1.8.
constexpr double kBitsExponentMin = -1.5, kBitsExponentMax = -0.4;
constexpr double kErrorExponentMin = 0.3, kErrorExponentMax = 0.6;

// How far beyond the probed lambdas a plan may go.
constexpr double kReach = 4;

}  // namespace

double PowerLaw::at(double lambda) const { return std::exp(logA + exponent * std::log(lambda)); }

PowerLaw PowerLaw::through(double lambda1, double y1, double lambda2, double y2, double lo, double hi) {
  const double x1 = std::log(lambda1), x2 = std::log(lambda2);
  const double l1 = std::log(std::max(y1, 1e-3)), l2 = std::log(std::max(y2, 1e-3));
  PowerLaw p;
  p.exponent = std::clamp(x2 != x1 ? (l2 - l1) / (x2 - x1) : 0.0, lo, hi);
  // Through the middle of the two points, whatever the clamp did.
  p.logA = 0.5 * (l1 + l2) - p.exponent * 0.5 * (x1 + x2);
  return p;
}

SegmentModel SegmentModel::fromProbe(const SegmentProbe& probe, uint32_t frames) {
  SegmentModel m;
  m.frames = std::max(frames, 1u);
  const double* l = probe.lambda;
  m.keyBits = PowerLaw::through(kKeyLambdaFactor * l[0], probe.keyBits[0], kKeyLambdaFactor * l[1], probe.keyBits[1],
                                kBitsExponentMin, kBitsExponentMax);
  m.hasInter = probe.hasInter;
  m.lambdaLow = std::min(l[0], l[1]);
  m.lambdaHigh = std::max(l[0], l[1]);
  if (probe.hasInter) {
    m.interBits = PowerLaw::through(l[0], probe.interBits[0], l[1], probe.interBits[1], kBitsExponentMin,
                                    kBitsExponentMax);
    m.error = PowerLaw::through(l[0], probe.interError[0], l[1], probe.interError[1], kErrorExponentMin,
                                kErrorExponentMax);
  } else {
    // A segment of one frame: its key frame's error stands for it.
    m.interBits = m.keyBits;
    m.error = PowerLaw::through(l[0], probe.keyError[0], l[1], probe.keyError[1], kErrorExponentMin,
                                kErrorExponentMax);
  }
  return m;
}

std::vector<SegmentPlan> planSegments(const std::vector<SegmentModel>& segments, double bitsPerFrame) {
  std::vector<SegmentPlan> plans(segments.size());
  if (segments.empty()) return plans;
  uint64_t frames = 0;
  for (const SegmentModel& s : segments) frames += s.frames;
  // lambda = mu * error(lambda)^w = mu * (a * lambda^e)^w, so
  // log lambda = (log mu + w log a) / (1 - w e).
  auto fill = [&](double logMu) {
    double bits = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
      const SegmentModel& s = segments[i];
      SegmentPlan& p = plans[i];
      const double lo = std::max(s.lambdaLow / kReach, 0.05), hi = std::min(s.lambdaHigh * kReach, 1e7);
      const double logLambda = std::clamp((logMu + kErrorWeight * s.error.logA) / (1 - kErrorWeight * s.error.exponent),
                                          std::log(lo), std::log(std::max(lo, hi)));
      p.lambda = std::exp(logLambda);
      p.keyBits = s.keyBits.at(kKeyLambdaFactor * p.lambda);
      p.interBits = s.hasInter ? s.interBits.at(p.lambda) : 0;
      bits += s.keyCoded ? double(s.frames) * p.interBits : p.keyBits + double(s.frames - 1) * p.interBits;
    }
    return bits;
  };
  // The bits fall as mu grows: bisection on log mu.
  const double want = bitsPerFrame * double(frames);
  double lo = -40, hi = 40;
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (fill(mid) > want)
      lo = mid;
    else
      hi = mid;
  }
  fill(hi);
  return plans;
}

}  // namespace vexa::enc
