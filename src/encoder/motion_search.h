// Exhaustive motion search of an 8x8 block: the sum of absolute
// differences against every displacement within 15 pixels, plus the price
// of each vector's bits, and the cheapest displacement.  Fine, repetitive
// texture has many local minima, so nothing short of trying every vector
// finds the true motion reliably; the window of sums is computed with
// multiple-SAD instructions where the processor has them (SSE4.1), with a
// plain twin that gives the same sums.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa::enc {

constexpr int kSearchRange = 15;
constexpr int kSearchSide = 2 * kSearchRange + 1;  // 31 displacements per axis
constexpr int kWindowStride = 32;                  // sums per row of the window
constexpr int kWindowSums = kSearchSide * kWindowStride;

// The sums for every displacement (dx, dy) in -15..15: out[(dy + 15) * 32 +
// dx + 15].  `window` is the reference pixel at displacement (-15, -15);
// the 38x38 pixels from there must be readable (and two more per row).
struct VectorPrices;

struct SearchKernels {
  const char* name;
  void (*sadWindow)(const uint8_t* block, ptrdiff_t blockStride, const uint8_t* window, ptrdiff_t windowStride,
                    uint16_t out[kSearchSide * kWindowStride]);
  // cheapestDisplacement over the whole window (index = (dy + 15) * 32 +
  // dx + 15); the prices of the 32nd column must be 65535.
  uint32_t (*cheapestInWindow)(const uint16_t sums[kSearchSide * kWindowStride], const VectorPrices& prices,
                               int& index);
  // The cheapest match on every line of the window: column[dx + 15] over
  // all dy of sums + priceY[dy + 15], row[dy + 15] over all dx of sums +
  // priceX[dx + 15] (saturated at 65535).  priceX[31] must be 65535, and
  // column[31] is left undefined.
  void (*lineMinima)(const uint16_t sums[kSearchSide * kWindowStride], const uint16_t priceX[kWindowStride],
                     const uint16_t priceY[kSearchSide], uint16_t column[kWindowStride], uint16_t row[kSearchSide]);
};

const SearchKernels& searchKernels();
int searchKernelsCount();
const SearchKernels& searchKernelsAt(int index);  // 0 is the plain one

// The price of each vector in the units of the sums (lambda times its bits,
// rounded), by the same layout as the window; the unused 32nd column of
// every row is 65535.
struct VectorPrices {
  uint16_t price[kSearchSide * kWindowStride];
};

// The cheapest displacement (sum plus price, saturated at 65535; the first
// in row order on ties) among those the block may use: dx in
// [minDx, maxDx], dy in [minDy, maxDy], all within -15..15.  Returns its
// cost.
uint32_t cheapestDisplacement(const uint16_t sums[kSearchSide * kWindowStride], const VectorPrices& prices,
                              int minDx, int maxDx, int minDy, int maxDy, int& dx, int& dy);

}  // namespace vexa::enc
