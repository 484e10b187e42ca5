// The playback clock a back end keeps for the picture to follow: how much
// of its output the audio callback has played since output started.  The
// callback takes a device period at a time; what it took plays over the
// period that follows, so the clock moves on smoothly between callbacks.
// Kept under the lock the audio callback holds (the SDL device's, or the
// loop device's mix lock).
#pragma once
#include <algorithm>
#include <cstdint>

namespace vexa {

// Callbacks this late mean the device has stalled: its clock is not trusted
// until they come again.
constexpr uint32_t kClockStallMs = 250;

struct PlaybackClock {
  uint64_t taken;       // bytes the callbacks took in all
  uint64_t base;        // `taken` when the first callback after the start came
  uint32_t lastTaken;   // bytes the latest callback took
  uint32_t lastStamp;   // when it ran (millisecondTimer)
  uint32_t startStamp;  // when output started or resumed
  uint32_t pending;     // started; its first callback has not come yet
};

inline void clockStarted(PlaybackClock& c, uint32_t now) {
  c.pending = 1;
  c.startStamp = now;
}

// After a pause the clock stands where it stopped until the next callback.
inline void clockResumed(PlaybackClock& c, uint32_t now) {
  c.lastTaken = 0;
  c.lastStamp = c.startStamp = now;
}

// A callback took `bytes` of this output at `now`.
inline void clockTook(PlaybackClock& c, uint32_t bytes, uint32_t now) {
  if (c.pending) {
    c.base = c.taken;
    c.pending = 0;
  }
  c.taken += bytes;
  c.lastTaken = bytes;
  c.lastStamp = now;
}

// Bytes played since the start as of `now`, in whole sample frames; false
// when the clock cannot be trusted (no callback for too long while not
// paused).  While paused the clock stands still.
inline bool clockPlayed(const PlaybackClock& c, bool paused, uint32_t now, uint64_t bytesPerSecond,
                        uint32_t frameBytes, uint64_t* played) {
  if (c.pending) {
    *played = 0;
    return paused || now - c.startStamp < kClockStallMs;
  }
  *played = c.taken - c.base;
  if (paused) return true;
  const uint32_t since = now - c.lastStamp;
  uint64_t into = std::min<uint64_t>(uint64_t{since} * bytesPerSecond / 1000, c.lastTaken);
  into -= into % frameBytes;
  *played = *played - c.lastTaken + into;
  return since < kClockStallMs;
}

}  // namespace vexa
