#include "encoder/video_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "encoder/block_model.h"
#include "encoder/coefficient_writer.h"
#include "encoder/plane_writer.h"
#include "movie/container.h"
#include "video/blocks.h"
#include "video/coefficients.h"
#include "video/quantiser_tables.h"
#include "video/transform.h"

namespace vexa {

using namespace enc;

namespace {

constexpr double kScaleOfQuant[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};

// Lagrange multiplier per squared quantiser step: measured on panned
// photographs, 0.3 to 0.6 give the best PSNR at equal rate.
constexpr double kLambdaScale = 0.5;

// Rough bit costs of the bundle values (their trees are chosen per plane,
// after the decisions, so the decisions use typical code lengths).
constexpr double kTypeBits = 3.0;
constexpr double kColourBits = 6.5;
constexpr double kRunValueBits = 3.0;
constexpr double kPatternBits = 7.5;
constexpr double kDcBits = 6.0;

// Exact bit counts of the in-block fields, through the shared writer.
uint32_t coefficientBits(const int16_t coefficients[64]) {
  BitWriter w;
  writeCoefficients(w, coefficients);
  return uint32_t(w.bitCount());
}

// A quick estimate of the same count for the fast mode, fitted by least
// squares on transformed blocks of panned photographs (about 5% error):
// each nonzero level costs its magnitude bits, a sign and its share of the
// significance bits, and the walk grows with the last coefficient reached.
double estimatedCoefficientBits(const int16_t coefficients[64]) {
  int nonzero = 0, widths = 0, last = 0;
  for (int k = 1; k < 64; ++k) {
    if (!coefficients[k]) continue;
    ++nonzero;
    widths += std::bit_width(uint32_t(std::abs(int(coefficients[k]))));
    last = k;
  }
  if (!nonzero) return 4;
  return 5.3 + 1.54 * nonzero + 1.14 * widths + 0.78 * last;
}

double offsetBits(int v) { return v == 0 ? 2.0 : 3.5 + 1.0; }
double motionBits(int dx, int dy) { return offsetBits(dx) + offsetBits(dy); }

struct Candidate {
  int type = kSkip;
  double cost = 1e300;
  uint8_t recon[64];
  int dx = 0, dy = 0, q = 0;
  int16_t coefficients[64];  // by coefficient number; [0] is the DC value
  uint8_t colours[64];
  int colourCount = 0;
  uint8_t patterns[8];
  uint8_t runs[64];
  uint8_t runFlags[64];
  int runCount = 0;
  int scan = 0;
  int changeLimit = 0;
  unsigned residueExponent = 0;
  int8_t residue[64];  // by coefficient number
};

// A 16x16 area at half resolution.
struct ScaledCandidate {
  Candidate sub;  // type = sub-block type 3, 5, 6, 8 or 9
  uint8_t recon[256];
  double cost = 1e300;
};

int64_t sse(const uint8_t* a, int as, const uint8_t* b, int bs, int n = 8) {
  // SSE2: widen 8 pixels to 16 bits, square and pair-add with madd.
  __m128i acc = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; c += 8) {
      __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * as + c)), zero);
      __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * bs + c)), zero);
      __m128i d = _mm_sub_epi16(va, vb);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
    }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return _mm_cvtsi128_si32(acc);
}

uint32_t sad8(const uint8_t* a, int as, const uint8_t* b, int bs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    __m128i va = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * as)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (r + 1) * as)));
    __m128i vb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * bs)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + (r + 1) * bs)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
  }
  return uint32_t(_mm_cvtsi128_si32(acc) + _mm_extract_epi16(acc, 4));
}

struct PlaneJob {
  const uint8_t* src;  // padded source, same stride
  const uint8_t* ref;  // previous reconstruction
  uint8_t* dst;        // new reconstruction
  int stride;
  int width, height;   // decode size, multiples of 8
  bool key;
  bool oldRevision;
  bool fast;
  double lambda;
  int baseQ;
  uint32_t allowed, allowedSub;
  const std::vector<int>* seedMotion;  // motion of the luma plane (for chroma), or null
  int seedColumns;
};

class PlaneEncoder {
 public:
  explicit PlaneEncoder(const PlaneJob& job) : j_(job) {
    cols_ = j_.width / 8;
    rows_ = j_.height / 8;
    motion_.assign(size_t(cols_) * rows_ * 2, 0);
    minColour_ = j_.oldRevision ? 1 : 0;
  }

  PlaneContent run(uint32_t lumaStride, uint32_t typeCounts[10]) {
    PlaneContent plane;
    plane.width = uint32_t(j_.width);
    plane.lumaStride = lumaStride;
    plane.oldRevision = j_.oldRevision;
    plane.rows.resize(size_t(rows_));
    for (int by = 0; by < rows_; by += 2) {
      const bool pair = by + 1 < rows_;
      for (int bx = 0; bx < cols_;) {
        const int x = bx * 8, y = by * 8;
        if (pair && bx + 1 < cols_) {
          Candidate c[4];
          double split = 0;
          for (int i = 0; i < 4; ++i) {
            bestBlock(bx + (i & 1), by + (i >> 1), c[i]);
            split += c[i].cost;
          }
          ScaledCandidate s;
          // Areas that the four blocks already code in a few bits are not
          // worth a scaled try.
          if ((j_.allowed & (1u << kScaled)) && !(j_.fast && split < j_.lambda * 24)) bestScaled(x, y, s);
          if (s.cost < split) {
            for (int r = 0; r < 16; ++r) std::memcpy(j_.dst + (y + r) * j_.stride + x, s.recon + r * 16, 16);
            for (int i = 0; i < 4; ++i) setMotion(bx + (i & 1), by + (i >> 1), 0, 0);
            emitScaled(plane.rows[size_t(by)], s.sub);
            plane.rows[size_t(by) + 1].values[kBundleBlockTypes].push_back(kScaled);
            if (typeCounts) typeCounts[kScaled] += 4;
          } else {
            // Each row has its own content, so areas taken left to right
            // keep every row's blocks in decoding order.
            for (int i = 0; i < 4; ++i) {
              int cx = bx + (i & 1), cy = by + (i >> 1);
              commit(cx, cy, c[i]);
              emit(plane.rows[size_t(cy)], c[i]);
            }
            if (typeCounts)
              for (int i = 0; i < 4; ++i) ++typeCounts[c[i].type];
          }
          bx += 2;
        } else {
          for (int dy = 0; dy < (pair ? 2 : 1); ++dy) {
            Candidate c;
            bestBlock(bx, by + dy, c);
            commit(bx, by + dy, c);
            emit(plane.rows[size_t(by + dy)], c);
            if (typeCounts) ++typeCounts[c.type];
          }
          bx += 1;
        }
      }
    }
    return plane;
  }

  const std::vector<int>& motion() const { return motion_; }
  int columns() const { return cols_; }

 private:
  const uint8_t* srcAt(int x, int y) const { return j_.src + y * j_.stride + x; }
  const uint8_t* refAt(int x, int y) const { return j_.ref + y * j_.stride + x; }

  void setMotion(int bx, int by, int dx, int dy) {
    motion_[(size_t(by) * cols_ + bx) * 2] = dx;
    motion_[(size_t(by) * cols_ + bx) * 2 + 1] = dy;
  }

  void commit(int bx, int by, const Candidate& c) {
    const int x = bx * 8, y = by * 8;
    for (int r = 0; r < 8; ++r) std::memcpy(j_.dst + (y + r) * j_.stride + x, c.recon + r * 8, 8);
    bool moves = c.type == kMotion || c.type == kInterTransform || c.type == kResidue;
    setMotion(bx, by, moves ? c.dx : 0, moves ? c.dy : 0);
  }

  bool allowed(int type) const { return (j_.allowed >> type) & 1; }

  bool motionInside(int x, int y, int dx, int dy) const {
    return dx >= -15 && dx <= 15 && dy >= -15 && dy <= 15 && x + dx >= 0 && y + dy >= 0 &&
           x + dx + 8 <= j_.width && y + dy + 8 <= j_.height;
  }

  // Motion search: the neighbours' vectors as starting points, then a
  // shrinking diamond; the full window when not in fast mode.
  void searchMotion(int bx, int by, int& bestDx, int& bestDy) {
    const int x = bx * 8, y = by * 8;
    const uint8_t* s = srcAt(x, y);
    uint32_t best = UINT32_MAX;
    bestDx = bestDy = 0;
    auto tryVector = [&](int dx, int dy) {
      if (!motionInside(x, y, dx, dy)) return;
      uint32_t cost = sad8(s, j_.stride, refAt(x + dx, y + dy), j_.stride) + uint32_t(2 * (std::abs(dx) + std::abs(dy)));
      if (cost < best) {
        best = cost;
        bestDx = dx;
        bestDy = dy;
      }
    };
    if (!j_.fast) {
      for (int dy = -15; dy <= 15; ++dy)
        for (int dx = -15; dx <= 15; ++dx) tryVector(dx, dy);
      return;
    }
    tryVector(0, 0);
    if (bx > 0) tryVector(motion_[(size_t(by) * cols_ + bx - 1) * 2], motion_[(size_t(by) * cols_ + bx - 1) * 2 + 1]);
    if (by > 0) tryVector(motion_[(size_t(by - 1) * cols_ + bx) * 2], motion_[(size_t(by - 1) * cols_ + bx) * 2 + 1]);
    if (by > 0 && bx + 1 < cols_)
      tryVector(motion_[(size_t(by - 1) * cols_ + bx + 1) * 2], motion_[(size_t(by - 1) * cols_ + bx + 1) * 2 + 1]);
    if (j_.seedMotion) {
      int lx = std::min(bx * 2, j_.seedColumns - 1);
      size_t i = (size_t(by) * 2 * j_.seedColumns + lx) * 2;
      if (i + 1 < j_.seedMotion->size()) tryVector((*j_.seedMotion)[i] / 2, (*j_.seedMotion)[i + 1] / 2);
    }
    for (int step = 4; step >= 1; step /= 2) {
      for (int iter = 0; iter < 4; ++iter) {
        int cx = bestDx, cy = bestDy;
        tryVector(cx + step, cy);
        tryVector(cx - step, cy);
        tryVector(cx, cy + step);
        tryVector(cx, cy - step);
        if (cx == bestDx && cy == bestDy) break;
      }
    }
  }

  double transformBits(const int16_t* coefficients) const {
    return j_.fast ? estimatedCoefficientBits(coefficients) : double(coefficientBits(coefficients));
  }

  int clampColour(int c) const { return std::clamp(c, minColour_, 255); }

  void consider(Candidate& best, const Candidate& c) {
    if (c.cost < best.cost) best = c;
  }

  // Quantises a transform of `input` (by block position) for table q and
  // fills the candidate's coefficients (by coefficient number).
  void quantise(const double* input, bool intra, int q, double deadzone, Candidate& c) {
    static const auto reciprocal = [] {
      std::array<std::array<std::array<double, 64>, 16>, 2> r{};
      for (int t = 0; t < 2; ++t)
        for (int qq = 0; qq < 16; ++qq)
          for (int p = 0; p < 64; ++p) r[t][qq][p] = 1.0 / quantStep(t == 1, qq, p);
      return r;
    }();
    const std::array<double, 64>& inv = reciprocal[intra ? 1 : 0][q];
    double f[64];
    forwardDct(input, f);
    for (int k = 0; k < 64; ++k) {
      int p = kCoefficientPosition[k];
      double v = f[p] * inv[p];
      double mag = std::min(std::floor(std::fabs(v) + (k == 0 ? 0.5 : deadzone)), 32767.0);
      c.coefficients[k] = int16_t(v < 0 ? -mag : mag);
    }
  }

  void byPosition(const int16_t* byNumber, int16_t* out) {
    for (int k = 0; k < 64; ++k) out[kCoefficientPosition[k]] = byNumber[k];
  }

  void tryIntra(const uint8_t* s, int stride, Candidate& best, bool scaled, uint8_t* scaledOut = nullptr) {
    double input[64];
    for (int i = 0; i < 64; ++i) input[i] = s[(i / 8) * stride + i % 8];
    // The quantiser is chosen per block: the frame's, and in slow mode its
    // neighbours too.
    for (int dq = j_.fast ? 0 : -1; dq <= (j_.fast ? 0 : 1); ++dq) {
      int q = j_.baseQ + dq;
      if (q < 0 || q > 15) continue;
      Candidate c;
      c.type = kIntraTransform;
      c.q = q;
      quantise(input, true, q, 0.42, c);
      if (c.coefficients[0] < 0) c.coefficients[0] = 0;
      if (c.coefficients[0] > 2047) c.coefficients[0] = 2047;
      int16_t pos[64];
      byPosition(c.coefficients, pos);
      inverseTransform(pos, kIntraQuantiser[q], c.recon);
      double bits = kTypeBits + kDcBits + transformBits(c.coefficients) + 4;
      c.cost = double(sse(s, stride, c.recon, 8)) * (scaled ? 4 : 1) + j_.lambda * bits;
      consider(best, c);
    }
  }

  void tryFill(const uint8_t* s, int stride, Candidate& best, double sseScale) {
    int sum = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) sum += s[r * stride + c];
    Candidate c;
    c.type = kFill;
    c.colours[0] = clampColour((sum + 32) / 64);
    c.colourCount = 1;
    std::memset(c.recon, c.colours[0], 64);
    c.cost = double(sse(s, stride, c.recon, 8)) * sseScale + j_.lambda * (kTypeBits + kColourBits);
    consider(best, c);
  }

  void tryPattern(const uint8_t* s, int stride, Candidate& best, double sseScale) {
    int lo = 255, hi = 0, sum = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        int v = s[r * stride + c];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
      }
    if (hi - lo < 4 || (j_.fast && hi - lo < 2 * std::sqrt(j_.lambda))) return;
    // Two-means with the mean as the first threshold.
    int threshold = (sum + 32) / 64;
    int c0 = 0, c1 = 0;
    for (int iter = 0; iter < (j_.fast ? 1 : 3); ++iter) {
      int s0 = 0, n0 = 0, s1 = 0, n1 = 0;
      for (int i = 0; i < 64; ++i) {
        int v = s[(i / 8) * stride + i % 8];
        if (v > threshold) {
          s1 += v;
          ++n1;
        } else {
          s0 += v;
          ++n0;
        }
      }
      if (!n0 || !n1) return;
      c0 = (s0 + n0 / 2) / n0;
      c1 = (s1 + n1 / 2) / n1;
      threshold = (c0 + c1) / 2;
    }
    Candidate c;
    c.type = kPattern;
    c.colours[0] = clampColour(c0);
    c.colours[1] = clampColour(c1);
    c.colourCount = 2;
    for (int r = 0; r < 8; ++r) {
      int m = 0;
      for (int j = 0; j < 8; ++j) {
        bool high = s[r * stride + j] > threshold;
        if (high) m |= 1 << j;
        c.recon[r * 8 + j] = uint8_t(high ? c.colours[1] : c.colours[0]);
      }
      c.patterns[r] = m;
    }
    c.cost = double(sse(s, stride, c.recon, 8)) * sseScale +
             j_.lambda * (kTypeBits + 2 * kColourBits + 8 * kPatternBits);
    consider(best, c);
  }

  void tryRaw(const uint8_t* s, int stride, Candidate& best, double sseScale) {
    Candidate c;
    c.type = kRaw;
    c.colourCount = 64;
    for (int i = 0; i < 64; ++i) {
      c.colours[i] = clampColour(s[(i / 8) * stride + i % 8]);
      c.recon[i] = uint8_t(c.colours[i]);
    }
    c.cost = double(sse(s, stride, c.recon, 8)) * sseScale + j_.lambda * (kTypeBits + 64 * kColourBits);
    consider(best, c);
  }

  // Runs of colours along a scan: stretches whose pixels stay within a
  // tolerance of their mean become one-colour runs; the rest are literal.
  void tryRun(const uint8_t* s, int stride, Candidate& best, double sseScale) {
    // Only blocks with few distinct levels gain from runs.
    uint8_t seen[256] = {};
    int distinct = 0;
    for (int i = 0; i < 64; ++i) distinct += !seen[s[(i / 8) * stride + i % 8]]++;
    if (distinct > (j_.fast ? 12 : 32)) return;
    const int tolerance = std::max(0, int(std::sqrt(j_.lambda) * 0.5));
    const int scanLimit = j_.fast ? 4 : 16;
    static const int kFastScans[4] = {0, 7, 5, 15};
    for (int si = 0; si < scanLimit; ++si) {
      int scan = j_.fast ? kFastScans[si] : si;
      const uint8_t* order = kRunScans[scan];
      int px[64];
      for (int i = 0; i < 64; ++i) px[i] = s[(order[i] / 8) * stride + order[i] % 8];
      Candidate c;
      c.type = kRun;
      c.scan = scan;
      double bits = kTypeBits + 4;
      int i = 0;
      while (i < 63) {
        // Longest one-colour stretch from i.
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
          int colour = clampColour((sum + len / 2) / len);
          c.runFlags[c.runCount] = 1;
          c.runs[c.runCount++] = len - 1;
          c.colours[c.colourCount++] = colour;
          for (int t = 0; t < len; ++t) c.recon[order[i + t]] = uint8_t(colour);
          bits += 1 + kRunValueBits + kColourBits;
          i += len;
        } else {
          // Literal colours up to the next stretch of two equal-ish pixels.
          int n = 1;
          while (n < 16 && i + n < 64 &&
                 !(i + n + 1 < 64 && std::abs(px[i + n] - px[i + n + 1]) <= 2 * tolerance))
            ++n;
          c.runFlags[c.runCount] = 0;
          c.runs[c.runCount++] = n - 1;
          for (int t = 0; t < n; ++t) {
            int colour = clampColour(px[i + t]);
            c.colours[c.colourCount++] = colour;
            c.recon[order[i + t]] = uint8_t(colour);
          }
          bits += 1 + kRunValueBits + n * kColourBits;
          i += n;
        }
      }
      if (i == 63) {
        int colour = clampColour(px[63]);
        c.colours[c.colourCount++] = colour;
        c.recon[order[63]] = uint8_t(colour);
        bits += kColourBits;
      }
      c.cost = double(sse(s, stride, c.recon, 8)) * sseScale + j_.lambda * bits;
      consider(best, c);
    }
  }

  void bestBlock(int bx, int by, Candidate& best) {
    const int x = bx * 8, y = by * 8;
    const uint8_t* s = srcAt(x, y);
    const int stride = j_.stride;
    best = Candidate();
    if (!j_.key) {
      // Skip first: when the block has not changed nothing else pays.
      Candidate c;
      c.type = kSkip;
      for (int r = 0; r < 8; ++r) std::memcpy(c.recon + r * 8, refAt(x, y + r), 8);
      int64_t d = sse(s, stride, c.recon, 8);
      c.cost = double(d) + j_.lambda * 1.5;
      consider(best, c);
      if (d <= 64 / 4 || double(d) < j_.lambda * 2) return;

      int dx, dy;
      searchMotion(bx, by, dx, dy);
      const uint8_t* p = refAt(x + dx, y + dy);
      if (allowed(kMotion)) {
        Candidate m;
        m.type = kMotion;
        m.dx = dx;
        m.dy = dy;
        for (int r = 0; r < 8; ++r) std::memcpy(m.recon + r * 8, p + r * stride, 8);
        m.cost = double(sse(s, stride, m.recon, 8)) + j_.lambda * (kTypeBits + motionBits(dx, dy));
        consider(best, m);
      }
      if (j_.fast && best.cost < j_.lambda * 10) return;
      int residual[64];
      int maxResidual = 0;
      for (int i = 0; i < 64; ++i) {
        residual[i] = int(s[(i / 8) * stride + i % 8]) - int(p[(i / 8) * stride + i % 8]);
        maxResidual = std::max(maxResidual, std::abs(residual[i]));
      }
      if (allowed(kInterTransform)) {
        double input[64];
        for (int i = 0; i < 64; ++i) input[i] = residual[i];
        for (int dq = j_.fast ? 0 : -1; dq <= (j_.fast ? 0 : 1); ++dq) {
          if (j_.baseQ + dq < 0 || j_.baseQ + dq > 15) continue;
          Candidate c2;
          c2.type = kInterTransform;
          c2.dx = dx;
          c2.dy = dy;
          c2.q = j_.baseQ + dq;
          quantise(input, false, c2.q, 0.3, c2);
          c2.coefficients[0] = int16_t(std::clamp<int>(c2.coefficients[0], -1023, 1023));
          int16_t pos[64];
          byPosition(c2.coefficients, pos);
          uint8_t prediction[64];
          for (int r = 0; r < 8; ++r) std::memcpy(prediction + r * 8, p + r * stride, 8);
          inverseTransformAdd(pos, kInterQuantiser[c2.q], prediction, c2.recon, 8);
          double bits = kTypeBits + motionBits(dx, dy) + kDcBits + transformBits(c2.coefficients) + 4;
          c2.cost = double(sse(s, stride, c2.recon, 8)) + j_.lambda * bits;
          consider(best, c2);
        }
      }
      int significant = 0;
      const int residueThreshold = int(std::sqrt(j_.lambda) * 0.7);
      for (int i = 0; i < 64; ++i) significant += std::abs(residual[i]) > residueThreshold;
      // Residue pays only for a few scattered corrections.
      if (allowed(kResidue) && maxResidual <= 127 && (!j_.fast || significant <= 12)) {
        // Small corrections: drop those the rate does not pay for, keep the
        // rest exactly.  The change limit stops the decoder right after the
        // last change, so at most 128 changes can be coded without loss.
        Candidate c2;
        c2.type = kResidue;
        c2.dx = dx;
        c2.dy = dy;
        int threshold = residueThreshold;
        ResiduePlan plan{};
        for (int attempt = 0; attempt < 6; ++attempt) {
          for (int k = 0; k < 64; ++k) {
            int v = residual[kCoefficientPosition[k]];
            c2.residue[k] = int8_t(std::abs(v) <= threshold ? 0 : v);
          }
          plan = planResidue(c2.residue);
          if (plan.changes <= 128) break;
          threshold = threshold * 2 + 1;
        }
        if (plan.changes > 0 && plan.changes <= 128) {
          c2.changeLimit = int(plan.changes) - 1;
          c2.residueExponent = plan.exponent;
          BitWriter w;
          writeResidue(w, c2.residue, plan.exponent, unsigned(c2.changeLimit));
          for (int k = 0; k < 64; ++k) {
            int pos = kCoefficientPosition[k];
            c2.recon[pos] = uint8_t(p[(pos / 8) * stride + pos % 8] + c2.residue[k]);
          }
          double bits = kTypeBits + motionBits(dx, dy) + 7 + double(w.bitCount());
          c2.cost = double(sse(s, stride, c2.recon, 8)) + j_.lambda * bits;
          consider(best, c2);
        }
      }
    }
    // In fast mode an inter block that already costs little is kept
    // without trying the intra types.
    if (j_.fast && best.cost < j_.lambda * 16) return;
    if (allowed(kFill)) tryFill(s, stride, best, 1);
    if (allowed(kPattern)) tryPattern(s, stride, best, 1);
    if (allowed(kIntraTransform) && !(j_.fast && best.cost < j_.lambda * 14)) tryIntra(s, stride, best, false);
    if (allowed(kRun) && !(j_.fast && best.cost < j_.lambda * 40)) tryRun(s, stride, best, 1);
    if (allowed(kRaw)) tryRaw(s, stride, best, 1);
    if (best.cost > 1e299) tryRaw(s, stride, best, 1);  // nothing allowed: stay decodable
  }

  void bestScaled(int x, int y, ScaledCandidate& out) {
    // Average each 2x2 square into an 8x8 work block.
    uint8_t half[64];
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint8_t* p = srcAt(x + 2 * c, y + 2 * r);
        half[r * 8 + c] = uint8_t((p[0] + p[1] + p[j_.stride] + p[j_.stride + 1] + 2) / 4);
      }
    Candidate best;
    // Costs are measured on the half-resolution block and scaled by 4
    // (each work pixel covers four), then checked at full resolution.
    if (j_.allowedSub & (1u << kFill)) tryFill(half, 8, best, 4);
    if (j_.allowedSub & (1u << kPattern)) tryPattern(half, 8, best, 4);
    if (j_.allowedSub & (1u << kIntraTransform)) tryIntra(half, 8, best, true);
    if (j_.allowedSub & (1u << kRun)) tryRun(half, 8, best, 4);
    if (j_.allowedSub & (1u << kRaw)) tryRaw(half, 8, best, 4);
    if (best.cost > 1e299) return;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) out.recon[r * 16 + c] = best.recon[(r / 2) * 8 + c / 2];
    double fullSse = double(sse(srcAt(x, y), j_.stride, out.recon, 16, 16));
    // Rate part of the work cost, plus the two block types and the sub-type.
    double rate = best.cost - double(sse(half, 8, best.recon, 8)) * 4;
    out.cost = fullSse + rate + j_.lambda * (kTypeBits + 2);
    out.sub = best;
  }

  void emitPayload(RowContent& row, const Candidate& c) {
    auto& v = row.values;
    switch (c.type) {
      case kSkip:
        break;
      case kMotion:
        v[kBundleXOffsets].push_back(c.dx);
        v[kBundleYOffsets].push_back(c.dy);
        break;
      case kRun:
        row.fields.putBits(uint32_t(c.scan), 4);
        {
          int colour = 0;
          for (int i = 0; i < c.runCount; ++i) {
            row.fields.putBit(c.runFlags[i]);
            v[kBundleRuns].push_back(c.runs[i]);
            int n = c.runFlags[i] ? 1 : c.runs[i] + 1;
            for (int t = 0; t < n; ++t) v[kBundleColors].push_back(c.colours[colour++]);
          }
          for (; colour < c.colourCount; ++colour) v[kBundleColors].push_back(c.colours[colour]);
        }
        break;
      case kResidue: {
        v[kBundleXOffsets].push_back(c.dx);
        v[kBundleYOffsets].push_back(c.dy);
        row.fields.putBits(uint32_t(c.changeLimit), 7);
        writeResidue(row.fields, c.residue, c.residueExponent, unsigned(c.changeLimit));
        break;
      }
      case kIntraTransform:
        v[kBundleIntraDc].push_back(c.coefficients[0]);
        writeCoefficients(row.fields, c.coefficients);
        row.fields.putBits(uint32_t(c.q), 4);
        break;
      case kFill:
        v[kBundleColors].push_back(c.colours[0]);
        break;
      case kInterTransform:
        v[kBundleXOffsets].push_back(c.dx);
        v[kBundleYOffsets].push_back(c.dy);
        v[kBundleInterDc].push_back(c.coefficients[0]);
        writeCoefficients(row.fields, c.coefficients);
        row.fields.putBits(uint32_t(c.q), 4);
        break;
      case kPattern:
        v[kBundleColors].push_back(c.colours[0]);
        v[kBundleColors].push_back(c.colours[1]);
        for (int r = 0; r < 8; ++r) v[kBundlePatterns].push_back(c.patterns[r]);
        break;
      case kRaw:
        for (int i = 0; i < 64; ++i) v[kBundleColors].push_back(c.colours[i]);
        break;
    }
  }

  void emit(RowContent& row, const Candidate& c) {
    row.values[kBundleBlockTypes].push_back(c.type);
    emitPayload(row, c);
  }

  void emitScaled(RowContent& row, const Candidate& sub) {
    row.values[kBundleBlockTypes].push_back(kScaled);
    row.values[kBundleSubBlockTypes].push_back(sub.type);
    emitPayload(row, sub);
  }

  PlaneJob j_;
  int cols_, rows_;
  int minColour_;
  std::vector<int> motion_;
};

// Copies a picture plane into a decode-sized plane, repeating the last
// column and row into the padding.
void padPlane(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, uint32_t stride, uint32_t padW, uint32_t padH) {
  for (uint32_t y = 0; y < padH; ++y) {
    const uint8_t* s = src + size_t(std::min(y, h - 1)) * w;
    uint8_t* d = dst + size_t(y) * stride;
    std::memcpy(d, s, w);
    for (uint32_t x = w; x < padW; ++x) d[x] = s[w - 1];
  }
}

}  // namespace

VideoEncoder::VideoEncoder(uint32_t width, uint32_t height, const VideoEncoderSettings& settings)
    : width_(width), height_(height), settings_(settings) {
  chromaWidth_ = uint32_t(chromaDimension(width));
  chromaHeight_ = uint32_t(chromaDimension(height));
  planeWidth_ = 2 * chromaWidth_;
  planeHeight_ = 2 * chromaHeight_;
  size_t total = size_t(planeWidth_) * planeHeight_ + 2 * size_t(chromaWidth_) * chromaHeight_;
  recon_.assign(total, 0);
  next_.assign(total, 0);
  source_.assign(total, 0);
  // A chunk length field holds at most 15 bits, so a row of colours can
  // take at most 32767 values: past 511 blocks a row could not carry 64
  // colours per block, so the colour-hungry types are left out there.
  if (planeWidth_ / 8 > 511) {
    allowedTypes_ &= ~((1u << 3) | (1u << 9));
    allowedSubTypes_ &= ~((1u << 3) | (1u << 9));
  }
  if (settings.alpha) {
    alphaRecon_.assign(size_t(planeWidth_) * planeHeight_, 0);
    alphaNext_ = alphaRecon_;
    alphaSource_ = alphaRecon_;
  }
}

EncodedVideoFrame VideoEncoder::encode(const Picture& picture, const Picture* alphaPicture, bool keyFrame,
                                       double quality) {
  EncodedVideoFrame out;
  out.keyFrame = keyFrame || first_;
  first_ = false;
  const bool oldRevision = settings_.revision != 'i';
  // Quality 100 keeps the finest quantiser; 0 the coarsest.  The step grows
  // geometrically so that equal quality steps are equal rate steps.
  quality = std::clamp(quality, 0.0, 100.0);
  const double step = std::exp(std::log(44.0) * (100.0 - quality) / 100.0);
  int baseQ = 0;
  for (int q = 1; q < 16; ++q)
    if (std::fabs(std::log(kScaleOfQuant[q] / step)) < std::fabs(std::log(kScaleOfQuant[baseQ] / step))) baseQ = q;
  const double lambda = kLambdaScale * step * step + 0.5;

  const uint32_t lumaW = (width_ + 7) & ~7u, lumaH = (height_ + 7) & ~7u;
  const size_t lumaSize = size_t(planeWidth_) * planeHeight_;
  const size_t chromaSize = size_t(chromaWidth_) * chromaHeight_;
  padPlane(picture.y.data(), width_, height_, source_.data(), planeWidth_, lumaW, lumaH);
  const uint32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  // The first decoded chroma plane is Cr in revisions h and i, Cb before.
  const bool crFirst = settings_.revision == 'h' || settings_.revision == 'i';
  padPlane((crFirst ? picture.cr : picture.cb).data(), cw, ch, source_.data() + lumaSize, chromaWidth_, chromaWidth_,
           chromaHeight_);
  padPlane((crFirst ? picture.cb : picture.cr).data(), cw, ch, source_.data() + lumaSize + chromaSize, chromaWidth_,
           chromaWidth_, chromaHeight_);

  auto job = [&](const uint8_t* src, const uint8_t* ref, uint8_t* dst, int stride, int w, int h) {
    PlaneJob j;
    j.src = src;
    j.ref = ref;
    j.dst = dst;
    j.stride = stride;
    j.width = w;
    j.height = h;
    j.key = out.keyFrame;
    j.oldRevision = oldRevision;
    j.fast = settings_.fast;
    j.lambda = lambda;
    j.baseQ = baseQ;
    j.allowed = allowedTypes_;
    j.allowedSub = allowedSubTypes_;
    j.seedMotion = nullptr;
    j.seedColumns = 0;
    return j;
  };

  if (settings_.alpha) {
    // Every packet of a movie with alpha carries an alpha plane: opaque
    // when the caller has none for this frame.
    Picture opaque;
    if (!alphaPicture) {
      opaque.width = width_;
      opaque.height = height_;
      opaque.y.assign(size_t(width_) * height_, 255);
      alphaPicture = &opaque;
    }
    padPlane(alphaPicture->y.data(), width_, height_, alphaSource_.data(), planeWidth_, lumaW, lumaH);
    PlaneEncoder a(job(alphaSource_.data(), alphaRecon_.data(), alphaNext_.data(), int(planeWidth_), int(lumaW),
                       int(lumaH)));
    out.alpha = writePlane(a.run(planeWidth_, nullptr));
    std::swap(alphaRecon_, alphaNext_);
  }
  PlaneEncoder luma(job(source_.data(), recon_.data(), next_.data(), int(planeWidth_), int(lumaW), int(lumaH)));
  out.luma = writePlane(luma.run(planeWidth_, out.blockTypeCounts));
  if (!settings_.gray) {
    for (int plane = 0; plane < 2; ++plane) {
      size_t offset = lumaSize + plane * chromaSize;
      PlaneJob j = job(source_.data() + offset, recon_.data() + offset, next_.data() + offset, int(chromaWidth_),
                       int(chromaWidth_), int(chromaHeight_));
      j.seedMotion = &luma.motion();
      j.seedColumns = luma.columns();
      PlaneEncoder c(j);
      (plane == 0 ? out.chroma1 : out.chroma2) = writePlane(c.run(planeWidth_, nullptr));
    }
  }
  std::swap(recon_, next_);
  return out;
}

}  // namespace vexa
