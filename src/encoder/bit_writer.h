// BitWriter: the mirror of the video BitReader.  Fields are packed into
// 32-bit little-endian words, least significant bit first; a finished plane
// is padded with zero bits to a whole word, which is where the next plane
// starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa {

class BitWriter {
 public:
  // The low n bits of value (n from 0 to 32), first bit = least significant.
  // Inline: the coefficient writer puts most of its bits one at a time.
  [[gnu::always_inline]] void putBits(uint32_t value, unsigned n) {
    if (n == 0) return;
    if (n < 32) value &= (1u << n) - 1;
    unsigned used = unsigned(bits_ % 32);
    if (used == 0) words_.push_back(0);
    words_.back() |= value << used;
    if (used + n > 32) words_.push_back(value >> (32 - used));
    bits_ += n;
  }
  void putBit(bool bit) { putBits(bit ? 1 : 0, 1); }
  // A prefix code given in stream order ("0110": first bit on the left).
  void putCode(const char* code);
  void append(const BitWriter& other);
  // Zero bits up to the next word boundary.
  void alignToWord();

  size_t bitCount() const { return bits_; }
  // The bytes of the stream padded to whole words.
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint32_t> words_;
  size_t bits_ = 0;
};

}  // namespace vexa
