/*
 * Flags frames that begin a new scene by block-matching a quarter-size luma thumbnail against the
 * one kept from the previous call. The kept thumbnail is replaced on every call, so frames must
 * arrive in order and each only once.
 */
#include "encoder/scene_cut.h"

#include <algorithm>
#include <cstdlib>

#include "encoder/pixel_metrics.h"

namespace vexa::enc {

namespace {

// Each thumbnail pixel is the rounded mean of a 4x4 luma block; on the right and bottom edges the
// clamped indices repeat the last column and row.
std::vector<uint8_t> thumbnail(const Picture& p, uint32_t w, uint32_t h) {
  std::vector<uint8_t> t(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t sum = 0;
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
          sum += p.y[size_t(std::min(p.height - 1, y * 4 + r)) * p.width + std::min(p.width - 1, x * 4 + c)];
      t[size_t(y) * w + x] = uint8_t((sum + 8) / 16);
    }
  return t;
}

}  // namespace

bool SceneCutDetector::next(const Picture& picture) {
  const uint32_t w = std::max(1u, picture.width / 4), h = std::max(1u, picture.height / 4);
  std::vector<uint8_t> now = thumbnail(picture, w, h);
  const bool comparable = !previous_.empty() && w == width_ && h == height_;
  uint64_t matched = 0, activity = 0, pixels = 0;
  if (comparable) {
    const int bw = int(std::min(8u, w)), bh = int(std::min(8u, h));
    // Only whole blocks are visited: in a 30-pixel-wide thumbnail, the three 8-wide columns cover
    // 24 pixels and the last 6 are ignored.
    for (int by = 0; by + bh <= int(h); by += bh)
      for (int bx = 0; bx + bw <= int(w); bx += bw) {
        uint32_t sum = 0;
        for (int y = 0; y < bh; ++y)
          for (int x = 0; x < bw; ++x) sum += now[size_t(by + y) * w + bx + x];
        const int mean = int(sum / uint32_t(bw * bh));
        uint32_t own = 0;
        for (int y = 0; y < bh; ++y)
          for (int x = 0; x < bw; ++x) own += uint32_t(std::abs(now[size_t(by + y) * w + bx + x] - mean));
        uint32_t best = UINT32_MAX;
        for (int dy = -4; dy <= 4; ++dy)
          for (int dx = -4; dx <= 4; ++dx) {
            if (bx + dx < 0 || by + dy < 0 || bx + dx + bw > int(w) || by + dy + bh > int(h)) continue;
            const uint8_t* a = &now[size_t(by) * w + bx];
            const uint8_t* b = &previous_[size_t(by + dy) * w + bx + dx];
            uint32_t sad = 0;
            if (bw == 8 && bh == 8) {
              sad = sad8x8(a, w, b, w);
            } else {
              for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) sad += uint32_t(std::abs(a[y * w + x] - b[y * w + x]));
            }
            best = std::min(best, sad);
          }
        matched += best;
        activity += own;
        pixels += uint64_t(bw * bh);
      }
  }
  previous_ = std::move(now);
  width_ = w;
  height_ = h;
  // A flat frame (activity 0) resets lastRatio_ to 0, so the next frame passes the twice-as-sudden
  // test on any mismatch.
  if (!comparable || pixels == 0 || activity == 0) {
    lastRatio_ = 0;
    return false;
  }
  // A new scene matches no better than its own blocks' means, and by more
  // than noise, and it comes suddenly: a fast zoom over fine detail grows
  // the mismatch as much, but frame by frame.
  const double ratio = double(matched) / double(activity);
  const bool cut = ratio > 0.6 && double(matched) > 4.0 * double(pixels) && ratio > 2.0 * lastRatio_;
  // After a cut, lastRatio_ keeps its pre-cut value. With it at 0.4, matched 5000, activity 6000
  // and 1000 pixels give a ratio of 0.83, which is above both 0.6 and 0.8; 5000 also exceeds 4000,
  // so that frame is a cut.
  if (!cut) lastRatio_ = ratio;
  return cut;
}

}  // namespace vexa::enc
