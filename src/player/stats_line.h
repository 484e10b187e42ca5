// The run-time statistics line drawn above the video with /Q.
#pragma once
#include <string>

#include "vexa/vexa.h"

namespace vexa {

// The sample text whose width sizes the statistics strip.
extern const char kStatsSampleText[];

std::string statisticsLine(const RuntimeStats& stats);

}  // namespace vexa
