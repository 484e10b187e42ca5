/*
 * Computes the 8x8 integer inverse transform: each coefficient is multiplied by its quantiser
 * entry and shifted right 11 bits, a butterfly runs down every column into a work matrix, then
 * along every row, and each result is biased by 127, shifted right 8 bits and kept as its low
 * byte. inverseTransform picks the AVX2 or scalar form once, and the store, add and residue forms
 * write eight rows of eight bytes at a stride, adding a packed prediction modulo 256 where one is
 * given.
 */
#include "video/transform.h"

#include <cstring>

#include "cpu/features.h"

namespace vexa {

namespace {

// Products and sums wrap in 32 bits (unsigned arithmetic); the shifts are
// arithmetic shifts of the signed value.
inline uint32_t shr(uint32_t v, int n) { return uint32_t(int32_t(v) >> n); }

// One 8-point pass: the even inputs give e0..e3, the odd inputs a chain o0..o3 where each term
// builds on the one before, and outputs pair as e plus or minus o, mirrored around the middle.
struct Butterfly {
  uint32_t out[8];
  explicit Butterfly(const uint32_t d[8]) {
    uint32_t s04 = d[0] + d[4], d04 = d[0] - d[4];
    uint32_t s26 = d[2] + d[6];
    uint32_t e0 = s04 + s26, e3 = s04 - s26;
    uint32_t t = shr((d[2] - d[6]) * 2896u, 11) - s26;
    uint32_t e1 = d04 + t, e2 = d04 - t;
    uint32_t s17 = d[1] + d[7], d17 = d[1] - d[7];
    uint32_t s35 = d[3] + d[5], d53 = d[5] - d[3];
    uint32_t o0 = s17 + s35;
    uint32_t z = shr((d17 + d53) * 3784u, 11);
    uint32_t o1 = shr(d53 * uint32_t(-5352), 11) - o0 + z;
    uint32_t o2 = shr((s17 - s35) * 2896u, 11) - o1;
    uint32_t o3 = shr(d17 * 2217u, 11) - z + o2;
    out[0] = e0 + o0;
    out[1] = e1 + o1;
    out[2] = e2 + o2;
    out[3] = e3 - o3;
    out[4] = e3 + o3;
    out[5] = e2 - o2;
    out[6] = e1 - o1;
    out[7] = e0 - o0;
  }
};

}  // namespace

bool transformHasAvx2() { return VEXA_X86 && cpuFeatures().avx2; }

void inverseTransform(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]) {
  // The static is set on the first call only, so every later call uses the same implementation.
  static const auto implementation = transformHasAvx2() ? inverseTransformAvx2 : inverseTransformScalar;
  implementation(block, quantiser, pixels);
}

void inverseTransformScalar(const int16_t block[64], const int32_t quantiser[64], uint8_t pixels[64]) {
  uint32_t work[64];
  for (int c = 0; c < 8; ++c) {
    bool acZero = true;
    for (int r = 1; r < 8; ++r) acZero &= block[r * 8 + c] == 0;
    // With rows 1 to 7 zero the butterfly gives d[0] on all eight outputs, so filling the column
    // with it matches the full pass.
    if (acZero) {
      uint32_t v = shr(uint32_t(block[c]) * uint32_t(quantiser[c]), 11);
      for (int r = 0; r < 8; ++r) work[r * 8 + c] = v;
      continue;
    }
    uint32_t d[8];
    for (int r = 0; r < 8; ++r) d[r] = shr(uint32_t(block[r * 8 + c]) * uint32_t(quantiser[r * 8 + c]), 11);
    Butterfly b(d);
    for (int r = 0; r < 8; ++r) work[r * 8 + c] = b.out[r];
  }
  for (int r = 0; r < 8; ++r) {
    Butterfly b(work + r * 8);
    // The bias then shift rounds, e.g. 385 + 127 = 512 gives 2; the cast keeps the low byte
    // without clamping.
    for (int j = 0; j < 8; ++j) pixels[r * 8 + j] = uint8_t(shr(b.out[j] + 127u, 8));
  }
}

void inverseTransformStore(const int16_t block[64], const int32_t quantiser[64], uint8_t* dst,
                           ptrdiff_t stride) {
  uint8_t pixels[64];
  inverseTransform(block, quantiser, pixels);
  for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, pixels + r * 8, 8);
}

// Eight byte additions modulo 256 in one 64-bit word: the low seven bits
// add without carrying into the next byte, the top bit is an exclusive or.
inline uint64_t addBytes(uint64_t a, uint64_t b) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  // Example: 0xFF + 0x01 gives low 0x7F + 0x01 = 0x80, xor the top bit 0x80, so 0x00, with no
  // carry into the next byte.
  return ((a & kLow) + (b & kLow)) ^ ((a ^ b) & kHigh);
}

inline uint64_t load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void inverseTransformAdd(const int16_t block[64], const int32_t quantiser[64],
                         const uint8_t prediction[64], uint8_t* dst, ptrdiff_t stride) {
  uint8_t pixels[64];
  inverseTransform(block, quantiser, pixels);
  for (int r = 0; r < 8; ++r) {
    uint64_t sum = addBytes(load64(prediction + r * 8), load64(pixels + r * 8));
    std::memcpy(dst + r * stride, &sum, 8);
  }
}

void addResidue(const int8_t residue[64], const uint8_t prediction[64], uint8_t* dst, ptrdiff_t stride) {
  for (int r = 0; r < 8; ++r) {
    // The residue's bytes are two's complement, so adding them modulo 256 subtracts: 10 + (-3) is
    // 10 + 253 = 263, stored as 7.
    uint64_t sum = addBytes(load64(prediction + r * 8), load64(residue + r * 8));
    std::memcpy(dst + r * stride, &sum, 8);
  }
}

}  // namespace vexa
