// Test-side writer for the audio bitstream: states blocks field by field
// (or derives them from wanted samples) and packs them exactly as the
// decoder reads them, so tests can say what a block holds and check the PCM.
#pragma once
#include <cstdint>
#include <vector>

#include "support/movie_writer.h"  // audioPacket: decodedBytes word, then the blocks

namespace vexa::test {

// Little-endian 32-bit words, least significant bit first.
class AudioBitWriter {
 public:
  void put(uint32_t value, uint32_t bits);
  // Pads the current word with zeros; the next block starts on a fresh word.
  void alignToWord();
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t bitCount() const { return bitCount_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;
  uint32_t pendingBits_ = 0;
  uint32_t bitCount_ = 0;
};

// Block length and bands as the decoder derives them from rate and channels.
struct AudioLayout {
  uint32_t blockLength = 0;
  uint32_t overlapLength = 0;
  std::vector<uint32_t> bandEdges;  // bandCount + 1 entries
  uint32_t bandCount() const { return static_cast<uint32_t>(bandEdges.size()) - 1; }
};
AudioLayout audioLayout(uint32_t sampleRate, uint32_t channels);

// 29-bit float field: exponent bits 0-4, mantissa bits 5-27, sign bit 28.
uint32_t termField(uint32_t exponent, uint32_t mantissa, bool negative);
uint32_t termFieldFor(double value);  // nearest representable

struct AudioRun {
  bool coded = false;     // flag bit; false = a run of 8
  uint32_t code = 0;      // 4-bit run-length code when coded
  uint32_t width = 0;     // 0 = all zero, no values written
  std::vector<int32_t> values;  // one per coefficient of the run (cut at N)
};

struct AudioBlockFields {
  uint32_t term0 = 0, term1 = 0;     // raw 29-bit fields
  std::vector<uint8_t> quantisers;   // one per band
  std::vector<AudioRun> runs;        // explicit runs
};

// Writes the block's fields in order and aligns to the next word.
void writeAudioBlock(AudioBitWriter& writer, const AudioBlockFields& block);

// Chooses runs for coefficients 2 … N−1 (index = coefficient number): long
// zero stretches become coded width-0 runs, everything else runs of 8 with
// the smallest width that holds their magnitudes.
std::vector<AudioRun> runsFor(const std::vector<int32_t>& coefficients, uint32_t n);

// A block whose decoded output (before the cross-fade) approximates
// `samples` (N values, channels interleaved): forward transform by direct
// sum, 1/√N, per-band quantiser chosen so the band's largest value fits 15 bits.
AudioBlockFields blockForSamples(const AudioLayout& layout, const double* samples);

struct EncodedAudio {
  std::vector<std::vector<uint8_t>> packets;  // one block per packet
  std::vector<double> samples;                // what the packets should decode to
};

// `seconds` of a stereo signal, left a sine of frequency `left` and right
// one of frequency `right`, both of `amplitude`.
EncodedAudio encodeTwoToneStereo(uint32_t sampleRate, double seconds, double left, double right,
                                 double amplitude);

}  // namespace vexa::test
