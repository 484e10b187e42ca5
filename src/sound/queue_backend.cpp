// The queue back end: each channel owns an SDL audio device and sixteen
// buffers of a sixteenth of a second.  Buffers are filled in turn and handed
// to the device in order; the audio callback plays them one after the other
// and sets each one's done flag when it has played it.  Output starts once
// half a second (or the whole movie's audio) is committed, or when the
// library starts it, and a device that ran through every buffer reports an
// underrun and starts a new pre-roll.
//
// The device opens when output first starts (so its output begins with the
// movie's sound) and stays open until close: switching output off takes
// every queued buffer back (a reset), and switching on starts a new pre-roll
// on the same device, so a restart can neither fail to get the device back
// nor break its stream.  A device that cannot be opened, or that SDL reports
// lost, turns the channel off for good, with an underrun.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "movie/memory.h"
#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/backends.h"
#include "sound/channel.h"
#include "sound/device_format.h"
#include "sound/playback_clock.h"

namespace vexa {
namespace {

// Rates beyond this are not real audio (a damaged file or an absurd forced
// frame rate); refusing them keeps every size below in range.
constexpr uint32_t kMaxRate = 768000;

struct QueueHeader {
  uint32_t length;  // bytes to play from this buffer
  bool done;        // set by the callback when played; read with acquire
};

struct QueueState {
  uint32_t baseVolume;
  uint32_t pan;
  bool started;
  bool paused;
  int32_t currentBuffer;
  int32_t lastBuffer;
  uint32_t committedBytes;
  uint32_t preRollBytes;
  uint32_t movieBytes;
  uint32_t bufferSize;
  SDL_AudioDeviceID device;
  OwnedBytes memory;  // the 16 buffers back to back
  QueueHeader headers[kQueueBufferCount];
  uint32_t filled[kQueueBufferCount];  // bytes committed into each buffer
  // Played by the callback in this order; changed only with the device lock.
  uint32_t fifo[kQueueBufferCount];
  uint32_t fifoHead, fifoCount;
  uint32_t playOffset;  // bytes of the front buffer already played
  // Gains out of 0x10000 for left and right; 0x10000 until setVolume or
  // setPan, so the level stays as the system has it.
  int32_t leftGain, rightGain;
  uint8_t silence;
  bool lost;  // the device went away or could not be opened: output stays off
  bool audioStarted;  // this channel holds a use of SDL's audio subsystem
  uint64_t bytesPlayed;  // written by the callback (atomic)
  PlaybackClock clock;   // every byte the callback gives the device
};
static_assert(sizeof(QueueState) <= kSoundChannelPrivateBytes);

QueueState& state(SoundChannel* ch) { return *reinterpret_cast<QueueState*>(ch->privateState); }

bool isDone(QueueHeader& h) { return std::atomic_ref<bool>(h.done).load(std::memory_order_acquire); }
void setDone(QueueHeader& h, bool v) {
  std::atomic_ref<bool>(h.done).store(v, std::memory_order_release);
}

// Copies `count` bytes of a buffer into the device stream with the gains.
void mixOut(const QueueState& s, uint32_t bits, uint32_t channels, uint8_t* out, const uint8_t* in,
            uint32_t count, uint32_t streamOffset) {
  if (s.leftGain == 0x10000 && s.rightGain == 0x10000) {
    std::memcpy(out, in, count);
    return;
  }
  const uint32_t frameBytes = bits / 8 * channels;
  if (bits == 16) {
    for (uint32_t k = 0; k + 1 < count; k += 2) {
      // Which channel a sample belongs to depends on its place in the frame.
      const bool right = channels == 2 && ((streamOffset + k) % frameBytes) >= 2;
      const int32_t gain = right ? s.rightGain : s.leftGain;
      const int16_t v = int16_t(in[k] | in[k + 1] << 8);
      const int16_t scaled = int16_t((int64_t{v} * gain) >> 16);
      out[k] = uint8_t(scaled);
      out[k + 1] = uint8_t(uint16_t(scaled) >> 8);
    }
  } else {
    for (uint32_t k = 0; k < count; ++k) {
      const bool right = channels == 2 && ((streamOffset + k) % frameBytes) == 1;
      const int32_t gain = right ? s.rightGain : s.leftGain;
      out[k] = uint8_t(128 + (((int32_t(in[k]) - 128) * gain) >> 16));
    }
  }
}

void SDLCALL queueCallback(void* userdata, Uint8* stream, int len) {
  SoundChannel* ch = static_cast<SoundChannel*>(userdata);
  QueueState& s = state(ch);
  uint32_t written = 0;
  const uint32_t total = uint32_t(len);
  clockTook(s.clock, total, millisecondTimer());
  while (written < total && s.fifoCount > 0) {
    const uint32_t index = s.fifo[s.fifoHead];
    QueueHeader& h = s.headers[index];
    const uint32_t left = h.length > s.playOffset ? h.length - s.playOffset : 0;
    const uint32_t run = std::min(left, total - written);
    mixOut(s, ch->bitsPerSample, ch->channels, stream + written,
           s.memory.get() + index * s.bufferSize + s.playOffset, run, written);
    written += run;
    s.playOffset += run;
    std::atomic_ref<uint64_t>(s.bytesPlayed).fetch_add(run, std::memory_order_relaxed);
    if (s.playOffset >= h.length) {
      s.playOffset = 0;
      s.fifoHead = (s.fifoHead + 1) % kQueueBufferCount;
      s.fifoCount -= 1;
      setDone(h, true);
    }
  }
  if (written < total) std::memset(stream + written, s.silence, total - written);
}

// The device went away (or never came): the channel switches itself off
// for good and reports it once, as an underrun.
void markLost(SoundChannel* ch) {
  state(ch).lost = true;
  ch->enabled = false;
  ch->underrun = true;
}

// Hands one buffer to the device.
void writeBuffer(SoundChannel* ch, uint32_t index, uint32_t length) {
  QueueState& s = state(ch);
  s.headers[index].length = length;
  setDone(s.headers[index], false);
  if (s.device) SDL_LockAudioDevice(s.device);
  s.fifo[(s.fifoHead + s.fifoCount) % kQueueBufferCount] = index;
  s.fifoCount += 1;
  if (s.device) SDL_UnlockAudioDevice(s.device);
}

// The channel's buffers and the audio subsystem; the device itself is
// opened when output first starts (openOutput).
bool channelSetUp(SoundChannel* ch) {
  QueueState& s = state(ch);
  // Sizes without a movie length; the pre-roll is then cut to the movie's.
  const QueueSizes sizes = queueSizes(ch->sampleRate, ch->bitsPerSample, ch->channels, 0, 0, 0);
  s.bufferSize = sizes.bufferSize;
  s.preRollBytes = std::min(sizes.preRoll, s.movieBytes);
  s.started = false;
  s.committedBytes = 0;
  s.currentBuffer = s.lastBuffer = -1;
  s.fifoHead = s.fifoCount = 0;
  s.playOffset = 0;

  s.memory = allocateBytes(kQueueBufferCount * s.bufferSize);
  if (!s.memory) return false;
  std::memset(s.memory.get(), s.silence, kQueueBufferCount * s.bufferSize);

  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    s.memory.reset();
    return false;
  }
  s.audioStarted = true;
  for (QueueHeader& h : s.headers) {
    h.length = s.bufferSize;
    setDone(h, true);
  }
  std::fill(std::begin(s.filled), std::end(s.filled), 0u);
  return true;
}

// The device opens when the sound first starts, not when the channel does:
// whatever the device plays (silence too) is its output from then on, and
// the time between opening a movie and showing its first frame is no
// silence in front of the sound.  A device that cannot be had is a lost
// one: the movie plays on without sound.
bool openOutput(SoundChannel* ch) {
  QueueState& s = state(ch);
  if (s.device) return true;
  if (s.lost) return false;
  DeviceFormat want;
  SDL_zero(want);
  want.freq = int(ch->sampleRate);
  want.format = ch->bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = Uint8(ch->channels);
  want.samples = ch->sampleRate >= 32000 ? 1024 : ch->sampleRate >= 16000 ? 512 : 256;
  want.callback = queueCallback;
  want.userdata = ch;
  // No changes allowed: SDL converts to whatever the hardware takes.
  s.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (s.device == 0) {
    markLost(ch);
    return false;
  }
  if (!s.paused) SDL_PauseAudioDevice(s.device, 0);
  return true;
}

// Output starts: every held buffer goes to the device, and the clock
// counts from the callback that plays the first of them.
bool beginPlaying(SoundChannel* ch) {
  QueueState& s = state(ch);
  if (s.lost) return false;
  // A device opened here gets its buffers before its first callback, which
  // then plays them rather than a period of silence.
  const bool opening = s.device == 0;
  if (!opening) SDL_LockAudioDevice(s.device);
  for (int32_t k = 0; k <= s.lastBuffer; ++k) {
    // Every held buffer plays whole; the unwritten rest of a short one is
    // silence, not what an earlier pass left there.
    uint8_t* buffer = s.memory.get() + uint32_t(k) * s.bufferSize;
    std::memset(buffer + s.filled[k], s.silence, s.bufferSize - s.filled[k]);
    writeBuffer(ch, uint32_t(k), s.bufferSize);
  }
  clockStarted(s.clock, millisecondTimer());
  if (!opening) SDL_UnlockAudioDevice(s.device);
  if (opening && !openOutput(ch)) return false;
  s.started = true;
  return true;
}

// Takes back every queued buffer (the device plays silence meanwhile) and
// starts a new pre-roll.
void resetQueue(SoundChannel* ch) {
  QueueState& s = state(ch);
  if (s.device) SDL_LockAudioDevice(s.device);
  s.fifoHead = s.fifoCount = 0;
  s.playOffset = 0;
  for (QueueHeader& h : s.headers) {
    h.length = s.bufferSize;
    setDone(h, true);
  }
  std::fill(std::begin(s.filled), std::end(s.filled), 0u);
  s.clock.pending = 0;
  if (s.device) SDL_UnlockAudioDevice(s.device);
  s.started = false;
  s.committedBytes = 0;
  s.currentBuffer = s.lastBuffer = -1;
}

void deviceClose(SoundChannel* ch) {
  QueueState& s = state(ch);
  if (s.device) {
    // Reset: stop and take back every queued buffer; closing waits for a
    // callback in progress.
    SDL_LockAudioDevice(s.device);
    s.fifoHead = s.fifoCount = 0;
    s.playOffset = 0;
    SDL_UnlockAudioDevice(s.device);
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
    for (QueueHeader& h : s.headers) {
      h.length = s.bufferSize;
      setDone(h, true);
    }
  }
  if (s.audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.audioStarted = false;
  s.memory.reset();
}

void applyLevels(SoundChannel* ch) {
  QueueState& s = state(ch);
  const QueueLevels levels = queueLevels(s.baseVolume, s.pan);
  // The device's full scale is 0xFFFF.
  if (s.device) SDL_LockAudioDevice(s.device);
  s.leftGain = int32_t(uint64_t{levels.left} * 0x10000 / 0xFFFF);
  s.rightGain = int32_t(uint64_t{levels.right} * 0x10000 / 0xFFFF);
  if (s.device) SDL_UnlockAudioDevice(s.device);
}

uint32_t queueReady(SoundChannel* ch) {
  QueueState& s = state(ch);
  if (s.paused || !ch->enabled || !s.memory) return 0;
  if (s.device && SDL_GetAudioDeviceStatus(s.device) == SDL_AUDIO_STOPPED) {
    // Unplugged, or its output failed: the movie goes on without sound.
    markLost(ch);
    return 0;
  }
  if (s.started) {
    bool allDone = true;
    for (QueueHeader& h : s.headers) allDone = allDone && isDone(h);
    if (allDone) {
      // The device ran dry: start a new pre-roll.
      ch->underrun = true;
      s.started = false;
      s.committedBytes = 0;
      s.currentBuffer = s.lastBuffer = -1;
    }
  }
  const int32_t candidate = (s.lastBuffer + 1) % int32_t(kQueueBufferCount);
  if (isDone(s.headers[candidate])) {
    s.currentBuffer = candidate;
    return 1;
  }
  for (uint32_t k = 0; k < kQueueBufferCount; ++k) {
    if (isDone(s.headers[k])) {
      s.currentBuffer = int32_t(k);
      return 1;
    }
  }
  return 0;
}

uint32_t queueLock(SoundChannel* ch, uint8_t** region, uint32_t* size) {
  QueueState& s = state(ch);
  if (s.currentBuffer < 0 || !s.memory) return 0;
  *region = s.memory.get() + uint32_t(s.currentBuffer) * s.bufferSize;
  *size = s.bufferSize;
  return 1;
}

uint32_t queueUnlock(SoundChannel* ch, uint32_t written) {
  QueueState& s = state(ch);
  if (s.currentBuffer < 0) return 0;
  written = std::min(written, s.bufferSize);
  s.lastBuffer = s.currentBuffer;
  s.currentBuffer = -1;
  s.committedBytes += written;
  s.filled[s.lastBuffer] = written;
  if (s.started) {
    writeBuffer(ch, uint32_t(s.lastBuffer), written);
  } else if (s.committedBytes >= s.preRollBytes) {
    beginPlaying(ch);
  }
  return 1;
}

uint32_t queueStart(SoundChannel* ch) {
  QueueState& s = state(ch);
  if (!ch->enabled || !s.memory) return 0;
  if (!s.started) {
    if (s.committedBytes == 0 || s.lastBuffer < 0) return 0;
    if (!beginPlaying(ch)) return 0;
  }
  return 1;
}

uint32_t queueClock(SoundChannel* ch, uint64_t* playedBytes) {
  QueueState& s = state(ch);
  if (!ch->enabled || !s.started || !s.device) return 0;
  const uint32_t frameBytes = ch->bitsPerSample / 8 * ch->channels;
  SDL_LockAudioDevice(s.device);
  const bool trusted = clockPlayed(s.clock, s.paused, millisecondTimer(), uint64_t{frameBytes} * ch->sampleRate,
                                   frameBytes, playedBytes);
  SDL_UnlockAudioDevice(s.device);
  return trusted;
}

void queueSetVolume(SoundChannel* ch, uint32_t level) {
  state(ch).baseVolume = queueBaseVolume(level);
  applyLevels(ch);
}

void queueSetPan(SoundChannel* ch, uint32_t pan) {
  state(ch).pan = std::min(pan, 0x10000u);
  applyLevels(ch);
}

uint32_t queuePause(SoundChannel* ch, uint32_t pause) {
  QueueState& s = state(ch);
  if (s.device && !pause && s.paused) {
    // The clock stood still while paused; it moves again from now on.
    SDL_LockAudioDevice(s.device);
    clockResumed(s.clock, millisecondTimer());
    SDL_UnlockAudioDevice(s.device);
  }
  if (s.device) SDL_PauseAudioDevice(s.device, pause ? 1 : 0);
  s.paused = pause != 0;
  return s.paused;
}

uint32_t queueSetOn(SoundChannel* ch, uint32_t on) {
  QueueState& s = state(ch);
  if (on) {
    if (!ch->enabled && !s.lost && s.memory) ch->enabled = true;
  } else if (ch->enabled) {
    resetQueue(ch);
    ch->enabled = false;
  }
  return ch->enabled;
}

void queueClose(SoundChannel* ch) {
  deviceClose(ch);
  state(ch).~QueueState();
  ch->driver.close = nullptr;
}

uint32_t queueOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits, uint32_t channels,
                          OpenFlags, Movie* movie) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  if (rate == 0 || rate > kMaxRate || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
    return 0;
  }
  // The private state lives in the channel's bytes from here to close.
  QueueState& s = *new (ch->privateState) QueueState{};
  ch->underrun = false;
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  s.movieBytes = queueSizes(rate, bits, channels, movie ? movie->frameCount : 0,
                            movie ? movie->frameRateNum : 0, movie ? movie->frameRateDen : 0)
                     .movieBytes;
  s.baseVolume = 0x7FFF;
  s.pan = 0x7FFF;
  s.paused = false;
  s.leftGain = s.rightGain = 0x10000;
  s.silence = silenceByte(bits);
  ch->enabled = true;
  ch->driver.ready = queueReady;
  ch->driver.lock = queueLock;
  ch->driver.unlock = queueUnlock;
  ch->driver.setVolume = queueSetVolume;
  ch->driver.setPan = queueSetPan;
  ch->driver.pause = queuePause;
  ch->driver.setOn = queueSetOn;
  ch->driver.close = queueClose;
  ch->driver.start = queueStart;
  ch->driver.clock = queueClock;
  if (!channelSetUp(ch)) {
    s.~QueueState();
    return 0;
  }
  const QueueSizes sizes = queueSizes(rate, bits, channels, 0, 0, 0);
  ch->minTransfer = sizes.minTransfer;
  ch->latencyMs = 0;
  return 1;
}

}  // namespace

QueueSizes queueSizes(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frameCount,
                      uint32_t frameRateNum, uint32_t frameRateDen) {
  const uint64_t perSecond = uint64_t{rate} * bits * channels / 8;
  QueueSizes sizes;
  sizes.bufferSize = uint32_t(((perSecond * 1000 / 16000) + 31) & ~uint64_t{31});
  const uint32_t halfSecond = uint32_t(((perSecond * 1000 / 2000) + 31) & ~uint64_t{31});
  if (frameRateNum == 0) {
    sizes.movieBytes = 0xFFFFFFFFu;  // unknown length: as long as it takes
  } else {
    const uint64_t bytes = perSecond * frameCount * frameRateDen / frameRateNum;
    sizes.movieBytes = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
  }
  sizes.preRoll = std::min(halfSecond, sizes.movieBytes);
  sizes.minTransfer = bits == 8 ? sizes.bufferSize * 2 : sizes.bufferSize;
  return sizes;
}

QueueLevels queueLevels(uint32_t baseVolume, uint32_t pan) {
  QueueLevels levels;
  if (pan <= 0x7FFF) {
    levels.left = baseVolume;
    levels.right = baseVolume * pan / 0x7FFF;
  } else {
    levels.left = baseVolume * (0x10000 - std::min(pan, 0x10000u)) / 0x8001;
    levels.right = baseVolume;
  }
  return levels;
}

uint32_t queueBaseVolume(uint32_t level) {
  const uint32_t v = (level < 0x10000 ? level : 0xFFFF) + 1;
  return v * 0x7FFF / 0x10000;
}

OpenChannelOp queueSoundSystem(void*) { return queueOpenChannel; }

uint64_t queueBytesPlayed(SoundChannel* ch) {
  return std::atomic_ref<uint64_t>(state(ch).bytesPlayed).load(std::memory_order_relaxed);
}

uint64_t loopBytesPlayed(SoundChannel* ch);

uint64_t soundBytesPlayed(SoundChannel* ch) {
  if (ch->driver.ready == queueReady) return queueBytesPlayed(ch);
  if (ch->driver.setSpeakers) return loopBytesPlayed(ch);
  return 0;
}

}  // namespace vexa
