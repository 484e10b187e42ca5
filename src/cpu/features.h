// What the processor offers, found out once per process: the one place where
// the video, audio and pixel conversion code ask which vector paths may run.
// The answer never changes after the first call, so any thread may ask.
#pragma once
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define VEXA_X86 1
#else
#define VEXA_X86 0
#endif

namespace vexa {

struct CpuFeatures {
  bool sse2;
  bool sse41;
  bool avx2;
  bool fma;
  bool popcnt;
};
const CpuFeatures& cpuFeatures();

// The vector width of the fast paths.  kDetected, the zero value, stands for
// whatever the processor offers, so a zero-filled record asks for that.
enum class FastPathLevel : uint8_t { kDetected = 0, kNone, kSse2, kAvx2 };

// kNone, kSse2 or kAvx2: the widest level the processor runs.
FastPathLevel detectedFastPathLevel();
// A requested level made concrete: kDetected becomes the detected level and
// anything wider than the processor offers is lowered to it.
FastPathLevel resolveFastPathLevel(FastPathLevel requested);

}  // namespace vexa
