// Video encoder: codes each frame's planes by rate and distortion at the
// lambda the caller (the rate control) gives it.  It keeps its own copy of
// the decoder's frame planes, rebuilt from exactly what it wrote, as the
// reference for the next frame, and the code lengths and motion of the last
// plane of each kind as the starting prices and vectors of the next.
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/media_input.h"
#include "encoder/plane_encoder.h"
#include "encoder/rate_model.h"

namespace vexa {

struct VideoEncoderSettings {
  char revision = 'i';
  bool gray = false;   // grayscale movie: no chroma planes
  bool alpha = false;  // an alpha plane in every frame
  bool fast = true;    // fewer candidates per block (real-time speed)
  int threads = 1;     // threads for the block searches
};

struct EncodedVideoFrame {
  std::vector<uint8_t> alpha, luma, chroma1, chroma2;
  bool keyFrame = false;
  double lambda = 0;
  uint64_t lumaError = 0;  // squared error of the luma plane (within the picture)
  enc::BlockTypeTally tally;  // every plane's blocks
  uint64_t bytes() const { return alpha.size() + luma.size() + chroma1.size() + chroma2.size(); }
};

class VideoEncoder {
 public:
  VideoEncoder(uint32_t width, uint32_t height, const VideoEncoderSettings& settings);

  // Encodes the next frame at the given lambda (squared error per bit).
  // `alphaPicture` is used only with settings.alpha.
  EncodedVideoFrame encode(const Picture& picture, const Picture* alphaPicture, bool keyFrame, double lambda);

  // What encode() changes, so that a frame can be coded again at another
  // lambda.
  struct State {
    std::vector<uint8_t> recon, alphaRecon;
    bool first = true;
    enc::RateModel models[2][4];
    enc::MotionField motion[4];
  };
  State saveState() const;
  void restoreState(const State& state);

  // The lambda of a quality setting from 0 (smallest) to 100 (best).
  static double lambdaForQuality(double quality);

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
  enum PlaneKind { kAlphaPlane, kLumaPlane, kChroma1Plane, kChroma2Plane, kPlaneKinds };

  uint32_t width_, height_;
  VideoEncoderSettings settings_;
  uint32_t chromaWidth_, chromaHeight_, planeWidth_, planeHeight_;
  std::vector<uint8_t> recon_, next_, alphaRecon_, alphaNext_;
  std::vector<uint8_t> source_, alphaSource_;
  uint32_t allowedTypes_ = 0x3FF, allowedSubTypes_ = 0x368;
  bool first_ = true;
  // Prices and motion of the last plane of each kind, apart for key frames.
  enc::RateModel models_[2][kPlaneKinds];
  enc::MotionField motion_[kPlaneKinds];
};

}  // namespace vexa
