/*
 * Turns a packed real spectrum of N values into N real samples. An untangling step folds it into
 * N/2 complex points, and a chain of radix-4 Stockham stages transforms them, with one radix-2
 * stage when N/2 is not a power of four. The stages run through the work buffers of
 * TransformTables, and the results are written back over the input. Twiddle tables are built once
 * per length and reused until the length changes or clearTransformTables resets them.
 */
#include "audio/transform.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "cpu/features.h"

namespace vexa {
namespace detail {

// Walks the stages from m down and adds each one's table size: 6·(n/4) floats, plus 24·(n/4) for
// the second stage's expanded copy. For m = 1024, stage 1024 starts at 0, stage 256 at 1536 with
// its copy at 1920, and stage 64 at 3456. A length that is not a stage gives {0, 0}.
StageLayout stageLayout(uint32_t m, uint32_t length) {
  // Stages run with lengths m, m/4, m/16, … down to 4; each lays out its
  // compact table, and the second (stride 4) its expanded copy right after.
  StageLayout layout{0, 0};
  uint32_t offset = 0;
  for (uint32_t n = m, index = 0; n >= 4; n /= 4, ++index) {
    if (n == length) {
      layout.offset = offset;
      if (index == 1) layout.expandedOffset = offset + 6 * (n / 4);
      return layout;
    }
    offset += 6 * (n / 4);
    if (index == 1) offset += 24 * (n / 4);
  }
  return layout;
}

// The AVX2 path needs both the AVX2 and the FMA flag.
bool haveAvx2() { return cpuFeatures().avx2 && cpuFeatures().fma; }

void prepareTransformTables(uint32_t n, TransformTables* t) {
  // The tables depend only on n, so a repeat call with the same length does nothing;
  // clearTransformTables sets builtLength to 0, which forces a rebuild.
  if (t->builtLength == n) return;
  const uint32_t m = n / 2;
  const double pi = 3.14159265358979323846;

  float* ure = t->untangle;
  float* uim = t->untangle + kMaxTransformLength / 4 + 16;
  // Half of w^u = e^(−2πiu/N) is stored for the whole fixed table size, not just the N/4 + 1
  // entries the plain untangle reads; the imaginary parts follow the real ones at a fixed offset.
  for (uint32_t u = 0; u < kMaxTransformLength / 4 + 16; ++u) {
    const double angle = -2.0 * pi * u / n;
    ure[u] = static_cast<float>(0.5 * std::cos(angle));
    uim[u] = static_cast<float>(0.5 * std::sin(angle));
  }

  for (uint32_t length = m, index = 0; length >= 4; length /= 4, ++index) {
    const StageLayout layout = stageLayout(m, length);
    const uint32_t quarter = length / 4;
    float* w = t->stage + layout.offset;
    // Each stage's table is six rows of length/4: cosine, then sine, of the twiddle for powers 1,
    // 2 and 3, in the order radix4Stage reads them.
    for (uint32_t p = 0; p < quarter; ++p) {
      for (uint32_t power = 1; power <= 3; ++power) {
        const double angle = -2.0 * pi * power * p / length;
        w[(2 * power - 2) * quarter + p] = static_cast<float>(std::cos(angle));
        w[(2 * power - 1) * quarter + p] = static_cast<float>(std::sin(angle));
      }
    }
    // The expanded copy repeats every twiddle four times in a row. Only the second stage has one,
    // and its offset is never 0, so 0 means there is none.
    if (layout.expandedOffset) {
      float* e = t->stage + layout.expandedOffset;
      for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t p = 0; p < quarter; ++p)
          for (uint32_t r = 0; r < 4; ++r) e[row * quarter * 4 + p * 4 + r] = w[row * quarter + p];
    }
  }
  t->twiddleCount = static_cast<int32_t>(n / 4);
  t->cosineCount = static_cast<int32_t>(n / 4);
  t->builtLength = n;
  ++t->buildCount;
}

}  // namespace detail

// Only the counters are reset; the table contents stay until the next prepare overwrites them.
void clearTransformTables(TransformTables* tables) {
  tables->twiddleCount = 0;
  tables->cosineCount = 0;
  tables->builtLength = 0;
  tables->buildCount = 0;
}

namespace {

// One radix-4 decimation-in-frequency Stockham stage: sequences of `length`
// at stride `stride` in x become sequences of length/4 at stride 4·stride in
// y, with the outputs already in their sorted places.
void radix4Stage(uint32_t length, uint32_t stride, const float* xr, const float* xi, float* yr,
                 float* yi, const float* w) {
  const uint32_t quarter = length / 4;
  const uint32_t s = stride;
  // The inputs of each butterfly lie quarter·stride apart. Output k goes to o + k·stride,
  // multiplied by w^(k·p), so output 0 carries no twiddle.
  for (uint32_t p = 0; p < quarter; ++p) {
    const float w1r = w[p], w1i = w[quarter + p];
    const float w2r = w[2 * quarter + p], w2i = w[3 * quarter + p];
    const float w3r = w[4 * quarter + p], w3i = w[5 * quarter + p];
    for (uint32_t q = 0; q < s; ++q) {
      const uint32_t i0 = q + s * p, i1 = i0 + s * quarter, i2 = i1 + s * quarter,
                     i3 = i2 + s * quarter;
      const float apcr = xr[i0] + xr[i2], apci = xi[i0] + xi[i2];
      const float amcr = xr[i0] - xr[i2], amci = xi[i0] - xi[i2];
      const float bpdr = xr[i1] + xr[i3], bpdi = xi[i1] + xi[i3];
      const float bmdr = xr[i1] - xr[i3], bmdi = xi[i1] - xi[i3];
      // j·(b − d) = (−bmdi, bmdr)
      const float o1r = amcr + bmdi, o1i = amci - bmdr;  // a − jb − c + jd
      const float o2r = apcr - bpdr, o2i = apci - bpdi;
      const float o3r = amcr - bmdi, o3i = amci + bmdr;  // a + jb − c − jd
      const uint32_t o = q + s * 4 * p;
      yr[o] = apcr + bpdr;
      yi[o] = apci + bpdi;
      yr[o + s] = w1r * o1r - w1i * o1i;
      yi[o + s] = w1r * o1i + w1i * o1r;
      yr[o + 2 * s] = w2r * o2r - w2i * o2i;
      yi[o + 2 * s] = w2r * o2i + w2i * o2r;
      yr[o + 3 * s] = w3r * o3r - w3i * o3i;
      yi[o + 3 * s] = w3r * o3i + w3i * o3r;
    }
  }
}

// Final stage when m is a power of two but not of four; for example, m = 512 ends at length 2 with
// stride 256. These are plain sum and difference butterflies with no twiddles.
void radix2Stage(uint32_t stride, const float* xr, const float* xi, float* yr, float* yi) {
  for (uint32_t q = 0; q < stride; ++q) {
    const float ar = xr[q], ai = xi[q], br = xr[q + stride], bi = xi[q + stride];
    yr[q] = ar + br;
    yi[q] = ai + bi;
    yr[q + stride] = ar - br;
    yi[q + stride] = ai - bi;
  }
}

}  // namespace

void inverseRealDftPlain(uint32_t n, float* a, TransformTables* t) {
  detail::prepareTransformTables(n, t);
  const uint32_t m = n / 2;
  // Four runs of m floats: the untangled sequence, and a second pair that the stages alternate
  // with.
  float* zr = t->work;
  float* zi = t->work + m;
  float* yr = t->work + 2 * m;
  float* yi = t->work + 3 * m;
  const float* hwr = t->untangle;
  const float* hwi = t->untangle + kMaxTransformLength / 4 + 16;

  // Untangle: Z[u] = ((A + B) + i·w^u·(A − B)) / 2 with A = X[u],
  // B = conj(X[m − u]), w = e^(−2πi/N); Z[0] takes the two real edge terms.
  const float r0 = a[0], rm = a[1];
  zr[0] = 0.5f * (r0 + rm);
  zi[0] = 0.5f * (r0 - rm);
  // Each pass fills Z[u] and its mirror Z[m − u]; at u = m/2 the two coincide, and the break keeps
  // that point from being written twice.
  for (uint32_t u = 1; u <= m / 2; ++u) {
    const uint32_t v = m - u;
    const float ar = a[2 * u], ai = a[2 * u + 1];
    const float br = a[2 * v], bi = -a[2 * v + 1];
    const float dr = ar - br, di = ai - bi;
    const float sr = ar + br, si = ai + bi;
    // Z[u] with 0.5·w^u.
    zr[u] = 0.5f * sr - hwr[u] * di - hwi[u] * dr;
    zi[u] = 0.5f * si + hwr[u] * dr - hwi[u] * di;
    // Z[v]: A' = conj(B), B' = conj(A), so A' − B' = −conj(D), A' + B' = conj(S);
    // and 0.5·w^v = −conj(0.5·w^u).
    if (u == v) break;
    zr[v] = 0.5f * sr + hwr[u] * di + hwi[u] * dr;
    zi[v] = -0.5f * si + hwr[u] * dr - hwi[u] * di;
  }

  float* xr = zr;
  float* xi = zi;
  uint32_t length = m, stride = 1;
  for (; length >= 4; length /= 4, stride *= 4) {
    radix4Stage(length, stride, xr, xi, yr, yi, t->stage + detail::stageLayout(m, length).offset);
    // The swap leaves the newest output in xr/xi, so the copy-back reads the right pair whatever
    // the number of stages.
    std::swap(xr, yr);
    std::swap(xi, yi);
  }
  if (length == 2) {
    radix2Stage(stride, xr, xi, yr, yi);
    std::swap(xr, yr);
    std::swap(xi, yi);
  }
  // Complex point s holds time samples 2s (real part) and 2s + 1 (imaginary part).
  for (uint32_t s = 0; s < m; ++s) {
    a[2 * s] = xr[s];
    a[2 * s + 1] = xi[s];
  }
}

void inverseRealDft(uint32_t n, float* a, TransformTables* tables) {
  // Transforms below 64 points always take the plain path.
  if (n >= 64 && detail::haveAvx2()) {
    detail::inverseRealDftAvx2(n, a, tables);
  } else {
    inverseRealDftPlain(n, a, tables);
  }
}

// Costs N² terms and needs N to be a power of two, because the angle index wraps with & (N − 1).
// Results go to out first because a is read until the last sample is done.
void inverseRealDftDirect(uint32_t n, float* a) {
  // Angles 2π·(k·t mod N)/N from one table of N entries, all in double.
  const double pi = 3.14159265358979323846;
  static thread_local double cosines[kMaxTransformLength], sines[kMaxTransformLength];
  static thread_local double out[kMaxTransformLength];
  for (uint32_t i = 0; i < n; ++i) {
    cosines[i] = std::cos(2.0 * pi * i / n);
    sines[i] = std::sin(2.0 * pi * i / n);
  }
  for (uint32_t t = 0; t < n; ++t) {
    // Bin 0 and the edge term a[1] enter at half weight, the latter with sign (−1)^t.
    double sum = 0.5 * (a[0] + ((t & 1) ? -a[1] : a[1]));
    uint32_t angle = 0;
    for (uint32_t k = 1; k < n / 2; ++k) {
      angle = (angle + t) & (n - 1);
      sum += a[2 * k] * cosines[angle] + a[2 * k + 1] * sines[angle];
    }
    out[t] = sum;
  }
  for (uint32_t t = 0; t < n; ++t) a[t] = static_cast<float>(out[t]);
}

}  // namespace vexa
