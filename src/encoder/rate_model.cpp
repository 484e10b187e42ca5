#include "encoder/rate_model.h"

namespace vexa::enc {

RateModel::RateModel() {
  // Typical code lengths of planes of photographs, for the first plane of a
  // kind; every later plane is priced from the trees of the one before.
  blockTypes.fill(3.0f);
  subBlockTypes.fill(3.0f);
  for (SymbolCosts& c : colourHigh) c.fill(3.5f);
  colourLow.fill(4.0f);
  patterns.fill(4.0f);
  xOffsets.fill(3.0f);
  yOffsets.fill(3.0f);
  xOffsets.bits[0] = yOffsets.bits[0] = 1.5f;
  runs.fill(3.5f);
}

float RateModel::colour(int stored, int& context) const {
  int v = stored;
  if (oldColours) v = stored >= 128 ? stored - 128 : 128 | (128 - stored);
  float bits = colourHigh[context].bits[v >> 4] + colourLow.bits[v & 15];
  context = v >> 4;
  return bits;
}

float RateModel::blockType(int type, int previous, int run) const {
  const float plain = blockTypes.bits[type];
  if (type != previous) return plain;
  const int repeats = run % 32 + 1;  // this block's place in the run, modulo 32
  if (repeats % 4) return plain;
  // The symbols of 32, 12, 8 and 4 repeats are 15, 14, 13 and 12; runs
  // under 32 take as many 12s as fit, then an 8 or a 4.
  const float* b = blockTypes.bits;
  if (repeats == 32) return b[15] - (2 * b[14] + b[12]) - 3 * plain;
  switch ((repeats / 4) % 3) {
    case 1: return b[12] - 3 * plain;          // 4, 16, 28: a 4 more
    case 2: return b[13] - b[12] - 3 * plain;  // 8, 20: the 4 becomes an 8
    default: return b[14] - b[13] - 3 * plain;  // 12, 24: the 8 becomes a 12
  }
}

}  // namespace vexa::enc
