// Writing code trees: the tree header that selects a codebook and a symbol
// permutation, and symbols coded with it.
#pragma once
#include <cstdint>
#include <vector>

#include "encoder/bit_writer.h"

namespace vexa {

struct TreeCode {
  uint8_t codebook = 0;
  uint8_t symbols[16];  // symbols[slot] = value, as the reader builds it
  uint8_t slotOf[16];   // value -> slot
};

TreeCode makeTreeCode(unsigned codebook, const uint8_t symbols[16]);
TreeCode identityTreeCode(unsigned codebook);

// The shortest header form that yields the tree: codebook 0 (identity only),
// an explicit list when the unlisted tail is ascending, else a depth-3 merge
// shuffle (which reaches every permutation).
void writeTreeHeader(BitWriter& out, const TreeCode& tree);
// Explicit list of 1 to 8 values (the reader fills the rest ascending).
void writeTreeHeaderExplicit(BitWriter& out, unsigned codebook, const std::vector<uint8_t>& listed);
// Merge shuffle of the given depth producing `symbols`; returns false (and
// writes nothing) when that depth cannot produce them.
bool writeTreeHeaderMerge(BitWriter& out, unsigned codebook, unsigned depth, const uint8_t symbols[16]);

void writeSymbol(BitWriter& out, const TreeCode& tree, unsigned value);
// Length in bits of the code of `value`.
unsigned symbolLength(const TreeCode& tree, unsigned value);

}  // namespace vexa
