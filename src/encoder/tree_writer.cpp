/*
 * Builds code trees, each a codebook index with a permutation of the 16 symbol values and its
 * inverse, and writes them as stream headers and as symbol codes. writeTreeHeader uses the
 * explicit form when a short prefix leaves an ascending tail, and the merge form otherwise.
 * Symbols are written by looking up the code of the value's slot in kCodebookCodes.
 */
#include "encoder/tree_writer.h"

#include <cstring>
#include <stdexcept>

#include "video/code_trees.h"

namespace vexa {

TreeCode makeTreeCode(unsigned codebook, const uint8_t symbols[16]) {
  if (codebook >= 16) throw std::invalid_argument("codebook out of range");
  TreeCode tree;
  tree.codebook = uint8_t(codebook);
  bool seen[16] = {};
  for (int s = 0; s < 16; ++s) {
    // A value of 16 or more, or a repeated value, throws, so symbols and slotOf are always inverse
    // permutations.
    if (symbols[s] >= 16 || seen[symbols[s]]) throw std::invalid_argument("symbols must be a permutation");
    seen[symbols[s]] = true;
    tree.symbols[s] = symbols[s];
    tree.slotOf[symbols[s]] = uint8_t(s);
  }
  if (codebook == 0)
    for (int s = 0; s < 16; ++s)
      if (symbols[s] != s) throw std::invalid_argument("codebook 0 has the identity mapping only");
  return tree;
}

TreeCode identityTreeCode(unsigned codebook) {
  uint8_t identity[16];
  for (int s = 0; s < 16; ++s) identity[s] = uint8_t(s);
  return makeTreeCode(codebook, identity);
}

void writeTreeHeaderExplicit(BitWriter& out, unsigned codebook, const std::vector<uint8_t>& listed) {
  if (codebook == 0 || listed.empty() || listed.size() > 8) throw std::invalid_argument("bad explicit list");
  // Layout: a 4-bit codebook, a 1 flag, the count minus one in 3 bits, then 4 bits per value;
  // three listed values take 20 bits.
  out.putBits(codebook, 4);
  out.putBit(true);
  out.putBits(unsigned(listed.size() - 1), 3);
  for (uint8_t v : listed) out.putBits(v, 4);
}

namespace {

// The merge shuffle run as a merge sort on the target slot of each value:
// every pass keeps its runs ordered by target slot, so the final pass yields
// the permutation.  `bits` receives the choices in stream order.
bool planMerge(unsigned depth, const uint8_t symbols[16], std::vector<bool>& bits) {
  uint8_t slot[16];
  // slot[v] is where value v must end up, so sorting the values by it reproduces symbols.
  for (int s = 0; s < 16; ++s) slot[symbols[s]] = uint8_t(s);
  uint8_t runs[16], merged[16];
  for (unsigned j = 0; j < 16; j += 2) {
    bool swap = slot[j + 1] < slot[j];
    bits.push_back(swap);
    runs[j] = uint8_t(swap ? j + 1 : j);
    runs[j + 1] = uint8_t(swap ? j : j + 1);
  }
  // Passes merge runs of 2, 4 and 8, so depth 3 leaves one sorted run of 16 and always succeeds;
  // smaller depths succeed only when the partial runs already match.
  for (unsigned pass = 0, length = 2; pass < depth; ++pass, length *= 2) {
    unsigned out = 0;
    for (unsigned left = 0; left < 16; left += 2 * length) {
      unsigned l = left, lEnd = left + length, r = lEnd, rEnd = lEnd + length;
      while (l < lEnd && r < rEnd) {
        // Each comparison emits one bit, and none are emitted once a side is exhausted, so the
        // number of bits depends on the permutation.
        bool right = slot[runs[r]] < slot[runs[l]];
        bits.push_back(right);
        merged[out++] = right ? runs[r++] : runs[l++];
      }
      while (l < lEnd) merged[out++] = runs[l++];
      while (r < rEnd) merged[out++] = runs[r++];
    }
    std::memcpy(runs, merged, 16);
  }
  return std::memcmp(runs, symbols, 16) == 0;
}

}  // namespace

bool writeTreeHeaderMerge(BitWriter& out, unsigned codebook, unsigned depth, const uint8_t symbols[16]) {
  if (codebook == 0 || depth > 3) throw std::invalid_argument("bad merge header");
  std::vector<bool> bits;
  if (!planMerge(depth, symbols, bits)) return false;
  out.putBits(codebook, 4);
  out.putBit(false);
  out.putBits(depth, 2);
  for (bool b : bits) out.putBit(b);
  return true;
}

void writeTreeHeader(BitWriter& out, const TreeCode& tree) {
  if (tree.codebook == 0) {
    out.putBits(0, 4);
    return;
  }
  // Explicit list: the smallest prefix after which the rest is ascending.
  for (unsigned listed = 1; listed <= 8; ++listed) {
    bool ascending = true;
    // Checks that symbols[listed..15] ascend. For 5,0,1,2,3,4,6..15 the first try passes, and the
    // header lists just the value 5 in 12 bits.
    for (unsigned s = listed + 1; s < 16 && ascending; ++s) ascending = tree.symbols[s - 1] < tree.symbols[s];
    if (listed == 15 || ascending) {
      writeTreeHeaderExplicit(out, tree.codebook, std::vector<uint8_t>(tree.symbols, tree.symbols + listed));
      return;
    }
  }
  writeTreeHeaderMerge(out, tree.codebook, 3, tree.symbols);
}

void writeSymbol(BitWriter& out, const TreeCode& tree, unsigned value) {
  if (value >= 16) throw std::invalid_argument("symbol out of range");
  out.putCode(kCodebookCodes[tree.codebook][tree.slotOf[value]]);
}

unsigned symbolLength(const TreeCode& tree, unsigned value) {
  return unsigned(std::strlen(kCodebookCodes[tree.codebook][tree.slotOf[value]]));
}

}  // namespace vexa
