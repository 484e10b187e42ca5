// The encoder's side of the block transform: an orthonormal forward DCT
// whose coefficients, divided by quantStep, are the levels the decoder's
// integer inverse transform (video/transform.h) turns back into pixels.
#pragma once

namespace vexa::enc {

// The dequantisation step of table entry (q, position) in orthonormal
// transform units: scale[q] * M[position] / 16.
double quantStep(bool intra, int q, int position);

// Orthonormal 8x8 DCT of `input` (by block position) into `out` (by block
// position).
void forwardDct(const double input[64], double out[64]);

}  // namespace vexa::enc
