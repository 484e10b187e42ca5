// Frame sequencing steps shared by open, close and the frame operations.
#pragma once
#include <cstdint>

namespace vexa {

struct Movie;
struct ServiceNode;

// The accounting step: blit time since the end of the latest decode, then the
// slowest-frame figures.  blitOnly runs the first half (nextFrame).
void accountTimes(Movie* movie, bool blitOnly = false);

// Loads frame `frame` (1-based; 0 counts as 1) as the current frame.
void loadFrame(Movie* movie, uint32_t frame);

// The movie's sound service, run by the sound service thread.
uint32_t soundServicePriority(ServiceNode* node, uint32_t tick);
void soundServiceRun(ServiceNode* node, uint32_t tick);

}  // namespace vexa
