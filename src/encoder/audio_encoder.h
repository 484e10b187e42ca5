// Audio encoder: turns 16-bit PCM into the transform-coded blocks that the
// audio decoder reads, and cuts them into per-frame packets.
//
// A block covers N interleaved samples (N = per-channel block size times the
// channel count); consecutive blocks overlap by N/16 samples, which the
// decoder cross-fades, so block b starts at sample b * (N - N/16).
#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace vexa {

struct AudioBlockLayout {
  uint32_t blockLength = 0;    // N
  uint32_t overlapLength = 0;  // N / 16
  uint32_t bandCount = 0;
  uint32_t bandEdges[26] = {};
  uint32_t samplesPerBlock() const { return blockLength - overlapLength; }  // delivered per block
};

// The block geometry the decoder derives from a track's rate and channels.
AudioBlockLayout audioBlockLayout(uint32_t sampleRate, uint32_t channels);

// Forward transform matched to the decoder's inverse real DFT: R[k] = sum
// x[t] cos(2 pi k t / N), I[k] = sum x[t] sin(2 pi k t / N), packed as
// a[0] = R[0], a[1] = R[N/2], a[2k] = R[k], a[2k+1] = I[k].
class ForwardRealDft {
 public:
  explicit ForwardRealDft(uint32_t n);
  void run(const double* x, double* a);

 private:
  uint32_t n_;
  std::vector<std::complex<double>> twiddle_, work_;
  std::vector<uint32_t> reverse_;
};

class AudioEncoder {
 public:
  // quality 0..100 sets the band quantisers.
  AudioEncoder(uint32_t sampleRate, uint32_t channels, int quality);

  const AudioBlockLayout& layout() const { return layout_; }
  // Appends one coded block for the N interleaved samples at `samples`
  // (missing samples past `available` are taken as silence).
  void encodeBlock(const int16_t* samples, size_t available, std::vector<uint8_t>& out);

 private:
  AudioBlockLayout layout_;
  ForwardRealDft dft_;
  int quality_;
  std::vector<double> input_, spectrum_;
  std::vector<int32_t> levels_;
};

// Per-frame audio packets (decodedBytes word + blocks, or empty) for a
// whole track.  The first packet carries about half a second of sound ahead
// of the picture so that the player starts with a filled ring; after that
// each frame's packet brings the audio up to the end of that frame's time.
struct EncodedAudioTrack {
  std::vector<std::vector<uint8_t>> packets;  // one per frame
  uint32_t bufferSize = 0;                    // ring size the track needs
  uint32_t format = 0;                        // track format word
};

EncodedAudioTrack encodeAudioTrack(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
                                   uint32_t frameCount, uint32_t frameRateNum, uint32_t frameRateDen, int quality);

}  // namespace vexa
