// The channel's PCM ring: decoded audio goes in at ring write, the sound
// output takes it from ring read.  When the ring lacks room the oldest bytes
// are dropped, never the newest.
#pragma once
#include <cstdint>

namespace vexa {

struct SoundChannel;

// Appends `count` bytes (silence when `bytes` is null).  More than the ring
// holds keeps only the newest ringSize bytes.  The channel's streamEnd moves
// on by `count`; the first skipBytes of them are dropped.  A channel without
// ring memory takes nothing.  Call with the sound service lock held.
void appendToRing(SoundChannel* channel, const uint8_t* bytes, uint32_t count);

}  // namespace vexa
