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
  typeRepeat = 0.5f;
}

float RateModel::colour(int stored, int& context) const {
  int v = stored;
  if (oldColours) v = stored >= 128 ? stored - 128 : 128 | (128 - stored);
  float bits = colourHigh[context].bits[v >> 4] + colourLow.bits[v & 15];
  context = v >> 4;
  return bits;
}

}  // namespace vexa::enc
