// Pieces shared by the fuzz targets: a sound back end that swallows what it
// is given (so that open makes channels and audio packets get decoded) and a
// little reader of control bytes from the front of an input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sound/channel.h"
#include "vexa/vexa.h"

namespace vexa::fuzz {

inline uint8_t gSoundScratch[4096];

inline uint32_t nullReady(SoundChannel*) { return 1; }
inline uint32_t nullLock(SoundChannel*, uint8_t** region, uint32_t* size) {
  *region = gSoundScratch;
  *size = sizeof gSoundScratch;
  return 1;
}
inline uint32_t nullUnlock(SoundChannel*, uint32_t) { return 1; }
inline uint32_t nullPause(SoundChannel*, uint32_t pause) { return pause; }
inline uint32_t nullSetOn(SoundChannel* ch, uint32_t on) {
  ch->enabled = on;
  return on;
}
inline void nullClose(SoundChannel*) {}
inline uint32_t nullOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits, uint32_t channels,
                                OpenFlags, Movie*) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  ch->driver.ready = nullReady;
  ch->driver.lock = nullLock;
  ch->driver.unlock = nullUnlock;
  ch->driver.pause = nullPause;
  ch->driver.setOn = nullSetOn;
  ch->driver.close = nullClose;
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  ch->enabled = 1;
  return 1;
}
inline OpenChannelOp nullSoundSystem(void*) { return nullOpenChannel; }

// Control bytes taken from the front of the input; zeros once it runs out.
struct ControlBytes {
  const uint8_t* data;
  size_t size;
  uint8_t take() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  uint16_t take16() { return uint16_t(take() | take() << 8); }
};

}  // namespace vexa::fuzz
