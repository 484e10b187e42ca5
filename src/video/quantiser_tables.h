// Dequantisation tables of the inverse transform: 16 quantiser rows by 64
// block positions (row * 8 + column).  Entry = round(scale[q] * s[row] *
// s[column] * M[position] * 4096) with s[0] = 1, s[i] = sqrt(2) cos(i pi/16),
// plus a few entries stored one higher; the tests recompute all of them.
#pragma once
#include <cstdint>

namespace vexa {

extern const int32_t kIntraQuantiser[16][64];
extern const int32_t kInterQuantiser[16][64];

}  // namespace vexa
