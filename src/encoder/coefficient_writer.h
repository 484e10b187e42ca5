// Writing coefficient and residue data: the significance bits of the entry
// list walk, produced by running the same walk the reader runs.
#pragma once
#include <cstdint>

#include "encoder/bit_writer.h"

namespace vexa {

// Number of magnitude levels the AC coefficients (numbers 1 to 63) need.
unsigned coefficientLevels(const int16_t coefficients[64]);

// Writes the 4-bit level count and the coefficient data for coefficients 1
// to 63, by coefficient number (coefficient 0, the DC, goes to its bundle).
// `levels` < 0 takes coefficientLevels(); more levels than needed are
// allowed.  Throws std::invalid_argument for magnitudes above 32767.
void writeCoefficients(BitWriter& out, const int16_t coefficients[64], int levels = -1);

// The number of bits writeCoefficients writes with the least level count.
unsigned coefficientBitCount(const int16_t coefficients[64]);

struct ResiduePlan {
  unsigned exponent;  // mask exponent, 0 to 6
  unsigned changes;   // changes the reader makes to rebuild the values
};

// The smallest exponent and the change count for residue values (by
// coefficient number), each -127..127.
ResiduePlan planResidue(const int8_t residue[64]);

// Writes the 3-bit exponent and the residue passes for `residue`, stopping
// where a reader with `changeLimit` stops.  The exponent must be 0 to 6 and
// large enough for the values.
void writeResidue(BitWriter& out, const int8_t residue[64], unsigned exponent, unsigned changeLimit);
// The number of bits writeResidue writes.
unsigned residueBitCount(const int8_t residue[64], unsigned exponent, unsigned changeLimit);

// Residue values (-127..127, by coefficient number) as bit masks, bit k for
// value k: atLeast[L] where the magnitude is at least 2^L, bitSet[b] where
// its bit b is set.  The plan and the bit count follow from them.
struct ResidueMasks {
  uint64_t atLeast[7];
  uint64_t bitSet[7];
};
ResidueMasks residueMasks(const int8_t residue[64]);
ResiduePlan planResidue(const ResidueMasks& masks);
unsigned residueBitCount(const ResidueMasks& masks, unsigned exponent, unsigned changeLimit);

// The counts above come from a plain implementation or, on x86 with AVX2,
// a vector one with the same results; the fastest one the processor runs
// is chosen at first use.
struct CountKernels {
  const char* name;
  unsigned (*coefficientBits)(const int16_t coefficients[64]);
  void (*residueMasks)(const int8_t residue[64], ResidueMasks& masks);
  unsigned (*residueBits)(const ResidueMasks& masks, unsigned exponent, unsigned changeLimit);
};
const CountKernels& countKernels();
int countKernelsCount();
const CountKernels& countKernelsAt(int index);  // 0 is the plain one

}  // namespace vexa
