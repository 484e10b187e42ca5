// Whole-movie encoding: pictures (and optional alpha and sound) in, a movie
// image out.  Used by `vexa encode`, the logo and demo generators and tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder/media_input.h"
#include "encoder/movie_writer.h"
#include "encoder/video_encoder.h"

namespace vexa {

struct MovieEncodeOptions {
  char revision = 'i';
  double quality = 40;          // 0..100, used when bitrate is 0
  uint64_t bitrate = 0;         // bits per second for the whole movie (video and sound)
  uint32_t keyInterval = 300;   // a key frame at least every this many frames
  bool sceneCuts = true;        // key frames where the picture changes completely
  bool gray = false;
  bool alpha = false;
  bool fast = true;             // fewer candidates per block
  int audioQuality = -1;        // 0..100; -1: 50, or a fifth of the bitrate
  uint32_t trackId = 0;
};

struct MovieEncodeStats {
  uint32_t frames = 0, keyFrames = 0;
  uint64_t videoBytes = 0, audioBytes = 0;
  uint64_t blockTypeCounts[10] = {};
  double lastQuality = 0;
};

class MovieEncoder {
 public:
  MovieEncoder(uint32_t width, uint32_t height, uint32_t rateNum, uint32_t rateDen, const MovieEncodeOptions& options);

  // The sound to carry (one track); call before the first frame.
  void setAudio(const WavAudio& audio);
  void addFrame(const Picture& picture, const Picture* alpha = nullptr);
  // The movie image; empty when there are no frames or it is too large.
  std::vector<uint8_t> finish();

  const MovieEncodeStats& stats() const { return stats_; }
  VideoEncoder& video() { return video_; }
  // Bytes written so far (video and the sound's estimated share).
  uint64_t bytesSoFar() const;

 private:
  bool sceneCut(const Picture& picture) const;

  uint32_t width_, height_, rateNum_, rateDen_;
  MovieEncodeOptions options_;
  VideoEncoder video_;
  std::vector<EncodedVideoFrame> frames_;
  WavAudio audio_;
  bool haveAudio_ = false;
  double audioBytesPerSecond_ = 0;
  double quality_;
  double bufferBits_ = 0;  // bits spent beyond the budget so far
  std::vector<uint8_t> previousLuma_;  // 1/4 x 1/4 luma of the last frame, for cut detection
  MovieEncodeStats stats_;
};

}  // namespace vexa
