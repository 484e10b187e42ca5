#include "encoder/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace vexa {

using namespace enc;

namespace {

// The chroma planes weigh their squared error at half the luma's: the eye
// (and the luma PSNR by which movies are compared) cares less for them, and
// their motion vectors cost as many bits per block as the luma's.
constexpr double kChromaLambdaFactor = 2.0;

// The luma and alpha planes are decided in two bands, on two threads; the
// chroma planes, coded on a thread of their own beside the luma, in one.
constexpr int kLumaDecisionBands = 2;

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

uint64_t pictureError(const uint8_t* a, uint32_t aStride, const uint8_t* b, uint32_t bStride, uint32_t w, uint32_t h) {
  uint64_t sum = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      int d = int(a[size_t(y) * aStride + x]) - int(b[size_t(y) * bStride + x]);
      sum += uint64_t(d * d);
    }
  return sum;
}

}  // namespace

VideoEncoder::VideoEncoder(uint32_t width, uint32_t height, const VideoEncoderSettings& settings)
    : width_(width), height_(height), settings_(settings) {
  chromaWidth_ = ((width + 1) / 2 + 7) & ~7u;
  chromaHeight_ = ((height + 1) / 2 + 7) & ~7u;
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

VideoEncoder::State VideoEncoder::saveState() const {
  State s;
  s.recon = recon_;
  s.alphaRecon = alphaRecon_;
  s.first = first_;
  for (int k = 0; k < 2; ++k)
    for (int p = 0; p < kPlaneKinds; ++p) s.models[k][p] = models_[k][p];
  for (int p = 0; p < kPlaneKinds; ++p) s.motion[p] = motion_[p];
  return s;
}

void VideoEncoder::restoreState(const State& s) {
  recon_ = s.recon;
  alphaRecon_ = s.alphaRecon;
  first_ = s.first;
  for (int k = 0; k < 2; ++k)
    for (int p = 0; p < kPlaneKinds; ++p) models_[k][p] = s.models[k][p];
  for (int p = 0; p < kPlaneKinds; ++p) motion_[p] = s.motion[p];
}

double VideoEncoder::lambdaForQuality(double quality) {
  // Quality 100 suits the finest quantiser, 0 the coarsest; the step grows
  // geometrically so that equal quality steps are about equal rate steps.
  quality = std::clamp(quality, 0.0, 100.0);
  const double step = std::exp(std::log(44.0) * (100.0 - quality) / 100.0);
  return 0.12 * step * step;
}

EncodedVideoFrame VideoEncoder::encode(const Picture& picture, const Picture* alphaPicture, bool keyFrame,
                                       double lambda) {
  EncodedVideoFrame out;
  out.keyFrame = keyFrame || first_;
  out.lambda = lambda;
  first_ = false;
  const bool oldRevision = settings_.revision != 'i';
  const int models = out.keyFrame ? 1 : 0;

  const uint32_t lumaW = (width_ + 7) & ~7u, lumaH = (height_ + 7) & ~7u;
  const size_t lumaSize = size_t(planeWidth_) * planeHeight_;
  const size_t chromaSize = size_t(chromaWidth_) * chromaHeight_;
  padPlane(picture.y.data(), width_, height_, source_.data(), planeWidth_, lumaW, lumaH);
  const uint32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  // The first decoded chroma plane is Cr in revisions h and i, Cb before.
  const bool crFirst = settings_.revision == 'h' || settings_.revision == 'i';
  if (!settings_.gray) {
    padPlane((crFirst ? picture.cr : picture.cb).data(), cw, ch, source_.data() + lumaSize, chromaWidth_, chromaWidth_,
             chromaHeight_);
    padPlane((crFirst ? picture.cb : picture.cr).data(), cw, ch, source_.data() + lumaSize + chromaSize, chromaWidth_,
             chromaWidth_, chromaHeight_);
  }

  auto job = [&](PlaneKind kind, const uint8_t* src, const uint8_t* ref, uint8_t* dst, int stride, int w, int h,
                 int threads) {
    PlaneJob j;
    j.source = src;
    j.reference = ref;
    j.destination = dst;
    j.stride = stride;
    j.width = w;
    j.height = h;
    j.lumaStride = planeWidth_;
    j.key = out.keyFrame;
    j.oldRevision = oldRevision;
    j.fast = settings_.fast;
    j.lambda = lambda;
    j.allowed = allowedTypes_;
    j.allowedSub = allowedSubTypes_;
    j.model = &models_[models][kind];
    j.previous = &motion_[kind];
    j.threads = threads;
    j.decisionBands = kind == kChroma1Plane || kind == kChroma2Plane ? 1 : kLumaDecisionBands;
    return j;
  };
  auto finish = [&](PlaneKind kind, PlaneResult& r, std::vector<uint8_t>& bytes) {
    bytes = std::move(r.bytes);
    models_[models][kind] = r.model;
    motion_[kind] = std::move(r.motion);
    out.tally.add(r.tally);
  };
  const int threads = std::max(1, settings_.threads);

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
    PlaneResult a = encodePlane(job(kAlphaPlane, alphaSource_.data(), alphaRecon_.data(), alphaNext_.data(),
                                    int(planeWidth_), int(lumaW), int(lumaH), threads));
    finish(kAlphaPlane, a, out.alpha);
    std::swap(alphaRecon_, alphaNext_);
  }
  // The planes are coded independently: the chroma planes on a thread of
  // their own while the luma plane's block searches use the others, so
  // that the luma's decisions (which run on one thread) overlap the chroma.
  PlaneResult luma, chroma[2];
  auto chromaPlanes = [&] {
    for (int plane = 0; plane < 2; ++plane) {
      const size_t offset = lumaSize + size_t(plane) * chromaSize;
      PlaneJob j = job(plane ? kChroma2Plane : kChroma1Plane, source_.data() + offset, recon_.data() + offset,
                       next_.data() + offset, int(chromaWidth_), int(chromaWidth_), int(chromaHeight_), 1);
      j.lambda = lambda * kChromaLambdaFactor;
      chroma[plane] = encodePlane(j);
    }
  };
  std::thread chromaThread;
  if (!settings_.gray && threads > 1) chromaThread = std::thread(chromaPlanes);
  luma = encodePlane(job(kLumaPlane, source_.data(), recon_.data(), next_.data(), int(planeWidth_), int(lumaW),
                         int(lumaH), threads));
  if (chromaThread.joinable()) chromaThread.join();
  if (!settings_.gray) {
    if (threads == 1) chromaPlanes();
    finish(kChroma1Plane, chroma[0], out.chroma1);
    finish(kChroma2Plane, chroma[1], out.chroma2);
  }
  finish(kLumaPlane, luma, out.luma);
  out.lumaError = pictureError(next_.data(), planeWidth_, picture.y.data(), width_, width_, height_);
  std::swap(recon_, next_);
  return out;
}

}  // namespace vexa
