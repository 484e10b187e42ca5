#include "encoder/movie_encoder.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "encoder/audio_encoder.h"

namespace vexa {

namespace {

VideoEncoderSettings videoSettings(const MovieEncodeOptions& o) {
  VideoEncoderSettings s;
  s.revision = o.revision;
  s.gray = o.gray;
  s.alpha = o.alpha;
  s.fast = o.fast;
  s.threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
  return s;
}

// Lambda of a key frame against the frames after it, at a fixed quality
// (measured on panned photographs: 0.3 did better than 1 or 0.1).
constexpr double kKeyFrameLambdaFactor = 0.3;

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
      video_(width, height, videoSettings(options)) {}

void MovieEncoder::setAudio(const WavAudio& audio) {
  audio_ = audio;
  haveAudio_ = audio.channels > 0 && audio.sampleRate > 0;
  if (!haveAudio_) return;
  // The sound's rate, measured on the first few seconds: for the progress
  // line and, with a bitrate, for the pictures' share of it.  With a bitrate
  // the sound gets a fifth of it (within 32 to 192 kbit/s) unless a sound
  // quality was given: the quality that meets that share is searched.
  size_t take = std::min(audio.samples.size(), size_t(audio.sampleRate) * audio.channels * 4);
  if (take == 0) return;
  std::vector<int16_t> part(audio.samples.begin(), audio.samples.begin() + ptrdiff_t(take));
  const double seconds = double(take) / (double(audio.sampleRate) * audio.channels);
  auto bytesPerSecond = [&](int q) {
    EncodedAudioTrack t = encodeAudioTrack(part, audio.sampleRate, audio.channels, 1, 1, 1, q);
    return double(t.packets[0].size()) / std::max(seconds, 0.1);
  };
  if (options_.audioQuality < 0 && options_.bitrate) {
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

uint32_t MovieEncoder::containerBytesPerFrame() const {
  // The index word, the audio length words, the alpha and luma length words.
  return 4 + (haveAudio_ ? 4 : 0) + (options_.alpha ? 4 : 0) + (options_.revision == 'i' ? 4 : 0);
}

void MovieEncoder::addFrame(const Picture& picture, const Picture* alpha) {
  const uint32_t n = uint32_t(frames_.size());
  const bool cut = options_.sceneCuts && sceneCuts_.next(picture);
  const bool key = n == 0 || (options_.keyInterval && n % options_.keyInterval == 0) || cut;
  if (options_.bitrate && !rate_) {
    const double fps = double(rateNum_) / rateDen_;
    const double pictureBits = double(options_.bitrate) / fps - 8.0 * audioBytesPerSecond_ / fps -
                               8.0 * containerBytesPerFrame();
    rate_ = std::make_unique<enc::RateController>(std::max(pictureBits, 200.0), options_.expectedFrames, fps,
                                                  double(width_) * height_);
  }
  double lambda = rate_ ? rate_->lambdaFor(key, cut) : VideoEncoder::lambdaForQuality(options_.quality);
  // A key frame is the reference of all that follows it: at a fixed
  // quality it is coded finer than the frames after it.
  if (!rate_ && key) lambda *= kKeyFrameLambdaFactor;
  EncodedVideoFrame f;
  if (rate_) {
    // A frame is coded again when the rate control's guess was far off:
    // the first frames, and any that would eat the budget of the others.
    VideoEncoder::State before = video_.saveState();
    for (int attempt = 0;; ++attempt) {
      f = video_.encode(picture, alpha, key, lambda);
      double again;
      if (attempt == 3 || !rate_->redo(f.keyFrame, lambda, 8.0 * double(f.bytes()), again)) break;
      video_.restoreState(before);
      lambda = again;
    }
    rate_->update(f.keyFrame, lambda, 8.0 * double(f.bytes()));
  } else {
    f = video_.encode(picture, alpha, key, lambda);
  }
  stats_.frames++;
  stats_.keyFrames += f.keyFrame;
  stats_.videoBytes += f.bytes();
  stats_.tally.add(f.tally);
  for (int t = 0; t < 10; ++t) stats_.blockTypeCounts[t] += f.tally.count[t];
  const double mse = double(f.lumaError) / (double(width_) * height_);
  stats_.lumaPsnrSum += mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 100.0;
  stats_.lastLambda = lambda;
  f.alpha.shrink_to_fit();
  frames_.push_back(std::move(f));
}

uint64_t MovieEncoder::bytesSoFar() const {
  double seconds = double(frames_.size()) * rateDen_ / rateNum_;
  return 44 + 12 * (haveAudio_ ? 1 : 0) + 4 + stats_.videoBytes + uint64_t(frames_.size()) * containerBytesPerFrame() +
         uint64_t(audioBytesPerSecond_ * seconds);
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
