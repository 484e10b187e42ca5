// The loop back end: every channel has one looping buffer of about 0.6 s
// that the library refills just behind its play cursor.  All channels are
// mixed into one shared SDL audio device (the device object), which has a
// user count and goes with its last user when the back end made it.  The
// library's own device opens when the first of its channels starts playing,
// in that channel's format, so that its output begins with the movie's
// sound; a device the application opened (openLoopDevice) is open already.
//
// Movies may be opened, played and closed on several threads at once: the
// process-wide record of which device is in use, and every device's user
// count and opening, are kept under one mutex; what the mixer reads of a
// device and of its channels is changed under the device's mix lock, which
// the mixer holds while it mixes.
//
// The audio callback is the mixer: it reads each playing buffer at its play
// cursor (converting the buffer's rate to the device's), applies pan and
// volume as gains and advances the cursor.  The write cursor runs one device
// period ahead of the play cursor: what lies between them may already have
// been taken by the mixer.  A region handed out by Lock is written with the
// mix lock held, so the mixer never reads bytes while they change.
//
// Pausing stops a buffer where it is and resuming plays on from there at
// once.  A device that SDL reports lost turns its channels off for good,
// each with an underrun.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "movie/memory.h"
#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/backends.h"
#include "sound/channel.h"
#include "sound/device_format.h"
#include "sound/playback_clock.h"

namespace vexa {

constexpr uint32_t kMaxLoopVoices = 32;

struct LoopDevice {
  // Held by the mixer while it mixes, and by whoever changes what it reads.
  std::mutex mixLock;
  // 0 until output opens; set and cleared under the process-wide mutex.
  std::atomic<SDL_AudioDeviceID> id{0};
  DeviceFormat format{};  // what the device plays (16-bit); fixed while open
  SoundChannel* voices[kMaxLoopVoices]{};  // changed under both locks
  uint32_t voiceCount = 0;
  uint32_t mixStamp = 0;  // when the mixer last ran (under the mix lock)
  uint32_t users = 0;     // open channels (under the process-wide mutex)
  bool ownedByLibrary = false;  // made by the back end, gone with its last user
};

namespace {

constexpr uint32_t kMaxRate = 768000;
constexpr uint32_t kGuardBytes = 1024;
constexpr uint32_t kPollGapLimitMs = 540;
constexpr uint32_t kDefaultDeviceRate = 44100;

struct LoopState {
  OwnedBytes buffer;  // the channel's sound buffer; null when it has none
  uint32_t bufferSize;
  uint32_t chunkSize;
  uint32_t rate, bits, channels;
  uint32_t volume;
  uint32_t pan;
  bool playing;
  bool paused;
  uint32_t writePosition;
  uint32_t writable;
  uint32_t preRoll;
  uint32_t playCursor, writeCursor;  // as last read
  uint32_t lastPollTime;
  uint32_t pollGapLimit;
  uint8_t* lockRegion[2];
  uint32_t lockLength[2];
  bool lockHeld;
  uint32_t speakers[8];
  uint32_t speakerCount;
  uint32_t volumeSpeakers[8];
  int32_t speakerVolumes[8];
  uint32_t speakerVolumeCount;
  // Shared with the mixer.
  bool bufferPlaying;      // Play / Stop (atomic)
  uint32_t cursor;         // play cursor in bytes (atomic)
  uint64_t phase;          // fraction of a frame, 32.32 (mixer only)
  int32_t leftGain, rightGain;  // out of 0x10000, set with the mix lock
  uint32_t periodBytes;    // one device period in this buffer's bytes
  LoopDevice* device;      // this channel's, from open to close
  uint64_t bytesPlayed;    // cursor movement since open (atomic)
  uint64_t committed;      // write position's advance since the pre-roll began
  bool lost;               // the device went away: output stays off
  PlaybackClock clock;     // the cursor's movement, mix by mix
};
static_assert(sizeof(LoopState) <= kSoundChannelPrivateBytes);

LoopState& state(SoundChannel* ch) { return *reinterpret_cast<LoopState*>(ch->privateState); }

template <typename T>
T loadAcquire(T& word) {
  return std::atomic_ref<T>(word).load(std::memory_order_acquire);
}
template <typename T>
void storeRelease(T& word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_release);
}

// ------------------------------------------------------------ process-wide

// Which device new channels use.  Everything here, and every device's
// users and opening, changes under `lock`.
struct LoopGlobals {
  std::mutex lock;
  LoopDevice* chosen = nullptr;   // the application's device; null: the library's own
  std::unique_ptr<LoopDevice> ownDevice;  // the library's own while it has users
  bool audioReady = false;          // SDL's audio subsystem is up (kept once started)
};
LoopGlobals g;

// ----------------------------------------------------------------- mixer

int32_t sampleAt(const uint8_t* buffer, uint32_t bits, uint32_t offset) {
  if (bits == 16) return int16_t(buffer[offset] | buffer[offset + 1] << 8);
  return (int32_t(buffer[offset]) - 128) << 8;
}

void mixVoice(SoundChannel* ch, int32_t* mix, uint32_t frames, const DeviceFormat& format) {
  LoopState& s = state(ch);
  if (!loadAcquire(s.bufferPlaying) || !s.buffer) {
    s.clock.lastTaken = 0;  // stopped: nothing plays over the next period
    return;
  }
  uint8_t* buffer = s.buffer.get();
  const uint32_t sampleBytes = s.bits / 8;
  const uint32_t frameBytes = sampleBytes * s.channels;
  const uint32_t bufferFrames = s.bufferSize / frameBytes;
  const uint64_t step = (uint64_t{s.rate} << 32) / uint32_t(format.freq);
  uint32_t pos = std::atomic_ref<uint32_t>(s.cursor).load(std::memory_order_relaxed) / frameBytes;
  uint64_t frac = s.phase;
  const uint32_t outChannels = format.channels;
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t next = pos + 1 == bufferFrames ? 0 : pos + 1;
    int32_t v[2];
    for (uint32_t c = 0; c < s.channels; ++c) {
      const int32_t a = sampleAt(buffer, s.bits, pos * frameBytes + c * sampleBytes);
      const int32_t b = sampleAt(buffer, s.bits, next * frameBytes + c * sampleBytes);
      v[c] = a + int32_t((int64_t{b - a} * int64_t(frac >> 16)) >> 16);
    }
    const int32_t left = v[0];
    const int32_t right = s.channels == 2 ? v[1] : v[0];
    const int32_t l = int32_t((int64_t{left} * s.leftGain) >> 16);
    const int32_t r = int32_t((int64_t{right} * s.rightGain) >> 16);
    if (outChannels == 2) {
      mix[2 * i] += l;
      mix[2 * i + 1] += r;
    } else {
      mix[i] += (l + r) / 2;
    }
    frac += step;
    pos += uint32_t(frac >> 32);
    frac &= 0xFFFFFFFFu;
    while (pos >= bufferFrames) pos -= bufferFrames;
  }
  s.phase = frac;
  const uint32_t before = std::atomic_ref<uint32_t>(s.cursor).load(std::memory_order_relaxed);
  const uint32_t after = pos * frameBytes;
  const uint32_t moved = after >= before ? after - before : after + s.bufferSize - before;
  // What has played turns to silence: a cursor that runs on past the data
  // written (the end of a movie, a late refill) plays silence, not the
  // sound of a lap of the buffer ago.
  const uint8_t silence = silenceByte(s.bits);
  const uint32_t toEnd = std::min(moved, s.bufferSize - before);
  std::memset(buffer + before, silence, toEnd);
  std::memset(buffer, silence, moved - toEnd);
  std::atomic_ref<uint64_t>(s.bytesPlayed).fetch_add(moved, std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(s.cursor).store(after, std::memory_order_release);
  clockTook(s.clock, moved, s.device->mixStamp);
}

void SDLCALL loopCallback(void* userdata, Uint8* stream, int len) {
  LoopDevice* d = static_cast<LoopDevice*>(userdata);
  std::lock_guard<std::mutex> mixing(d->mixLock);
  d->mixStamp = millisecondTimer();
  const uint32_t outChannels = d->format.channels;
  const uint32_t frameBytes = 2 * outChannels;
  uint32_t framesLeft = uint32_t(len) / frameBytes;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  constexpr uint32_t kPiece = 1024;
  int32_t mix[kPiece * 2];
  while (framesLeft > 0) {
    const uint32_t frames = std::min(framesLeft, kPiece);
    std::fill(mix, mix + frames * outChannels, 0);
    for (uint32_t v = 0; v < d->voiceCount; ++v) mixVoice(d->voices[v], mix, frames, d->format);
    for (uint32_t k = 0; k < frames * outChannels; ++k) {
      out[k] = int16_t(std::clamp(mix[k], -32768, 32767));
    }
    out += frames * outChannels;
    framesLeft -= frames;
  }
}

// ------------------------------------------------------- device handling

// Opens the SDL device and lets it play.  Called with the process-wide
// mutex held; the device is not open yet.
bool openOutput(LoopDevice* d, int rate, int channels) {
  DeviceFormat want;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = Uint8(channels);
  want.samples = rate >= 32000 ? 1024 : rate >= 16000 ? 512 : 256;
  want.callback = loopCallback;
  want.userdata = d;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &d->format, 0);
  if (id == 0) return false;
  d->id.store(id, std::memory_order_release);
  SDL_PauseAudioDevice(id, 0);
  return true;
}

void closeOutput(LoopDevice* d) {
  const SDL_AudioDeviceID id = d->id.exchange(0);
  // Closing waits for a mix in progress, which takes the mix lock: never
  // called with it held.
  if (id) SDL_CloseAudioDevice(id);
}

bool startAudio() {
  if (!g.audioReady) g.audioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return g.audioReady;
}

// The device a new channel joins, with the channel counted as a user; null
// when there is none to be had.  Called with the process-wide mutex held.
LoopDevice* joinDevice() {
  LoopDevice* d = g.chosen;
  if (!d) {
    if (!g.ownDevice) {
      if (!startAudio()) return nullptr;
      g.ownDevice = std::make_unique<LoopDevice>();
      g.ownDevice->ownedByLibrary = true;
    }
    d = g.ownDevice.get();
  }
  if (d->voiceCount >= kMaxLoopVoices) return nullptr;
  d->users += 1;
  return d;
}

// The channel's use of its device ends; the library's own device goes with
// its last user.  Called with the process-wide mutex held.
void leaveDevice(LoopDevice* d) {
  if (d->users > 0) d->users -= 1;
  if (d->users > 0 || !d->ownedByLibrary) return;
  closeOutput(d);
  if (g.ownDevice.get() == d) g.ownDevice.reset();
}

// Output opens with the first channel that starts, in its rate and channel
// count (the default format when that cannot be had).  False when no
// output can be opened.
bool ensureOutput(LoopDevice* d, uint32_t rate, uint32_t channels) {
  std::lock_guard<std::mutex> guard(g.lock);
  if (d->id.load(std::memory_order_acquire)) return true;
  return openOutput(d, int(rate), int(channels)) || openOutput(d, kDefaultDeviceRate, 2);
}

// ------------------------------------------------- buffer operations

void lockDevice(LoopState& s) {
  if (s.device) s.device->mixLock.lock();
}
void unlockDevice(LoopState& s) {
  if (s.device) s.device->mixLock.unlock();
}

void getCurrentPosition(LoopState& s, uint32_t* play, uint32_t* write) {
  const uint32_t p = loadAcquire(s.cursor);
  uint32_t w = p + s.periodBytes;
  while (w >= s.bufferSize) w -= s.bufferSize;
  *play = p;
  *write = w;
}

// Takes `bytes` from `offset`, wrapping into a second region; the device
// stays locked until bufferUnlock.
void bufferLock(LoopState& s, uint32_t offset, uint32_t bytes) {
  s.lockRegion[0] = s.lockRegion[1] = nullptr;
  s.lockLength[0] = s.lockLength[1] = 0;
  if (!s.buffer || offset >= s.bufferSize) return;
  bytes = std::min(bytes, s.bufferSize);
  lockDevice(s);
  s.lockHeld = true;
  s.lockRegion[0] = s.buffer.get() + offset;
  s.lockLength[0] = std::min(bytes, s.bufferSize - offset);
  if (bytes > s.lockLength[0]) {
    s.lockRegion[1] = s.buffer.get();
    s.lockLength[1] = bytes - s.lockLength[0];
  }
}

void bufferUnlock(LoopState& s) {
  if (!s.lockHeld) return;
  s.lockHeld = false;
  unlockDevice(s);
}

void fillSilence(LoopState& s) {
  const uint8_t silence = silenceByte(s.bits);
  for (int k = 0; k < 2; ++k) {
    if (s.lockRegion[k]) std::memset(s.lockRegion[k], silence, s.lockLength[k]);
  }
}

void bufferPlay(LoopState& s) { storeRelease(s.bufferPlaying, true); }
void bufferStop(LoopState& s) { storeRelease(s.bufferPlaying, false); }

void setCurrentPosition(LoopState& s, uint32_t position) {
  lockDevice(s);
  std::atomic_ref<uint32_t>(s.cursor).store(position, std::memory_order_release);
  s.phase = 0;
  unlockDevice(s);
}

double gainOf(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0;
  return std::pow(10.0, hundredthsDb / 2000.0);
}

void applyFrequencyPanVolume(LoopState& s) {
  // SetFrequency: the mixer reads the rate on every callback.
  const int32_t pan = loopPanValue(s.pan);
  const int32_t volume = loopVolumeValue(s.volume);
  const double v = gainOf(volume);
  const double left = v * (pan > 0 ? gainOf(-pan) : 1.0);
  const double right = v * (pan < 0 ? gainOf(pan) : 1.0);
  lockDevice(s);
  s.leftGain = int32_t(std::lround(left * 65536.0));
  s.rightGain = int32_t(std::lround(right * 65536.0));
  unlockDevice(s);
}

// The device went away (or could not be opened): the channel switches
// itself off for good and reports it once, as an underrun; the movie goes on
// without sound.
void markLost(SoundChannel* ch) {
  LoopState& s = state(ch);
  bufferStop(s);
  s.lost = true;
  ch->enabled = false;
  ch->underrun = true;
}

// One device period in this channel's bytes, once its device is open.
void takeDevicePeriod(LoopState& s) {
  const DeviceFormat& format = s.device->format;
  const uint64_t frames = (uint64_t{format.samples} * s.rate + uint32_t(format.freq) - 1) / uint32_t(format.freq);
  s.periodBytes = uint32_t(std::min<uint64_t>(frames * (s.bits / 8) * s.channels, s.bufferSize / 2));
}

// Leaves the pre-roll.  A paused channel stays stopped until it resumes;
// the clock counts from the first mix that plays the buffer.  The buffer
// plays before a device that opens here does, so the device's first period
// is the movie's sound.  False when no output can be opened.
bool startPlaying(SoundChannel* ch) {
  LoopState& s = state(ch);
  s.playing = true;
  lockDevice(s);
  clockStarted(s.clock, millisecondTimer());
  unlockDevice(s);
  if (!s.paused) bufferPlay(s);
  if (!ensureOutput(s.device, s.rate, s.channels)) {
    s.playing = false;
    markLost(ch);
    return false;
  }
  takeDevicePeriod(s);
  if (!s.paused) {
    // A fresh start is at offset 0 and ends the wait at once.  A device
    // whose cursor never comes round is not waited for longer than the
    // buffer lasts.
    const uint32_t bytesPerSecond = s.bits / 8 * s.channels * s.rate;
    const uint32_t limit = uint32_t(uint64_t{s.bufferSize} * 1000 / bytesPerSecond) + 100;
    const uint32_t begin = millisecondTimer();
    uint32_t noted = begin;
    uint32_t play, write;
    getCurrentPosition(s, &play, &write);
    uint32_t notedCursor = play;
    for (;;) {
      getCurrentPosition(s, &play, &write);
      if (play <= s.chunkSize) break;
      const uint32_t now = millisecondTimer();
      if (now - begin > limit) break;
      if (play == notedCursor && now - noted > 50) {
        bufferPlay(s);
        noted = now;
        notedCursor = play;
      }
      SDL_Delay(1);
    }
  }
  s.lastPollTime = millisecondTimer();
  return true;
}

// Output that has not opened yet is not lost: it opens with the first start.
bool deviceLost(const LoopState& s) {
  if (s.lost || !s.device) return true;
  const SDL_AudioDeviceID id = s.device->id.load(std::memory_order_acquire);
  return id != 0 && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
}

// Half a buffer of silence at the write cursor: the play cursor overtook the
// written data, or nobody looked for too long.  `played` is the cursor's
// movement since the pre-roll began, at the reading `play`.
void resynchronise(SoundChannel* ch, uint32_t play, uint64_t played) {
  LoopState& s = state(ch);
  ch->underrun = true;
  bufferLock(s, s.writeCursor, s.bufferSize / 2);
  fillSilence(s);
  bufferUnlock(s);
  s.writePosition = s.writeCursor + s.bufferSize / 2;
  if (s.writePosition >= s.bufferSize) s.writePosition -= s.bufferSize;
  const uint32_t ahead = s.writePosition >= play ? s.writePosition - play : s.writePosition + s.bufferSize - play;
  s.committed = played + ahead;
}

uint32_t loopReady(SoundChannel* ch) {
  LoopState& s = state(ch);
  if (s.paused || !ch->enabled || !s.buffer) return 0;
  if (deviceLost(s)) {
    markLost(ch);
    return 0;
  }
  if (!s.playing) return 1;

  uint32_t play, write;
  uint64_t played = 0;
  lockDevice(s);
  getCurrentPosition(s, &play, &write);
  if (!s.clock.pending) played = s.clock.taken - s.clock.base;
  unlockDevice(s);
  const uint32_t movedPlay = play >= s.playCursor ? play - s.playCursor : play + s.bufferSize - s.playCursor;
  const uint32_t movedWrite =
      write >= s.writeCursor ? write - s.writeCursor : write + s.bufferSize - s.writeCursor;
  const uint32_t spread = movedPlay > movedWrite ? movedPlay - movedWrite : movedWrite - movedPlay;
  if (spread > s.bufferSize / 2) return 0;  // one of the readings is not to be trusted
  s.playCursor = play;
  s.writeCursor = write;

  const uint32_t now = millisecondTimer();
  const uint32_t gap = now - s.lastPollTime;
  s.lastPollTime = now;
  // The cursor has overtaken the written data when it moved further than
  // the write position did.  Counting both, rather than judging by how far
  // apart they stand in the loop, tells a buffer that is nearly drained (the
  // end of a movie, the last frames of a lap) from one that was overrun.
  if (gap >= s.pollGapLimit || played > s.committed) resynchronise(ch, play, played);
  const int64_t signedDistance = int64_t{play} - int64_t{s.writePosition};
  const uint32_t distance = uint32_t(signedDistance < 0 ? signedDistance + s.bufferSize : signedDistance);
  const uint32_t available = loopAvailable(distance);
  if (available < s.chunkSize && !(s.writable != 0 && available != 0)) return 0;
  s.writable = available;
  return 1;
}

uint32_t loopLock(SoundChannel* ch, uint8_t** region, uint32_t* size) {
  LoopState& s = state(ch);
  bufferLock(s, s.writePosition, s.writable);
  if (!s.lockRegion[0] || s.lockLength[0] == 0) {
    bufferUnlock(s);
    return 0;
  }
  *region = s.lockRegion[0];
  *size = s.lockLength[0];
  return 1;
}

uint32_t loopUnlock(SoundChannel* ch, uint32_t written) {
  LoopState& s = state(ch);
  written = std::min(written, s.lockLength[0]);
  s.writePosition += written;
  if (s.writePosition >= s.bufferSize) s.writePosition -= s.bufferSize;
  s.writable -= std::min(written, s.writable);
  s.committed += written;
  bufferUnlock(s);
  if (!s.playing && s.writable == 0 && !s.paused) startPlaying(ch);
  return 1;
}

uint32_t loopStart(SoundChannel* ch) {
  LoopState& s = state(ch);
  if (!ch->enabled || !s.buffer) return 0;
  if (!s.playing) {
    if (s.committed == 0) return 0;
    if (!startPlaying(ch)) return 0;
  }
  return 1;
}

uint32_t loopClock(SoundChannel* ch, uint64_t* playedBytes) {
  LoopState& s = state(ch);
  if (!ch->enabled || !s.playing || !s.buffer || deviceLost(s)) return 0;
  const uint32_t frameBytes = s.bits / 8 * s.channels;
  lockDevice(s);
  const bool trusted =
      clockPlayed(s.clock, s.paused, millisecondTimer(), uint64_t{frameBytes} * s.rate, frameBytes, playedBytes);
  unlockDevice(s);
  return trusted;
}

void loopSetVolume(SoundChannel* ch, uint32_t level) {
  LoopState& s = state(ch);
  s.volume = std::min(level, 0x7FFFu);
  applyFrequencyPanVolume(s);
}

void loopSetPan(SoundChannel* ch, uint32_t pan) {
  LoopState& s = state(ch);
  s.pan = std::min(pan, 0x10000u);
  applyFrequencyPanVolume(s);
}

uint32_t loopPause(SoundChannel* ch, uint32_t pause) {
  LoopState& s = state(ch);
  if (pause) {
    if (s.playing) bufferStop(s);
    s.paused = true;
    return 1;
  }
  if (!s.paused) return 0;  // already playing: nothing to resume
  s.paused = false;
  if (s.playing) {
    // On from where it stopped, at once.  The clock stood still while
    // paused, and the pause is no gap in the polling.
    lockDevice(s);
    clockResumed(s.clock, millisecondTimer());
    unlockDevice(s);
    bufferPlay(s);
    s.lastPollTime = millisecondTimer();
  } else if (s.writable == 0 && s.committed > 0) {
    startPlaying(ch);  // the pre-roll was completed while paused
  }
  return 0;
}

uint32_t loopSetOn(SoundChannel* ch, uint32_t on) {
  LoopState& s = state(ch);
  if (on) {
    if (!ch->enabled && !s.lost) {
      s.playing = false;
      ch->enabled = true;
      s.writePosition = 0;
      s.writable = s.preRoll;
      s.committed = 0;
    }
  } else if (ch->enabled) {
    bufferStop(s);  // the status reads stopped as soon as Stop returns
    setCurrentPosition(s, 0);
    bufferLock(s, 0, s.bufferSize);
    fillSilence(s);
    bufferUnlock(s);
    s.playing = false;
    lockDevice(s);
    s.clock.pending = 0;
    unlockDevice(s);
    ch->enabled = false;
  }
  return ch->enabled;
}

void loopClose(SoundChannel* ch) {
  LoopState& s = state(ch);
  if (!s.buffer) return;
  bufferStop(s);
  s.paused = true;
  LoopDevice* d = s.device;
  {
    std::lock_guard<std::mutex> guard(g.lock);
    {
      std::lock_guard<std::mutex> mixing(d->mixLock);
      for (uint32_t v = 0; v < d->voiceCount; ++v) {
        if (d->voices[v] == ch) {
          d->voices[v] = d->voices[--d->voiceCount];
          break;
        }
      }
    }
    leaveDevice(d);
  }
  s.device = nullptr;
  s.~LoopState();  // frees the buffer
  ch->driver.close = nullptr;
}

void loopSetSpeakers(SoundChannel* ch, const uint32_t* speakers, uint32_t count) {
  LoopState& s = state(ch);
  s.speakerCount = speakers ? std::min(count, 8u) : 0;
  std::copy(speakers, speakers + s.speakerCount, s.speakers);
  applyFrequencyPanVolume(s);
}

void loopSetSpeakerVolumes(SoundChannel* ch, const uint32_t* speakers, const uint32_t* levels,
                           uint32_t count) {
  LoopState& s = state(ch);
  s.speakerVolumeCount = speakers && levels ? std::min(count, 8u) : 0;
  for (uint32_t k = 0; k < s.speakerVolumeCount; ++k) {
    s.volumeSpeakers[k] = speakers[k];
    s.speakerVolumes[k] = loopVolumeValue(std::min(levels[k], 0x7FFFu));
  }
  applyFrequencyPanVolume(s);
}

uint32_t loopOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits, uint32_t channels,
                         OpenFlags, Movie* movie) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  if (rate == 0 || rate > kMaxRate || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
    return 0;
  }
  LoopDevice* d;
  {
    std::lock_guard<std::mutex> guard(g.lock);
    d = joinDevice();
  }
  if (!d) return 0;
  // The private state lives in the channel's bytes from here to close.
  LoopState& s = *new (ch->privateState) LoopState{};
  s.rate = rate;
  s.bits = bits;
  s.channels = channels;
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  const LoopSizes sizes = loopSizes(rate, bits, channels, movie ? movie->frameCount : 0,
                                    movie ? movie->frameRateNum : 0, movie ? movie->frameRateDen : 0);
  s.bufferSize = sizes.bufferSize;
  s.chunkSize = sizes.chunkSize;
  s.preRoll = sizes.preRoll;
  ch->underrun = false;
  s.pollGapLimit = kPollGapLimitMs;
  ch->latencyMs = 0;
  s.device = d;

  // The secondary buffer.  A channel that cannot have one, or finds every
  // voice of the device taken, gives its use of the device back, so a
  // device of our own does not stay open for nobody.
  s.buffer = allocateBytes(s.bufferSize);
  ch->minTransfer = sizes.minTransfer;
  s.volume = s.pan = 0x7FFF;
  s.speakerCount = s.speakerVolumeCount = 0;
  applyFrequencyPanVolume(s);
  if (s.buffer) {
    bufferLock(s, 0, s.bufferSize);
    fillSilence(s);
    bufferUnlock(s);
  }
  {
    std::lock_guard<std::mutex> guard(g.lock);
    bool joined = false;
    if (s.buffer) {
      std::lock_guard<std::mutex> mixing(d->mixLock);
      joined = d->voiceCount < kMaxLoopVoices;
      if (joined) d->voices[d->voiceCount++] = ch;
    }
    if (!joined) {
      leaveDevice(d);
      s.device = nullptr;
    }
  }
  if (!s.device) {
    s.~LoopState();
    return 0;
  }

  s.writePosition = 0;
  s.playing = false;
  s.writable = s.preRoll;
  s.paused = false;
  ch->enabled = true;
  ch->driver.ready = loopReady;
  ch->driver.lock = loopLock;
  ch->driver.unlock = loopUnlock;
  ch->driver.setVolume = loopSetVolume;
  ch->driver.setPan = loopSetPan;
  ch->driver.pause = loopPause;
  ch->driver.setOn = loopSetOn;
  ch->driver.close = loopClose;
  ch->driver.setSpeakers = loopSetSpeakers;
  ch->driver.setSpeakerVolumes = loopSetSpeakerVolumes;
  ch->driver.start = loopStart;
  ch->driver.clock = loopClock;
  return 1;
}

}  // namespace

uint64_t loopBytesPlayed(SoundChannel* ch) {
  return std::atomic_ref<uint64_t>(state(ch).bytesPlayed).load(std::memory_order_relaxed);
}

LoopDevice* openLoopDevice() {
  std::lock_guard<std::mutex> guard(g.lock);
  if (!startAudio()) return nullptr;
  auto d = std::make_unique<LoopDevice>();
  if (!openOutput(d.get(), kDefaultDeviceRate, 2)) return nullptr;
  return d.release();
}

void closeLoopDevice(LoopDevice* device) {
  std::unique_ptr<LoopDevice> owned(device);
  if (owned) closeOutput(owned.get());
}

OpenChannelOp loopSoundSystem(void* parameter) {
  std::lock_guard<std::mutex> guard(g.lock);
  g.chosen = static_cast<LoopDevice*>(parameter);
  if (g.chosen) return loopOpenChannel;
  if (!startAudio()) return nullptr;
  if (g.ownDevice && g.ownDevice->id.load()) return loopOpenChannel;
  // Whether output can be had at all: a device opened and closed at once.
  // The library's own device opens later, when a channel first plays.
  LoopDevice probe;
  if (!openOutput(&probe, kDefaultDeviceRate, 2)) return nullptr;
  closeOutput(&probe);
  return loopOpenChannel;
}

LoopSizes loopSizes(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t frameCount,
                    uint32_t frameRateNum, uint32_t frameRateDen) {
  const uint64_t perSecond = uint64_t{bits / 8} * channels * rate;
  LoopSizes sizes;
  sizes.bufferSize = uint32_t((perSecond * 600 / 1000 + 1023) & ~uint64_t{1023});
  sizes.chunkSize = uint32_t((perSecond * 50 / 1000 + 255) & ~uint64_t{255});
  uint64_t movieBytes = sizes.chunkSize;
  if (frameRateNum != 0 && frameRateDen != 0) {
    movieBytes = perSecond * frameCount * frameRateDen / frameRateNum;
  }
  sizes.preRoll = uint32_t(std::min<uint64_t>(sizes.bufferSize, movieBytes));
  sizes.minTransfer = bits == 8 ? sizes.chunkSize * 2 : sizes.chunkSize;
  return sizes;
}

uint32_t loopAvailable(uint32_t distance) {
  return distance < kGuardBytes ? 0 : (distance - kGuardBytes) & ~3u;
}

const int16_t* loopVolumeTable() {
  struct Table {
    int16_t entries[128];
    Table() {
      entries[0] = -10000;
      for (int i = 1; i < 128; ++i) {
        entries[i] = int16_t(std::lround(2000.0 * std::log10(i / 127.0)));
      }
    }
  };
  static const Table table;
  return table.entries;
}

int32_t loopPanValue(uint32_t pan) {
  const int16_t* table = loopVolumeTable();
  int32_t value;
  if (pan > 0x10000) {
    value = 10000;
  } else {
    const uint32_t index = (pan * 127 + 32768) / 65536;
    if (index == 64) value = 0;
    else if (index < 64) value = table[2 * index];
    else value = -table[2 * (127 - index)];
  }
  return value > -25 && value < 25 ? 0 : value;
}

int32_t loopVolumeValue(uint32_t volume) {
  return loopVolumeTable()[std::min(volume, 0x7FFFu) * 127 / 32767];
}

}  // namespace vexa
