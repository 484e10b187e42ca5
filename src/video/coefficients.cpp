#include "video/coefficients.h"

#include <bit>
#include <cstring>

namespace vexa {

const uint8_t kCoefficientPosition[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23,
    30, 31, 16, 17, 24, 25, 32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59,
    18, 19, 26, 27, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};

namespace {

// The walks below take most of their bits one at a time, and most of those
// bits are zero.  They read through this 64-bit window on the reader's bits:
// a refill check per entry instead of per bit, and a run of zero bits over
// pending single coefficients skipped with one bit scan.  Words are loaded
// ahead into the window; storeTo() gives back the ones not reached, so the
// caller's reader ends exactly where a bit-by-bit read would leave it.
class WideBits {
 public:
  explicit WideBits(const BitReader& r)
      : data_(r.data()), size_(r.size()), next_(r.wordPosition()), bits_(r.cache()), avail_(r.count()) {}

  // At least 33 bits in hand afterwards.  Bits above the ones in hand are
  // always zero.
  void refill() {
    if (avail_ <= 32) {
      bits_ |= uint64_t(BitReader::wordAt(data_, size_, next_)) << avail_;
      next_ += 4;
      avail_ += 32;
    }
  }
  uint64_t window() const { return bits_; }
  unsigned avail() const { return avail_; }
  // n < 64 and n <= avail().
  void consume(unsigned n) {
    bits_ >>= n;
    avail_ -= n;
  }
  uint32_t bit() {
    uint32_t b = uint32_t(bits_) & 1;
    bits_ >>= 1;
    --avail_;
    return b;
  }
  // Drops n <= avail() bits known to be zero; n may be 64, when the window
  // is already all zeros.
  void skipZeros(unsigned n) {
    bits_ >>= (n & 63);
    avail_ -= n;
  }
  // The number of clear bits in hand before the first set one (all of
  // them, avail(), when none is set).
  unsigned zerosAhead() const { return bits_ ? unsigned(std::countr_zero(bits_)) : avail_; }

  void storeTo(BitReader& r) const {
    unsigned count = avail_ % 32;
    r.restore(uint32_t(bits_) & ((1u << count) - 1), count, next_ - 4 * (avail_ / 32));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_;
  uint64_t bits_;
  unsigned avail_;
};

// An entry is k * 4 + mode; 0 is empty (coefficient 0 never has mode 0).
// Mode 0: group k and the four after it pending; 1: groups k+4, k+8, k+12
// to spawn; 2: group k pending; 3: coefficient k pending.
enum : uint8_t { kModeGroups = 0, kModeSpawn = 1, kModeGroup = 2, kModeSingle = 3 };

// The list is kept in two parts.  Single coefficients that a group leaves
// pending are inserted at the front of the list, so at the start of every
// pass the list is a run of such singles followed by the starting entries
// and the groups they spawned.  The singles run is `Singles` (coefficient
// numbers only, walked with bit scans); the rest is `EntryList`, at most
// 6 starting entries and 9 appended groups.
//
// Whatever the bits, each of the 16 groups is decoded at most once (at most
// 64 front inserts) and each of the three starting entries spawns once (at
// most 9 appends), so these bounds hold for damaged streams too.
struct EntryList {
  uint8_t entries[16];
  unsigned head = 0, tail = 0;
  void append(unsigned k, unsigned mode) { entries[tail++] = uint8_t(k * 4 + mode); }
};

// Each pass copies the singles it keeps into the other buffer, at kFrontRoom
// onwards, so the next pass's front inserts find room before them.  Copies
// go by whole 8-byte words; the slack absorbs the overrun, and the buffers
// start cleared so that the overrun never copies indeterminate bytes.
struct Singles {
  static constexpr unsigned kFrontRoom = 64, kSize = kFrontRoom + 64 + 8;
  uint8_t buffers[2][kSize] = {};
  uint8_t* entries = buffers[0];
  uint8_t* spare = buffers[1];
  unsigned head = kFrontRoom, tail = kFrontRoom;
  void insertFront(unsigned k) { entries[--head] = uint8_t(k); }
};

// Copies n entries from `from` to `to`, possibly a few more.
inline void keep(const uint8_t* from, uint8_t* to, unsigned& r, unsigned& w, unsigned n) {
  for (unsigned i = 0; i < n; i += 8) {
    uint64_t word;
    std::memcpy(&word, from + r + i, 8);
    std::memcpy(to + w + i, &word, 8);
  }
  r += n;
  w += n;
}

// The pending singles of one pass: one bit each, set when the coefficient
// is read now.  Those read are dropped, the others keep their order.
template <typename Single>
bool walkSingles(WideBits& in, Singles& s, Single&& single) {
  const uint8_t* from = s.entries;
  uint8_t* to = s.spare;
  unsigned r = s.head, w = Singles::kFrontRoom;
  const unsigned end = s.tail;
  while (r < end) {
    in.refill();
    unsigned zeros = in.zerosAhead(), left = end - r;
    if (zeros >= left) {
      in.skipZeros(left);
      keep(from, to, r, w, left);
      break;
    }
    if (zeros == in.avail()) {
      unsigned n = in.avail();
      in.skipZeros(n);
      keep(from, to, r, w, n);
      continue;
    }
    keep(from, to, r, w, zeros);
    in.consume(zeros);
    in.consume(1);
    unsigned k = from[r++];
    if (!single(k)) return false;
  }
  s.spare = s.entries;
  s.entries = to;
  s.head = Singles::kFrontRoom;
  s.tail = w;
  return true;
}

// One pass over the whole list.  `single(k)` is called where a coefficient
// is read (it returns false to stop everything); it refills the window
// itself and takes at most 16 bits.  Entries inserted at the front during
// the pass wait for the next pass, entries appended are reached in it.
template <typename Single>
bool walkEntries(WideBits& in, Singles& singles, EntryList& list, Single&& single) {
  if (!walkSingles(in, singles, single)) return false;

  // One refill covers the group's four pending bits: a coefficient read in
  // between refills for itself and leaves at least 17 bits.
  auto group = [&](unsigned k) __attribute__((always_inline)) {
    in.refill();
    for (unsigned j = 0; j < 4; ++j) {
      if (in.bit())
        singles.insertFront(k + j);
      else if (!single(k + j))
        return false;
    }
    return true;
  };
  // Emptied entries do nothing; dropping them keeps the order of the rest.
  unsigned kept = list.head;
  for (unsigned i = list.head; i < list.tail; ++i)
    if (list.entries[i] != 0) list.entries[kept++] = list.entries[i];
  list.tail = kept;

  // Past the current entry nothing is ever emptied, so every entry reached
  // holds something, and a run of clear bits passes over as many entries.
  // Entries are only appended where a bit is set, so a run that reaches
  // the end ends the pass.
  for (unsigned i = list.head; i < list.tail;) {
    in.refill();
    unsigned zeros = in.zerosAhead(), left = list.tail - i;
    if (zeros >= left) {
      in.skipZeros(left);
      break;
    }
    if (zeros == in.avail()) {
      i += zeros;
      in.skipZeros(zeros);
      continue;
    }
    i += zeros;
    in.consume(zeros);
    in.consume(1);
    uint8_t entry = list.entries[i];
    unsigned k = entry >> 2;
    switch (entry & 3) {
      case kModeGroups:
        list.entries[i] = uint8_t((k + 4) * 4 + kModeSpawn);
        if (!group(k)) return false;
        break;  // examined again as a spawn entry
      case kModeSpawn:
        list.entries[i] = uint8_t(k * 4 + kModeGroup);
        list.append(k + 4, kModeGroup);
        list.append(k + 8, kModeGroup);
        list.append(k + 12, kModeGroup);
        break;  // examined again as a group entry
      case kModeGroup:
        list.entries[i++] = 0;
        if (!group(k)) return false;
        break;
      case kModeSingle:
        list.entries[i++] = 0;
        if (!single(k)) return false;
        break;
    }
  }
  return true;
}

// Inlined into the public readers, so that the window, a local there, can
// live in registers: through a reference it would be reloaded and stored
// around every write to the byte lists, which may alias anything.
[[gnu::always_inline]] inline void readCoefficientsFrom(WideBits& in, int dc, int16_t block[64]);
[[gnu::always_inline]] inline void readResidueFrom(WideBits& in, unsigned changeLimit, int8_t residue[64]);

}  // namespace

void readCoefficients(BitReader& reader, int dc, int16_t block[64]) {
  WideBits in(reader);
  readCoefficientsFrom(in, dc, block);
  in.storeTo(reader);
}

void readResidue(BitReader& reader, unsigned changeLimit, int8_t residue[64]) {
  WideBits in(reader);
  readResidueFrom(in, changeLimit, residue);
  in.storeTo(reader);
}

namespace {

inline void readCoefficientsFrom(WideBits& in, int dc, int16_t block[64]) {
  std::memset(block, 0, 64 * sizeof(int16_t));
  block[0] = int16_t(dc);
  in.refill();
  unsigned levels = uint32_t(in.window()) & 15;
  in.consume(4);
  if (levels == 0) return;
  Singles singles;
  EntryList list;
  list.append(4, kModeGroups);
  list.append(24, kModeGroups);
  list.append(44, kModeGroups);
  list.append(1, kModeSingle);
  list.append(2, kModeSingle);
  list.append(3, kModeSingle);
  for (unsigned level = levels; level-- > 0;) {
    const uint32_t top = 1u << level;
    // level magnitude bits below top, then the sign bit.
    walkEntries(in, singles, list, [&](unsigned k) __attribute__((always_inline)) {
      in.refill();
      uint32_t bits = uint32_t(in.window());
      uint32_t magnitude = top | (bits & (top - 1));
      bool negative = (bits >> level) & 1;
      in.consume(level + 1);
      block[kCoefficientPosition[k]] = int16_t(negative ? 0u - magnitude : magnitude);
      return true;
    });
  }
}

inline void readResidueFrom(WideBits& in, unsigned changeLimit, int8_t residue[64]) {
  std::memset(residue, 0, 64);
  in.refill();
  unsigned exponent = uint32_t(in.window()) & 7;
  in.consume(3);
  int8_t mask = int8_t(1u << exponent);  // 2^7 is -128
  uint8_t nonzero[64];
  unsigned nonzeroCount = 0, changes = 0;
  // Counting a change: once changeLimit changes have been counted, the next
  // one completes the residue.
  auto counted = [&]() __attribute__((always_inline)) {
    if (changes == changeLimit) return false;
    ++changes;
    return true;
  };
  Singles singles;
  EntryList list;
  list.append(4, kModeGroups);
  list.append(24, kModeGroups);
  list.append(44, kModeGroups);
  list.append(0, kModeGroup);
  for (unsigned pass = 0; pass <= exponent; ++pass) {
    // Refine the values that were already set when the pass began; a clear
    // bit changes nothing and is not counted, so runs of them are skipped.
    for (unsigned i = 0, known = nonzeroCount; i < known;) {
      in.refill();
      unsigned zeros = in.zerosAhead(), left = known - i;
      if (zeros >= left) {
        in.skipZeros(left);
        break;
      }
      if (zeros == in.avail()) {
        i += in.avail();
        in.skipZeros(in.avail());
        continue;
      }
      in.consume(zeros);
      in.consume(1);
      i += zeros;
      int8_t& v = residue[kCoefficientPosition[nonzero[i++]]];
      v = int8_t(v < 0 ? v - mask : v + mask);
      if (!counted()) return;
    }
    bool more = walkEntries(in, singles, list, [&](unsigned k) __attribute__((always_inline)) {
      in.refill();
      nonzero[nonzeroCount++] = uint8_t(k);
      residue[kCoefficientPosition[k]] = int8_t(in.bit() ? -mask : mask);
      return counted();
    });
    if (!more) return;
    mask = int8_t(mask >> 1);
  }
}

}  // namespace

}  // namespace vexa
