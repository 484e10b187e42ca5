// Coefficient and residue data of the transform and residue blocks.  Both are
// read by coefficient number through an entry list of pending groups and
// single coefficients, one significance bit plane per pass, and placed at
// block positions (row * 8 + column) as they are read.
#pragma once
#include <cstdint>

#include "video/bit_reader.h"

namespace vexa {

// Block position of coefficient number k: 16 groups of four, each a 2x2
// square.
extern const uint8_t kCoefficientPosition[64];

// Coefficient 0 is `dc`; the rest come from the stream.  `block` is indexed
// by block position.
void readCoefficients(BitReader& reader, int dc, int16_t block[64]);

// Residue by bit planes; at most changeLimit + 1 changes are made.  `residue`
// is indexed by block position.
void readResidue(BitReader& reader, unsigned changeLimit, int8_t residue[64]);

}  // namespace vexa
