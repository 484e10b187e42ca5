// Whole-movie encoding: pictures (and optional alpha and sound) in, a movie
// image out.  Used by `vexa encode`, the logo and demo generators and tests.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/media_input.h"
#include "encoder/movie_writer.h"
#include "encoder/rate_control.h"
#include "encoder/rate_plan.h"
#include "encoder/scene_cut.h"
#include "encoder/video_encoder.h"

namespace vexa {

struct MovieEncodeOptions {
  char revision = 'i';
  double quality = 40;          // 0..100, used when bitrate is 0
  uint64_t bitrate = 0;         // bits per second for the whole movie (video and sound)
  // A key frame at least every this many frames (0: only at scene cuts).
  // Five seconds at 30 frames per second: a seek decodes forward from the
  // key frame before its target, and a shorter interval costs about 1% of
  // the bits of a long shot.
  uint32_t keyInterval = 150;
  bool sceneCuts = true;        // key frames where the picture changes completely
  bool gray = false;
  bool alpha = false;
  bool fast = true;             // fewer candidates per block
  int threads = 0;              // threads for the block searches; 0: one per processor
  uint32_t expectedFrames = 0;  // frames to come when known, so the rate control can plan
  int audioQuality = -1;        // 0..100; -1: 50, or a fifth of the bitrate
  uint32_t trackId = 0;
};

struct MovieEncodeStats {
  uint32_t frames = 0, keyFrames = 0;
  uint64_t videoBytes = 0, audioBytes = 0;
  uint64_t blockTypeCounts[10] = {};  // blocks of every plane by type (Scaled counts its four)
  enc::BlockTypeTally tally;          // and their bits and squared error
  double lumaPsnrSum = 0;             // sum over frames of the luma PSNR
  double lumaErrorSum = 0;            // and of the luma's squared error per pixel
  double lastLambda = 0;
};

class MovieEncoder {
 public:
  MovieEncoder(uint32_t width, uint32_t height, uint32_t rateNum, uint32_t rateDen, const MovieEncodeOptions& options);

  // The sound to carry (one track); call before the first frame.
  void setAudio(const WavAudio& audio);
  // With a bitrate and a known number of frames, frames are held back and
  // coded a window later (see rate_plan.h); the rest are coded by finish().
  void addFrame(const Picture& picture, const Picture* alpha = nullptr);
  // Called after each frame is coded, with the number coded so far.
  void setProgress(std::function<void(uint32_t)> progress) { progress_ = std::move(progress); }
  // The movie image; empty when there are no frames or it is too large.
  std::vector<uint8_t> finish();

  // Of the frames coded so far: all of them once finish() has run.
  const MovieEncodeStats& stats() const { return stats_; }
  VideoEncoder& video() { return video_; }
  // Bytes of the movie so far: pictures, the sound's share and the
  // container's words.
  uint64_t bytesSoFar() const;

 private:
  uint32_t containerBytesPerFrame() const;
  void startRateControl();
  void code(const Picture& picture, const Picture* alpha, bool key, bool cut);
  // The lookahead of the planned rate control.
  struct Pending {
    Picture picture, alpha;
    bool hasAlpha = false, key = false, cut = false;
  };
  struct Segment {
    uint32_t first = 0, frames = 0;
    bool probed = false;
    int probes = 0;
    enc::SegmentModel model;
    double lambda = 0;  // planned
    // Its frames after the key frame as coded: sums of log lambda, log
    // bits and log error, and their number.
    double logLambda = 0, logBits = 0, logError = 0;
    uint32_t coded = 0;
  };
  void probe(Segment& segment);
  void probeAt(Segment& segment, double around);
  void plan();
  void solvePlan();
  void codeNext();

  uint32_t width_, height_, rateNum_, rateDen_;
  MovieEncodeOptions options_;
  VideoEncoder video_;
  std::vector<EncodedVideoFrame> frames_;
  WavAudio audio_;
  bool haveAudio_ = false;
  double audioBytesPerSecond_ = 0;
  std::unique_ptr<enc::RateController> rate_;  // with a bitrate
  double pictureBitsPerFrame_ = 0;
  bool planned_ = false;                         // a bitrate and a known length
  size_t window_ = 0;                            // frames held back at most
  std::deque<Pending> pending_;
  uint32_t taken_ = 0;                           // frames given to addFrame
  std::vector<Segment> segments_;
  std::unique_ptr<VideoEncoder> prober_;
  std::function<void(uint32_t)> progress_;
  enc::SceneCutDetector sceneCuts_;
  MovieEncodeStats stats_;
};

}  // namespace vexa
