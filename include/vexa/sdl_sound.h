// The sound back ends on SDL audio devices, for setSoundSystem (libvexa-sdl,
// pkg-config vexa-sdl).  Choose one before the first movie with sound is
// opened:
//
//   vexa::setSoundSystem(vexa::loopSoundSystem, nullptr);
//
//  - queue: sixteen fixed buffers of a sixteenth of a second handed to an
//    audio device per channel in order.
//  - loop: one looping buffer of 0.6 s per channel, every channel mixed into
//    one shared device.
#pragma once
#include "vexa/vexa.h"

namespace vexa {

// Sound system entries.  The queue entry ignores its argument.  The loop
// entry takes a LoopDevice to share (openLoopDevice), or null to create and
// release its own; it returns null when no audio device can be opened.
OpenChannelOp queueSoundSystem(void* parameter);
OpenChannelOp loopSoundSystem(void* parameter);

// A loop device that an application opens itself and hands to several
// entries; null when SDL cannot open an audio device.
struct LoopDevice;
LoopDevice* openLoopDevice();
void closeLoopDevice(LoopDevice* device);

}  // namespace vexa
