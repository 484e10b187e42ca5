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
  // A block of the same type as the one before it in its chunk: the run
  // symbols code 4 to 32 repeats at once.
  float typeRepeat = 1.0f;
  bool oldColours = false;  // revisions f, g and h store colours offset by 128

  RateModel();  // prices for a plane with nothing known yet

  float offset(int v, const SymbolCosts& tree) const { return tree.bits[std::abs(v)] + (v != 0 ? 1.0f : 0.0f); }
  float motion(int dx, int dy) const { return offset(dx, xOffsets) + offset(dy, yOffsets); }
  // A colour as the bundle stores it; `context` is the high nibble of the
  // colour before it and becomes this colour's.
  float colour(int stored, int& context) const;
  float pattern(int value) const { return patterns.bits[value & 15] + patterns.bits[value >> 4]; }
  float blockType(int type, int previous) const {
    return type == previous ? (typeRepeat < blockTypes.bits[type] ? typeRepeat : blockTypes.bits[type])
                            : blockTypes.bits[type];
  }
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
