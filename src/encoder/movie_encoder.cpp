#include "encoder/movie_encoder.h"

#include <algorithm>
#include <cmath>

#include "encoder/audio_encoder.h"

namespace vexa {

namespace {

VideoEncoderSettings videoSettings(const MovieEncodeOptions& o) {
  VideoEncoderSettings s;
  s.revision = o.revision;
  s.gray = o.gray;
  s.alpha = o.alpha;
  s.fast = o.fast;
  return s;
}

std::vector<uint8_t> lumaThumbnail(const Picture& p) {
  uint32_t w = std::max(1u, p.width / 4), h = std::max(1u, p.height / 4);
  std::vector<uint8_t> t(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) t[size_t(y) * w + x] = p.y[size_t(std::min(p.height - 1, y * 4)) * p.width + std::min(p.width - 1, x * 4)];
  return t;
}

int audioQualityFor(const MovieEncodeOptions& o) {
  if (o.audioQuality >= 0) return std::min(o.audioQuality, 100);
  return 50;
}

}  // namespace

MovieEncoder::MovieEncoder(uint32_t width, uint32_t height, uint32_t rateNum, uint32_t rateDen,
                           const MovieEncodeOptions& options)
    : width_(width),
      height_(height),
      rateNum_(rateNum),
      rateDen_(rateDen),
      options_(options),
      video_(width, height, videoSettings(options)),
      quality_(options.quality) {
  if (options_.bitrate) quality_ = 60;
}

void MovieEncoder::setAudio(const WavAudio& audio) {
  audio_ = audio;
  haveAudio_ = audio.channels > 0 && audio.sampleRate > 0;
  if (!haveAudio_ || !options_.bitrate) return;
  // The sound's share of the bit budget: a fifth of it (within 32 to 192
  // kbit/s) unless a sound quality was given.  Measured on the first few
  // seconds, searching the quality that meets the share.
  size_t take = std::min(audio.samples.size(), size_t(audio.sampleRate) * audio.channels * 4);
  if (take == 0) return;
  std::vector<int16_t> part(audio.samples.begin(), audio.samples.begin() + ptrdiff_t(take));
  const double seconds = double(take) / (double(audio.sampleRate) * audio.channels);
  auto bytesPerSecond = [&](int q) {
    EncodedAudioTrack t = encodeAudioTrack(part, audio.sampleRate, audio.channels, 1, 1, 1, q);
    return double(t.packets[0].size()) / std::max(seconds, 0.1);
  };
  if (options_.audioQuality < 0) {
    const double share = std::clamp(double(options_.bitrate) * 0.2, 32000.0, 192000.0) / 8;
    int lo = 0, hi = 100;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (bytesPerSecond(mid) <= share)
        lo = mid;
      else
        hi = mid - 1;
    }
    options_.audioQuality = lo;
  }
  audioBytesPerSecond_ = bytesPerSecond(audioQualityFor(options_));
}

bool MovieEncoder::sceneCut(const Picture& picture) const {
  if (previousLuma_.empty()) return false;
  std::vector<uint8_t> now = lumaThumbnail(picture);
  if (now.size() != previousLuma_.size()) return true;
  uint64_t diff = 0;
  for (size_t i = 0; i < now.size(); ++i) diff += uint32_t(std::abs(int(now[i]) - int(previousLuma_[i])));
  return double(diff) / double(now.size()) > 40.0;
}

void MovieEncoder::addFrame(const Picture& picture, const Picture* alpha) {
  const uint32_t n = uint32_t(frames_.size());
  bool key = n == 0 || (options_.keyInterval && n % options_.keyInterval == 0) ||
             (options_.sceneCuts && sceneCut(picture));
  if (options_.sceneCuts) previousLuma_ = lumaThumbnail(picture);
  EncodedVideoFrame f = video_.encode(picture, alpha, key, quality_);
  stats_.frames++;
  stats_.keyFrames += f.keyFrame;
  stats_.videoBytes += f.bytes();
  for (int t = 0; t < 10; ++t) stats_.blockTypeCounts[t] += f.blockTypeCounts[t];
  stats_.lastQuality = quality_;
  if (options_.bitrate) {
    // Steer the quality so that the bits spent follow the budget: the
    // step size is geometric in quality, so bits scale roughly
    // exponentially with it.
    const double fps = double(rateNum_) / rateDen_;
    const double target = std::max(1000.0, (double(options_.bitrate) - 8 * audioBytesPerSecond_) / fps);
    const double bits = 8.0 * double(f.bytes() + 16);
    bufferBits_ += bits - target;
    // Spread the surplus or debt over the next second.
    const double aim = std::max(target * 0.25, target - bufferBits_ / std::max(1.0, fps));
    double change = 12.0 * std::log2(aim / std::max(bits, 1.0));
    if (f.keyFrame) change = std::min(change, 0.0) * 0.2;  // key frames are expensive by nature
    quality_ = std::clamp(quality_ + std::clamp(change, -6.0, 6.0) * 0.5, 0.0, 100.0);
  }
  frames_.push_back(std::move(f));
}

uint64_t MovieEncoder::bytesSoFar() const {
  double seconds = double(frames_.size()) * rateDen_ / rateNum_;
  return stats_.videoBytes + uint64_t(audioBytesPerSecond_ * seconds);
}

std::vector<uint8_t> MovieEncoder::finish() {
  if (frames_.empty()) return {};
  MovieHeaderInfo info;
  info.revision = options_.revision;
  info.width = width_;
  info.height = height_;
  info.frameRateNum = rateNum_;
  info.frameRateDen = rateDen_;
  info.videoFlags = (options_.gray ? videoflags::grayscale : 0) | (options_.alpha ? videoflags::hasAlpha : 0);
  MovieWriter writer(info);
  const uint32_t count = uint32_t(frames_.size());
  EncodedAudioTrack track;
  if (haveAudio_) {
    // Sound past the last picture would never be played: cut it there.
    uint64_t limit = uint64_t(count) * audio_.sampleRate * rateDen_ / rateNum_ * audio_.channels;
    if (audio_.samples.size() > limit) audio_.samples.resize(size_t(limit));
    track = encodeAudioTrack(audio_.samples, audio_.sampleRate, audio_.channels, count, rateNum_, rateDen_,
                             audioQualityFor(options_));
    writer.addTrack({track.bufferSize, track.format, options_.trackId});
  }
  for (uint32_t i = 0; i < count; ++i) {
    FramePacketParts parts;
    if (haveAudio_) {
      parts.audio.push_back(std::move(track.packets[i]));
      stats_.audioBytes += parts.audio.back().size();
    }
    EncodedVideoFrame& f = frames_[i];
    parts.alpha = std::move(f.alpha);
    parts.luma = std::move(f.luma);
    parts.chroma1 = std::move(f.chroma1);
    parts.chroma2 = std::move(f.chroma2);
    writer.addFrame(buildFramePacket(parts, options_.revision, options_.alpha), f.keyFrame);
  }
  frames_.clear();
  return writer.finish();
}

}  // namespace vexa
