// The encoder's exact model of what the decoder does with a block: the
// quantiser tables, the integer inverse transform with its rounding and
// 8-bit wrap, and the forward transform matched to it.  The encoder rebuilds
// every block it writes with these, so its reference frames equal the
// decoder's bit for bit.
#pragma once
#include <cstdint>

namespace vexa::enc {

extern const uint8_t kRunScans[16][64];
// Block position (row * 8 + column) of coefficient number k.
extern const uint8_t kCoefficientPosition[64];

// Dequantisation tables by quantiser number and block position.
const int32_t* intraQuantTable(int q);
const int32_t* interQuantTable(int q);
// The quantiser step of each table entry in orthonormal transform units.
double quantStep(bool intra, int q, int position);

// coefficients are by block position.  Results are the decoder's: low 8
// bits of each pixel, no clamping.
void inverseTransform(const int16_t coefficients[64], const int32_t* table, uint8_t* dst, int stride);
void inverseTransformAdd(const int16_t coefficients[64], const int32_t* table, const uint8_t* prediction,
                         int predictionStride, uint8_t* dst, int stride);
// The unrounded pixel values before the 8-bit store (to detect wrap).
void inverseTransformValues(const int16_t coefficients[64], const int32_t* table, int32_t out[64]);

// Orthonormal 8x8 DCT of `input` (by block position) into `out` (by block
// position).
void forwardDct(const double input[64], double out[64]);

}  // namespace vexa::enc
