// The playback summary shown with /S, built from the library's MovieSummary
// and the display buffer's style and video mode.
#pragma once
#include <cstdint>
#include <string>

#include "vexa/vexa.h"

namespace vexa {

extern const char kSummaryTitle[];

// What the summary reports about the display buffer.
struct DisplaySummary {
  std::string styleName;
  uint32_t screenWidth = 0;
  uint32_t screenHeight = 0;
  uint32_t screenBits = 0;
};

// "1 millisecond", "2 seconds", "1 minute 1 second", "2 hours 0 minutes".
std::string durationText(uint32_t milliseconds);

// The whole summary text; empty when no frame was played (no box is shown).
std::string summaryText(const MovieSummary& summary, const DisplaySummary& display);

}  // namespace vexa
