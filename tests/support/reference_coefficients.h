// Reference coefficient and residue readers for equivalence tests.
#pragma once
#include <cstdint>

#include "video/bit_reader.h"
#include "video/coefficients.h"

namespace vexa::test {

void referenceReadCoefficients(BitReader& reader, int dc, int16_t block[64]);
void referenceReadResidue(BitReader& reader, unsigned changeLimit, int8_t residue[64]);

}  // namespace vexa::test
