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
  uint32_t eightBit;
  int32_t flushFrame;
  uint32_t silenceLead;
  uint32_t minTransfer;
  uint32_t transferMask;
  uint32_t underrun;
  uint32_t enabled;
  uint32_t latencyMs;
  uint32_t clockFactor;  // 16.16
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t channels;
  alignas(16) uint8_t privateState[kSoundChannelPrivateBytes];
};

// A back end's openChannel(channel, sample rate, bits 8|16, channels 1|2,
// flags, movie) and its selector (SoundSystemEntry) are declared with
// setSoundSystem in vexa/vexa.h.

}  // namespace vexa
