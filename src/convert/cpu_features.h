// The process-wide use-fast-path switch ("use MMX"): the copy and the video
// decoder both set it from their flags at the start of their work.
#pragma once
#include <cstdint>

namespace vexa {

// Sets the switch: true when the processor has the fast path and noMmx
// (0x40000) is clear in flags.
void DetectMmx(uint32_t flags);
bool useMmx();

// Which vector width the fast converters use.
enum class FastPathLevel { kNone, kSse2, kAvx2 };
FastPathLevel detectedFastPathLevel();  // what the processor offers
FastPathLevel fastPathLevel();          // what is installed
// Installs the fast converters of a level (at most the detected one); tests
// use it to check both widths.
void setFastPathLevel(FastPathLevel level);

}  // namespace vexa
