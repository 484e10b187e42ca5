// Video encoder: chooses a type for every 8x8 block by rate-distortion cost
// and writes the planes of each frame.  It keeps its own copy of the
// decoder's frame planes, rebuilt from exactly what it wrote, as the
// reference for the next frame.
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/media_input.h"

namespace vexa {

struct VideoEncoderSettings {
  char revision = 'i';
  bool gray = false;      // grayscale movie: no chroma planes
  bool alpha = false;     // an alpha plane in every frame
  bool fast = true;       // fewer candidates per block (real-time speed)
};

struct EncodedVideoFrame {
  std::vector<uint8_t> alpha, luma, chroma1, chroma2;
  bool keyFrame = false;
  uint32_t blockTypeCounts[10] = {};  // luma blocks by type (Scaled counts once per 8x8)
  uint64_t bytes() const { return alpha.size() + luma.size() + chroma1.size() + chroma2.size(); }
};

class VideoEncoder {
 public:
  VideoEncoder(uint32_t width, uint32_t height, const VideoEncoderSettings& settings);

  // Encodes the next frame.  `alphaPicture` is used only with settings.alpha.
  // quality overrides the settings' quality for this frame (rate control).
  EncodedVideoFrame encode(const Picture& picture, const Picture* alphaPicture, bool keyFrame, double quality);

  // The decoder's planes after the last frame (luma planeWidth x planeHeight,
  // then the first and second chroma planes), for tests.
  const std::vector<uint8_t>& reconstruction() const { return recon_; }
  const std::vector<uint8_t>& alphaReconstruction() const { return alphaRecon_; }
  uint32_t planeWidth() const { return planeWidth_; }
  uint32_t planeHeight() const { return planeHeight_; }
  uint32_t chromaWidth() const { return chromaWidth_; }
  uint32_t chromaHeight() const { return chromaHeight_; }

  // Restricts the block types tried (bit t allows type t); for tests that
  // need every type exercised.  Skip is tried in inter frames only.
  void setAllowedTypes(uint32_t mask) { allowedTypes_ = mask; }
  void setAllowedSubTypes(uint32_t mask) { allowedSubTypes_ = mask; }

 private:
  uint32_t width_, height_;
  VideoEncoderSettings settings_;
  uint32_t chromaWidth_, chromaHeight_, planeWidth_, planeHeight_;
  std::vector<uint8_t> recon_, next_, alphaRecon_, alphaNext_;
  std::vector<uint8_t> source_, alphaSource_;
  uint32_t allowedTypes_ = 0x3FF, allowedSubTypes_ = 0x368;
  bool first_ = true;
};

}  // namespace vexa
