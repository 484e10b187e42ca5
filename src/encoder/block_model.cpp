#include "encoder/block_model.h"

#include <array>
#include <cmath>

namespace vexa::enc {

namespace {

constexpr double kScale[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};

constexpr uint8_t kIntraM[64] = {16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,
                                 27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,
                                 29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,
                                 35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};
constexpr uint8_t kInterM[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
                                 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
                                 23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
                                 25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

// Entries stored one above the rounding rule, as q * 64 + position.
constexpr uint16_t kIntraBumps[] = {
    5 * 64 + 33,  6 * 64 + 48,  6 * 64 + 53,  7 * 64 + 10,  7 * 64 + 21,  7 * 64 + 42,  9 * 64 + 8,
    9 * 64 + 24,  9 * 64 + 35,  10 * 64 + 25, 10 * 64 + 48, 11 * 64 + 2,  11 * 64 + 6,  11 * 64 + 20,
    11 * 64 + 24, 11 * 64 + 28, 11 * 64 + 33, 11 * 64 + 35, 12 * 64 + 37, 12 * 64 + 40, 12 * 64 + 51,
    12 * 64 + 59, 13 * 64 + 2,  13 * 64 + 11, 13 * 64 + 12, 13 * 64 + 20, 13 * 64 + 29, 13 * 64 + 31,
    13 * 64 + 48, 13 * 64 + 60, 14 * 64 + 1,  14 * 64 + 10, 14 * 64 + 11, 14 * 64 + 17, 14 * 64 + 18,
    14 * 64 + 19, 14 * 64 + 21, 14 * 64 + 25, 14 * 64 + 26, 14 * 64 + 29, 14 * 64 + 42, 15 * 64 + 21,
    15 * 64 + 42, 15 * 64 + 44, 15 * 64 + 46, 15 * 64 + 48};
constexpr uint16_t kInterBumps[] = {
    0 * 64 + 18,  1 * 64 + 27,  3 * 64 + 33,  4 * 64 + 34,  7 * 64 + 18,  8 * 64 + 33,  9 * 64 + 34,
    9 * 64 + 61,  10 * 64 + 3,  10 * 64 + 37, 10 * 64 + 40, 11 * 64 + 13, 11 * 64 + 16, 11 * 64 + 18,
    11 * 64 + 20, 11 * 64 + 25, 11 * 64 + 43, 12 * 64 + 14, 12 * 64 + 19, 12 * 64 + 26, 12 * 64 + 30,
    12 * 64 + 33, 13 * 64 + 43, 13 * 64 + 48, 13 * 64 + 49, 14 * 64 + 10, 14 * 64 + 19, 14 * 64 + 22,
    14 * 64 + 26, 14 * 64 + 33, 14 * 64 + 54, 15 * 64 + 12, 15 * 64 + 17, 15 * 64 + 22, 15 * 64 + 25,
    15 * 64 + 27, 15 * 64 + 41, 15 * 64 + 55};

struct QuantTables {
  int32_t intra[16][64];
  int32_t inter[16][64];
  QuantTables() {
    double s[8];
    s[0] = 1;
    for (int i = 1; i < 8; ++i) s[i] = std::sqrt(2.0) * std::cos(i * M_PI / 16);
    for (int q = 0; q < 16; ++q) {
      for (int p = 0; p < 64; ++p) {
        double base = kScale[q] * s[p / 8] * s[p % 8] * 4096;
        intra[q][p] = int32_t(std::lround(base * kIntraM[p]));
        inter[q][p] = int32_t(std::lround(base * kInterM[p]));
      }
    }
    for (uint16_t b : kIntraBumps) intra[b / 64][b % 64] += 1;
    for (uint16_t b : kInterBumps) inter[b / 64][b % 64] += 1;
  }
};

const QuantTables& tables() {
  static const QuantTables t;
  return t;
}

struct Butterfly {
  int32_t out[8];
  explicit Butterfly(const int32_t d[8]) {
    int32_t e0 = (d[0] + d[4]) + (d[2] + d[6]);
    int32_t e3 = (d[0] + d[4]) - (d[2] + d[6]);
    int32_t t = (((d[2] - d[6]) * 2896) >> 11) - (d[2] + d[6]);
    int32_t e1 = (d[0] - d[4]) + t;
    int32_t e2 = (d[0] - d[4]) - t;
    int32_t o0 = (d[1] + d[7]) + (d[3] + d[5]);
    int32_t z = (((d[1] - d[7]) + (d[5] - d[3])) * 3784) >> 11;
    int32_t o1 = (((d[5] - d[3]) * -5352) >> 11) - o0 + z;
    int32_t o2 = ((((d[1] + d[7]) - (d[3] + d[5])) * 2896) >> 11) - o1;
    int32_t o3 = (((d[1] - d[7]) * 2217) >> 11) - z + o2;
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

const int32_t* intraQuantTable(int q) { return tables().intra[q]; }
const int32_t* interQuantTable(int q) { return tables().inter[q]; }

double quantStep(bool intra, int q, int position) {
  return kScale[q] * (intra ? kIntraM[position] : kInterM[position]) / 16.0;
}

void inverseTransformValues(const int16_t a[64], const int32_t* q, int32_t out[64]) {
  int32_t work[64];
  for (int c = 0; c < 8; ++c) {
    bool acZero = true;
    for (int r = 1; r < 8; ++r) acZero = acZero && a[r * 8 + c] == 0;
    if (acZero) {
      int32_t v = (int32_t(a[c]) * q[c]) >> 11;
      for (int r = 0; r < 8; ++r) work[r * 8 + c] = v;
      continue;
    }
    int32_t d[8];
    for (int r = 0; r < 8; ++r) d[r] = (int32_t(a[r * 8 + c]) * q[r * 8 + c]) >> 11;
    Butterfly b(d);
    for (int r = 0; r < 8; ++r) work[r * 8 + c] = b.out[r];
  }
  for (int r = 0; r < 8; ++r) {
    Butterfly b(&work[r * 8]);
    for (int j = 0; j < 8; ++j) out[r * 8 + j] = (b.out[j] + 127) >> 8;
  }
}

void inverseTransform(const int16_t a[64], const int32_t* table, uint8_t* dst, int stride) {
  int32_t v[64];
  inverseTransformValues(a, table, v);
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) dst[r * stride + j] = uint8_t(v[r * 8 + j]);
}

void inverseTransformAdd(const int16_t a[64], const int32_t* table, const uint8_t* prediction, int predictionStride,
                         uint8_t* dst, int stride) {
  int32_t v[64];
  inverseTransformValues(a, table, v);
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) dst[r * stride + j] = uint8_t(prediction[r * predictionStride + j] + v[r * 8 + j]);
}

void forwardDct(const double in[64], double out[64]) {
  // Separable: rows then columns, each a product with the 8x8 basis.
  static const std::array<float, 64> basis = [] {
    std::array<float, 64> b{};
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        b[u * 8 + x] = float((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
    return b;
  }();
  float src[64], tmp[64];
  for (int i = 0; i < 64; ++i) src[i] = float(in[i]);
  // tmp[u * 8 + r] = sum_x basis[u][x] * src[r][x]  (transposed for the second pass)
  for (int u = 0; u < 8; ++u)
    for (int r = 0; r < 8; ++r) {
      float s = 0;
      for (int x = 0; x < 8; ++x) s += basis[u * 8 + x] * src[r * 8 + x];
      tmp[u * 8 + r] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int y = 0; y < 8; ++y) s += basis[v * 8 + y] * tmp[u * 8 + y];
      out[v * 8 + u] = s;
    }
}

}  // namespace vexa::enc
