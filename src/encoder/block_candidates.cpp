#include "encoder/block_candidates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "encoder/block_model.h"
#include "encoder/coefficient_writer.h"
#include "encoder/pixel_metrics.h"
#include "encoder/quantise_kernels.h"
#include "video/blocks.h"
#include "video/coefficients.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa::enc {

namespace {

constexpr double kScaleOfQuant[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};

// Per kind (inter, intra), quantiser and coefficient number: the
// reciprocal of the step, and the step as 1 / that reciprocal (the value the
// level choice has always used), so that the hot loop divides nothing.
struct StepTables {
  std::array<std::array<std::array<double, 64>, 16>, 2> inverse, step;
};

const StepTables& stepTables() {
  static const StepTables table = [] {
    StepTables r{};
    for (int t = 0; t < 2; ++t)
      for (int q = 0; q < 16; ++q)
        for (int k = 0; k < 64; ++k) {
          r.inverse[t][q][k] = 1.0 / quantStep(t == 1, q, kCoefficientPosition[k]);
          r.step[t][q][k] = 1.0 / r.inverse[t][q][k];
        }
    return r;
  }();
  return table;
}

int clampColour(int c, const BlockCoderSettings& s) { return std::clamp(c, s.minColour, 255); }

uint8_t at(const PixelBlock& b, int i) { return b.pixels[(i >> 3) * b.stride + (i & 7)]; }

// Levels for the AC coefficients (see quantise_kernels.h).
// `exact`: then the levels are weighed by their exact bits, one step
// towards zero at a time, from the last coefficient back; `onesOnly` limits
// that to the levels of one (dropping them), which is most of the gain.
// Returns the estimated cost of the levels chosen first: their error plus
// lambda times their estimated bits.
double quantiseAc(const double transform[64], bool intra, int q, double lambda, bool exact, bool onesOnly,
                  int16_t levels[64]) {
  const std::array<double, 64>& inverse = stepTables().inverse[intra ? 1 : 0][q];
  const std::array<double, 64>& steps = stepTables().step[intra ? 1 : 0][q];
  double byNumber[64], costs[64];
  byNumber[0] = 0;
  for (int k = 1; k < 64; ++k) byNumber[k] = transform[kCoefficientPosition[k]];
  quantiseKernels().chooseLevels(byNumber, inverse.data(), steps.data(), lambda, levels, costs);
  // Added up in coefficient order, so that the estimate is the same to the
  // last bit whichever kernel ran.
  double estimate = 0;
  for (int k = 1; k < 64; ++k) estimate += costs[k];
  if (!exact) return estimate;
  // Then each level, from the last coefficient back, one step towards zero
  // where the exact bits saved pay for the error added.
  levels[0] = 0;
  unsigned bits = coefficientBitCount(levels);
  for (int k = 63; k >= 1; --k) {
    if (!levels[k] || (onesOnly && std::abs(levels[k]) != 1)) continue;
    const double step = steps[k];
    const double a = std::fabs(byNumber[k]) * inverse[k];
    const int m = std::abs(levels[k]);
    const int16_t keep = levels[k];
    levels[k] = int16_t(keep < 0 ? -(m - 1) : m - 1);
    const unsigned fewer = coefficientBitCount(levels);
    const double added = ((a - (m - 1)) * (a - (m - 1)) - (a - m) * (a - m)) * step * step;
    if (added + lambda * (double(fewer) - double(bits)) < 0)
      bits = fewer;
    else
      levels[k] = keep;
  }
  return estimate;
}

// Whether the rebuilt block wrapped round: a pixel more than half the
// range away from its source (the ringing of a transform block is far
// smaller than that).
bool wrapped(const PixelBlock& source, const uint8_t recon[64]) {
  return largestDifference8x8(source.pixels, source.stride, recon, 8) > 128;
}

void byPosition(const int16_t* byNumber, int dc, int16_t* out) {
  for (int k = 1; k < 64; ++k) out[kCoefficientPosition[k]] = byNumber[k];
  out[0] = int16_t(dc);
}

// The transform candidate at the given levels, and the same block with its
// AC coefficients dropped when that costs less (a block of DC alone is a
// constant, or the prediction plus one, built directly).
template <typename Rebuild, typename RebuildFlat>
void settleTransform(const PixelBlock& source, Candidate& c, double lambda, int weight, Rebuild rebuild,
                     RebuildFlat rebuildFlat) {
  c.fieldBits = uint16_t(coefficientBitCount(c.coefficients) + 4);
  bool anyAc = false;
  for (int k = 1; k < 64 && !anyAc; ++k) anyAc = c.coefficients[k] != 0;
  const uint8_t flatValue = flatBlockValue(c.dc, c.q, c.type == kIntraTransform);
  c.wrapped = false;
  if (!anyAc) {
    rebuildFlat(flatValue, c.recon);
    c.distortion = blockError(source, c.recon) * uint32_t(weight);
    return;
  }
  int16_t block[64];
  byPosition(c.coefficients, c.dc, block);
  rebuild(block, c.recon);
  c.distortion = blockError(source, c.recon) * uint32_t(weight);
  c.wrapped = wrapped(source, c.recon);
  // Flat: four bits of level count and the quantiser.
  uint8_t flatRecon[64];
  rebuildFlat(flatValue, flatRecon);
  uint32_t flatDistortion = blockError(source, flatRecon) * uint32_t(weight);
  if (flatDistortion + lambda * 8 < c.distortion + lambda * c.fieldBits) {
    std::memset(c.coefficients, 0, sizeof c.coefficients);
    std::memcpy(c.recon, flatRecon, 64);
    c.distortion = flatDistortion;
    c.fieldBits = 8;
  }
}

}  // namespace

uint32_t blockError(const PixelBlock& source, const uint8_t* packed) {
  return sse8x8(source.pixels, source.stride, packed, 8);
}

uint8_t flatBlockValue(int dc, int q, bool intra) {
  // The inverse transform's arithmetic on a block with only its DC: the
  // first column pass gives every row dc * step >> 11 in its first entry
  // and zeros after it, which each row's butterfly spreads unchanged over
  // the row; then the rounding shift of every result.
  const int32_t step = (intra ? kIntraQuantiser : kInterQuantiser)[q][0];
  const int32_t column = int32_t(uint32_t(dc) * uint32_t(step)) >> 11;
  return uint8_t(int32_t(uint32_t(column) + 127u) >> 8);
}

int quantiserForLambda(double lambda, double ratio) {
  const double step = std::sqrt(lambda / ratio);
  int best = 0;
  for (int q = 1; q < 16; ++q)
    if (std::fabs(std::log(kScaleOfQuant[q] / step)) < std::fabs(std::log(kScaleOfQuant[best] / step))) best = q;
  return best;
}

void transformPixels(const PixelBlock& source, double out[64]) {
  double in[64];
  for (int i = 0; i < 64; ++i) in[i] = at(source, i);
  forwardDct(in, out);
}

void transformDifference(const PixelBlock& source, const uint8_t prediction[64], double out[64]) {
  double in[64];
  for (int i = 0; i < 64; ++i) in[i] = int(at(source, i)) - int(prediction[i]);
  forwardDct(in, out);
}

namespace {

// `make` builds the candidate from a target: the source brought within a
// margin of the ends, the margin doubling until the block stays in range.
template <typename Make>
void rebuildInRange(const PixelBlock& source, Candidate& c, Make make) {
  uint8_t target[64];
  for (int margin = 3; margin <= 48; margin *= 2) {
    for (int i = 0; i < 64; ++i) target[i] = uint8_t(std::clamp(int(at(source, i)), margin, 255 - margin));
    make(PixelBlock{target, 8}, c);
    if (!c.wrapped) return;
  }
}

}  // namespace

void makeIntraInRange(const PixelBlock& source, int q, const BlockCoderSettings& s, int weight, Candidate& c) {
  rebuildInRange(source, c, [&](const PixelBlock& target, Candidate& t) {
    double transform[64];
    transformPixels(target, transform);
    makeIntra(source, transform, q, s, weight, t);
  });
}

void makeInterInRange(const PixelBlock& source, const uint8_t prediction[64], int dx, int dy, int q,
                      const BlockCoderSettings& s, Candidate& c) {
  rebuildInRange(source, c, [&](const PixelBlock& target, Candidate& t) {
    double transform[64];
    transformDifference(target, prediction, transform);
    makeInter(source, prediction, transform, dx, dy, q, s, t);
  });
}

float bundleBits(const Candidate& c, const RateModel& model, BundleContext& context) {
  float bits = 0;
  auto colours = [&](int n) {
    for (int i = 0; i < n; ++i) bits += model.colour(c.paint.colours[i], context.colour);
  };
  switch (c.type) {
    case kSkip:
      break;
    case kMotion:
    case kResidue:
      bits += model.motion(c.dx, c.dy);
      break;
    case kRun:
      colours(c.colourCount);
      for (int i = 0; i < c.runCount; ++i) bits += model.runs.bits[c.paint.runs[i]];
      break;
    case kIntraTransform:
      bits += dcStepBits(c.dc, context.intraDc);
      context.intraDc = c.dc;
      break;
    case kFill:
      colours(1);
      break;
    case kInterTransform:
      bits += model.motion(c.dx, c.dy) + dcStepBits(c.dc, context.interDc);
      context.interDc = c.dc;
      break;
    case kPattern:
      colours(2);
      for (int r = 0; r < 8; ++r) bits += model.pattern(c.paint.patterns[r]);
      break;
    case kRaw:
      colours(64);
      break;
  }
  return bits;
}

void makeFill(const PixelBlock& source, const BlockCoderSettings& s, Candidate& c) {
  int sum = 0;
  for (int i = 0; i < 64; ++i) sum += at(source, i);
  c.type = kFill;
  c.colourCount = 1;
  c.paint.colours[0] = uint8_t(clampColour((sum + 32) / 64, s));
  std::memset(c.recon, c.paint.colours[0], 64);
  c.distortion = blockError(source, c.recon);
  c.fieldBits = 0;
}

namespace {

// The pattern symbols (half rows) that paint px with c0 and c1 at the least
// error plus price.
uint64_t cheapestPattern(const uint8_t* px, int c0, int c1, const float priced[16]) {
  uint64_t mask = 0;
  for (int half = 0; half < 16; ++half) {
    const uint8_t* p = px + half * 4;
    // What painting each pixel with c1 instead of c0 adds to the error.
    int extra[4];
    for (int j = 0; j < 4; ++j) extra[j] = (p[j] - c1) * (p[j] - c1) - (p[j] - c0) * (p[j] - c0);
    int error[16];
    error[0] = 0;
    float best = priced[0];
    unsigned chosen = 0;
    for (unsigned n = 1; n < 16; ++n) {
      error[n] = error[n & (n - 1)] + extra[std::countr_zero(n)];
      const float cost = float(error[n]) + priced[n];
      if (cost < best) {
        best = cost;
        chosen = n;
      }
    }
    mask |= uint64_t(chosen) << (4 * half);
  }
  return mask;
}

void paintPattern(const PixelBlock& source, const BlockCoderSettings& s, int c0, int c1, uint64_t mask,
                  Candidate& c) {
  c.type = kPattern;
  c.colourCount = 2;
  c.paint.colours[0] = uint8_t(clampColour(c0, s));
  c.paint.colours[1] = uint8_t(clampColour(c1, s));
  for (int r = 0; r < 8; ++r) {
    uint8_t m = uint8_t(mask >> (8 * r));
    c.paint.patterns[r] = m;
    for (int j = 0; j < 8; ++j) c.recon[r * 8 + j] = c.paint.colours[(m >> j) & 1];
  }
  c.distortion = blockError(source, c.recon);
  c.fieldBits = 0;
}

}  // namespace

bool makePattern(const PixelBlock& source, const BlockCoderSettings& s, Candidate& c, const RateModel* model,
                 double lambdaScale, double beat) {
  uint8_t px[64];
  int sum = 0, lo = 255, hi = 0;
  for (int i = 0; i < 64; ++i) {
    px[i] = at(source, i);
    sum += px[i];
    lo = std::min(lo, int(px[i]));
    hi = std::max(hi, int(px[i]));
  }
  if (hi - lo < 4) return false;  // a fill does as well
  // Two colours and eight pattern bytes take some twenty bits more than a
  // fill, which can gain no more than the fill's error.
  unsigned flatError = 0;
  for (int i = 0; i < 64; ++i) flatError += unsigned((64 * px[i] - sum) * (64 * px[i] - sum)) / 64;
  if (s.fast && flatError / 64 <= s.lambda * 20) return false;
  // Two means: split at the mean, then once more at the midpoint of the
  // two colours found.
  int threshold = (sum + 32) / 64;
  int c0 = 0, c1 = 0;
  uint64_t mask = 0;
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t above = 0;
    mask = splitAbove(px, threshold, &above);
    const int s1 = int(above), n1 = std::popcount(mask), s0 = sum - s1, n0 = 64 - n1;
    if (!n0 || !n1) return false;
    c0 = (s0 + n0 / 2) / n0;
    c1 = (s1 + n1 / 2) / n1;
    threshold = (c0 + c1) / 2;
  }
  paintPattern(source, s, c0, c1, mask, c);
  if (!model) return true;
  // The split paints every pixel with its nearer colour.  A pixel near the
  // middle may take the other colour where that makes a cheaper pattern
  // symbol; that is weighed only where the symbols' prices could bring the
  // pattern under the best so far.
  float priced[16], cheapest = 1e30f;
  for (int n = 0; n < 16; ++n) {
    priced[n] = float(s.lambda * lambdaScale * model->patterns.bits[n]);
    cheapest = std::min(cheapest, priced[n]);
  }
  double bits = 0, saving = 0;
  for (int half = 0; half < 16; ++half) {
    const float price = priced[(mask >> (4 * half)) & 15];
    bits += price;
    saving += price - cheapest;
  }
  if (saving <= 0 || double(c.distortion) + bits - saving >= beat) return true;
  mask = cheapestPattern(px, c0, c1, priced);
  // The colours move to the means of their pixels.
  const int n1 = std::popcount(mask);
  if (n1 == 0 || n1 == 64) return false;  // a fill
  int s1 = 0;
  for (int i = 0; i < 64; ++i) s1 += int((mask >> i) & 1) * px[i];
  c0 = (sum - s1 + (64 - n1) / 2) / (64 - n1);
  c1 = (s1 + n1 / 2) / n1;
  paintPattern(source, s, c0, c1, mask, c);
  return true;
}

bool makeRun(const PixelBlock& source, const BlockCoderSettings& s, int scan, Candidate& c) {
  if (s.fast) {
    // A scan number, run flags and runs take some twenty bits more than a
    // fill, which can gain no more than the fill's error.
    int sum = 0, squares = 0;
    for (int i = 0; i < 64; ++i) {
      sum += at(source, i);
      squares += at(source, i) * at(source, i);
    }
    if (squares - sum * sum / 64 <= s.lambda * 20) return false;
  }
  const int tolerance = std::max(0, int(std::sqrt(s.lambda) * 0.5));
  const uint8_t* order = kRunScans[scan];
  int px[64];
  for (int i = 0; i < 64; ++i) px[i] = at(source, order[i]);
  c.type = kRun;
  c.scan = uint8_t(scan);
  c.colourCount = 0;
  c.runCount = 0;
  c.paint.runFlags = 0;
  int fieldBits = 4;
  int i = 0;
  while (i < 63) {
    // The longest stretch from i whose pixels stay within the tolerance.
    int lo = px[i], hi = px[i], len = 1;
    while (len < 16 && i + len < 64) {
      int v = px[i + len];
      int nlo = std::min(lo, v), nhi = std::max(hi, v);
      if (nhi - nlo > 2 * tolerance) break;
      lo = nlo;
      hi = nhi;
      ++len;
    }
    if (len >= 2) {
      int sum = 0;
      for (int t = 0; t < len; ++t) sum += px[i + t];
      int colour = clampColour((sum + len / 2) / len, s);
      c.paint.runFlags |= 1ull << c.runCount;
      c.paint.runs[c.runCount++] = uint8_t(len - 1);
      c.paint.colours[c.colourCount++] = uint8_t(colour);
      for (int t = 0; t < len; ++t) c.recon[order[i + t]] = uint8_t(colour);
      i += len;
    } else {
      // Literal colours up to the next stretch of two alike pixels.
      int n = 1;
      while (n < 16 && i + n < 64 && !(i + n + 1 < 64 && std::abs(px[i + n] - px[i + n + 1]) <= 2 * tolerance)) ++n;
      c.paint.runs[c.runCount++] = uint8_t(n - 1);
      for (int t = 0; t < n; ++t) {
        int colour = clampColour(px[i + t], s);
        c.paint.colours[c.colourCount++] = uint8_t(colour);
        c.recon[order[i + t]] = uint8_t(colour);
      }
      i += n;
    }
    ++fieldBits;
  }
  if (i == 63) {
    int colour = clampColour(px[63], s);
    c.paint.colours[c.colourCount++] = uint8_t(colour);
    c.recon[order[63]] = uint8_t(colour);
  }
  c.fieldBits = uint16_t(fieldBits);
  c.distortion = blockError(source, c.recon);
  return true;
}

void makeRaw(const PixelBlock& source, const BlockCoderSettings& s, Candidate& c) {
  c.type = kRaw;
  c.colourCount = 64;
  for (int i = 0; i < 64; ++i) {
    c.paint.colours[i] = uint8_t(clampColour(at(source, i), s));
    c.recon[i] = c.paint.colours[i];
  }
  c.distortion = blockError(source, c.recon);
  c.fieldBits = 0;
}

double quantiseIntra(const double transform[64], int q, const BlockCoderSettings& s, int weight, Candidate& c) {
  c.type = kIntraTransform;
  c.q = uint8_t(q);
  const double dcStep = quantStep(true, q, 0);
  c.dc = int16_t(std::clamp(std::lround(transform[0] / dcStep), 0l, 2047l));
  // Each work pixel of a scaled area stands for four, so its errors count
  // four times against the same bits.
  const double lambda = s.lambda / weight;
  const double acCost = quantiseAc(transform, true, q, lambda, s.exactLevels, s.fast, c.coefficients);
  c.coefficients[0] = 0;
  const double dcError = transform[0] - c.dc * dcStep;
  return acCost + dcError * dcError + lambda * 4;
}

void settleIntra(const PixelBlock& source, const BlockCoderSettings& s, int weight, Candidate& c) {
  const int q = c.q;
  settleTransform(
      source, c, s.lambda, weight,
      [q](const int16_t* block, uint8_t* out) { inverseTransform(block, kIntraQuantiser[q], out); },
      [](uint8_t value, uint8_t* out) { std::memset(out, value, 64); });
}

void makeIntra(const PixelBlock& source, const double transform[64], int q, const BlockCoderSettings& s, int weight,
               Candidate& c) {
  quantiseIntra(transform, q, s, weight, c);
  settleIntra(source, s, weight, c);
}

void makeMotion(const PixelBlock& source, const uint8_t prediction[64], int dx, int dy, Candidate& c) {
  c.type = kMotion;
  c.dx = int8_t(dx);
  c.dy = int8_t(dy);
  std::memcpy(c.recon, prediction, 64);
  c.distortion = blockError(source, c.recon);
  c.fieldBits = 0;
}

double quantiseInter(const double transform[64], int dx, int dy, int q, const BlockCoderSettings& s, Candidate& c) {
  c.type = kInterTransform;
  c.dx = int8_t(dx);
  c.dy = int8_t(dy);
  c.q = uint8_t(q);
  const double dcStep = quantStep(false, q, 0);
  c.dc = int16_t(std::clamp(std::lround(transform[0] / dcStep), -1023l, 1023l));
  const double acCost = quantiseAc(transform, false, q, s.lambda, s.exactLevels, s.fast, c.coefficients);
  c.coefficients[0] = 0;
  const double dcError = transform[0] - c.dc * dcStep;
  return acCost + dcError * dcError + s.lambda * 4;
}

void settleInter(const PixelBlock& source, const uint8_t prediction[64], const BlockCoderSettings& s, Candidate& c) {
  const int q = c.q;
  settleTransform(
      source, c, s.lambda, 1,
      [q, prediction](const int16_t* block, uint8_t* out) {
        inverseTransformAdd(block, kInterQuantiser[q], prediction, out, 8);
      },
      [prediction](uint8_t value, uint8_t* out) {
        for (int i = 0; i < 64; ++i) out[i] = uint8_t(prediction[i] + value);
      });
}

void makeInter(const PixelBlock& source, const uint8_t prediction[64], const double transform[64], int dx, int dy,
               int q, const BlockCoderSettings& s, Candidate& c) {
  quantiseInter(transform, dx, dy, q, s, c);
  settleInter(source, prediction, s, c);
}

bool makeResidue(const PixelBlock& source, const uint8_t prediction[64], int dx, int dy,
                 const BlockCoderSettings& s, double mustBeat, Candidate& c) {
  int difference[64];
  int largest = 0;
  // Every difference is either left (its square) or corrected (two bits at
  // least: significance and sign), and the change limit and the exponent
  // take ten: a floor under the cost of any residue.
  double floor = 10 * s.lambda;
  for (int i = 0; i < 64; ++i) {
    difference[i] = int(at(source, i)) - int(prediction[i]);
    largest = std::max(largest, std::abs(difference[i]));
    floor += std::min(double(difference[i] * difference[i]), 2 * s.lambda);
  }
  if (largest > 127 || largest == 0 || floor >= mustBeat) return false;
  // The corrections rounded to a power-of-two step (the decoder builds
  // them by bit planes, most significant first, and the change limit stops
  // it after the last change, so the planes below the step cost nothing),
  // and those the rate does not pay for dropped.  At most 128 changes can
  // be coded.
  const int dropBelow = int(std::sqrt(s.lambda) * 0.7);
  double best = 1e300;
  int8_t values[64];
  uint8_t recon[64];
  for (int shift = 0; shift <= (s.fast ? 1 : 2); ++shift) {
    const int step = 1 << shift;
    for (int threshold = std::max(dropBelow, step / 2);; threshold = threshold * 2 + 1) {
      for (int k = 0; k < 64; ++k) {
        const int v = difference[kCoefficientPosition[k]];
        const int m = std::abs(v) <= threshold ? 0 : std::min(127 & ~(step - 1), (std::abs(v) + step / 2) & ~(step - 1));
        values[k] = int8_t(v < 0 ? -m : m);
      }
      const ResidueMasks masks = residueMasks(values);
      const ResiduePlan plan = planResidue(masks);
      if (plan.changes > 128) continue;
      if (plan.changes == 0) break;
      const unsigned limit = plan.changes - 1;
      // A floor under the bits: the change limit and the exponent, a
      // significance bit and a sign for every value, and a refinement bit
      // in every pass between the one that finds a value and the last
      // (whose lowest bit plane holds a change).  Counted exactly only when
      // that can win.
      int lowest = 0;
      while (!masks.bitSet[lowest]) ++lowest;
      const int count = std::popcount(masks.atLeast[0]);
      int tops = 0;  // the bit widths of the values less one, added up
      for (int level = 1; level < 7; ++level) tops += std::popcount(masks.atLeast[level]);
      const int floorBits = 10 + 2 * count + std::max(0, tops - count * (lowest + 1));
      for (int k = 0; k < 64; ++k) {
        const int p = kCoefficientPosition[k];
        recon[p] = uint8_t(prediction[p] + values[k]);
      }
      const uint32_t distortion = blockError(source, recon);
      // The floor leaves out the walk's bits for empty entries and waiting
      // values: on photographs at quality 10 to 90 the exact count came out
      // at least half as large again on all but a few blocks in a thousand,
      // so the fast setting counts exactly only what could win with that
      // margin (it was a tenth of the fast setting's time).
      const double likelyBits = s.fast ? 7 + 1.5 * floorBits : floorBits;
      if (distortion + s.lambda * likelyBits >= std::min(best, mustBeat)) break;
      const double bits = 7 + residueBitCount(masks, plan.exponent, limit);
      if (distortion + s.lambda * bits < best) {
        best = distortion + s.lambda * bits;
        c.changeLimit = uint8_t(limit);
        c.residueExponent = uint8_t(plan.exponent);
        c.fieldBits = uint16_t(bits);
        c.distortion = distortion;
        std::memcpy(c.residue, values, 64);
        std::memcpy(c.recon, recon, 64);
      }
      break;
    }
  }
  if (best > 1e299) return false;
  c.type = kResidue;
  c.dx = int8_t(dx);
  c.dy = int8_t(dy);
  return true;
}

}  // namespace vexa::enc
