#include "encoder/plane_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "encoder/block_candidates.h"
#include "encoder/coefficient_writer.h"
#include "encoder/parallel.h"
#include "encoder/pixel_metrics.h"
#include "video/blocks.h"

namespace vexa::enc {

namespace {

// Candidates kept per block for the decisions, the best first.
constexpr int kKept = 5;

// Squared quantiser step per unit of lambda that suits intra and inter
// transform blocks (lambda = ratio * step^2).
constexpr double kIntraLambdaRatio = 0.12;
constexpr double kInterLambdaRatio = 0.12;

struct BlockOptions {
  Candidate options[kKept];
  int count = 0;
};

// A 16x16 area at half resolution.
struct AreaOption {
  bool valid = false;
  Candidate sub;  // type = sub-block type
  uint8_t recon[256];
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
    areaChosen_.assign(areas_.size(), 0);
    search_.reset(cols_, rows_);
    settings_.lambda = j_.lambda;
    settings_.fast = j_.fast;
    settings_.minColour = j_.oldRevision ? 1 : 0;
    motionLambda_ = std::sqrt(j_.lambda);
    qIntra_ = quantiserForLambda(j_.lambda, kIntraLambdaRatio);
    qInter_ = quantiserForLambda(j_.lambda, kInterLambdaRatio);
    qScaled_ = quantiserForLambda(j_.lambda / 4, kIntraLambdaRatio);
    globalVector();
  }

  PlaneResult run() {
    const int areaRows = (rows_ + 1) / 2;
    parallelRanges(areaRows, j_.threads, [this](int begin, int end) {
      for (int ar = begin; ar < end; ++ar) buildAreaRow(ar, ar == begin);
    });
    PlaneResult result;
    RateModel model = *j_.model;
    model.oldColours = j_.oldRevision;
    PlaneCodeLengths lengths;
    // Decide with the last plane's prices, then once more with the trees
    // this plane's choices produce.
    decide(model);
    writePlane(content(), &lengths);
    RateModel second = modelFrom(lengths, model);
    decide(second);
    PlaneContent final = content();
    result.bytes = writePlane(final, &lengths);
    result.model = modelFrom(lengths, second);
    commit(result, second);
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

  // Motion search by sum of absolute differences plus lambda times the
  // bits of the vector: the neighbours' vectors, the last frame's and the
  // pan as starting points, then a shrinking diamond (every vector of the
  // window in slow mode).
  void searchMotion(int bx, int by, bool firstOfBand, int& bestDx, int& bestDy) {
    const int x = bx * 8, y = by * 8;
    const uint8_t* s = srcAt(x, y);
    double best = 1e300;
    bestDx = bestDy = 0;
    auto tryVector = [&](int dx, int dy) {
      if (!motionInside(x, y, dx, dy)) return;
      double cost = sad8x8(s, j_.stride, refAt(x + dx, y + dy), j_.stride) + motionLambda_ * motionRate(dx, dy);
      if (cost < best) {
        best = cost;
        bestDx = dx;
        bestDy = dy;
      }
    };
    tryVector(0, 0);
    if (!j_.fast) {
      for (int dy = -15; dy <= 15; ++dy)
        for (int dx = -15; dx <= 15; ++dx) tryVector(dx, dy);
      return;
    }
    auto fromField = [&](const MotionField& f, int cx, int cy) {
      if (cx < 0 || cy < 0 || cx >= f.columns || cy >= f.rows) return;
      size_t i = size_t(cy) * f.columns + cx;
      tryVector(f.dx[i], f.dy[i]);
    };
    fromField(search_, bx - 1, by);
    const bool topKnown = !firstOfBand || by % 2 == 1;
    if (topKnown) {
      fromField(search_, bx, by - 1);
      fromField(search_, bx + 1, by - 1);
    }
    if (j_.previous && !j_.previous->empty()) {
      fromField(*j_.previous, bx, by);
      if (!topKnown) fromField(*j_.previous, bx, by - 1);
      fromField(*j_.previous, bx, by + 1);
    }
    tryVector(globalDx_, globalDy_);
    if (j_.seed && !j_.seed->empty()) {
      for (int i = 0; i < 4; ++i) {
        int lx = std::min(bx * 2 + (i & 1), j_.seed->columns - 1), ly = std::min(by * 2 + (i >> 1), j_.seed->rows - 1);
        size_t k = size_t(ly) * j_.seed->columns + lx;
        int dx = j_.seed->dx[k], dy = j_.seed->dy[k];
        tryVector((dx + (dx > 0)) / 2, (dy + (dy > 0)) / 2);
      }
    }
    for (int step = 4; step >= 1; step /= 2)
      for (int iteration = 0; iteration < 8; ++iteration) {
        int cx = bestDx, cy = bestDy;
        tryVector(cx + step, cy);
        tryVector(cx - step, cy);
        tryVector(cx, cy + step);
        tryVector(cx, cy - step);
        if (cx == bestDx && cy == bestDy) break;
      }
    // The diagonal neighbours of the result.
    int cx = bestDx, cy = bestDy;
    for (int d = 0; d < 4; ++d) tryVector(cx + (d & 1 ? 1 : -1), cy + (d & 2 ? 1 : -1));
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

  void buildBlock(int bx, int by, bool firstOfBand) {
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
        if (j_.fast && c.distortion <= j_.lambda * 0.5) return;
      }
      int dx, dy;
      searchMotion(bx, by, firstOfBand, dx, dy);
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
      if (j_.fast && b.count && b.options[0].estimate < j_.lambda * 6) return;
      if (allowed(kInterTransform)) {
        double difference[64];
        transformDifference(source, prediction, difference);
        for (int dq = j_.fast ? 0 : -1; dq <= 1; ++dq) {
          int q = qInter_ + dq;
          if (q < 0 || q > 15) continue;
          makeInter(source, prediction, difference, dx, dy, q, settings_, c);
          keep(b, c);
        }
      }
      if (allowed(kResidue) && makeResidue(source, prediction, dx, dy, settings_, c)) keep(b, c);
      if (j_.fast && b.count && b.options[0].estimate < j_.lambda * 12) return;
    }
    if (allowed(kFill)) {
      makeFill(source, settings_, c);
      keep(b, c);
    }
    if (allowed(kIntraTransform))
      for (int dq = j_.fast ? 0 : -1; dq <= 1; ++dq) {
        int q = qIntra_ + dq;
        if (q < 0 || q > 15) continue;
        makeIntra(source, intraTransform(), q, settings_, 1, c);
        keep(b, c);
      }
    if (allowed(kPattern) && makePattern(source, settings_, c)) keep(b, c);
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

  // Run blocks pay only for blocks of a few levels.
  template <typename Keep>
  void forRuns(const PixelBlock& source, Keep keepRun) {
    uint8_t seen[256] = {};
    int distinct = 0;
    for (int i = 0; i < 64; ++i) distinct += !seen[source.pixels[(i >> 3) * source.stride + (i & 7)]]++;
    if (distinct > (j_.fast ? 12 : 32)) return;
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
    // Each 2x2 square averaged into an 8x8 work block.
    uint8_t half[64];
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint8_t* p = srcAt(x + 2 * c, y + 2 * r);
        half[r * 8 + c] = uint8_t((p[0] + p[1] + p[j_.stride] + p[j_.stride + 1] + 2) / 4);
      }
    const PixelBlock work{half, 8};
    double best = 1e300;
    auto consider = [&](Candidate& c) {
      uint8_t recon[256];
      for (int r = 0; r < 16; ++r)
        for (int col = 0; col < 16; ++col) recon[r * 16 + col] = c.recon[(r / 2) * 8 + col / 2];
      c.distortion = sse16x16(srcAt(x, y), j_.stride, recon, 16);
      BundleContext context;
      double cost = double(c.distortion) + j_.lambda * (c.fieldBits + j_.model->subBlockTypes.bits[c.type] +
                                                         bundleBits(c, *j_.model, context));
      if (cost < best) {
        best = cost;
        area.valid = true;
        area.sub = c;
        std::memcpy(area.recon, recon, 256);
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
      for (int dq = j_.fast ? 0 : -1; dq <= 1; ++dq) {
        int q = qScaled_ + dq;
        if (q < 0 || q > 15) continue;
        makeIntra(work, transform, q, settings_, 4, c);
        consider(c);
      }
    }
    if (allowedSub(kPattern) && makePattern(work, settings_, c)) consider(c);
    if (allowedSub(kRun)) forRuns(work, consider);
    if (allowedSub(kRaw) && (!j_.fast || j_.lambda < 16)) {
      makeRaw(work, settings_, c);
      consider(c);
    }
  }

  void buildAreaRow(int ar, bool firstOfBand) {
    const int by = ar * 2;
    for (int dy = 0; dy < 2 && by + dy < rows_; ++dy)
      for (int bx = 0; bx < cols_; ++bx) buildBlock(bx, by + dy, firstOfBand);
    if (by + 1 < rows_ && allowed(kScaled))
      for (int bx = 0; bx + 1 < cols_; bx += 2) buildArea(bx, by);
  }

  // The decisions: every block (and every 2x2 area, whole or scaled) takes
  // the option of least cost, with the bundle contexts followed in the
  // decoder's order (left to right within each row).
  struct RowState {
    BundleContext context;
    int previousType = 0;  // block types restart at 0 in every chunk; 0 is Skip
  };

  double optionCost(const Candidate& c, const RateModel& m, RowState& row) const {
    BundleContext context = row.context;
    double bits = m.blockType(c.type, row.previousType) + c.fieldBits + bundleBits(c, m, context);
    return double(c.distortion) + j_.lambda * bits;
  }

  int bestOption(int bx, int by, const RateModel& m, RowState& row, double& cost) {
    const BlockOptions& b = block(bx, by);
    int best = 0;
    cost = 1e300;
    for (int i = 0; i < b.count; ++i) {
      double c = optionCost(b.options[i], m, row);
      if (c < cost) {
        cost = c;
        best = i;
      }
    }
    return best;
  }

  void take(const Candidate& c, const RateModel& m, RowState& row) {
    bundleBits(c, m, row.context);
    row.previousType = c.type;
  }

  void decide(const RateModel& m) {
    RowState top, bottom;
    for (int by = 0; by < rows_; by += 2) {
      const bool pair = by + 1 < rows_;
      bottom = top;
      for (int bx = 0; bx < cols_;) {
        if (pair && bx + 1 < cols_) {
          // Four blocks on their own.
          RowState t = top, b = bottom;
          double split = 0;
          int chosen[4];
          for (int i = 0; i < 4; ++i) {
            RowState& row = i < 2 ? t : b;
            double cost;
            chosen[i] = bestOption(bx + (i & 1), by + (i >> 1), m, row, cost);
            split += cost;
            take(block(bx + (i & 1), by + (i >> 1)).options[chosen[i]], m, row);
          }
          const AreaOption& area = areas_[areaIndex(bx, by)];
          const size_t ai = areaIndex(bx, by);
          areaChosen_[ai] = 0;
          if (area.valid) {
            BundleContext context = top.context;
            double bits = m.blockType(kScaled, top.previousType) + m.blockType(kScaled, bottom.previousType) +
                          m.subBlockTypes.bits[area.sub.type] + area.sub.fieldBits +
                          bundleBits(area.sub, m, context);
            double cost = double(area.sub.distortion) + j_.lambda * bits;
            if (cost < split) {
              areaChosen_[ai] = 1;
              top.context = context;
              top.previousType = kScaled;
              bottom.previousType = kScaled;
              for (int i = 0; i < 4; ++i) decisions_[size_t(by + (i >> 1)) * cols_ + bx + (i & 1)].option = -1;
              bx += 2;
              continue;
            }
          }
          for (int i = 0; i < 4; ++i) decisions_[size_t(by + (i >> 1)) * cols_ + bx + (i & 1)].option = int8_t(chosen[i]);
          top = t;
          bottom = b;
          bx += 2;
        } else {
          for (int dy = 0; dy < (pair ? 2 : 1); ++dy) {
            RowState& row = dy ? bottom : top;
            double cost;
            int chosen = bestOption(bx, by + dy, m, row, cost);
            take(block(bx, by + dy).options[chosen], m, row);
            decisions_[size_t(by + dy) * cols_ + bx].option = int8_t(chosen);
          }
          bx += 1;
        }
      }
      // The next row pair continues from the bottom row.
      top = bottom;
    }
  }

  PlaneContent content() const {
    PlaneContent plane;
    plane.width = uint32_t(j_.width);
    plane.lumaStride = j_.lumaStride;
    plane.oldRevision = j_.oldRevision;
    plane.rows.resize(size_t(rows_));
    for (int by = 0; by < rows_; ++by)
      for (int bx = 0; bx < cols_;) {
        const Decision& d = decisions_[size_t(by) * cols_ + bx];
        RowContent& row = plane.rows[size_t(by)];
        if (d.option < 0) {
          row.values[kBundleBlockTypes].push_back(kScaled);
          if (by % 2 == 0) {
            const Candidate& sub = areas_[areaIndex(bx, by)].sub;
            row.values[kBundleSubBlockTypes].push_back(sub.type);
            emitPayload(row, sub);
          }
          bx += 2;
        } else {
          const Candidate& c = blocks_[size_t(by) * cols_ + bx].options[d.option];
          row.values[kBundleBlockTypes].push_back(c.type);
          emitPayload(row, c);
          bx += 1;
        }
      }
    return plane;
  }

  static void emitPayload(RowContent& row, const Candidate& c) {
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
    if (l.typeRepeatBits >= 0) m.typeRepeat = l.typeRepeatBits;
    return m;
  }

  // Writes the chosen reconstruction, the motion field and the tallies.
  void commit(PlaneResult& result, const RateModel& m) {
    result.motion.reset(cols_, rows_);
    for (int by = 0; by < rows_; ++by) {
      RowState row;
      for (int bx = 0; bx < cols_;) {
        const size_t i = size_t(by) * cols_ + bx;
        const Decision& d = decisions_[i];
        if (d.option < 0) {
          if (by % 2 == 0) {
            const AreaOption& area = areas_[areaIndex(bx, by)];
            for (int r = 0; r < 16; ++r)
              std::memcpy(j_.destination + (by * 8 + r) * j_.stride + bx * 8, area.recon + r * 16, 16);
            BundleContext context = row.context;
            double bits = 2 * m.blockType(kScaled, row.previousType) + m.subBlockTypes.bits[area.sub.type] +
                          area.sub.fieldBits + bundleBits(area.sub, m, context);
            row.context = context;
            tally(result.tally, kScaled, 4, bits, area.sub.distortion);
            result.distortion += area.sub.distortion;
          }
          row.previousType = kScaled;
          bx += 2;
          continue;
        }
        const Candidate& c = blocks_[i].options[d.option];
        for (int r = 0; r < 8; ++r) std::memcpy(j_.destination + (by * 8 + r) * j_.stride + bx * 8, c.recon + r * 8, 8);
        if (c.type == kMotion || c.type == kResidue || c.type == kInterTransform) {
          result.motion.dx[i] = c.dx;
          result.motion.dy[i] = c.dy;
        }
        double bits = m.blockType(c.type, row.previousType) + c.fieldBits + bundleBits(c, m, row.context);
        row.previousType = c.type;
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
  BlockCoderSettings settings_;
  double motionLambda_;
  int qIntra_, qInter_, qScaled_;
  int globalDx_ = 0, globalDy_ = 0;
  std::vector<BlockOptions> blocks_;
  std::vector<AreaOption> areas_;
  std::vector<Decision> decisions_;
  std::vector<uint8_t> areaChosen_;
  MotionField search_;  // the search's best vector per block, for its neighbours
};

}  // namespace

PlaneResult encodePlane(const PlaneJob& job) {
  PlaneEncoder encoder(job);
  return encoder.run();
}

}  // namespace vexa::enc
