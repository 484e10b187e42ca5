// A sound system whose channels take every transfer and throw it away, so
// that a movie opened with it makes channels and decodes its audio packets
// without a device: for tests, hostile-file runs and fuzz targets.
#pragma once
#include <cstdint>
#include <cstring>

#include "sound/channel.h"
#include "vexa/vexa.h"

namespace vexa::test {

inline uint32_t nullSoundReady(SoundChannel*) { return 1; }
// Each channel writes into its own back-end bytes, so that the channels of
// movies played on different threads never share the scratch region.
inline uint32_t nullSoundLock(SoundChannel* ch, uint8_t** region, uint32_t* size) {
  *region = ch->privateState;
  *size = sizeof ch->privateState;
  return 1;
}
inline uint32_t nullSoundUnlock(SoundChannel*, uint32_t) { return 1; }
inline uint32_t nullSoundPause(SoundChannel*, uint32_t pause) { return pause; }
inline uint32_t nullSoundSetOn(SoundChannel* ch, uint32_t on) {
  ch->enabled = on;
  return on;
}
inline void nullSoundClose(SoundChannel*) {}

inline uint32_t nullSoundOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits,
                                     uint32_t channels, OpenFlags, Movie*) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  ch->driver.ready = nullSoundReady;
  ch->driver.lock = nullSoundLock;
  ch->driver.unlock = nullSoundUnlock;
  ch->driver.pause = nullSoundPause;
  ch->driver.setOn = nullSoundSetOn;
  ch->driver.close = nullSoundClose;
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  ch->enabled = 1;
  return 1;
}

// For setSoundSystem.
inline OpenChannelOp nullSoundSystem(void*) { return nullSoundOpenChannel; }

}  // namespace vexa::test
