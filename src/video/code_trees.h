// Code trees: 16 fixed prefix codebooks of 16 codes each, and the per-plane
// permutation that maps a codebook's slots to symbol values.
#pragma once
#include <cstdint>

#include "video/bit_reader.h"

namespace vexa {

constexpr int kCodebookCount = 16;

// Codes in stream order (first bit read on the left), slot 0 first.
extern const char* const kCodebookCodes[kCodebookCount][16];
// Length of each codebook's longest code (4 to 7).
extern const uint8_t kCodebookLongest[kCodebookCount];
// Per codebook, 2^longest entries: slot in the low nibble, code length in
// the high nibble.  Every index whose low bits equal a code holds its entry.
const uint8_t* codebookLookup(int codebook);

struct CodeTree {
  uint8_t codebook;
  uint8_t peekWidth;
  uint8_t symbols[16];
  // kCodebookLookup of the codebook with the slot already replaced by its
  // symbol, so that decoding is one lookup.
  uint8_t lookup[128];
};

// Reads a tree header (codebook number, then the explicit list or the merge
// shuffle).
void readTreeHeader(BitReader& reader, CodeTree& tree);

// Fills peekWidth and lookup from codebook and symbols.
void finishCodeTree(CodeTree& tree);

inline uint32_t decodeSymbol(BitReader& reader, const CodeTree& tree) {
  return reader.decodeLookup(tree.lookup, tree.peekWidth);
}

}  // namespace vexa
