/*
 * Writes audio bitstream blocks for tests. audioLayout derives block length, overlap and bands
 * from rate and channels. blockForSamples transforms N interleaved samples by direct sum and
 * quantises each band, and runsFor groups the quantised coefficients into runs. writeAudioBlock
 * packs those fields through AudioBitWriter. encodeTwoToneStereo chains these steps over
 * overlapping windows and records what each packet should decode to.
 */
#include "support/audio_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vexa::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBandStarts[25] = {0,    100,  200,  300,  400,  510,  630,  770,  920,
                                      1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150, 3700,
                                      4400, 5300, 6400, 7700, 9500, 12000, 15500};
constexpr uint32_t kRunEntries[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Quantiser scale, rounded to float precision. q 0 gives exactly 1, and a larger q gives a larger
// scale, which the search in blockForSamples relies on.
double multiplier(uint32_t q) {
  return static_cast<float>(std::pow(10.0, q * static_cast<double>(0.0664f)));
}

// Smallest bit count that holds the magnitude: 0 gives 0, 5 gives 3 and 32767 gives 15.
uint32_t bitsFor(uint32_t magnitude) {
  uint32_t bits = 0;
  while (magnitude >> bits) ++bits;
  return bits;
}

}  // namespace

void AudioBitWriter::put(uint32_t value, uint32_t bits) {
  // Masks off bits above the width, since a 32-bit shift would be undefined; full-width values
  // pass as they are. Whole words leave low byte first, so two 29-bit puts leave 26 bits pending.
  if (bits < 32) value &= (1u << bits) - 1;
  pending_ |= static_cast<uint64_t>(value) << pendingBits_;
  pendingBits_ += bits;
  bitCount_ += bits;
  while (pendingBits_ >= 32) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(pending_ >> (8 * i)));
    pending_ >>= 32;
    pendingBits_ -= 32;
  }
}

void AudioBitWriter::alignToWord() {
  // 26 pending bits get 6 zero bits and flush; with nothing pending, nothing is added.
  if (pendingBits_) put(0, 32 - pendingBits_);
}

AudioLayout audioLayout(uint32_t sampleRate, uint32_t channels) {
  AudioLayout layout;
  // At 44100 Hz stereo the block is 4096, the overlap 256, half 2048 and halfRate 44100. All 25
  // starts lie below halfRate, edge 1 is 100·2048/44100 = 4, and the 26 edges make 25 bands.
  const uint32_t perChannel = sampleRate >= 44100 ? 2048 : sampleRate >= 22050 ? 1024 : 512;
  layout.blockLength = perChannel * channels;
  layout.overlapLength = layout.blockLength / 16;
  const uint32_t half = layout.blockLength / 2;
  const uint32_t halfRate = (sampleRate * channels + 1) / 2;
  // Edge 0 is raised to 1, so no band covers spectrum slots 0 and 1, which hold the two terms.
  for (uint32_t b = 0; b < 25 && kBandStarts[b] < halfRate; ++b)
    layout.bandEdges.push_back(std::max<uint32_t>(1, kBandStarts[b] * half / halfRate));
  layout.bandEdges.push_back(half);
  return layout;
}

uint32_t termField(uint32_t exponent, uint32_t mantissa, bool negative) {
  return (exponent & 31) | ((mantissa & 0x7FFFFF) << 5) | (negative ? 1u << 28 : 0u);
}

uint32_t termFieldFor(double value) {
  const double magnitude = std::fabs(value);
  // Takes the smallest exponent whose rounded mantissa fits 23 bits, so the value is about
  // mantissa·2^(p−23). 1.0 gives exponent 1 with mantissa 4194304, 0 gives all zeros, and values
  // too large for exponent 31 saturate.
  for (uint32_t p = 0; p < 32; ++p) {
    const double m = std::nearbyint(std::ldexp(magnitude, 23 - static_cast<int>(p)));
    if (m < 8388608.0) return termField(p, static_cast<uint32_t>(m), value < 0);
  }
  return termField(31, 0x7FFFFF, value < 0);
}

void writeAudioBlock(AudioBitWriter& w, const AudioBlockFields& block) {
  w.put(block.term0, 29);
  w.put(block.term1, 29);
  for (uint8_t q : block.quantisers) w.put(q, 8);
  for (const AudioRun& run : block.runs) {
    // Coded runs still write the 4-bit width, which runsFor leaves at 0, so no values follow them.
    // Only non-zero magnitudes get a sign bit.
    w.put(run.coded ? 1 : 0, 1);
    if (run.coded) w.put(run.code, 4);
    w.put(run.width, 4);
    if (run.width == 0) continue;
    for (int32_t v : run.values) {
      const uint32_t magnitude = static_cast<uint32_t>(std::abs(v));
      w.put(magnitude, run.width);
      if (magnitude) w.put(v < 0 ? 1 : 0, 1);
    }
  }
  w.alignToWord();
}

std::vector<AudioRun> runsFor(const std::vector<int32_t>& c, uint32_t n) {
  std::vector<AudioRun> runs;
  for (uint32_t i = 2; i < n;) {
    uint32_t zeros = 0;
    while (i + zeros < n && c[i + zeros] == 0) ++zeros;
    if (zeros >= 16 || (i + zeros == n && zeros > 8)) {
      // Longest coded run within the zeros, or the shortest that reaches N
      // when they run to the end (the decoder cuts it there).
      AudioRun run;
      run.coded = true;
      const bool toEnd = i + zeros == n;
      // Keeps the largest code whose 8·kRunEntries[code] coefficients fit in the zeros. For zeros
      // that reach n, it takes the first code that reaches n instead. 40 zeros give code 3, and 10
      // trailing zeros give code 0 (16), cut at n.
      for (uint32_t code = 0; code < 16; ++code) {
        const uint32_t length = 8 * kRunEntries[code];
        if (toEnd && length >= n - i) {
          run.code = code;
          break;
        }
        if (length <= zeros) run.code = code;
      }
      runs.push_back(run);
      i = std::min(n, i + 8 * kRunEntries[run.code]);
      continue;
    }
    AudioRun run;
    const uint32_t end = std::min(n, i + 8);
    uint32_t largest = 0;
    for (uint32_t k = i; k < end; ++k) {
      run.values.push_back(c[k]);
      largest = std::max<uint32_t>(largest, static_cast<uint32_t>(std::abs(c[k])));
    }
    // blockForSamples clamps magnitudes to 32767, so the width is at most 15 and fits its 4-bit
    // field.
    run.width = bitsFor(largest);
    if (run.width == 0) run.values.clear();
    runs.push_back(run);
    i = end;
  }
  return runs;
}

AudioBlockFields blockForSamples(const AudioLayout& layout, const double* x) {
  const uint32_t n = layout.blockLength;
  std::vector<double> cosTable(n), sinTable(n);
  for (uint32_t i = 0; i < n; ++i) {
    cosTable[i] = std::cos(2 * kPi * i / n);
    sinTable[i] = std::sin(2 * kPi * i / n);
  }
  // S = forward(x) / √N, so that (2/√N)·inverse(S) = x.
  const double norm = 1.0 / std::sqrt(static_cast<double>(n));
  std::vector<double> spectrum(n, 0.0);
  // Only k from 0 to n/2 are summed. Slot 0 takes the real part for k 0, slot 1 the real part for
  // k n/2, and slots 2k and 2k+1 hold the pair for every other k.
  for (uint32_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    uint32_t index = 0;
    for (uint32_t t = 0; t < n; ++t) {
      re += x[t] * cosTable[index];
      im += x[t] * sinTable[index];
      index = (index + k) & (n - 1);
    }
    if (k == 0) {
      spectrum[0] = re * norm;
    } else if (k == n / 2) {
      spectrum[1] = re * norm;
    } else {
      spectrum[2 * k] = re * norm;
      spectrum[2 * k + 1] = im * norm;
    }
  }

  AudioBlockFields block;
  block.term0 = termFieldFor(spectrum[0]);
  block.term1 = termFieldFor(spectrum[1]);
  std::vector<int32_t> coefficients(n, 0);
  for (uint32_t b = 0; b < layout.bandCount(); ++b) {
    const uint32_t begin = 2 * layout.bandEdges[b], end = 2 * layout.bandEdges[b + 1];
    double largest = 0;
    for (uint32_t k = begin; k < end; ++k) largest = std::max(largest, std::fabs(spectrum[k]));
    // Finds the smallest q whose scale fits the band's peak within ±32767; a band already within
    // 32767 keeps q 0 and is only rounded.
    uint32_t q = 0;
    while (q < 255 && multiplier(q) * 32767.0 < largest) ++q;
    block.quantisers.push_back(static_cast<uint8_t>(q));
    for (uint32_t k = begin; k < end; ++k) {
      const double v = std::nearbyint(spectrum[k] / multiplier(q));
      coefficients[k] = static_cast<int32_t>(std::clamp(v, -32767.0, 32767.0));
    }
  }
  block.runs = runsFor(coefficients, n);
  return block;
}

EncodedAudio encodeTwoToneStereo(uint32_t sampleRate, double seconds, double left, double right,
                                 double amplitude) {
  const AudioLayout layout = audioLayout(sampleRate, 2);
  const uint32_t n = layout.blockLength, hop = n - layout.overlapLength;
  const uint32_t frames = static_cast<uint32_t>(seconds * sampleRate);
  // Rounds up over interleaved samples: 1 s at 44100 Hz is 88200 samples, which at a hop of 3840
  // gives 23 blocks.
  const uint32_t blocks = (2 * frames + hop - 1) / hop;
  auto signal = [&](uint32_t t) {
    const double frequency = (t & 1) ? right : left;
    return amplitude * std::sin(2 * kPi * frequency * (t / 2) / sampleRate);
  };
  EncodedAudio audio;
  std::vector<double> window(n);
  for (uint32_t b = 0; b < blocks; ++b) {
    for (uint32_t t = 0; t < n; ++t) window[t] = signal(b * hop + t);
    AudioBitWriter writer;
    writeAudioBlock(writer, blockForSamples(layout, window.data()));
    // decodedBytes counts hop 16-bit samples. The block's overlap belongs to the next block, so
    // only the window's first hop samples are expected.
    audio.packets.push_back(audioPacket(2 * hop, writer.bytes()));
    for (uint32_t t = 0; t < hop; ++t) audio.samples.push_back(signal(b * hop + t));
  }
  return audio;
}

}  // namespace vexa::test
