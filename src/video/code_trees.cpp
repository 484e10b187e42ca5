/*
 * Holds the 16 prefix codebooks as bit strings, turns each into a lookup table indexed by the next
 * peeked bits, and reads the per-tree header that maps each codebook slot to a symbol.
 * readTreeHeader picks a codebook and fills the slot-to-symbol mapping, then finishCodeTree copies
 * that codebook's shared table with each slot replaced by its symbol, so that decodeSymbol needs a
 * single lookup of peekWidth bits. The shared tables are built on the first call to codebookLookup
 * and are only read after that.
 */
#include "video/code_trees.h"

#include <array>

namespace vexa {

// In codebook 0 every code is 4 bits long and spells its slot number lowest bit first; slot 2 is
// "0100".
const char* const kCodebookCodes[kCodebookCount][16] = {
    {"0000", "1000", "0100", "1100", "0010", "1010", "0110", "1110", "0001", "1001", "0101", "1101",
     "0011", "1011", "0111", "1111"},
    {"0", "1000", "11000", "10100", "11100", "10010", "11010", "10110", "11110", "11001", "10101",
     "11101", "10011", "11011", "10111", "11111"},
    {"00", "01", "1000", "1001", "10100", "10101", "10110", "10111", "11000", "11001", "11010",
     "11011", "11100", "11101", "11110", "11111"},
    {"00", "010", "011", "1000", "1001", "1010", "10110", "10111", "11000", "11001", "11010",
     "11011", "11100", "11101", "11110", "11111"},
    {"000", "001", "010", "011", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011",
     "11100", "11101", "11110", "11111"},
    {"000", "001", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "1101",
     "11100", "11101", "11110", "11111"},
    {"00", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "11010", "11011",
     "11100", "11101", "11110", "11111"},
    {"0", "100", "101", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "10", "11000", "11001", "110100", "110101", "110110", "110111", "111000", "111001",
     "111010", "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "1010", "1011", "11000", "11001", "11010", "11011", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"00", "01", "100", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"00", "01", "10", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "101", "110", "111000", "111001", "111010", "111011", "1111000", "1111001",
     "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"0", "100", "101", "110", "11100", "111010", "1110110", "1110111", "1111000", "1111001",
     "1111010", "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"00", "01", "100", "101", "110", "111000", "111001", "111010", "111011", "111100", "1111010",
     "1111011", "1111100", "1111101", "1111110", "1111111"},
};

// Must equal the longest string in each row, because buildLookups fills only 2^longest indices and
// finishCodeTree uses it as the peek width; 7 at most, so that the table fits CodeTree::lookup.
const uint8_t kCodebookLongest[kCodebookCount] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};

namespace {

// The lookup tables are derived from the code strings at start-up so that
// the two can never disagree.
std::array<std::array<uint8_t, 128>, kCodebookCount> buildLookups() {
  std::array<std::array<uint8_t, 128>, kCodebookCount> tables{};
  for (int book = 0; book < kCodebookCount; ++book) {
    unsigned width = kCodebookLongest[book];
    for (unsigned slot = 0; slot < 16; ++slot) {
      const char* code = kCodebookCodes[book][slot];
      unsigned length = 0, bits = 0;
      // The first character becomes bit 0, following stream order: book 1 slot 1, "1000", gives
      // bits = 1 and length 4.
      for (; code[length]; ++length) bits |= unsigned(code[length] == '1') << length;
      // Every index whose low `length` bits equal the code gets the entry, whatever bits follow
      // it: with book 1's width of 5, indices 1 and 17 both hold 4 << 4 | 1 = 0x41.
      for (unsigned index = 0; index < (1u << width); ++index)
        if ((index & ((1u << length) - 1)) == bits) tables[book][index] = uint8_t(length << 4 | slot);
    }
  }
  return tables;
}

}  // namespace

const uint8_t* codebookLookup(int codebook) {
  // A function-local static, so the tables are built on first use, and the language runs that
  // initialisation once even with concurrent callers.
  static const auto tables = buildLookups();
  return tables[codebook].data();
}

void finishCodeTree(CodeTree& tree) {
  tree.peekWidth = kCodebookLongest[tree.codebook];
  const uint8_t* table = codebookLookup(tree.codebook);
  // Only the first 2^peekWidth of the 128 entries are written; the high nibble keeps the code
  // length and the low nibble takes the symbol of that slot.
  for (unsigned index = 0; index < (1u << tree.peekWidth); ++index) {
    uint8_t entry = table[index];
    tree.lookup[index] = uint8_t((entry & 0xF0) | tree.symbols[entry & 15]);
  }
}

void readTreeHeader(BitReader& reader, CodeTree& tree) {
  tree.codebook = uint8_t(reader.readBits(4));
  if (tree.codebook == 0) {
    // Codebook 0 carries no mapping bits, and each of its slots maps to itself.
    for (int s = 0; s < 16; ++s) tree.symbols[s] = uint8_t(s);
  } else if (reader.readBit()) {
    // Explicit list: k + 1 listed values, then the unlisted ones ascending.
    // A repeated value leaves more unlisted values than slots; filling stops
    // at slot 15.
    unsigned listed = reader.readBits(3) + 1;
    // The header lists 1 to 8 values, and `used` makes the fill below skip them: listed values 5
    // and 2 give symbols 5, 2, 0, 1, 3, 4, 6 and so on up to 15.
    bool used[16] = {};
    for (unsigned i = 0; i < listed; ++i) {
      uint8_t v = uint8_t(reader.readBits(4));
      tree.symbols[i] = v;
      used[v] = true;
    }
    unsigned slot = listed;
    for (unsigned v = 0; v < 16 && slot < 16; ++v)
      if (!used[v]) tree.symbols[slot++] = uint8_t(v);
  } else {
    // Merge shuffle: eight ordered pairs, then `depth` passes that merge
    // neighbouring runs, each choice taken by one bit.
    unsigned depth = reader.readBits(2);
    uint8_t runs[16], merged[16];
    // A set bit swaps the pair, so the table leaves this loop as a permutation of 0 to 15, and the
    // merges keep it one.
    for (unsigned j = 0; j < 16; j += 2) {
      bool swap = reader.readBit();
      runs[j] = uint8_t(swap ? j + 1 : j);
      runs[j + 1] = uint8_t(swap ? j : j + 1);
    }
    // depth is 0 to 3, so the passes merge runs of 2, then 4, then 8 into runs twice as long;
    // depth 3 ends with a single run of all 16.
    for (unsigned pass = 0, length = 2; pass < depth; ++pass, length *= 2) {
      unsigned out = 0;
      // While both runs have values left, a set bit takes from the right run and a clear bit from
      // the left: runs 0,1 and 2,3 with bits 1, 0, 0 give 2, 0, 1 and then the leftover 3, reading
      // three bits.
      for (unsigned left = 0; left < 16; left += 2 * length) {
        unsigned l = left, lEnd = left + length, r = lEnd, rEnd = lEnd + length;
        while (l < lEnd && r < rEnd) merged[out++] = reader.readBit() ? runs[r++] : runs[l++];
        while (l < lEnd) merged[out++] = runs[l++];
        while (r < rEnd) merged[out++] = runs[r++];
      }
      for (unsigned i = 0; i < 16; ++i) runs[i] = merged[i];
    }
    for (unsigned i = 0; i < 16; ++i) tree.symbols[i] = runs[i];
  }
  finishCodeTree(tree);
}

}  // namespace vexa
