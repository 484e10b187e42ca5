// SoundChannel: one played track, shared by the library and a sound back end.
// Its head is the SoundDriver operation table; then the library's PCM ring
// and the values the back end reports; its tail is the back end's private
// state.
#pragma once
#include <cstdint>

#include "vexa/flags.h"
#include "vexa/vexa.h"

namespace vexa {

struct Movie;
struct SoundChannel;
struct AudioDecoder;  // audio/decoder.h

struct SoundDriver {
  uint32_t (*ready)(SoundChannel* channel);
  uint32_t (*lock)(SoundChannel* channel, uint8_t** region, uint32_t* size);
  uint32_t (*unlock)(SoundChannel* channel, uint32_t written);
  void (*setVolume)(SoundChannel* channel, uint32_t level);
  void (*setPan)(SoundChannel* channel, uint32_t pan);
  uint32_t (*pause)(SoundChannel* channel, uint32_t pause);
  uint32_t (*setOn)(SoundChannel* channel, uint32_t on);
  void (*close)(SoundChannel* channel);
  void (*setSpeakers)(SoundChannel* channel, const uint32_t* speakers, uint32_t count);
  void (*setSpeakerVolumes)(SoundChannel* channel, const uint32_t* speakers, const uint32_t* levels,
                            uint32_t count);
  // Leaves the pre-roll at once and plays what is queued, however much that
  // is, so that the sound starts with the frame being shown.  Nonzero when
  // output is started (a paused channel starts where its pause ends); 0 when
  // nothing is queued yet.  Null in back ends without a pre-roll.
  uint32_t (*start)(SoundChannel* channel);
  // The playback clock: bytes of this channel's output played since start,
  // estimated for this moment.  0 when the clock cannot be trusted now (not
  // started, switched off, the device lost or stalled); the caller then
  // keeps time by the system timer.  Null when a back end has no clock.
  uint32_t (*clock)(SoundChannel* channel, uint64_t* playedBytes);
};

// Room for a back end's private state inside the fixed-size record.
constexpr uint32_t kSoundChannelPrivateBytes = 512;

struct SoundChannel {
  SoundDriver driver;
  uint32_t ringSize;
  uint8_t* ringStart;
  uint8_t* ringEnd;
  uint8_t* ringWrite;
  uint8_t* ringRead;
  AudioDecoder* decoder;
  uint32_t ringFill;
  bool eightBit;
  int32_t flushFrame;   // up to this frame only whole transfer units move
  uint32_t silenceLead;  // most silence put in front when the sound restarts
  uint32_t minTransfer;
  uint32_t transferMask;
  bool underrun;  // set by the back end under the sound lock
  bool enabled;   // cleared by the back end itself when its device is lost
  uint32_t latencyMs;
  uint32_t clockFactor;  // 16.16
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t channels;
  // Where the ring's bytes belong in the track's sound, counted in ring
  // bytes from the movie's start: ring write stands at streamEnd, ring read
  // at streamEnd - ringFill.  Set by the library when it restarts the sound
  // and advanced by every append.
  uint64_t streamEnd;
  // Bytes of the next appends that are dropped before they reach the ring:
  // sound that belongs before the frame the sound restarts with.
  uint64_t skipBytes;
  alignas(16) uint8_t privateState[kSoundChannelPrivateBytes];
};

// A back end's openChannel(channel, sample rate, bits 8|16, channels 1|2,
// flags, movie) and its selector (SoundSystemEntry) are declared with
// setSoundSystem in vexa/vexa.h.

}  // namespace vexa
