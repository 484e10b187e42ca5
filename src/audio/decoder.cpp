#include "audio/decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "movie/memory.h"
#include "sound/channel.h"
#include "sound/ring.h"

namespace vexa {
namespace {

static_assert(alignof(AudioDecoder) <= 32, "allocateBlock aligns to 32 bytes");
static_assert(std::endian::native == std::endian::little,
              "PCM leaves the decoder as little-endian bytes");

constexpr uint32_t kBandStartFrequencies[kMaxAudioBands] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,   1080,  1270,  1480, 1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500};

// Run lengths in units of 8 coefficients, by 4-bit code.
constexpr uint8_t kRunLengthTable[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Band multipliers 10^(q·0.0664) for every 8-bit q.  The constant is the
// 32-bit float nearest 0.0664 and the power is taken in double precision, so
// the table matches the streams' encoder bit for bit.
const float* bandMultipliers() {
  static const auto table = [] {
    struct Table {
      float value[256];
    } t;
    const double step = static_cast<double>(0.0664f);
    for (int q = 0; q < 256; ++q) t.value[q] = static_cast<float>(std::pow(10.0, q * step));
    return t;
  }();
  return table.value;
}

// Little-endian 32-bit words, least significant bit first.  Words are loaded
// only when a field needs them, so the word count tells where the block ends;
// bytes past the end of the packet read as zero.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t read(uint32_t count) {
    if (bits_ < count) {
      cache_ |= static_cast<uint64_t>(loadWord()) << bits_;
      bits_ += 32;
    }
    const uint32_t value = static_cast<uint32_t>(cache_ & ((uint64_t{1} << count) - 1));
    cache_ >>= count;
    bits_ -= count;
    return value;
  }

  size_t bytesUsed() const { return position_; }

 private:
  uint32_t loadWord() {
    uint32_t word = 0;
    if (position_ + 4 <= size_) {
      std::memcpy(&word, data_ + position_, 4);
    } else if (position_ < size_) {
      std::memcpy(&word, data_ + position_, size_ - position_);
    }
    position_ += 4;
    return word;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint64_t cache_ = 0;
  uint32_t bits_ = 0;
};

// 29 bits: exponent p (bits 0-4), mantissa m (bits 5-27), sign (bit 28);
// the value m·2^(p−23) is exact in a float for every field.  Exponents 24-31
// simply continue the rule.
float readTerm(BitReader& bits) {
  const uint32_t field = bits.read(29);
  const int exponent = static_cast<int>(field & 31);
  const uint32_t mantissa = (field >> 5) & 0x7FFFFF;
  const float value = std::ldexp(static_cast<float>(mantissa), exponent - 23);
  return (field >> 28) ? -value : value;
}

// Scale, round to nearest (ties to even) and clip to 16 bits.
void scaleToPcm(const float* samples, uint32_t count, float scale, int16_t* out) {
  uint32_t t = 0;
#if defined(__SSE2__)
  // Clamping before the conversion keeps out-of-range values off the
  // converter's 0x80000000 result; the default rounding mode is to-even.
  const __m128 s = _mm_set1_ps(scale);
  const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  for (; t + 8 <= count; t += 8) {
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(samples + t), s), low), high);
    const __m128 b =
        _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(samples + t + 4), s), low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t),
                     _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
#endif
  for (; t < count; ++t) {
    const float v = std::clamp(samples[t] * scale, -32768.0f, 32767.0f);
    out[t] = static_cast<int16_t>(std::nearbyint(v));
  }
}

}  // namespace

AudioDecoder* openAudioDecoder(uint32_t sampleRate, uint32_t channels) {
  if (channels != 1 && channels != 2) return nullptr;
  auto* d = static_cast<AudioDecoder*>(allocateBlock(sizeof(AudioDecoder)));
  if (!d) return nullptr;
  std::memset(static_cast<void*>(d), 0, sizeof(AudioDecoder));

  const uint32_t perChannel = sampleRate >= 44100 ? 2048 : sampleRate >= 22050 ? 1024 : 512;
  const uint32_t n = perChannel * channels;
  d->blockLength = n;
  d->overlapLength = n >> 4;
  d->outputScale = static_cast<float>(2.0 / std::sqrt(static_cast<double>(n)));

  const uint32_t halfRate = static_cast<uint32_t>((uint64_t{sampleRate} * channels + 1) / 2);
  uint32_t b = 0;
  for (; b < kMaxAudioBands && kBandStartFrequencies[b] < halfRate; ++b) {
    const uint32_t edge = kBandStartFrequencies[b] * (n / 2) / halfRate;
    d->bandEdges[b] = edge ? edge : 1;
  }
  d->bandCount = b;
  d->bandEdges[b] = n / 2;

  clearTransformTables(&d->transform);
  d->firstBlock = 1;
  return d;
}

void closeAudioDecoder(AudioDecoder* decoder) {
  if (!decoder) return;
  std::memset(static_cast<void*>(decoder), 0, sizeof(AudioDecoder));
  freeBlock(decoder);
}

AudioBlockResult decodeAudioBlock(AudioDecoder* d, const uint8_t* block, size_t size) {
  const uint32_t n = d->blockLength;
  const uint32_t l = d->overlapLength;
  alignas(32) float spectrum[kMaxTransformLength];
  alignas(32) int16_t coefficients[kMaxTransformLength];
  float multipliers[kMaxAudioBands];

  BitReader bits(block, size);
  spectrum[0] = readTerm(bits);
  spectrum[1] = readTerm(bits);
  const float* table = bandMultipliers();
  for (uint32_t b = 0; b < d->bandCount; ++b) multipliers[b] = table[bits.read(8)];

  for (uint32_t i = 2; i < n;) {
    uint32_t j = bits.read(1) ? i + 8 * kRunLengthTable[bits.read(4)] : i + 8;
    if (j > n) j = n;
    const uint32_t width = bits.read(4);
    if (width == 0) {
      std::memset(coefficients + i, 0, (j - i) * sizeof(int16_t));
    } else {
      for (uint32_t k = i; k < j; ++k) {
        int32_t magnitude = static_cast<int32_t>(bits.read(width));
        if (magnitude && bits.read(1)) magnitude = -magnitude;
        coefficients[k] = static_cast<int16_t>(magnitude);
      }
    }
    i = j;
  }

  // Bands cover coefficients 2 … N−1; a rate too low for any band leaves them
  // unscaled, so they count as silent.
  if (d->bandCount == 0) std::fill(spectrum + 2, spectrum + n, 0.0f);
  for (uint32_t b = 0; b < d->bandCount; ++b) {
    const uint32_t begin = 2 * d->bandEdges[b], end = 2 * d->bandEdges[b + 1];
    const float multiplier = multipliers[b];
    for (uint32_t k = begin; k < end; ++k)
      spectrum[k] = static_cast<float>(coefficients[k]) * multiplier;
  }

  inverseRealDft(n, spectrum, &d->transform);
  int16_t* out = d->output;
  scaleToPcm(spectrum, n, d->outputScale, out);

  if (d->firstBlock) {
    d->firstBlock = 0;
  } else {
    // Weighted sum is exact in 32 bits; the shift rounds toward −∞.
    const int shift = std::countr_zero(l);
    for (uint32_t t = 0; t < l; ++t) {
      const int32_t sum = int32_t{d->overlapSamples[t]} * static_cast<int32_t>(l - t) +
                          int32_t{out[t]} * static_cast<int32_t>(t);
      out[t] = static_cast<int16_t>(sum >> shift);
    }
  }
  std::memcpy(d->overlapSamples, out + (n - l), l * sizeof(int16_t));

  const size_t used = bits.bytesUsed();
  return {out, 2 * (n - l), static_cast<uint32_t>(used)};
}

void decodeAudioPacketTo(AudioDecoder* d, const uint8_t* packet, size_t size, AudioSink sink,
                         void* context) {
  uint32_t remaining = 0;
  if (size) std::memcpy(&remaining, packet, std::min<size_t>(size, 4));
  size_t offset = 4;
  while (remaining > 0) {
    if (offset >= size) {
      // The packet ends before decodedBytes is reached: the rest is silence.
      sink(context, nullptr, remaining);
      return;
    }
    const AudioBlockResult r = decodeAudioBlock(d, packet + offset, size - offset);
    const uint32_t count = std::min(r.pcmBytes, remaining);
    sink(context, reinterpret_cast<const uint8_t*>(r.pcm), count);
    remaining -= count;
    offset += r.bytesUsed;
  }
}

void decodeAudioPacket(SoundChannel* channel, const uint8_t* packet, size_t size) {
  if (!channel->decoder) return;
  decodeAudioPacketTo(
      channel->decoder, packet, size,
      [](void* context, const uint8_t* bytes, uint32_t count) {
        appendToRing(static_cast<SoundChannel*>(context), bytes, count);
      },
      channel);
}

}  // namespace vexa
