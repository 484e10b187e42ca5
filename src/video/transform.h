// The integer inverse transform of the transform blocks and the residue add.
// All arithmetic wraps in 32 bits and nothing is clamped: pixel values are
// stored modulo 256, exactly as the bitstream's encoder expects.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa {

// The low 8 bits of the 64 transform results.  `block` is indexed by block
// position; `quantiser` is one 64-entry row of a quantiser table.
void inverseTransform(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]);

// The two implementations behind inverseTransform, chosen once by what the
// processor offers; they give identical results.
void inverseTransformScalar(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]);
void inverseTransformAvx2(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]);
bool transformHasAvx2();

// Plain form: the results written at dst.
void inverseTransformStore(const int16_t block[64], const int32_t quantiser[64], uint8_t* dst,
                           ptrdiff_t stride);
// Added form: (prediction + result) modulo 256; prediction is 8x8 packed.
void inverseTransformAdd(const int16_t block[64], const int32_t quantiser[64],
                         const uint8_t prediction[64], uint8_t* dst, ptrdiff_t stride);
// Residue add: (prediction + residue) modulo 256, residue by block position.
void addResidue(const int8_t residue[64], const uint8_t prediction[64], uint8_t* dst,
                ptrdiff_t stride);

}  // namespace vexa
