// The straightforward entry-list readers the optimised ones replaced, one
// bit at a time through BitReader.  Kept for the random equivalence tests:
// the fast readers must give the same values and leave the reader in the
// same state for any stream, damaged ones included.
#include "reference_coefficients.h"

namespace vexa::test {

namespace {

// An entry is k * 4 + mode; 0 is empty (coefficient 0 never has mode 0).
// Mode 0: group k and the four after it pending; 1: groups k+4, k+8, k+12
// to spawn; 2: group k pending; 3: coefficient k pending.
enum : uint8_t { kModeGroups = 0, kModeSpawn = 1, kModeGroup = 2, kModeSingle = 3 };

// The list grows at the front (single coefficients) and at the back (spawned
// groups).  Whatever the bits, each of the 16 groups is decoded at most once
// (at most 64 front inserts) and each of the three starting entries spawns
// once (at most 9 appends), so these bounds hold for damaged streams too.
struct EntryList {
  static constexpr unsigned kFrontRoom = 64;
  uint8_t entries[kFrontRoom + 16];
  unsigned head = kFrontRoom, tail = kFrontRoom;
  void append(unsigned k, unsigned mode) { entries[tail++] = uint8_t(k * 4 + mode); }
  void insertFront(unsigned k, unsigned mode) { entries[--head] = uint8_t(k * 4 + mode); }
};

// One pass over the list.  `single(k)` is called where a coefficient is
// read (it returns false to stop everything); entries inserted at the front
// during the pass wait for the next pass, entries appended are reached in it.
template <typename Single>
bool walkEntries(BitReader& reader, EntryList& list, Single&& single) {
  auto group = [&](unsigned k) __attribute__((always_inline)) {
    for (unsigned j = 0; j < 4; ++j) {
      if (reader.readBit())
        list.insertFront(k + j, kModeSingle);
      else if (!single(k + j))
        return false;
    }
    return true;
  };
  // Emptied entries do nothing; dropping them keeps the order of the rest.
  unsigned kept = list.tail;
  for (unsigned i = list.tail; i-- > list.head;)
    if (list.entries[i] != 0) list.entries[--kept] = list.entries[i];
  list.head = kept;

  for (unsigned i = list.head; i < list.tail;) {
    uint8_t entry = list.entries[i];
    if (entry == 0 || !reader.readBit()) {
      ++i;
      continue;
    }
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

}  // namespace

void referenceReadCoefficients(BitReader& reader, int dc, int16_t block[64]) {
  std::memset(block, 0, 64 * sizeof(int16_t));
  block[0] = int16_t(dc);
  unsigned levels = reader.readBits(4);
  if (levels == 0) return;
  EntryList list;
  list.append(4, kModeGroups);
  list.append(24, kModeGroups);
  list.append(44, kModeGroups);
  list.append(1, kModeSingle);
  list.append(2, kModeSingle);
  list.append(3, kModeSingle);
  for (unsigned level = levels; level-- > 0;) {
    const uint32_t top = 1u << level;
    walkEntries(reader, list, [&](unsigned k) __attribute__((always_inline)) {
      uint32_t magnitude = top + (level ? reader.readBits(level) : 0);
      block[kCoefficientPosition[k]] = int16_t(reader.readBit() ? 0u - magnitude : magnitude);
      return true;
    });
  }
}

void referenceReadResidue(BitReader& reader, unsigned changeLimit, int8_t residue[64]) {
  std::memset(residue, 0, 64);
  unsigned exponent = reader.readBits(3);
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
  EntryList list;
  list.append(4, kModeGroups);
  list.append(24, kModeGroups);
  list.append(44, kModeGroups);
  list.append(0, kModeGroup);
  for (unsigned pass = 0; pass <= exponent; ++pass) {
    // Refine the values that were already set when the pass began; a clear
    // bit changes nothing and is not counted.
    for (unsigned i = 0, known = nonzeroCount; i < known; ++i) {
      if (!reader.readBit()) continue;
      int8_t& v = residue[kCoefficientPosition[nonzero[i]]];
      v = int8_t(v < 0 ? v - mask : v + mask);
      if (!counted()) return;
    }
    bool more = walkEntries(reader, list, [&](unsigned k) __attribute__((always_inline)) {
      nonzero[nonzeroCount++] = uint8_t(k);
      residue[kCoefficientPosition[k]] = int8_t(reader.readBit() ? -mask : mask);
      return counted();
    });
    if (!more) return;
    mask = int8_t(mask >> 1);
  }
}

}  // namespace vexa::test
