// Changed rectangles of the newest frame: the bounding box of the changed
// 16x16 blocks, split where that saves the most area, at most eight boxes,
// in the movie's output coordinates.  Worked out once per decoded frame.
#include <algorithm>
#include <cstdint>

#include "display/display_buffer.h"
#include "movie/movie.h"
#include "vexa/surface.h"
#include "vexa/flags.h"

namespace vexa {

namespace {

constexpr int32_t kCell = 16;

struct Box {
  int32_t x, y, w, h;  // pixels, multiples of 16
};

int64_t area(const Box& b) { return int64_t(b.w) * b.h; }

// The set map entries of the area, boxed; false when none is set.
class BlockMap {
 public:
  explicit BlockMap(const Movie& m)
      : map_(m.changedBlockMap),
        stride_(m.blockColumns),
        columns_(std::min<uint32_t>(m.planeWidth / kCell, m.blockColumns)),
        rows_(m.planeHeight / kCell) {
    // Never past the map's own length, whatever the plane size says.
    if (stride_ && m.blockCount) rows_ = std::min(rows_, m.blockCount / stride_);
  }

  bool boundingBox(const Box& area, Box* out) const {
    const uint32_t col0 = uint32_t(area.x / kCell);
    const uint32_t row0 = uint32_t(area.y / kCell);
    const uint32_t col1 = std::min(columns_, uint32_t((area.x + area.w) / kCell));
    const uint32_t row1 = std::min(rows_, uint32_t((area.y + area.h) / kCell));
    if (col0 >= col1 || row0 >= row1) return false;
    uint32_t top = row0;
    while (top < row1 && !rowHasSet(top, col0, col1)) ++top;
    if (top == row1) return false;
    uint32_t bottom = row1 - 1;
    while (bottom > top && !rowHasSet(bottom, col0, col1)) --bottom;
    // Leftmost and rightmost set columns over the rows found.
    uint32_t left = col1 - 1, right = col0;
    for (uint32_t row = top; row <= bottom; ++row) {
      const uint8_t* cells = map_ + size_t(row) * stride_;
      for (uint32_t c = col0; c < left; ++c)
        if (cells[c]) {
          left = c;
          break;
        }
      for (uint32_t c = col1 - 1; c > right; --c)
        if (cells[c]) {
          right = c;
          break;
        }
    }
    *out = Box{int32_t(left) * kCell, int32_t(top) * kCell, int32_t(right - left + 1) * kCell,
               int32_t(bottom - top + 1) * kCell};
    return true;
  }

 private:
  bool rowHasSet(uint32_t row, uint32_t col0, uint32_t col1) const {
    const uint8_t* cells = map_ + size_t(row) * stride_;
    for (uint32_t c = col0; c < col1; ++c)
      if (cells[c]) return true;
    return false;
  }

  const uint8_t* map_;
  uint32_t stride_, columns_, rows_;
};

struct Entry {
  Box box;
  Box first, second;  // its best split
  int64_t gain;
};

int32_t halfOf(int32_t size) { return (size / 2 + kCell - 1) & ~(kCell - 1); }

void bestSplit(const BlockMap& map, Entry* e) {
  const Box& r = e->box;
  e->gain = 0;
  Box a, b;
  if (r.w >= 2 * kCell) {
    const int32_t half = halfOf(r.w);
    if (map.boundingBox(Box{r.x, r.y, half, r.h}, &a) &&
        map.boundingBox(Box{r.x + half, r.y, r.w - half, r.h}, &b)) {
      e->first = a, e->second = b;
      e->gain = area(r) - area(a) - area(b);
    }
  }
  if (r.h >= 2 * kCell) {
    const int32_t half = halfOf(r.h);
    if (map.boundingBox(Box{r.x, r.y, r.w, half}, &a) &&
        map.boundingBox(Box{r.x, r.y + half, r.w, r.h - half}, &b)) {
      const int64_t gain = area(r) - area(a) - area(b);
      if (gain > e->gain) e->first = a, e->second = b, e->gain = gain;
    }
  }
}

// Output coordinates: the copy mode doubles what it doubles.
ChangedRect scaleByCopyMode(const Box& b, CopyMode copyMode) {
  ChangedRect r{b.x, b.y, b.w, b.h};
  if (copyModeDoublesWidth(copyMode)) r.x *= 2, r.width *= 2;
  if (copyModeDoublesHeight(copyMode)) r.y *= 2, r.height *= 2;
  return r;
}

}  // namespace

int32_t findChangedRects(Movie* m, uint32_t displayFlags) {
  if (!m) return 0;
  if (displayFlags & displayflags::writesVisible) return 0;
  // A skipped copy put nothing new on the buffer.
  if (!((displayFlags | m->openFlags) & flags::neverSkip) && m->keepChangedMap) return 0;
  if (m->changedRectCount != -1) return m->changedRectCount;

  if (!m->changedBlockMap) {  // no map to search: show the whole image
    m->changedRects[0] = ChangedRect{0, 0, int32_t(m->width), int32_t(m->height)};
    m->changedRectCount = 1;
    return 1;
  }
  const BlockMap map(*m);
  Entry list[kMaxChangedRects];
  int count = 0;
  Box box;
  if (map.boundingBox(Box{0, 0, int32_t(m->planeWidth), int32_t(m->planeHeight)}, &box)) {
    list[0].box = box;
    count = 1;
    if (!(displayFlags & displayflags::stretchedBlit)) {
      bestSplit(map, &list[0]);
      while (true) {
        int best = 0;
        for (int i = 1; i < count; ++i)
          if (list[i].gain > list[best].gain) best = i;
        if (list[best].gain <= 0) break;
        const Box second = list[best].second;
        list[best].box = list[best].first;
        list[count++].box = second;
        if (count == kMaxChangedRects) break;
        bestSplit(map, &list[best]);
        bestSplit(map, &list[count - 1]);
      }
    }
  }

  // Top to bottom, left to right; stable so equal keys keep their order.
  int order[kMaxChangedRects];
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](int a, int b) {
    return uint32_t(list[a].box.y) * 65536u + uint32_t(list[a].box.x) <
           uint32_t(list[b].box.y) * 65536u + uint32_t(list[b].box.x);
  });
  const CopyMode copyMode = copyModeOf(m->lastCopyFlags);
  int32_t out = 0;
  for (int i = 0; i < count; ++i) {
    ChangedRect r = scaleByCopyMode(list[order[i]].box, copyMode);
    if (int64_t(r.x) + r.width > int64_t(m->width)) r.width = int32_t(m->width) - r.x;
    if (int64_t(r.y) + r.height > int64_t(m->height)) r.height = int32_t(m->height) - r.y;
    // Padding blocks wholly outside the shown image leave nothing to blit.
    if (r.width <= 0 || r.height <= 0) continue;
    m->changedRects[out++] = r;
  }
  m->changedRectCount = out;
  return out;
}

}  // namespace vexa
