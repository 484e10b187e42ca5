// Synthetic pictures and sound of our own design: gradients, moving shapes,
// a blocky text banner and a small melody.  Used for the demo movie, tests
// and benchmarks.
#pragma once
#include <cstdint>
#include <string>

#include "encoder/media_input.h"

namespace vexa {

// Frame `index` of an animated scene.
Picture syntheticFrame(uint32_t width, uint32_t height, uint32_t index, const std::string& banner = "VEXA");
// A melody of `seconds` seconds, 16-bit, at the given rate and channels.
WavAudio syntheticMelody(uint32_t sampleRate, uint32_t channels, double seconds);
// Draws `text` with a built-in 5x7 font, each font pixel `scale` pixels wide.
void drawText(Picture& p, const std::string& text, int x, int y, int scale, uint8_t luma, uint8_t cb, uint8_t cr);

}  // namespace vexa
