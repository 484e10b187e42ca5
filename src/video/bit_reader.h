// BitReader: the video planes are read from 32-bit little-endian words,
// least significant bit first.  A word is loaded only when the bits in hand do
// not suffice, so the next-word position always points one word past the last
// word a bit was taken from; the old revisions start the next plane there.
//
// Positions are byte offsets into the frame's video data.  Nothing at or past
// `size` is ever read: such bytes read as zero bits, so a damaged plane that
// runs off the end of the packet decodes on zeros instead of reading memory
// it does not own.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexa {

static_assert(std::endian::native == std::endian::little, "words are loaded in host order");

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, size_t startOffset)
      : data_(data), size_(size), next_(startOffset), start_(startOffset) {}

  // n from 1 to 16.
  uint32_t readBits(unsigned n) {
    if (count_ >= n) {
      uint32_t value = cache_ & ((1u << n) - 1);
      cache_ >>= n;
      count_ -= n;
      return value;
    }
    uint32_t word = loadWord(next_);
    next_ += 4;
    uint32_t value = (cache_ | (word << count_)) & ((1u << n) - 1);
    cache_ = word >> (n - count_);
    count_ += 32 - n;
    return value;
  }

  uint32_t readBit() {
    if (count_ == 0) {
      cache_ = loadWord(next_);
      next_ += 4;
      count_ = 32;  // only until the bit below is taken
    }
    uint32_t bit = cache_ & 1;
    cache_ >>= 1;
    --count_;
    return bit;
  }

  // The next n bits (n up to 16) without consuming them or moving the word
  // position.
  uint32_t peekBits(unsigned n) const {
    if (count_ >= n) return cache_ & ((1u << n) - 1);
    return (cache_ | (loadWord(next_) << count_)) & ((1u << n) - 1);
  }

  // Looks the next `width` bits up in `table` (entry: length in the high
  // nibble, value in the low nibble), consumes the entry's length and
  // returns its value.  One load at most.
  uint32_t decodeLookup(const uint8_t* table, unsigned width) {
    if (count_ >= width) {
      uint32_t entry = table[cache_ & ((1u << width) - 1)];
      unsigned length = entry >> 4;
      cache_ >>= length;
      count_ -= length;
      return entry & 15;
    }
    uint32_t word = loadWord(next_);
    uint32_t entry = table[(cache_ | (word << count_)) & ((1u << width) - 1)];
    unsigned length = entry >> 4;
    if (count_ >= length) {
      cache_ >>= length;
      count_ -= length;
    } else {
      next_ += 4;
      cache_ = word >> (length - count_);
      count_ += 32 - length;
    }
    return entry & 15;
  }

  // Byte offset of the next word not yet loaded.
  size_t wordPosition() const { return next_; }
  size_t startPosition() const { return start_; }
  unsigned count() const { return count_; }
  uint32_t cache() const { return cache_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // Puts back a state taken from cache(), count() and wordPosition() after
  // reading ahead elsewhere: `count` bits (below 32) of `cache` in hand, the
  // next word to load at `next`.
  void restore(uint32_t cache, unsigned count, size_t next) {
    cache_ = cache;
    count_ = count;
    next_ = next;
  }

  // The little-endian word at a byte offset; bytes past the end read as 0.
  static uint32_t wordAt(const uint8_t* data, size_t size, size_t offset) {
    if (offset + 4 <= size) [[likely]] {
      uint32_t w;
      std::memcpy(&w, data + offset, 4);
      return w;  // little-endian host
    }
    return partialWordAt(data, size, offset);
  }

 private:
  [[gnu::noinline, gnu::cold]] static uint32_t partialWordAt(const uint8_t* data, size_t size, size_t offset) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && offset + i < size; ++i) w |= uint32_t(data[offset + i]) << (8 * i);
    return w;
  }

 public:

 private:
  uint32_t loadWord(size_t offset) const { return wordAt(data_, size_, offset); }

  const uint8_t* data_;
  size_t size_;
  size_t next_;
  size_t start_;
  uint32_t cache_ = 0;
  unsigned count_ = 0;
};

}  // namespace vexa
