// Readers for the encoder's inputs: Y4M video and 16-bit PCM WAV audio.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexa {

// One picture in 4:2:0: luma width x height, chroma ((width+1)/2) x ((height+1)/2).
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;
  uint32_t chromaWidth() const { return (width + 1) / 2; }
  uint32_t chromaHeight() const { return (height + 1) / 2; }
  void allocate(uint32_t w, uint32_t h);
};

// Sequential Y4M reader.  4:2:0 input is taken as is; mono, 4:2:2 and 4:4:4
// are converted to 4:2:0 (mono gets neutral chroma).
class Y4mReader {
 public:
  ~Y4mReader();
  bool open(const std::string& path, std::string& error);  // "-" reads standard input
  // Reads the next frame; false at the end of the stream or on a damaged
  // frame (then `error` says why).
  bool read(Picture& picture, std::string& error);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t rateNum() const { return rateNum_; }
  uint32_t rateDen() const { return rateDen_; }
  bool mono() const { return layout_ == Layout::Mono; }
  // Number of frames when the input is a regular file, else 0.
  uint32_t frameCountHint() const { return frameCountHint_; }

 private:
  enum class Layout { C420, C422, C444, Mono };
  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  uint32_t width_ = 0, height_ = 0, rateNum_ = 30, rateDen_ = 1;
  Layout layout_ = Layout::C420;
  uint32_t frameCountHint_ = 0;
  std::vector<uint8_t> raw_;
};

struct WavAudio {
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Reads a 16-bit PCM WAV file (mono or stereo).
bool readWav(const std::string& path, WavAudio& audio, std::string& error);
// Writes one (used by tests and the demo generator).
bool writeWav(const std::string& path, const WavAudio& audio, std::string& error);
// Writes pictures as 4:2:0 Y4M (mono when `mono`).
bool writeY4m(const std::string& path, const std::vector<Picture>& frames, uint32_t rateNum, uint32_t rateDen,
              bool mono, std::string& error);

}  // namespace vexa
