// The first choice of transform levels: for each AC coefficient the level,
// among the nearest, the one below it and zero, of least squared error plus
// lambda times its estimated bits.  A plain implementation and, on x86 with
// AVX2, a vector one that gives the same levels and the same costs to the
// last bit; the fastest one the processor runs is chosen at first use.
#pragma once
#include <cstdint>

namespace vexa::enc {

// Marginal bits of one nonzero coefficient level in the bit-plane walk,
// fitted on transformed blocks of photographs: its share of the
// significance bits and the sign, and about one bit per binary digit.
constexpr double kNonzeroBits = 1.6;
constexpr double kDigitBits = 1.15;

struct QuantiseKernels {
  const char* name;
  // Everything by coefficient number, 1 to 63 (entry 0 is left alone):
  // the transform, the reciprocal of each step and the step.  Writes the
  // signed levels and each coefficient's cost (its squared error in the
  // transform plus lambda times its estimated bits).
  void (*chooseLevels)(const double transform[64], const double inverse[64], const double step[64], double lambda,
                       int16_t levels[64], double costs[64]);
};

const QuantiseKernels& quantiseKernels();
int quantiseKernelsCount();
const QuantiseKernels& quantiseKernelsAt(int index);  // 0 is the plain one

}  // namespace vexa::enc
