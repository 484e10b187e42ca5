#include "encoder/audio_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/movie_writer.h"

namespace vexa {

namespace {

constexpr uint32_t kBandStartFrequencies[25] = {0,    100,  200,  300,  400,  510,  630,  770,  920,
                                                1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150, 3700,
                                                4400, 5300, 6400, 7700, 9500, 12000, 15500};
// Run lengths in units of 8 coefficients, by 4-bit code.
constexpr uint32_t kRunLengths[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Bits are packed into 32-bit little-endian words, least significant first,
// as the audio decoder reads them.
class AudioBitWriter {
 public:
  explicit AudioBitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i) {
      if ((value >> i) & 1) cache_ |= uint32_t(1) << count_;
      if (++count_ == 32) flushWord();
    }
  }
  // Ends the block on a whole word.
  void finish() {
    if (count_) flushWord();
  }

 private:
  void flushWord() {
    for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(cache_ >> (8 * i)));
    cache_ = 0;
    count_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint32_t cache_ = 0, count_ = 0;
};

// The decoder's multiplier for a band quantiser index, computed exactly as
// it does so that the encoder's levels meet the same values.
float bandMultiplier(uint32_t q) {
  return float(std::pow(10.0, double(q) * double(0.0664f)));
}

uint32_t bitWidth(uint32_t v) {
  uint32_t w = 0;
  while (v) {
    ++w;
    v >>= 1;
  }
  return w;
}

// A 29-bit float term: exponent p in bits 0-4, 23-bit mantissa, sign.
uint32_t packTerm(double v) {
  uint32_t sign = v < 0 ? 1 : 0;
  double mag = std::fabs(v);
  for (uint32_t p = 0; p <= 31; ++p) {
    double scaled = std::ldexp(mag, 23 - int(p));
    double m = std::nearbyint(scaled);
    if (m < 8388608.0) return p | uint32_t(m) << 5 | sign << 28;
  }
  return 31 | 0x7FFFFFu << 5 | sign << 28;
}

}  // namespace

AudioBlockLayout audioBlockLayout(uint32_t sampleRate, uint32_t channels) {
  AudioBlockLayout l;
  uint32_t perChannel = sampleRate >= 44100 ? 2048 : sampleRate >= 22050 ? 1024 : 512;
  l.blockLength = perChannel * channels;
  l.overlapLength = l.blockLength >> 4;
  uint32_t halfRate = (sampleRate * channels + 1) / 2;
  uint32_t b = 0;
  for (; b < 25 && kBandStartFrequencies[b] < halfRate; ++b) {
    uint32_t e = kBandStartFrequencies[b] * (l.blockLength / 2) / halfRate;
    l.bandEdges[b] = e ? e : 1;
  }
  l.bandCount = b;
  l.bandEdges[b] = l.blockLength / 2;
  return l;
}

ForwardRealDft::ForwardRealDft(uint32_t n) : n_(n) {
  // A complex FFT of the full N points on the real input; simple and exact
  // enough in double precision for blocks of up to 4096 samples.
  twiddle_.resize(n / 2);
  for (uint32_t k = 0; k < n / 2; ++k) twiddle_[k] = std::polar(1.0, -2.0 * M_PI * k / n);
  reverse_.resize(n);
  uint32_t bits = 0;
  while ((1u << bits) < n) ++bits;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    reverse_[i] = r;
  }
  work_.resize(n);
}

void ForwardRealDft::run(const double* x, double* a) {
  const uint32_t n = n_;
  for (uint32_t i = 0; i < n; ++i) work_[reverse_[i]] = x[i];
  for (uint32_t len = 2; len <= n; len <<= 1) {
    uint32_t step = n / len;
    for (uint32_t i = 0; i < n; i += len) {
      for (uint32_t j = 0; j < len / 2; ++j) {
        std::complex<double> u = work_[i + j];
        std::complex<double> v = work_[i + j + len / 2] * twiddle_[j * step];
        work_[i + j] = u + v;
        work_[i + j + len / 2] = u - v;
      }
    }
  }
  // X[k] = sum x e^{-2 pi i k t / N}: real part is R[k], minus the imaginary
  // part is I[k] (the sine sum).
  a[0] = work_[0].real();
  a[1] = work_[n / 2].real();
  for (uint32_t k = 1; k < n / 2; ++k) {
    a[2 * k] = work_[k].real();
    a[2 * k + 1] = -work_[k].imag();
  }
}

AudioEncoder::AudioEncoder(uint32_t sampleRate, uint32_t channels, int quality)
    : layout_(audioBlockLayout(sampleRate, channels)),
      dft_(layout_.blockLength),
      quality_(std::clamp(quality, 0, 100)),
      input_(layout_.blockLength),
      spectrum_(layout_.blockLength),
      levels_(layout_.blockLength) {}

void AudioEncoder::encodeBlock(const int16_t* samples, size_t available, std::vector<uint8_t>& out) {
  const uint32_t n = layout_.blockLength;
  for (uint32_t t = 0; t < n; ++t) input_[t] = t < available ? samples[t] : 0.0;
  dft_.run(input_.data(), spectrum_.data());
  // The decoder scales its inverse by 2/sqrt(N) and the inverse of the
  // forward sums gives N/2 times the signal: dividing by sqrt(N) here
  // brings the samples back at their own scale.
  const double norm = 1.0 / std::sqrt(double(n));
  for (uint32_t k = 0; k < n; ++k) spectrum_[k] *= norm;

  AudioBitWriter bits(out);
  bits.put(packTerm(spectrum_[0]), 29);
  bits.put(packTerm(spectrum_[1]), 29);

  // Band quantisers: a floor that rises towards high frequencies, and a
  // step relative to the band's own level (louder bands hide more noise).
  const double globalStep = std::exp2((100 - quality_) / 12.0);
  const double maskRatio = 0.02 * std::exp2((100 - quality_) / 20.0);
  levels_[0] = levels_[1] = 0;
  for (uint32_t b = 0; b < layout_.bandCount; ++b) {
    uint32_t lo = 2 * layout_.bandEdges[b], hi = 2 * layout_.bandEdges[b + 1];
    double energy = 0;
    for (uint32_t k = lo; k < hi; ++k) energy += spectrum_[k] * spectrum_[k];
    double rms = hi > lo ? std::sqrt(energy / (hi - lo)) : 0;
    double position = double(b) / std::max<uint32_t>(1, layout_.bandCount);
    double step = std::max(globalStep * (1 + 3 * position * position), maskRatio * rms);
    int q = int(std::lround(std::log10(std::max(step, 1.0)) / double(0.0664f)));
    q = std::clamp(q, 0, 255);
    // Levels must fit 15 bits: coarsen the band until they do.
    for (;; ++q) {
      float m = bandMultiplier(uint32_t(q));
      bool fits = true;
      for (uint32_t k = lo; k < hi; ++k) {
        double v = spectrum_[k] / m;
        double mag = std::floor(std::fabs(v) + 0.45);
        if (mag > 32767) {
          fits = false;
          break;
        }
        levels_[k] = int32_t(v < 0 ? -mag : mag);
      }
      if (fits || q == 255) break;
    }
    bits.put(uint32_t(q), 8);
  }

  // Runs: choose the partition of coefficients 2 .. N-1 into runs of 8 (one
  // flag bit) or of a table length (flag and code) that costs the fewest
  // bits, each run coded with the narrowest width that holds its levels.
  const uint32_t chunks = (n - 2 + 7) / 8;
  std::vector<uint32_t> chunkWidth(chunks), chunkNonZero(chunks);
  for (uint32_t c = 0; c < chunks; ++c) {
    uint32_t maxMag = 0, nz = 0;
    for (uint32_t k = 2 + 8 * c; k < std::min(n, 10 + 8 * c); ++k) {
      uint32_t mag = uint32_t(std::abs(levels_[k]));
      maxMag = std::max(maxMag, mag);
      nz += mag != 0;
    }
    chunkWidth[c] = bitWidth(maxMag);
    chunkNonZero[c] = nz;
  }
  auto coefficientsIn = [&](uint32_t c, uint32_t len) {
    uint32_t start = 2 + 8 * c, end = std::min(n, start + 8 * len);
    return end - start;
  };
  std::vector<uint64_t> cost(chunks + 1, 0);
  std::vector<int> choice(chunks, -1);  // -1: run of 8, else the code
  for (int c = int(chunks) - 1; c >= 0; --c) {
    uint64_t best = UINT64_MAX;
    int bestChoice = -1;
    for (int option = -1; option < 16; ++option) {
      uint32_t len = option < 0 ? 1 : kRunLengths[option];
      uint32_t span = std::min<uint32_t>(len, chunks - uint32_t(c));
      uint32_t w = 0, nz = 0;
      for (uint32_t i = 0; i < span; ++i) {
        w = std::max(w, chunkWidth[c + i]);
        nz += chunkNonZero[c + i];
      }
      uint64_t bitsUsed = (option < 0 ? 1 : 5) + 4 + (w ? uint64_t(w) * coefficientsIn(uint32_t(c), span) + nz : 0);
      uint64_t total = bitsUsed + cost[c + span];
      if (total < best) {
        best = total;
        bestChoice = option;
      }
      if (span < len) break;  // longer runs are all cut at N the same way
    }
    cost[c] = best;
    choice[c] = bestChoice;
  }
  for (uint32_t c = 0; c < chunks;) {
    int option = choice[c];
    uint32_t len = option < 0 ? 1 : kRunLengths[option];
    uint32_t span = std::min<uint32_t>(len, chunks - c);
    if (option < 0) {
      bits.put(0, 1);
    } else {
      bits.put(1, 1);
      bits.put(uint32_t(option), 4);
    }
    uint32_t w = 0;
    for (uint32_t i = 0; i < span; ++i) w = std::max(w, chunkWidth[c + i]);
    bits.put(w, 4);
    if (w) {
      uint32_t start = 2 + 8 * c, end = std::min(n, start + 8 * span);
      for (uint32_t k = start; k < end; ++k) {
        uint32_t mag = uint32_t(std::abs(levels_[k]));
        bits.put(mag, w);
        if (mag) bits.put(levels_[k] < 0 ? 1 : 0, 1);
      }
    }
    c += span;
  }
  bits.finish();
}

EncodedAudioTrack encodeAudioTrack(const std::vector<int16_t>& samples, uint32_t sampleRate, uint32_t channels,
                                   uint32_t frameCount, uint32_t frameRateNum, uint32_t frameRateDen, int quality) {
  EncodedAudioTrack track;
  track.format = (sampleRate & trackformat::sampleRateMask) | trackformat::sixteenBit |
                 trackformat::hasAudio | (channels == 2 ? trackformat::stereo : 0);
  track.packets.resize(frameCount);
  AudioEncoder encoder(sampleRate, channels, quality);
  const AudioBlockLayout& layout = encoder.layout();
  const uint64_t total = samples.size();  // interleaved samples
  const uint64_t perBlock = layout.samplesPerBlock();
  // Half a second ahead, in whole blocks.
  const uint64_t preroll = (uint64_t(sampleRate) * channels / 2 + perBlock - 1) / perBlock * perBlock;
  uint64_t delivered = 0;  // interleaved samples the decoder will have produced
  uint64_t nextBlock = 0;  // first input sample of the next block
  for (uint32_t f = 0; f < frameCount; ++f) {
    uint64_t frameEnd = (uint64_t(f) + 1) * sampleRate * frameRateDen / frameRateNum * channels;
    uint64_t target = std::min(total, preroll + frameEnd);
    if (f + 1 == frameCount) target = total;
    if (delivered >= target) continue;
    std::vector<uint8_t>& packet = track.packets[f];
    packet.resize(4);
    uint64_t bytes = 0;
    while (delivered < target) {
      size_t available = nextBlock < total ? size_t(total - nextBlock) : 0;
      encoder.encodeBlock(samples.data() + std::min(nextBlock, total), available, packet);
      nextBlock += perBlock;
      // Whole blocks, except at the very end of the sound: a cut block
      // would lose the samples between the cut and its overlap tail.
      uint64_t take = std::min(perBlock, total - delivered);
      delivered += take;
      bytes += 2 * take;
    }
    uint32_t decoded = uint32_t(bytes);
    for (int i = 0; i < 4; ++i) packet[i] = uint8_t(decoded >> (8 * i));
    if (f == 0 || track.bufferSize == 0) track.bufferSize = decoded;
  }
  // A silent track still needs a ring; the library refuses none.
  if (track.bufferSize == 0) track.bufferSize = 256;
  return track;
}

}  // namespace vexa
