// A sound system whose channels record what they are given and behave like
// a back end with a pre-roll: output starts with the start operation, and
// the playback clock reads what the test says has been played.  For tests of
// the library's side of sound (restarts, loops, seeks, pauses, lost devices)
// without a device.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/channel.h"
#include "vexa/vexa.h"

namespace vexa::test {

struct RecordingOutput {
  // What the back end does.
  uint32_t capacity = 1u << 30;  // bytes it still takes
  uint32_t regionSize = 4096;    // what one lock offers
  bool refuseOn = false;         // switching on fails (the device is gone)
  uint64_t played = 0;           // the clock: bytes played since the start
  bool clockTrusted = true;

  // What happened to it.
  std::vector<uint8_t> received;  // every byte committed, in order
  std::vector<uint32_t> unlocks;  // the count of each commit
  std::vector<uint32_t> setOnCalls;
  size_t resetAt = 0;             // received.size() at the last switch-off
  std::vector<size_t> startsAt;   // received.size() at each start that started
  bool started = false;
  bool paused = false;

  std::vector<uint8_t> region;

  // The bytes committed since the last switch-off.
  std::vector<uint8_t> sinceReset() const {
    return std::vector<uint8_t>(received.begin() + ptrdiff_t(resetAt), received.end());
  }
};

inline RecordingOutput gRecordingOutputs[8];
inline uint32_t gRecordingOpened = 0;

inline RecordingOutput*& recordingOf(SoundChannel* ch) {
  return *reinterpret_cast<RecordingOutput**>(ch->privateState);
}

inline uint32_t recordingReady(SoundChannel* ch) {
  RecordingOutput* r = recordingOf(ch);
  return ch->enabled && !r->paused && r->capacity > 0;
}
inline uint32_t recordingLock(SoundChannel* ch, uint8_t** region, uint32_t* size) {
  RecordingOutput* r = recordingOf(ch);
  r->region.assign(r->regionSize < r->capacity ? r->regionSize : r->capacity, 0xEE);
  *region = r->region.data();
  *size = uint32_t(r->region.size());
  return 1;
}
inline uint32_t recordingUnlock(SoundChannel* ch, uint32_t written) {
  RecordingOutput* r = recordingOf(ch);
  r->received.insert(r->received.end(), r->region.begin(), r->region.begin() + written);
  r->unlocks.push_back(written);
  r->capacity -= written;
  return 1;
}
inline uint32_t recordingPause(SoundChannel* ch, uint32_t pause) {
  recordingOf(ch)->paused = pause != 0;
  return pause != 0;
}
inline uint32_t recordingSetOn(SoundChannel* ch, uint32_t on) {
  RecordingOutput* r = recordingOf(ch);
  r->setOnCalls.push_back(on);
  if (!on && ch->enabled) {
    r->resetAt = r->received.size();
    r->started = false;
  }
  ch->enabled = on && !r->refuseOn;
  return ch->enabled;
}
inline uint32_t recordingStart(SoundChannel* ch) {
  RecordingOutput* r = recordingOf(ch);
  if (!ch->enabled) return 0;
  if (!r->started) {
    if (r->received.size() == r->resetAt) return 0;  // nothing queued
    r->started = true;
    // The device takes the sound at once: a millisecond of it has played.
    r->played = uint64_t{ch->sampleRate} * ch->bitsPerSample / 8 * ch->channels / 1000;
    r->startsAt.push_back(r->received.size());
  }
  return 1;
}
inline uint32_t recordingClock(SoundChannel* ch, uint64_t* played) {
  RecordingOutput* r = recordingOf(ch);
  if (!r->started || !ch->enabled) return 0;
  *played = r->played;
  return r->clockTrusted;
}
inline void recordingClose(SoundChannel*) {}

// Fills in the slots of a channel recording into `r`.
inline void installRecording(SoundChannel* ch, RecordingOutput* r) {
  recordingOf(ch) = r;
  ch->driver.ready = recordingReady;
  ch->driver.lock = recordingLock;
  ch->driver.unlock = recordingUnlock;
  ch->driver.pause = recordingPause;
  ch->driver.setOn = recordingSetOn;
  ch->driver.close = recordingClose;
  ch->driver.start = recordingStart;
  ch->driver.clock = recordingClock;
}

inline uint32_t recordingOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits,
                                     uint32_t channels, OpenFlags, Movie*) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  RecordingOutput* r = &gRecordingOutputs[gRecordingOpened++ % 8];
  *r = RecordingOutput{};
  installRecording(ch, r);
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  ch->enabled = 1;
  return 1;
}

// For setSoundSystem.  Each open hands out the next of gRecordingOutputs
// from gRecordingOpened on.
inline OpenChannelOp recordingSoundSystem(void*) { return recordingOpenChannel; }

}  // namespace vexa::test
