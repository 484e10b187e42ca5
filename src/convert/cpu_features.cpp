/*
 * Detects the processor's vector level lazily on the first call to any entry point and installs
 * the matching fast converters. It also keeps a process-wide switch that DetectMmx sets from the
 * caller's flags and useMmx reads.
 */
#include "convert/cpu_features.h"

#include "convert/fast_converters.h"

namespace vexa {

namespace {

bool detected = false;
FastPathLevel processorLevel = FastPathLevel::kNone;
FastPathLevel installedLevel = FastPathLevel::kNone;
bool useFast = false;

void detectOnce() {
  if (detected) return;
#if defined(__x86_64__)
  __builtin_cpu_init();
  processorLevel = __builtin_cpu_supports("avx2") ? FastPathLevel::kAvx2 : FastPathLevel::kSse2;
#else
  processorLevel = FastPathLevel::kNone;
#endif
  // Marked before installing, because setFastPathLevel calls detectOnce again and would otherwise
  // recurse.
  detected = true;
  setFastPathLevel(processorLevel);
}

}  // namespace

FastPathLevel detectedFastPathLevel() {
  detectOnce();
  return processorLevel;
}

FastPathLevel fastPathLevel() {
  detectOnce();
  return installedLevel;
}

void setFastPathLevel(FastPathLevel level) {
  detectOnce();
  // Clamps to the processor: asking for kAvx2 on an SSE2-only processor installs kSse2.
  if (static_cast<int>(level) > static_cast<int>(processorLevel)) level = processorLevel;
  installedLevel = level;
  installFastConverters(level);
}

void DetectMmx(uint32_t flags) {
  detectOnce();
  useFast = installedLevel != FastPathLevel::kNone && !(flags & 0x40000u);
}

bool useMmx() { return useFast; }

}  // namespace vexa
