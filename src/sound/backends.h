// The two sound back ends on SDL audio devices (their entries are public in
// vexa/sdl_sound.h), and the arithmetic behind their buffer sizes and levels
// (exposed for tests).
//
//  - queue: sixteen fixed buffers of a sixteenth of a second handed to the
//    device in order; the audio callback marks each one done as it finishes.
//  - loop: one looping buffer of 0.6 s per channel, refilled just behind the
//    play cursor; every channel is mixed into one shared device.
#pragma once
#include <cstdint>

#include "sound/channel.h"
#include "vexa/sdl_sound.h"

namespace vexa {

// Bytes of the channel's own data that the audio callback has played since
// the channel was opened (the queue's buffers, or the loop buffer's cursor
// movement, in the channel's format).  For measuring how sound and picture
// line up; safe to call from any thread while the channel is open.
uint64_t soundBytesPlayed(SoundChannel* channel);

// The byte that plays as silence: 8-bit PCM is unsigned, centred on 0x80.
constexpr uint8_t silenceByte(uint32_t bits) { return bits == 8 ? 0x80 : 0; }

// ------------------------------------------------------------------ queue

constexpr uint32_t kQueueBufferCount = 16;

struct QueueSizes {
  uint32_t bufferSize;   // bytes per buffer: a sixteenth of a second, 32-byte multiple
  uint32_t preRoll;      // committed bytes that start output
  uint32_t movieBytes;   // the whole movie's audio
  uint32_t minTransfer;  // in ring bytes (16-bit)
};
// frameRateNum 0 (as fast as possible): the movie's length is unknown and
// the pre-roll is the full half second.
QueueSizes queueSizes(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frameCount,
                      uint32_t frameRateNum, uint32_t frameRateDen);

// Device levels out of 0xFFFF for a base volume (0 … 0x7FFF) and a pan
// (0 … 0x10000): left and right.
struct QueueLevels {
  uint32_t left, right;
};
QueueLevels queueLevels(uint32_t baseVolume, uint32_t pan);
// setVolume's base volume for a level of 0 … 0x10000.
uint32_t queueBaseVolume(uint32_t level);

// ------------------------------------------------------------------- loop

struct LoopSizes {
  uint32_t bufferSize;   // 0.6 s rounded up to 1024
  uint32_t chunkSize;    // 50 ms rounded up to 256: the smallest transfer offered
  uint32_t preRoll;
  uint32_t minTransfer;  // in ring bytes (16-bit)
};
LoopSizes loopSizes(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frameCount,
                    uint32_t frameRateNum, uint32_t frameRateDen);

// Writable bytes when the play cursor is `distance` bytes ahead of the write
// position: a 1024-byte guard, whole 4-byte units.
uint32_t loopAvailable(uint32_t distance);

// Attenuation in hundredths of a decibel: entry 0 is -10000, entry i is
// 2000·log10(i/127) rounded.
const int16_t* loopVolumeTable();  // 128 entries
int32_t loopPanValue(uint32_t pan);        // 0 … 0x10000 → -10000 … 10000
int32_t loopVolumeValue(uint32_t volume);  // 0 … 0x7FFF → -10000 … 0

}  // namespace vexa
