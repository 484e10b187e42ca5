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
// A plain implementation and, on x86 with AVX2, a wider one with identical
// results; the fastest one the processor runs is used.
void forwardDct(const double input[64], double out[64]);

struct ForwardDctKernel {
  const char* name;
  void (*transform)(const double input[64], double out[64]);
};
int forwardDctKernelCount();
const ForwardDctKernel& forwardDctKernelAt(int index);  // 0 is the plain one

}  // namespace vexa::enc
