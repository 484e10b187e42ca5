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

// Frames after a segment's key frame that its probe codes.  The first ones
// still draw on the key frame's finer quality; the third is near what the
// segment costs further on (on the 1280x720 clip with a hard second scene,
// one probe frame planned 11 points of BD-rate worse than three; the three
// cost about 10% more time at 640x480).
constexpr uint32_t kProbeFrames = 3;
// Probes of one segment at most.
constexpr int kProbeRounds = 3;
// A frame's share of the budget is its planned bits to this power times
// the even share to the rest.  The plan's curves are fitted on a few
// frames and can be far off (an easy scene whose later frames grow
// dearer, a zoom that grows harder), so it is trusted only in part: on
// six photograph clips 0.7 kept what the full plan won (+181% on the one
// with a hard and an easy scene either way) and lost nowhere against even
// shares, where the full plan lost up to 0.9 dB at one rate of two clips.
constexpr double kPlanTrust = 0.7;
// The even share of a key frame, in frames (as in the rate control).
constexpr double kEvenKeyShare = 3;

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

void MovieEncoder::startRateControl() {
  const double fps = double(rateNum_) / rateDen_;
  const double pictureBits =
      double(options_.bitrate) / fps - 8.0 * audioBytesPerSecond_ / fps - 8.0 * containerBytesPerFrame();
  pictureBitsPerFrame_ = std::max(pictureBits, 200.0);
  rate_ = std::make_unique<enc::RateController>(pictureBitsPerFrame_, options_.expectedFrames, fps,
                                                double(width_) * height_);
  // The plan needs the movie's length; the lookahead holds up to ten
  // seconds, and no more than 512 MB of pictures.
  planned_ = options_.expectedFrames > 1;
  if (planned_) {
    const double pictureBytes = 1.5 * double(width_) * height_ * (options_.alpha ? 2 : 1);
    window_ = size_t(std::clamp(std::min(10 * fps, 512e6 / pictureBytes), 1.0 + kProbeFrames,
                                std::max(1.0 + kProbeFrames, double(options_.expectedFrames))));
    prober_ = std::make_unique<VideoEncoder>(width_, height_, videoSettings(options_));
  }
}

void MovieEncoder::addFrame(const Picture& picture, const Picture* alpha) {
  const uint32_t n = taken_++;
  const bool cut = options_.sceneCuts && sceneCuts_.next(picture);
  const bool key = n == 0 || (options_.keyInterval && n % options_.keyInterval == 0) || cut;
  if (options_.bitrate && !rate_) startRateControl();
  if (!planned_) {
    code(picture, alpha, key, cut);
    return;
  }
  Pending p;
  p.picture = picture;
  if (alpha) {
    p.alpha = *alpha;
    p.hasAlpha = true;
  }
  p.key = key;
  p.cut = cut;
  pending_.push_back(std::move(p));
  if (key) {
    // The segment before is complete; one of a single frame is probed now.
    if (!segments_.empty() && !segments_.back().probed) probe(segments_.back());
    Segment s;
    s.first = n;
    s.frames = 1;
    segments_.push_back(s);
  } else {
    Segment& s = segments_.back();
    if (++s.frames == 1 + kProbeFrames) probe(s);
  }
  plan();
  while (pending_.size() > window_) codeNext();
}

void MovieEncoder::probe(Segment& segment) {
  // Its first frames, coded apart from the movie at two lambdas a factor
  // of four apart (see rate_plan.h): around the plan of the last segment
  // before it that has frames after its key frame (a white flash alone
  // plans its own near 0), or for the first such segment around the rate
  // control's guess.
  double around = rate_->lambdaFor(false);
  for (const Segment& s : segments_)
    if (s.probed && s.first < segment.first && s.model.hasInter) around = s.lambda;
  probeAt(segment, around);
  plan();
}

void MovieEncoder::probeAt(Segment& segment, double around) {
  enc::SegmentProbe probe;
  probe.hasInter = segment.frames > 1;
  const Pending& first = pending_[segment.first - stats_.frames];
  const double pixels = double(width_) * height_;
  for (int i = 0; i < 2; ++i) {
    probe.lambda[i] = around * (i ? 2.0 : 0.5);
    EncodedVideoFrame k = prober_->encode(first.picture, first.hasAlpha ? &first.alpha : nullptr, true,
                                          enc::kKeyLambdaFactor * probe.lambda[i]);
    probe.keyBits[i] = 8.0 * double(k.bytes());
    probe.keyError[i] = double(k.lumaError) / pixels;
    // The last of the frames after the key frame stands for the segment:
    // the first ones still draw on the key frame's finer quality.
    const uint32_t inter = std::min(segment.frames - 1, kProbeFrames);
    for (uint32_t j = 1; j <= inter; ++j) {
      const Pending& next = pending_[segment.first + j - stats_.frames];
      EncodedVideoFrame f = prober_->encode(next.picture, next.hasAlpha ? &next.alpha : nullptr, false,
                                            probe.lambda[i]);
      probe.interBits[i] = 8.0 * double(f.bytes());
      probe.interError[i] = double(f.lumaError) / pixels;
    }
  }
  segment.model = enc::SegmentModel::fromProbe(probe, segment.frames);
  segment.probed = true;
  ++segment.probes;
}

void MovieEncoder::plan() {
  // A segment not yet begun whose plan lands well beyond the lambdas it
  // was probed at is probed again around its plan, a few times at most:
  // the curves say little far from their points, and the first probes
  // start from a guess.
  for (int round = 0; round < kProbeRounds; ++round) {
    solvePlan();
    bool again = false;
    for (Segment& s : segments_)
      if (s.probed && s.first >= stats_.frames && s.probes < kProbeRounds &&
          (s.lambda < 0.5 * s.model.lambdaLow || s.lambda > 2 * s.model.lambdaHigh)) {
        probeAt(s, s.lambda);
        again = true;
      }
    if (!again) break;
  }
}

void MovieEncoder::solvePlan() {
  // The probed segments from the one being coded on, over the frames not
  // yet coded; the budget is what is left, spread evenly.
  const uint32_t next = stats_.frames;
  std::vector<enc::SegmentModel> models;
  std::vector<Segment*> in;
  for (Segment& s : segments_) {
    if (s.first + s.frames <= next) continue;
    if (!s.probed) break;
    enc::SegmentModel m = s.model;
    m.frames = s.frames;
    if (s.coded) {
      // The frames coded so far say more than the probe: the curves go
      // through their mean.
      const double l = s.logLambda / s.coded;
      m.interBits.logA = s.logBits / s.coded - m.interBits.exponent * l;
      m.error.logA = s.logError / s.coded - m.error.exponent * l;
    }
    if (s.first < next) {
      m.keyCoded = true;
      m.frames = s.first + s.frames - next;
    }
    models.push_back(m);
    in.push_back(&s);
  }
  if (models.empty()) return;
  const double perFrame = std::max(rate_->leftPerFrame(), 0.0);
  std::vector<enc::SegmentPlan> plans = enc::planSegments(models, std::max(perFrame, 0.1 * pictureBitsPerFrame_));
  std::vector<double> bits;
  for (size_t i = 0; i < plans.size(); ++i) {
    in[i]->lambda = plans[i].lambda;
    for (uint32_t f = std::max(in[i]->first, next); f < in[i]->first + in[i]->frames; ++f) {
      const bool key = f == in[i]->first;
      const double planned = key ? plans[i].keyBits : plans[i].interBits;
      const double even = key ? kEvenKeyShare * perFrame : perFrame;
      bits.push_back(std::pow(planned, kPlanTrust) * std::pow(even, 1 - kPlanTrust));
    }
  }
  rate_->setPlan(next, bits, perFrame);
}

void MovieEncoder::codeNext() {
  Pending p = std::move(pending_.front());
  pending_.pop_front();
  const uint32_t n = stats_.frames;
  for (const Segment& s : segments_)
    if (s.first == n && s.probed) rate_->anchor(s.model.keyBits, s.model.interBits);
  code(p.picture, p.hasAlpha ? &p.alpha : nullptr, p.key, p.cut);
  const EncodedVideoFrame& f = frames_.back();
  for (Segment& s : segments_)
    if (!f.keyFrame && s.first < n && n < s.first + s.frames) {
      s.logLambda += std::log(f.lambda);
      s.logBits += std::log(std::max(8.0 * double(f.bytes()), 1.0));
      s.logError += std::log(std::max(double(f.lumaError) / (double(width_) * height_), 1e-3));
      ++s.coded;
    }
  // Segments wholly coded are no longer needed.
  while (!segments_.empty() && segments_.front().first + segments_.front().frames <= stats_.frames &&
         segments_.size() > 1)
    segments_.erase(segments_.begin());
  plan();
}

void MovieEncoder::code(const Picture& picture, const Picture* alpha, bool key, bool cut) {
  double lambda = rate_ ? rate_->lambdaFor(key, cut) : VideoEncoder::lambdaForQuality(options_.quality);
  // A key frame is the reference of all that follows it: at a fixed
  // quality it is coded finer than the frames after it.
  if (!rate_ && key) lambda *= enc::kKeyLambdaFactor;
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
  stats_.lumaErrorSum += mse;
  stats_.lastLambda = lambda;
  f.alpha.shrink_to_fit();
  frames_.push_back(std::move(f));
  if (progress_) progress_(stats_.frames);
}

uint64_t MovieEncoder::bytesSoFar() const {
  double seconds = double(frames_.size()) * rateDen_ / rateNum_;
  return 44 + 12 * (haveAudio_ ? 1 : 0) + 4 + stats_.videoBytes + uint64_t(frames_.size()) * containerBytesPerFrame() +
         uint64_t(audioBytesPerSecond_ * seconds);
}

std::vector<uint8_t> MovieEncoder::finish() {
  if (!segments_.empty() && !segments_.back().probed) probe(segments_.back());
  plan();
  while (!pending_.empty()) codeNext();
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
