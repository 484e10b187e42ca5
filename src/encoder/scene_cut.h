// Scene cuts: a frame that the one before cannot predict.  Both are
// reduced to a quarter of their size (4x4 averages); each 8x8 block of the
// new thumbnail is matched in the old one within 4 pixels (16 of the
// picture), and the frame is a cut when the best matches differ from it
// about as much as its blocks differ from their own means, and at least
// twice as much as the frame before differed from its predecessor.
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/media_input.h"

namespace vexa::enc {

class SceneCutDetector {
 public:
  // Whether `picture` starts a new scene; remembers it for the next call.
  bool next(const Picture& picture);

 private:
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> previous_;
  double lastRatio_ = 0;  // mismatch against own activity, last frame that was no cut
};

}  // namespace vexa::enc
