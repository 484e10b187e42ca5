// The frame walk shared by the converted outputs of `vexa decode` (--raw,
// --snapshot, --png): open the movie as the Y4M output does, decode frames 1
// to frameCount in order through decodeFrame and nextFrame, and hand each
// decoded frame to the output.
#pragma once
#include <cstdint>
#include <functional>

#include "decode_parts.h"
#include "vexa/flags.h"

namespace vexa {
struct Movie;
}

namespace vexa::tool {

// Opens the movie for a converted output: alpha decoded when the movie has
// it, the copy mode of --copy-mode, grayscale with --gray, plain converters
// with --no-simd.  Null (with the error printed) on failure.
Movie* openForConversion(const DecodeOptions& options);

enum class FrameResult { kContinue, kDone, kFailed };

// Calls frame(number) after each decode until it returns kDone or kFailed.
// Returns 0, kStoppedAtDamage after a read error (reported), or 1 after a
// failed output (which the callback reports).  Closes the movie.
int walkFrames(Movie* movie, const DecodeOptions& options,
               const std::function<FrameResult(uint32_t frame)>& frame);

// The copy flags the outputs add to a surface code.
uint32_t conversionCopyFlags(const DecodeOptions& options);

}  // namespace vexa::tool
