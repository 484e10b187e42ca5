/*
 * Helpers of BitWriter that feed, join and finish its stream of 32-bit words. Text codes go in bit
 * by bit, another writer is copied in at its exact bit length, and padding to a whole word comes
 * before the words are emitted as bytes, low byte first.
 */
#include "encoder/bit_writer.h"

namespace vexa {

void BitWriter::putCode(const char* code) {
  for (; *code; ++code) putBit(*code == '1');
}

// Whole words are copied 32 bits at a time, and the last word only for the bits counted in bits_,
// so any unused high bits of the other writer's final word are not copied.
void BitWriter::append(const BitWriter& other) {
  size_t remaining = other.bits_;
  for (uint32_t word : other.words_) {
    unsigned n = remaining < 32 ? unsigned(remaining) : 32;
    putBits(word, n);
    remaining -= n;
  }
}

void BitWriter::alignToWord() {
  // Pads with zero bits up to the next multiple of 32; for example 40 bits written gets 24 more,
  // and an aligned stream gets none.
  if (bits_ % 32) putBits(0, unsigned(32 - bits_ % 32));
}

std::vector<uint8_t> BitWriter::bytes() const {
  std::vector<uint8_t> out(words_.size() * 4);
  for (size_t i = 0; i < words_.size(); ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(words_[i] >> (8 * b));
  return out;
}

}  // namespace vexa
