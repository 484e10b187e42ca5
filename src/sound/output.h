// The library side of sound output.  The operations the movie core calls
// (channel setup and release, fillSound, setSoundOn) are declared in
// movie/sound_seam.h; these are the rules behind them, exposed for tests.
#pragma once
#include <cstdint>

namespace vexa {

struct SoundChannel;

// Largest ring a channel gets, whatever the file's track buffer size says.
constexpr uint32_t kMaxSoundRingSize = 16u << 20;

// The track's buffer size rounded up to 256 bytes and two decoded blocks'
// PCM (also rounded) more, at most kMaxSoundRingSize.
uint32_t soundRingSize(uint32_t trackBufferSize, uint32_t blockPcmBytes);

// Bytes of silence ahead of the audio after a restart: three quarters of a
// second less the back end's latency, in whole 4-byte units, at most the ring.
uint32_t soundSilenceLead(uint32_t rate, uint32_t channels, uint32_t latencyMs, uint32_t ringSize);

// The last frame before the final three quarters of a second.
int32_t soundFlushFrame(uint32_t frameCount, uint32_t fileRateNum, uint32_t fileRateDen);

// One channel's part of fillSound (the caller holds the sound lock).
// Returns the ring bytes handed over.
uint32_t transferToBackEnd(SoundChannel* channel, uint32_t currentFrame);

// Empties the ring; its next byte is the sound at `streamPosition`.
void emptyRing(SoundChannel* channel, uint64_t streamPosition);

// Drops the ring's sound from before `streamOffset` (ring bytes from the
// movie's start), and that of the appends still to come.  The caller holds
// the sound lock.
void dropSoundBefore(SoundChannel* channel, uint64_t streamOffset);

// Lines the ring up so that its next byte is the sound at `streamOffset`
// (ring bytes from the movie's start): earlier bytes are dropped, also from
// the appends still to come; a gap before the ring's first byte becomes
// silence (at most silenceLead bytes, as far as the ring has room).  The
// caller holds the sound lock.
void alignRing(SoundChannel* channel, uint64_t streamOffset);

}  // namespace vexa
