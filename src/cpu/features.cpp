/*
 * Probes the processor's vector features once per process and turns them into a fast-path level,
 * lowering any requested level to what the processor can run.
 */
#include "cpu/features.h"

namespace vexa {
namespace {

CpuFeatures probe() {
  CpuFeatures f{};
#if VEXA_X86
  __builtin_cpu_init();
  f.sse2 = __builtin_cpu_supports("sse2");
  f.sse41 = __builtin_cpu_supports("sse4.1");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.fma = __builtin_cpu_supports("fma");
  f.popcnt = __builtin_cpu_supports("popcnt");
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  // A function-local static: only the first call runs the probe, concurrent first calls included,
  // and every later call returns the same record.
  static const CpuFeatures features = probe();
  return features;
}

FastPathLevel detectedFastPathLevel() {
  const CpuFeatures& f = cpuFeatures();
  if (f.avx2) return FastPathLevel::kAvx2;
  if (f.sse2) return FastPathLevel::kSse2;
  return FastPathLevel::kNone;
}

FastPathLevel resolveFastPathLevel(FastPathLevel requested) {
  const FastPathLevel detected = detectedFastPathLevel();
  if (requested == FastPathLevel::kDetected) return detected;
  // Relies on the enum order kNone < kSse2 < kAvx2, so a request of kNone stays kNone even on an
  // AVX2 processor.
  return static_cast<uint8_t>(requested) > static_cast<uint8_t>(detected) ? detected : requested;
}

}  // namespace vexa
