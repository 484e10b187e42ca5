#include "encoder/plane_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <map>

#include "encoder/block_candidates.h"
#include "encoder/coefficient_writer.h"
#include "encoder/motion_search.h"
#include "encoder/parallel.h"
#include "encoder/pixel_metrics.h"
#include "video/blocks.h"

namespace vexa::enc {

namespace {

// Candidates kept per block for the decisions, the best first.
constexpr int kKept = 5;

// The quantiser tried first for a lambda: lambda = ratio * step^2, with
// the step of the quantiser's DC.  Measured on panned photographs (0.5 to
// 0.8 did best; the rate-distortion choice then also tries the next one
// coarser).
constexpr double kIntraLambdaRatio = 0.6;
constexpr double kInterLambdaRatio = 0.6;

// The fast setting rebuilds the transform candidate of the quantiser whose
// estimate is lower, and the other too where the two estimates are within
// this share of each other: the decisions along a row then still have a
// choice (on detailed 1280x720 photographs one candidate alone cost 3.4%
// in BD-rate, both within 10% 0.1%, for 16% more time).
constexpr double kCloseQuantisers = 0.1;

// Motion is searched by sums of absolute differences, whose lambda is about
// the square root of the squared error's; a quarter of that measured best
// (the vectors of fine texture are left freer to follow it, and the choice
// of each block then weighs their exact bits).  On four panned photograph
// clips against 0.5: BD-rate 0 to 5 points lower, none higher by more
// than 1; twice as much cost 10 to 35 points.
constexpr double kMotionLambdaFactor = 0.25;

// From this lambda on (below about quality 30) the fast setting also weighs
// the transform levels of one by their exact bits: blocks carry few levels
// there, so it costs 5-15% of the time for about 1% of the bits; at the
// default quality it would cost 40% for 1.6%.
constexpr double kExactOnesLambda = 30;

// Motion of a block at a vector pinned for its row pair (index: which
// offsets are pinned, see decidePair).
struct MotionOption {
  bool valid = false;
  int8_t dx = 0, dy = 0;
  uint32_t distortion = 0;
};

struct BlockOptions {
  Candidate options[kKept];
  int count = 0;
  MotionOption pinned[4];
};

// The vector most blocks of a row pair found.
struct PairVector {
  int dx = 0, dy = 0;
};

// Decisions name a candidate, or kPinned + regime for the motion at the
// pinned vector, or -1 for a block of a scaled area.
constexpr int kPinned = 100;
// Bits of a filled offsets chunk: the length, the fill bit, the value and
// its sign.
constexpr double kPinnedChunkBits = 16;
// Offsets tried along a pinned offset, picked by the search sums.
constexpr int kLinePicks = 2;


// A 16x16 area at half resolution.
struct AreaOption {
  bool valid = false;
  Candidate sub;  // type = sub-block type; its pixels are drawn as 2x2 squares
};

struct Decision {
  int8_t option = 0;  // index into the block's options; -1: part of a scaled area
};

class PlaneEncoder {
 public:
  explicit PlaneEncoder(const PlaneJob& job) : j_(job) {
    cols_ = j_.width / 8;
    rows_ = j_.height / 8;
    blocks_.resize(size_t(cols_) * rows_);
    areas_.resize(size_t((cols_ + 1) / 2) * ((rows_ + 1) / 2));
    decisions_.resize(blocks_.size());
    pairVectors_.resize(size_t((rows_ + 1) / 2));
    pairRegimes_.assign(size_t((rows_ + 1) / 2), 0);
    search_.reset(cols_, rows_);
    settings_.lambda = j_.lambda;
    settings_.fast = j_.fast;
    settings_.minColour = j_.oldRevision ? 1 : 0;
    exact_ = settings_;
    exact_.exactLevels = true;
    exactLevels_ = !j_.fast || j_.lambda >= kExactOnesLambda;
    motionLambda_ = std::sqrt(j_.lambda) * kMotionLambdaFactor;
    qIntra_ = quantiserForLambda(j_.lambda, kIntraLambdaRatio);
    qInter_ = quantiserForLambda(j_.lambda, kInterLambdaRatio);
    qScaled_ = quantiserForLambda(j_.lambda / 4, kIntraLambdaRatio);
    globalVector();
  }

  PlaneResult run() {
    const int areaRows = (rows_ + 1) / 2;
    if (!j_.key) padReference();
    // Rows of areas differ much in cost (flat sky against fine detail), so
    // the threads take them one at a time.
    parallelItems(areaRows, j_.threads, [this](int ar) { buildAreaRow(ar); });
    PlaneResult result;
    RateModel model = *j_.model;
    model.oldColours = j_.oldRevision;
    PlaneCodeLengths lengths;
    // Decide with the last plane's prices, then once more with the trees
    // this plane's choices produce.  The fast setting decides inter planes
    // once: the last inter plane's trees price them about as well (on
    // panned photographs the second pass saved nothing at 15% of the time).
    RateModel second = model;
    if (j_.key || !j_.fast) {
      decide(model);
      writePlane(content(false), &lengths, j_.threads);
      second = modelFrom(lengths, model);
    }
    decide(second);
    PlaneContent final = content();
    result.bytes = writePlane(final, &lengths, j_.threads, &result.tally.written);
    result.model = modelFrom(lengths, second);
    commit(result, result.model);
    result.tally.planeBits = result.bytes.size() * 8;
    return result;
  }

 private:
  const uint8_t* srcAt(int x, int y) const { return j_.source + y * j_.stride + x; }
  const uint8_t* refAt(int x, int y) const { return j_.reference + y * j_.stride + x; }
  bool allowed(int type) const { return (j_.allowed >> type) & 1; }
  bool allowedSub(int type) const { return (j_.allowedSub >> type) & 1; }
  BlockOptions& block(int bx, int by) { return blocks_[size_t(by) * cols_ + bx]; }
  size_t areaIndex(int bx, int by) const { return size_t(by / 2) * ((cols_ + 1) / 2) + bx / 2; }

  bool motionInside(int x, int y, int dx, int dy) const {
    return dx >= -15 && dx <= 15 && dy >= -15 && dy <= 15 && x + dx >= 0 && y + dy >= 0 && x + dx + 8 <= j_.width &&
           y + dy + 8 <= j_.height;
  }

  // The most common vector of the last plane of this kind: the pan.
  void globalVector() {
    if (!j_.previous || j_.previous->empty()) return;
    std::map<int, int> votes;
    for (size_t i = 0; i < j_.previous->dx.size(); ++i)
      if (j_.previous->dx[i] || j_.previous->dy[i]) ++votes[j_.previous->dx[i] * 64 + j_.previous->dy[i]];
    int best = 0;
    for (auto [key, n] : votes)
      if (n > best) {
        best = n;
        globalDx_ = int(std::floor(key / 64.0 + 0.5));
        globalDy_ = key - globalDx_ * 64;
      }
  }

  float motionRate(int dx, int dy) const { return j_.model->motion(dx, dy); }

  // The reference with its edge pixels repeated 24 pixels outwards, so that
  // the search window of every block can be read whole (vectors that leave
  // the plane are then ruled out).
  static constexpr int kMargin = 24;

  void padReference() {
    paddedStride_ = j_.width + 2 * kMargin;
    padded_.resize(size_t(paddedStride_) * (j_.height + 2 * kMargin));
    for (int y = -kMargin; y < j_.height + kMargin; ++y) {
      const uint8_t* row = refAt(0, std::clamp(y, 0, j_.height - 1));
      uint8_t* out = &padded_[size_t(y + kMargin) * paddedStride_];
      std::memset(out, row[0], kMargin);
      std::memcpy(out + kMargin, row, size_t(j_.width));
      std::memset(out + kMargin + j_.width, row[j_.width - 1], kMargin);
    }
    for (int dy = -kSearchRange; dy <= kSearchRange; ++dy) {
      uint16_t* row = prices_.price + (dy + kSearchRange) * kWindowStride;
      for (int dx = -kSearchRange; dx <= kSearchRange; ++dx)
        row[dx + kSearchRange] = uint16_t(std::min(65535.0, std::round(motionLambda_ * motionRate(dx, dy))));
      row[kWindowStride - 1] = 65535;
    }
    for (int t = -kSearchRange; t <= kSearchRange; ++t)
      for (int axis = 0; axis < 2; ++axis)
        offsetPrice_[axis][t + kSearchRange] = uint16_t(std::min(
            65535.0, std::round(motionLambda_ * j_.model->offset(t, axis ? j_.model->yOffsets : j_.model->xOffsets))));
    offsetPrice_[0][kWindowStride - 1] = offsetPrice_[1][kWindowStride - 1] = 65535;
  }

  // Motion search: every vector within 15 pixels that keeps the block inside
  // the plane, by sum of absolute differences plus lambda times its bits.
  void searchMotion(int bx, int by, uint16_t sums[kSearchSide * kWindowStride], int& bestDx, int& bestDy) const {
    const int x = bx * 8, y = by * 8;
    searchKernels().sadWindow(srcAt(x, y), j_.stride,
                              &padded_[size_t(y - kSearchRange + kMargin) * paddedStride_ + x - kSearchRange + kMargin],
                              paddedStride_, sums);
    cheapestDisplacement(sums, prices_, std::max(-kSearchRange, -x), std::min(kSearchRange, j_.width - 8 - x),
                         std::max(-kSearchRange, -y), std::min(kSearchRange, j_.height - 8 - y), bestDx, bestDy);
  }

  // Prices a candidate under the starting model with fresh contexts, for
  // keeping the few best.
  void estimate(Candidate& c) const {
    BundleContext context;
    const RateModel& m = *j_.model;
    c.estimate = float(double(c.distortion) +
                       j_.lambda * (m.blockTypes.bits[c.type] + c.fieldBits + bundleBits(c, m, context)));
  }

  void keep(BlockOptions& b, Candidate& c) {
    estimate(c);
    int at = b.count;
    while (at > 0 && b.options[at - 1].estimate > c.estimate) --at;
    if (at >= kKept) return;
    int last = std::min(b.count, kKept - 1);
    for (int i = last; i > at; --i) b.options[i] = b.options[i - 1];
    b.options[at] = c;
    b.count = std::min(b.count + 1, kKept);
  }

  // `window` receives the block's motion search sums; `searched` says
  // whether it did (an unchanged block skips the search).
  void buildBlock(int bx, int by, uint16_t* window, bool& searched) {
    searched = false;
    const int x = bx * 8, y = by * 8;
    const PixelBlock source{srcAt(x, y), j_.stride};
    BlockOptions& b = block(bx, by);
    b.count = 0;
    Candidate c;
    double transform[64];
    bool haveTransform = false;
    auto intraTransform = [&]() -> const double* {
      if (!haveTransform) transformPixels(source, transform);
      haveTransform = true;
      return transform;
    };
    if (!j_.key) {
      uint8_t prediction[64];
      for (int r = 0; r < 8; ++r) std::memcpy(prediction + r * 8, refAt(x, y + r), 8);
      if (allowed(kSkip)) {
        c.type = kSkip;
        std::memcpy(c.recon, prediction, 64);
        c.distortion = blockError(source, c.recon);
        c.fieldBits = 0;
        keep(b, c);
        // Nothing pays when the block has not changed.
        if (j_.fast && c.distortion <= std::min(j_.lambda * 0.1, 16.0)) return;
      }
      int dx, dy;
      searchMotion(bx, by, window, dx, dy);
      searched = true;
      search_.dx[size_t(by) * cols_ + bx] = int8_t(dx);
      search_.dy[size_t(by) * cols_ + bx] = int8_t(dy);
      for (int r = 0; r < 8; ++r) std::memcpy(prediction + r * 8, refAt(x + dx, y + dy + r), 8);
      if (allowed(kMotion) && (dx || dy || !allowed(kSkip))) {
        makeMotion(source, prediction, dx, dy, c);
        keep(b, c);
      }
      // The pan's vector when the search found another: it may cost
      // fewer bits.
      if (allowed(kMotion) && (globalDx_ != dx || globalDy_ != dy) && (globalDx_ || globalDy_) &&
          motionInside(x, y, globalDx_, globalDy_)) {
        uint8_t panned[64];
        for (int r = 0; r < 8; ++r) std::memcpy(panned + r * 8, refAt(x + globalDx_, y + globalDy_ + r), 8);
        makeMotion(source, panned, globalDx_, globalDy_, c);
        keep(b, c);
      }
      // The vectors found around the block: its own and the one below it
      // in the last plane of this kind, and its left neighbour's here.
      // Under a zoom the motion changes smoothly, and a nearby vector may
      // cost fewer bits than the match the search found (about 1.5% of
      // the bits on panned and zoomed photographs).
      if (allowed(kMotion)) {
        int tried[5][2] = {{dx, dy}, {globalDx_, globalDy_}};
        int count = 2;
        auto tryVector = [&](int vx, int vy) {
          for (int i = 0; i < count; ++i)
            if (tried[i][0] == vx && tried[i][1] == vy) return;
          if ((!vx && !vy) || !motionInside(x, y, vx, vy)) return;
          tried[count][0] = vx;
          tried[count][1] = vy;
          ++count;
          uint8_t moved[64];
          for (int r = 0; r < 8; ++r) std::memcpy(moved + r * 8, refAt(x + vx, y + vy + r), 8);
          makeMotion(source, moved, vx, vy, c);
          keep(b, c);
        };
        const MotionField* last = j_.previous;
        if (last && last->columns == cols_ && last->rows == rows_) {
          const size_t here = size_t(by) * cols_ + bx;
          tryVector(last->dx[here], last->dy[here]);
          if (by + 1 < rows_) tryVector(last->dx[here + cols_], last->dy[here + cols_]);
        }
        // The left neighbour is searched before this block, on the same
        // thread, so the file does not depend on the threads.
        if (bx > 0) {
          const size_t left = size_t(by) * cols_ + bx - 1;
          tryVector(search_.dx[left], search_.dy[left]);
        }
      }
      if (j_.fast && b.count && b.options[0].estimate < j_.lambda * 6) return;
      if (allowed(kInterTransform)) {
        double difference[64];
        transformDifference(source, prediction, difference);
        int bestQ = -1;
        bool wrapped = false;
        if (j_.fast) {
          bestQ = cheaperQuantisers(
              qInter_, [&](int q, Candidate& t) { return quantiseInter(difference, dx, dy, q, settings_, t); },
              [&](Candidate& t) {
                settleInter(source, prediction, settings_, t);
                wrapped |= t.wrapped;
                keep(b, t);
              });
        } else {
          bestQ = everyQuantiser(qInter_, b, wrapped, [&](int q, Candidate& t) {
            makeInter(source, prediction, difference, dx, dy, q, settings_, t);
          });
        }
        // The better quantiser once more with every level weighed exactly.
        if (exactLevels_ && bestQ >= 0) {
          makeInter(source, prediction, difference, dx, dy, bestQ, exact_, c);
          wrapped |= c.wrapped;
          keep(b, c);
        }
        // Near black and white the levels may have wrapped round: then
        // the block also gets a candidate that stays in range.
        if (wrapped && bestQ >= 0) {
          makeInterInRange(source, prediction, dx, dy, bestQ, exactLevels_ ? exact_ : settings_, c);
          keep(b, c);
        }
      }
      // The residue must beat the best so far with its type and vector paid.
      if (allowed(kResidue) &&
          makeResidue(source, prediction, dx, dy, settings_,
                      b.count ? b.options[0].estimate - j_.lambda * (j_.model->blockTypes.bits[kResidue] +
                                                                     j_.model->motion(dx, dy))
                              : 1e300,
                      c))
        keep(b, c);
      if (j_.fast && b.count && b.options[0].estimate < j_.lambda * 12) return;
    }
    if (allowed(kFill)) {
      makeFill(source, settings_, c);
      keep(b, c);
    }
    if (allowed(kIntraTransform))
    {
      int bestQ = -1;
      bool wrapped = false;
      if (j_.fast) {
        bestQ = cheaperQuantisers(
            qIntra_, [&](int q, Candidate& t) { return quantiseIntra(intraTransform(), q, settings_, 1, t); },
            [&](Candidate& t) {
              settleIntra(source, settings_, 1, t);
              wrapped |= t.wrapped;
              keep(b, t);
            });
      } else {
        bestQ = everyQuantiser(qIntra_, b, wrapped, [&](int q, Candidate& t) {
          makeIntra(source, intraTransform(), q, settings_, 1, t);
        });
      }
      if (exactLevels_ && bestQ >= 0) {
        makeIntra(source, intraTransform(), bestQ, exact_, 1, c);
        wrapped |= c.wrapped;
        keep(b, c);
      }
      if (wrapped && bestQ >= 0) {
        makeIntraInRange(source, bestQ, exactLevels_ ? exact_ : settings_, 1, c);
        keep(b, c);
      }
    }
    if (allowed(kPattern) &&
        makePattern(source, settings_, c, j_.model, 1,
                    b.count ? b.options[0].estimate - j_.lambda * j_.model->blockTypes.bits[kPattern] : 1e300))
      keep(b, c);
    if (allowed(kRun)) tryRuns(source, b);
    if (allowed(kRaw) && (!j_.fast || j_.lambda < 4 || b.count == 0)) {
      makeRaw(source, settings_, c);
      keep(b, c);
    }
    if (b.count == 0) {  // nothing allowed: stay decodable
      makeRaw(source, settings_, c);
      keep(b, c);
    }
  }

  // The fast setting's choice between the quantiser suited to lambda and
  // the next coarser one: by the estimates of their levels, so that only
  // the cheaper one is rebuilt and priced exactly, or both where the
  // estimates come close.  Returns the cheaper quantiser.
  template <typename Quantise, typename SettleAndKeep>
  int cheaperQuantisers(int q0, Quantise quantise, SettleAndKeep settleAndKeep) const {
    Candidate first, second;
    const double firstCost = quantise(q0, first);
    if (q0 + 1 > 15) {
      settleAndKeep(first);
      return q0;
    }
    const double secondCost = quantise(q0 + 1, second);
    const bool secondBetter = secondCost < firstCost;
    settleAndKeep(secondBetter ? second : first);
    if (std::fabs(secondCost - firstCost) <= kCloseQuantisers * std::min(firstCost, secondCost))
      settleAndKeep(secondBetter ? first : second);
    return secondBetter ? q0 + 1 : q0;
  }

  // --slow: the quantisers around q0, each built and kept.  Returns the one
  // of least estimated cost.
  template <typename Make>
  int everyQuantiser(int q0, BlockOptions& b, bool& wrapped, Make make) {
    Candidate c;
    float bestEstimate = 1e30f;
    int bestQ = -1;
    for (int q = std::max(0, q0 - 1); q <= std::min(15, q0 + 1); ++q) {
      make(q, c);
      wrapped |= c.wrapped;
      keep(b, c);
      if (c.estimate < bestEstimate) {
        bestEstimate = c.estimate;
        bestQ = q;
      }
    }
    return bestQ;
  }

  // Run blocks pay only for blocks of a few levels.
  template <typename Keep>
  void forRuns(const PixelBlock& source, Keep keepRun) {
    uint8_t seen[256] = {};
    int distinct = 0;
    for (int i = 0; i < 64; ++i) distinct += !seen[source.pixels[(i >> 3) * source.stride + (i & 7)]]++;
    // Key frames are few, and what they paint carries into the frames
    // after them: in the fast setting too they take runs in blocks of up
    // to 32 colours (on a photographed facade of flat bands and edges,
    // 1.2 dB more at the same size; in every frame it would double the
    // fast setting's time for nothing, and all 16 scans add little).
    if (distinct > (!j_.fast || j_.key ? 32 : 12)) return;
    static const int kFastScans[4] = {0, 7, 5, 15};
    Candidate c;
    for (int i = 0; i < (j_.fast ? 4 : 16); ++i)
      if (makeRun(source, settings_, j_.fast ? kFastScans[i] : i, c)) keepRun(c);
  }

  void tryRuns(const PixelBlock& source, BlockOptions& b) {
    forRuns(source, [&](Candidate& c) { keep(b, c); });
  }

  void buildArea(int bx, int by) {
    AreaOption& area = areas_[areaIndex(bx, by)];
    area.valid = false;
    const int x = bx * 8, y = by * 8;
    // Each 2x2 square averaged into an 8x8 work block; with the sums of its
    // four pixels and of their squares, the error of a work pixel r drawn
    // over the square is squares - 2 r sum + 4 r^2.
    uint8_t half[64];
    int sums[64], squares[64];
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint8_t* p = srcAt(x + 2 * c, y + 2 * r);
        const int a = p[0], b = p[1], d = p[j_.stride], e = p[j_.stride + 1];
        sums[r * 8 + c] = a + b + d + e;
        squares[r * 8 + c] = a * a + b * b + d * d + e * e;
        half[r * 8 + c] = uint8_t((sums[r * 8 + c] + 2) / 4);
      }
    const PixelBlock work{half, 8};
    double best = 1e300;
    auto consider = [&](Candidate& c) {
      int error = 0;
      for (int i = 0; i < 64; ++i) error += squares[i] - 2 * c.recon[i] * sums[i] + 4 * c.recon[i] * c.recon[i];
      c.distortion = uint32_t(error);
      BundleContext context;
      double cost = double(c.distortion) + j_.lambda * (c.fieldBits + j_.model->subBlockTypes.bits[c.type] +
                                                         bundleBits(c, *j_.model, context));
      if (cost < best) {
        best = cost;
        area.valid = true;
        area.sub = c;
      }
    };
    Candidate c;
    if (allowedSub(kFill)) {
      makeFill(work, settings_, c);
      consider(c);
    }
    if (allowedSub(kIntraTransform)) {
      double transform[64];
      transformPixels(work, transform);
      int bestQ = qScaled_;
      bool wrapped = false;
      if (j_.fast) {
        bestQ = cheaperQuantisers(
            qScaled_, [&](int q, Candidate& t) { return quantiseIntra(transform, q, settings_, 4, t); },
            [&](Candidate& t) {
              settleIntra(work, settings_, 4, t);
              wrapped |= t.wrapped;
              consider(t);
            });
      } else {
        for (int dq = -1; dq <= 1; ++dq) {
          int q = qScaled_ + dq;
          if (q < 0 || q > 15) continue;
          makeIntra(work, transform, q, settings_, 4, c);
          wrapped |= c.wrapped;
          consider(c);
        }
      }
      if (wrapped) {
        makeIntraInRange(work, bestQ, settings_, 4, c);
        consider(c);
      }
    }
    if (allowedSub(kPattern) &&
        makePattern(work, settings_, c, j_.model, 0.25, (best - j_.lambda * j_.model->subBlockTypes.bits[kPattern]) / 4))
      consider(c);
    if (allowedSub(kRun)) forRuns(work, consider);
    if (allowedSub(kRaw) && (!j_.fast || j_.lambda < 16)) {
      makeRaw(work, settings_, c);
      consider(c);
    }
  }

  // Adds to totalX[dx] the block's cheapest match with that x offset (over
  // every y offset, priced), and to totalY[dy] likewise.  A line the block
  // cannot use (its vectors would leave the plane) counts as its worst
  // usable line.
  void lineMinima(const uint16_t* window, int x, int y, uint64_t* totalX, uint64_t* totalY) const {
    const int minDx = std::max(-kSearchRange, -x), maxDx = std::min(kSearchRange, j_.width - 8 - x);
    const int minDy = std::max(-kSearchRange, -y), maxDy = std::min(kSearchRange, j_.height - 8 - y);
    uint16_t column[kWindowStride], row[kSearchSide];
    uint16_t masked[kWindowSums];
    if (minDx != -kSearchRange || maxDx != kSearchRange || minDy != -kSearchRange || maxDy != kSearchRange) {
      // Near the plane's edges the vectors that leave it match nothing.
      for (int dy = -kSearchRange; dy <= kSearchRange; ++dy)
        for (int dx = -kSearchRange; dx <= kSearchRange + 1; ++dx) {
          const int i = (dy + kSearchRange) * kWindowStride + dx + kSearchRange;
          masked[i] = dx >= minDx && dx <= maxDx && dy >= minDy && dy <= maxDy ? window[i] : 65535;
        }
      window = masked;
    }
    searchKernels().lineMinima(window, offsetPrice_[0], offsetPrice_[1], column, row);
    const uint16_t worstX = *std::max_element(column + (minDx + kSearchRange), column + (maxDx + kSearchRange + 1));
    const uint16_t worstY = *std::max_element(row + (minDy + kSearchRange), row + (maxDy + kSearchRange + 1));
    for (int i = 0; i < kSearchSide; ++i) {
      const int d = i - kSearchRange;
      totalX[i] += d >= minDx && d <= maxDx ? column[i] : worstX;
      totalY[i] += d >= minDy && d <= maxDy ? row[i] : worstY;
    }
  }

  // The row pair's pinned offsets, and every block's motion with the x
  // offset, the y offset or both pinned to them.
  void pinVectors(int ar, const uint16_t* windows, const uint8_t* searched) {
    const int by = ar * 2, pairRows = std::min(2, rows_ - by);
    // Each offset is pinned at the value whose line through the blocks'
    // search windows holds the cheapest matches in total (the other offset
    // free and priced).  Under a tilt or a zoom one offset often holds
    // along the rows while the other varies; and along slanted edges the
    // search's own vectors are ambiguous, so their most common value can
    // miss the line on which every block has a good match.
    uint64_t totalX[kSearchSide] = {}, totalY[kSearchSide] = {};
    for (int r = 0; r < pairRows; ++r)
      for (int bx = 0; bx < cols_; ++bx) {
        if (!searched[size_t(r) * cols_ + bx]) continue;
        lineMinima(windows + (size_t(r) * cols_ + bx) * kWindowSums, bx * 8, (by + r) * 8, totalX, totalY);
      }
    PairVector& v = pairVectors_[size_t(ar)];
    v.dx = int(std::min_element(totalX, totalX + kSearchSide) - totalX) - kSearchRange;
    v.dy = int(std::min_element(totalY, totalY + kSearchSide) - totalY) - kSearchRange;
    for (int r = 0; r < pairRows; ++r)
      for (int bx = 0; bx < cols_; ++bx) {
        const size_t i = size_t(by + r) * cols_ + bx;
        const int x = bx * 8, y = (by + r) * 8;
        BlockOptions& b = blocks_[i];
        auto error = [&](int dx, int dy) {
          return sse8x8(srcAt(x, y), j_.stride, refAt(x + dx, y + dy), j_.stride);
        };
        // One offset pinned: the other is the best of a few, priced by its
        // code.  The search sums along the whole line of the pinned offset
        // pick two (where the matches are ambiguous, as along slanted
        // edges, the best may lie far from the block's own vector), and the
        // block's own offset and the pinned one are tried too.
        const uint16_t* window = searched[size_t(r) * cols_ + bx] ? windows + (size_t(r) * cols_ + bx) * kWindowSums
                                                                  : nullptr;
        auto along = [&](MotionOption& o, bool pinX) {
          o.valid = false;
          const SymbolCosts& tree = pinX ? j_.model->yOffsets : j_.model->xOffsets;
          int tries[2 + kLinePicks] = {pinX ? search_.dy[i] : search_.dx[i], pinX ? v.dy : v.dx};
          std::fill(tries + 2, tries + 2 + kLinePicks, 99);
          if (window) {
            uint32_t lineCost[kLinePicks];
            std::fill(lineCost, lineCost + kLinePicks, UINT32_MAX);
            for (int t = -kSearchRange; t <= kSearchRange; ++t) {
              const int dx = pinX ? v.dx : t, dy = pinX ? t : v.dy;
              if (!motionInside(x, y, dx, dy)) continue;
              const uint32_t cost = window[(dy + kSearchRange) * kWindowStride + dx + kSearchRange] +
                                    offsetPrice_[pinX ? 1 : 0][t + kSearchRange];
              for (int k = 0; k < kLinePicks; ++k)
                if (cost < lineCost[k]) {
                  for (int later = kLinePicks - 1; later > k; --later) {
                    lineCost[later] = lineCost[later - 1];
                    tries[2 + later] = tries[2 + later - 1];
                  }
                  lineCost[k] = cost;
                  tries[2 + k] = t;
                  break;
                }
            }
          }
          double best = 1e300;
          for (int k = 0; k < 2 + kLinePicks; ++k) {
            const int t = tries[k];
            if (t == 99 || std::find(tries, tries + k, t) != tries + k) continue;
            const int dx = pinX ? v.dx : t, dy = pinX ? t : v.dy;
            if (!motionInside(x, y, dx, dy)) continue;
            const uint32_t d = error(dx, dy);
            const double cost = d + j_.lambda * j_.model->offset(t, tree);
            if (cost < best) {
              best = cost;
              o = MotionOption{true, int8_t(dx), int8_t(dy), d};
            }
          }
        };
        along(b.pinned[1], true);
        along(b.pinned[2], false);
        b.pinned[3].valid = motionInside(x, y, v.dx, v.dy);
        if (b.pinned[3].valid) b.pinned[3] = MotionOption{true, int8_t(v.dx), int8_t(v.dy), error(v.dx, v.dy)};
      }
  }

  void buildAreaRow(int ar) {
    const int by = ar * 2;
    // The search sums of the row pair's blocks, kept for the searches along
    // the pinned offsets.
    thread_local std::vector<uint16_t> windows;
    thread_local std::vector<uint8_t> searched;
    windows.resize(size_t(2) * cols_ * kWindowSums);
    searched.assign(size_t(2) * cols_, 0);
    for (int dy = 0; dy < 2 && by + dy < rows_; ++dy)
      for (int bx = 0; bx < cols_; ++bx) {
        bool done = false;
        buildBlock(bx, by + dy, &windows[(size_t(dy) * cols_ + bx) * kWindowSums], done);
        searched[size_t(dy) * cols_ + bx] = done;
      }
    if (!j_.key && allowed(kMotion)) pinVectors(ar, windows.data(), searched.data());
    if (by + 1 < rows_ && allowed(kScaled))
      for (int bx = 0; bx + 1 < cols_; bx += 2) buildArea(bx, by);
  }

  // The decisions: every block (and every 2x2 area, whole or scaled) takes
  // the option of least cost, with the bundle contexts followed in the
  // decoder's order (left to right within each row).
  struct RowState {
    BundleContext context;
    int previousType = 0;  // block types restart at 0 in every chunk; 0 is Skip
    int run = 0;           // its repeats so far (see RateModel::blockType)
    void follow(int type) {
      run = RateModel::nextRun(type, previousType, run);
      previousType = type;
    }
  };

  // Which offsets a row pair codes as one value for all its blocks: bit 0
  // the x offsets, bit 1 the y offsets.  A pinned bundle costs one filled
  // chunk instead of a code per block.
  static bool hasVector(const Candidate& c) {
    return c.type == kMotion || c.type == kResidue || c.type == kInterTransform;
  }

  bool eligible(const Candidate& c, int regime, int ar) const {
    if (!regime || !hasVector(c)) return true;
    const PairVector& v = pairVectors_[size_t(ar)];
    return (!(regime & 1) || c.dx == v.dx) && (!(regime & 2) || c.dy == v.dy);
  }

  double optionCost(const Candidate& c, const RateModel& m, const RowState& row, int regime) const {
    BundleContext context = row.context;
    double bits = m.blockType(c.type, row.previousType, row.run) + c.fieldBits + bundleBits(c, m, context);
    if (hasVector(c)) {
      // The pinned offsets are paid once for the row pair.
      if (regime & 1) bits -= m.offset(c.dx, m.xOffsets);
      if (regime & 2) bits -= m.offset(c.dy, m.yOffsets);
    }
    return double(c.distortion) + j_.lambda * bits;
  }

  // The block's best option under the regime: one of its candidates, or
  // (kPinned + regime) its motion at the pinned vector.
  // -1 where no option fits the regime: every candidate of the block has a
  // vector off the pinned offsets and the pinned vector itself is not
  // available there.  The row pair then cannot take that regime.
  int bestOption(int bx, int by, const RateModel& m, const RowState& row, int regime, double& cost) const {
    const BlockOptions& b = blocks_[size_t(by) * cols_ + bx];
    int best = -1;
    cost = 1e300;
    for (int i = 0; i < b.count; ++i) {
      const Candidate& o = b.options[i];
      // Error and in-block bits alone already cost more: no need to price
      // the rest.
      if (double(o.distortion) + j_.lambda * o.fieldBits >= cost || !eligible(o, regime, by / 2)) continue;
      double c = optionCost(o, m, row, regime);
      if (c < cost) {
        cost = c;
        best = i;
      }
    }
    if (regime && b.pinned[regime].valid) {
      Candidate motion;
      pinnedMotion(bx, by, regime, motion);
      double c = optionCost(motion, m, row, regime);
      if (c < cost) {
        cost = c;
        best = kPinned + regime;
      }
    }
    return best;
  }

  void pinnedMotion(int bx, int by, int regime, Candidate& c) const {
    const MotionOption& o = blocks_[size_t(by) * cols_ + bx].pinned[regime];
    c.type = kMotion;
    c.dx = o.dx;
    c.dy = o.dy;
    c.distortion = o.distortion;
    c.fieldBits = 0;
  }

  // The candidate a decision names (pinned motion rebuilt into `scratch`,
  // its pixels only when asked for).
  const Candidate& chosen(int bx, int by, int option, Candidate& scratch, bool pixels = false) const {
    if (option < kPinned) return blocks_[size_t(by) * cols_ + bx].options[option];
    pinnedMotion(bx, by, option - kPinned, scratch);
    if (pixels)
      for (int r = 0; r < 8; ++r)
        std::memcpy(scratch.recon + r * 8, refAt(bx * 8 + scratch.dx, by * 8 + scratch.dy + r), 8);
    return scratch;
  }

  void take(const Candidate& c, const RateModel& m, RowState& row) const {
    bundleBits(c, m, row.context);
    row.follow(c.type);
  }

  // Decides one row pair under a regime; returns its cost and leaves the
  // row states after it.  Areas are settled first, left to right (four
  // blocks or one scaled area); then each row's block types are chosen
  // again along the whole row, because a type costs little when it repeats
  // the one before (runs of block types), which a choice block by block
  // cannot see.
  // The cost of a row pair under a regime that cannot code one of its blocks.
  static constexpr double kNoCost = 1e300;

  double decidePair(int by, const RateModel& m, int regime, bool alongRows, RowState& top, RowState& bottom,
                    Decision* out) const {
    const bool pair = by + 1 < rows_;
    const RowState start = top;
    Candidate scratch;
    std::vector<BundleContext> before[2] = {std::vector<BundleContext>(size_t(cols_)),
                                            std::vector<BundleContext>(size_t(cols_))};
    bottom = top;
    for (int bx = 0; bx < cols_;) {
      if (pair && bx + 1 < cols_) {
        // Four blocks on their own.
        RowState t = top, b = bottom;
        double split = 0;
        int picked[4];
        BundleContext at[4];
        for (int i = 0; i < 4; ++i) {
          RowState& row = i < 2 ? t : b;
          double cost;
          at[i] = row.context;
          picked[i] = bestOption(bx + (i & 1), by + (i >> 1), m, row, regime, cost);
          if (picked[i] < 0) return kNoCost;
          split += cost;
          take(chosen(bx + (i & 1), by + (i >> 1), picked[i], scratch), m, row);
        }
        const AreaOption& area = areas_[areaIndex(bx, by)];
        if (area.valid) {
          BundleContext context = top.context;
          double bits = m.blockType(kScaled, top.previousType, top.run) +
                        m.blockType(kScaled, bottom.previousType, bottom.run) +
                        m.subBlockTypes.bits[area.sub.type] + area.sub.fieldBits + bundleBits(area.sub, m, context);
          double cost = double(area.sub.distortion) + j_.lambda * bits;
          if (cost < split) {
            before[0][bx] = top.context;
            top.context = context;
            top.follow(kScaled);
            bottom.follow(kScaled);
            for (int i = 0; i < 4; ++i) out[(i >> 1) * cols_ + bx + (i & 1)].option = -1;
            bx += 2;
            continue;
          }
        }
        for (int i = 0; i < 4; ++i) {
          out[(i >> 1) * cols_ + bx + (i & 1)].option = int8_t(picked[i]);
          before[i >> 1][bx + (i & 1)] = at[i];
        }
        top = t;
        bottom = b;
        bx += 2;
      } else {
        for (int dy = 0; dy < (pair ? 2 : 1); ++dy) {
          RowState& row = dy ? bottom : top;
          double cost;
          before[dy][bx] = row.context;
          int picked = bestOption(bx, by + dy, m, row, regime, cost);
          if (picked < 0) return kNoCost;
          take(chosen(bx, by + dy, picked, scratch), m, row);
          out[dy * cols_ + bx].option = int8_t(picked);
        }
        bx += 1;
      }
    }
    if (alongRows) {
      // The bottom row follows the top row in the decoder's order.
      const RowState topEnd = chooseAlongRow(by, m, regime, start, before[0].data(), out);
      if (pair) chooseAlongRow(by + 1, m, regime, topEnd, before[1].data(), out + cols_);
    }
    return replayPair(by, m, regime, start, top, bottom, out);
  }

  // The types of one row by least total cost, the type before each block
  // and its run of repeats being the state (the scaled areas stay as they
  // are).  Returns the type and run after its last block (the contexts are
  // not followed).
  RowState chooseAlongRow(int by, const RateModel& m, int regime, const RowState& start, const BundleContext* contexts,
                          Decision* row) const {
    constexpr int kTypes = 10;
    constexpr int kRuns = 33;  // RowState::run, 0..32
    constexpr int kStates = kTypes * kRuns;
    struct Step {
      int bx;
      int count;                   // options (0: a scaled area)
      int option[kKept + 1];
      int type[kKept + 1];
      double cost[kKept + 1];      // without the type's bits
    };
    std::vector<Step> steps;
    steps.reserve(size_t(cols_));
    Candidate scratch;
    for (int bx = 0; bx < cols_;) {
      Step st{};
      st.bx = bx;
      if (row[bx].option < 0) {
        steps.push_back(st);
        bx += 2;
        continue;
      }
      const BlockOptions& b = blocks_[size_t(by) * cols_ + bx];
      auto add = [&](int option) {
        const Candidate& c = chosen(bx, by, option, scratch);
        RowState state;
        state.context = contexts[bx];
        state.previousType = -1;  // type bits added by the search
        st.option[st.count] = option;
        st.type[st.count] = c.type;
        st.cost[st.count] = optionCost(c, m, state, regime) - j_.lambda * m.blockTypes.bits[c.type];
        ++st.count;
      };
      for (int i = 0; i < b.count; ++i)
        if (eligible(b.options[i], regime, by / 2)) add(i);
      if (regime && b.pinned[regime].valid) add(kPinned + regime);
      steps.push_back(st);
      bx += 1;
    }
    // What a block of type t adds after a run of r repeats of t.
    float repeat[kTypes][kRuns];
    for (int t = 0; t < kTypes; ++t)
      for (int r = 0; r < kRuns; ++r) repeat[t][r] = m.blockType(t, t, r);
    // best[t * kRuns + r]: least cost of the row so far ending with a block
    // of type t that has repeated r times; only the types a step can end
    // with are kept (`ends`, a mask).
    double best[kStates], next[kStates];
    const int startState = start.previousType * kRuns + start.run;
    std::fill(best + start.previousType * kRuns, best + (start.previousType + 1) * kRuns, 1e300);
    best[startState] = 0;
    unsigned ends = 1u << start.previousType;
    thread_local std::vector<std::array<int16_t, kStates>> came;
    thread_local std::vector<std::array<int8_t, kStates>> pick;
    if (came.size() < steps.size()) {
      came.resize(steps.size());
      pick.resize(steps.size());
    }
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& st = steps[i];
      // A change of type comes from the cheapest end of another type: the
      // two cheapest types suffice.
      double typeBest[kTypes];
      int typeFrom[kTypes];
      int first = -1, second = -1;
      for (int p = 0; p < kTypes; ++p) {
        if (!(ends >> p & 1)) continue;
        const double* at = std::min_element(best + p * kRuns, best + (p + 1) * kRuns);
        typeBest[p] = *at;
        typeFrom[p] = int(at - best);
        if (first < 0 || typeBest[p] < typeBest[first]) {
          second = first;
          first = p;
        } else if (second < 0 || typeBest[p] < typeBest[second]) {
          second = p;
        }
      }
      unsigned nextEnds = 0;
      auto arrive = [&](int t, double cost, int option) {
        double* to = next + t * kRuns;
        int16_t* from = came[i].data() + t * kRuns;
        int8_t* picked = pick[i].data() + t * kRuns;
        if (!(nextEnds >> t & 1)) {
          std::fill(to, to + kRuns, 1e300);
          nextEnds |= 1u << t;
        }
        const int other = first != t ? first : second;
        if (other >= 0) {
          const double c = typeBest[other] + cost + j_.lambda * m.blockTypes.bits[t];
          if (c < to[0]) {
            to[0] = c;
            from[0] = int16_t(typeFrom[other]);
            picked[0] = int8_t(option);
          }
        }
        if (!(ends >> t & 1)) return;
        const double* own = best + t * kRuns;
        for (int r = 0; r < kRuns; ++r) {
          if (own[r] > 1e299) continue;
          const int n = RateModel::nextRun(t, t, r);
          const double c = own[r] + cost + j_.lambda * repeat[t][r];
          if (c < to[n]) {
            to[n] = c;
            from[n] = int16_t(t * kRuns + r);
            picked[n] = int8_t(option);
          }
        }
      };
      if (st.count == 0) {
        arrive(kScaled, 0, -1);
      } else {
        for (int o = 0; o < st.count; ++o) arrive(st.type[o], st.cost[o], o);
      }
      for (int t = 0; t < kTypes; ++t)
        if (nextEnds >> t & 1) std::copy(next + t * kRuns, next + (t + 1) * kRuns, best + t * kRuns);
      ends = nextEnds;
    }
    int last = -1;
    for (int t = 0; t < kTypes; ++t)
      if (ends >> t & 1) {
        const int at = int(std::min_element(best + t * kRuns, best + (t + 1) * kRuns) - best);
        if (last < 0 || best[at] < best[last]) last = at;
      }
    int state = last;
    for (size_t i = steps.size(); i-- > 0;) {
      const Step& st = steps[i];
      if (st.count) row[st.bx].option = int8_t(st.option[pick[i][size_t(state)]]);
      state = came[i][size_t(state)];
    }
    RowState end;
    end.previousType = last / kRuns;
    end.run = last % kRuns;
    return end;
  }

  // The cost of a row pair's decisions, with the row states after it (the
  // bottom row continues from the end of the top row).
  double replayPair(int by, const RateModel& m, int regime, const RowState& start, RowState& top, RowState& bottom,
                    const Decision* out) const {
    const bool pair = by + 1 < rows_;
    double total = 0;
    bool anyVector = false;
    Candidate scratch;
    top = start;
    for (int dy = 0; dy < (pair ? 2 : 1); ++dy) {
      RowState& row = dy ? bottom : top;
      if (dy) bottom = top;
      for (int bx = 0; bx < cols_;) {
        if (out[dy * cols_ + bx].option < 0) {
          double bits = m.blockType(kScaled, row.previousType, row.run);
          if (!dy) {
            const AreaOption& area = areas_[areaIndex(bx, by)];
            bits += m.subBlockTypes.bits[area.sub.type] + area.sub.fieldBits + bundleBits(area.sub, m, row.context);
            total += double(area.sub.distortion);
          }
          total += j_.lambda * bits;
          row.follow(kScaled);
          bx += 2;
          continue;
        }
        const Candidate& c = chosen(bx, by + dy, out[dy * cols_ + bx].option, scratch);
        total += optionCost(c, m, row, regime);
        anyVector |= hasVector(c);
        take(c, m, row);
        bx += 1;
      }
    }
    // A filled chunk per pinned bundle: its length, the fill bit and the
    // value.
    if (anyVector) total += j_.lambda * kPinnedChunkBits * std::popcount(unsigned(regime));
    if (!pair) bottom = top;
    return total;
  }

  // Bit 0: some block of the row pair's decisions has another x offset
  // than the pair's vector; bit 1: another y offset.
  int pinnableOffsets(int by, const Decision* out) const {
    int mask = 0;
    Candidate scratch;
    const PairVector& v = pairVectors_[size_t(by / 2)];
    for (int dy = 0; dy < std::min(2, rows_ - by); ++dy)
      for (int bx = 0; bx < cols_; ++bx) {
        const int option = out[dy * cols_ + bx].option;
        if (option < 0) continue;
        const Candidate& c = chosen(bx, by + dy, option, scratch);
        if (!hasVector(c)) continue;
        if (c.dx != v.dx) mask |= 1;
        if (c.dy != v.dy) mask |= 2;
      }
    return mask;
  }

  // The decisions run in bands of row pairs side by side; each band starts
  // from fresh contexts (they only price the bits, so a band's first blocks
  // are priced a little off, and the stream is the same either way).
  void decide(const RateModel& m) {
    const int pairs = (rows_ + 1) / 2;
    const int bands = std::clamp(j_.decisionBands, 1, pairs);
    parallelItems(bands, j_.threads,
                  [&](int band) { decideBand(m, pairs * band / bands, pairs * (band + 1) / bands); });
  }

  void decideBand(const RateModel& m, int firstPair, int endPair) {
    RowState top;
    std::vector<Decision> trial(size_t(cols_) * 2), best(size_t(cols_) * 2);
    int pinnable = 0;
    for (int by = firstPair * 2; by < endPair * 2 && by < rows_; by += 2) {
      const int regimes = j_.key || !allowed(kMotion) ? 1 : 4;
      double bestCost = 1e300;
      RowState bestBottom;
      int bestRegime = 0;
      for (int regime = 0; regime < regimes; ++regime) {
        // Pinning pays only when the free choice has vectors that differ
        // from the pinned one in the offsets it would pin.
        if (regime && !(pinnable & regime)) continue;
        RowState t = top, b;
        double cost = decidePair(by, m, regime, false, t, b, trial.data());
        if (!regime) pinnable = pinnableOffsets(by, trial.data());
        if (cost < bestCost) {
          bestCost = cost;
          bestRegime = regime;
          best.swap(trial);
          bestBottom = b;
        }
      }
      // The types of the regime chosen, once more along the rows.
      {
        RowState t = top, b;
        double cost = decidePair(by, m, bestRegime, true, t, b, trial.data());
        if (cost < bestCost) {
          best.swap(trial);
          bestBottom = b;
        }
      }
      pairRegimes_[size_t(by / 2)] = uint8_t(bestRegime);
      const int pairRows = by + 1 < rows_ ? 2 : 1;
      std::copy(best.begin(), best.begin() + pairRows * cols_, decisions_.begin() + ptrdiff_t(by) * cols_);
      // The next row pair continues from the bottom row.
      top = bestBottom;
    }
  }

  // The plane's bundles and, with `withFields`, the bits its blocks read
  // themselves (not needed for the code lengths alone).
  PlaneContent content(bool withFields = true) const {
    PlaneContent plane;
    plane.width = uint32_t(j_.width);
    plane.lumaStride = j_.lumaStride;
    plane.oldRevision = j_.oldRevision;
    plane.rows.resize(size_t(rows_));
    // Rows are independent here (their fields are written apart), so they
    // are built on every thread.
    parallelItems(rows_, j_.threads, [&](int by) { contentRow(plane, by, withFields); });
    return plane;
  }

  void contentRow(PlaneContent& plane, int by, bool withFields) const {
    RowContent& row = plane.rows[size_t(by)];
    for (int bx = 0; bx < cols_;) {
      const Decision& d = decisions_[size_t(by) * cols_ + bx];
      if (d.option < 0) {
        row.values[kBundleBlockTypes].push_back(kScaled);
        if (by % 2 == 0) {
          const Candidate& sub = areas_[areaIndex(bx, by)].sub;
          row.values[kBundleSubBlockTypes].push_back(sub.type);
          emitPayload(row, sub, withFields);
        }
        bx += 2;
      } else {
        Candidate scratch;
        const Candidate& c = chosen(bx, by, d.option, scratch);
        row.values[kBundleBlockTypes].push_back(c.type);
        emitPayload(row, c, withFields);
        bx += 1;
      }
    }
  }

  static void emitPayload(RowContent& row, const Candidate& c, bool withFields) {
    auto& v = row.values;
    switch (c.type) {
      case kSkip:
        break;
      case kMotion:
        v[kBundleXOffsets].push_back(c.dx);
        v[kBundleYOffsets].push_back(c.dy);
        break;
      case kRun: {
        row.fields.putBits(c.scan, 4);
        int colour = 0;
        for (int i = 0; i < c.runCount; ++i) {
          const bool one = (c.paint.runFlags >> i) & 1;
          row.fields.putBit(one);
          v[kBundleRuns].push_back(c.paint.runs[i]);
          const int n = one ? 1 : c.paint.runs[i] + 1;
          for (int t = 0; t < n; ++t) v[kBundleColors].push_back(c.paint.colours[colour++]);
        }
        for (; colour < c.colourCount; ++colour) v[kBundleColors].push_back(c.paint.colours[colour]);
        break;
      }
      case kResidue:
        v[kBundleXOffsets].push_back(c.dx);
        v[kBundleYOffsets].push_back(c.dy);
        if (!withFields) break;
        row.fields.putBits(c.changeLimit, 7);
        writeResidue(row.fields, c.residue, c.residueExponent, c.changeLimit);
        break;
      case kIntraTransform:
      case kInterTransform: {
        if (c.type == kInterTransform) {
          v[kBundleXOffsets].push_back(c.dx);
          v[kBundleYOffsets].push_back(c.dy);
        }
        v[c.type == kIntraTransform ? kBundleIntraDc : kBundleInterDc].push_back(c.dc);
        if (!withFields) break;
        int16_t coefficients[64];
        std::memcpy(coefficients, c.coefficients, sizeof coefficients);
        coefficients[0] = c.dc;
        writeCoefficients(row.fields, coefficients);
        row.fields.putBits(c.q, 4);
        break;
      }
      case kFill:
        v[kBundleColors].push_back(c.paint.colours[0]);
        break;
      case kPattern:
        v[kBundleColors].push_back(c.paint.colours[0]);
        v[kBundleColors].push_back(c.paint.colours[1]);
        for (int r = 0; r < 8; ++r) v[kBundlePatterns].push_back(c.paint.patterns[r]);
        break;
      case kRaw:
        for (int i = 0; i < 64; ++i) v[kBundleColors].push_back(c.paint.colours[i]);
        break;
    }
  }

  static RateModel modelFrom(const PlaneCodeLengths& l, const RateModel& before) {
    RateModel m = before;
    auto set = [&](SymbolCosts& c, int tree) {
      for (int v = 0; v < 16; ++v) c.bits[v] = float(l.bits[tree][v]);
    };
    set(m.blockTypes, kTreeBlockTypes);
    set(m.subBlockTypes, kTreeSubBlockTypes);
    for (int h = 0; h < 16; ++h) set(m.colourHigh[h], kTreeColourHigh + h);
    set(m.colourLow, kTreeColours);
    set(m.patterns, kTreePatterns);
    set(m.xOffsets, kTreeXOffsets);
    set(m.yOffsets, kTreeYOffsets);
    set(m.runs, kTreeRuns);
    return m;
  }

  // Writes the chosen reconstruction, the motion field and the tallies.
  void commit(PlaneResult& result, const RateModel& m) {
    result.motion.reset(cols_, rows_);
    // The next frame's starting points are where the search found the
    // motion, whatever the blocks were coded as.
    if (!j_.key) result.motion = search_;
    RowState row;  // the decoder's order: each row continues from the one above
    for (int by = 0; by < rows_; ++by) {
      for (int bx = 0; bx < cols_;) {
        const size_t i = size_t(by) * cols_ + bx;
        const Decision& d = decisions_[i];
        if (d.option < 0) {
          // The area's type is a value in both of its rows.
          double bits = m.blockType(kScaled, row.previousType, row.run);
          if (by % 2 == 0) {
            const AreaOption& area = areas_[areaIndex(bx, by)];
            for (int r = 0; r < 16; ++r)
              for (int c = 0; c < 16; ++c)
                j_.destination[(by * 8 + r) * j_.stride + bx * 8 + c] = area.sub.recon[(r / 2) * 8 + c / 2];
            BundleContext context = row.context;
            bits += m.subBlockTypes.bits[area.sub.type] + area.sub.fieldBits + bundleBits(area.sub, m, context);
            row.context = context;
            tally(result.tally, kScaled, 4, bits, area.sub.distortion);
            result.distortion += area.sub.distortion;
          } else {
            tally(result.tally, kScaled, 0, bits, 0);
          }
          row.follow(kScaled);
          bx += 2;
          continue;
        }
        Candidate scratch;
        const Candidate& c = chosen(bx, by, d.option, scratch, true);
        for (int r = 0; r < 8; ++r) std::memcpy(j_.destination + (by * 8 + r) * j_.stride + bx * 8, c.recon + r * 8, 8);
        double bits = m.blockType(c.type, row.previousType, row.run) + c.fieldBits + bundleBits(c, m, row.context);
        // Pinned offsets are coded once for the row pair, not here.
        const int regime = pairRegimes_[size_t(by / 2)];
        if (hasVector(c)) {
          if (regime & 1) bits -= m.offset(c.dx, m.xOffsets);
          if (regime & 2) bits -= m.offset(c.dy, m.yOffsets);
        }
        row.follow(c.type);
        tally(result.tally, c.type, 1, bits, c.distortion);
        result.distortion += c.distortion;
        bx += 1;
      }
    }
  }

  static void tally(BlockTypeTally& t, int type, int blocks, double bits, double distortion) {
    t.count[type] += blocks;
    t.bits[type] += bits;
    t.distortion[type] += distortion;
  }

  PlaneJob j_;
  int cols_, rows_;
  BlockCoderSettings settings_, exact_;
  bool exactLevels_ = true;
  double motionLambda_;
  int qIntra_, qInter_, qScaled_;
  int globalDx_ = 0, globalDy_ = 0;
  std::vector<BlockOptions> blocks_;
  std::vector<AreaOption> areas_;
  std::vector<Decision> decisions_;
  std::vector<PairVector> pairVectors_;
  std::vector<uint8_t> pairRegimes_;  // the regime each row pair was decided in
  MotionField search_;  // the search's best vector per block
  std::vector<uint8_t> padded_;
  int paddedStride_ = 0;
  VectorPrices prices_;
  // One x (0) or y (1) offset, in the units of the search sums; the 32nd
  // entry is 65535.
  uint16_t offsetPrice_[2][kWindowStride];
};

}  // namespace

PlaneResult encodePlane(const PlaneJob& job) {
  PlaneEncoder encoder(job);
  return encoder.run();
}

}  // namespace vexa::enc
