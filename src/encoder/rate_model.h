// The encoder's price list: what each value a block puts into the bundles
// costs in bits, taken from the code trees of the last plane of the same
// kind, so that block decisions weigh the real code lengths.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace vexa::enc {

struct SymbolCosts {
  float bits[16];
  void fill(float value) {
    for (float& b : bits) b = value;
  }
};

struct RateModel {
  SymbolCosts blockTypes, subBlockTypes, colourHigh[16], colourLow, patterns, xOffsets, yOffsets, runs;
  bool oldColours = false;  // revisions f, g and h store colours offset by 128

  RateModel();  // prices for a plane with nothing known yet

  float offset(int v, const SymbolCosts& tree) const { return tree.bits[std::abs(v)] + (v != 0 ? 1.0f : 0.0f); }
  float motion(int dx, int dy) const { return offset(dx, xOffsets) + offset(dy, yOffsets); }
  // A colour as the bundle stores it; `context` is the high nibble of the
  // colour before it and becomes this colour's.
  float colour(int stored, int& context) const;
  float pattern(int value) const { return patterns.bits[value & 15] + patterns.bits[value >> 4]; }
  // Bits a block type adds to its bundle after the type before it, which
  // has repeated `run` times (0 right after a change; kept in 1..32, see
  // nextRun).  Repeats are coded greedily by symbols of 32, 12, 8 or 4 of
  // them with the rest under four as plain values, so a repeat costs a plain
  // value until it completes a group, and the group's symbol then replaces
  // those plain values.
  float blockType(int type, int previous, int run) const;
  static int nextRun(int type, int previous, int run) { return type == previous ? run % 32 + 1 : 0; }
};

// Bits of a DC value coded after `previous` in its bundle: its share of the
// group's 4-bit width field, the width of the step and a sign.
inline float dcStepBits(int value, int previous) {
  int step = std::abs(value - previous);
  int width = 0;
  while (step >> width) ++width;
  return 0.5f + float(width) + (step != 0 ? 1.0f : 0.0f);
}

}  // namespace vexa::enc
