// The library side of sound output: completing a channel once its back end
// accepted it, moving PCM from the rings into the back ends (fillSound),
// switching output off and on, and releasing a channel at close.
#include <algorithm>
#include <cstring>

#include "audio/decoder.h"
#include "movie/atomic_counter.h"
#include "movie/memory.h"
#include "movie/movie.h"
#include "movie/service.h"
#include "movie/sound_seam.h"
#include "sound/channel.h"
#include "sound/output.h"

namespace vexa {

uint32_t soundRingSize(uint32_t trackBufferSize, uint32_t blockPcmBytes) {
  // The track's buffer holds the sound of the first packet: the lead the
  // sound keeps over the picture.  When the sound starts again at a frame
  // (a seek, a loop, a sound skip) the ring holds all of that lead before
  // anything goes out, and the lead comes in whole blocks: a packet may run
  // up to a block past it, and the frame's own packet adds one more.  (A
  // ring smaller than a block would also throw away the head of every block
  // it is given.)
  const uint64_t block = (uint64_t{blockPcmBytes} + 255) & ~uint64_t{255};
  const uint64_t size = ((uint64_t{trackBufferSize} + 255) & ~uint64_t{255}) + 2 * block;
  // The size comes from the file: a damaged header must not size a huge
  // allocation.  A ring beyond this holds minutes of sound and would only
  // ever be partly used.
  return uint32_t(std::min<uint64_t>(size, kMaxSoundRingSize));
}

uint32_t soundSilenceLead(uint32_t rate, uint32_t channels, uint32_t latencyMs, uint32_t ringSize) {
  if (latencyMs >= 750) return 0;
  const uint64_t lead = uint64_t{rate} * channels * 2 * (750 - latencyMs) / 1000;
  return uint32_t(std::min<uint64_t>(lead & ~uint64_t{3}, ringSize));
}

int32_t soundFlushFrame(uint32_t frameCount, uint32_t fileRateNum, uint32_t fileRateDen) {
  // The frames of the last three quarters of a second drain the rings in
  // any size.  Without a rate every frame counts as before the tail.
  if (fileRateDen == 0) return int32_t(frameCount);
  const uint64_t tail = uint64_t{fileRateNum} * 3 / (uint64_t{fileRateDen} * 4);
  return int32_t(int64_t{frameCount} - int64_t(tail));
}

bool completeChannelSetup(Movie* m, SoundChannel* ch, uint32_t track, uint32_t sampleRate) {
  const uint32_t format = m->trackFormats[track];
  const uint32_t channels = (format & trackformat::stereo) ? 2 : 1;
  const uint32_t bits = (format & trackformat::sixteenBit) ? 16 : 8;

  // The decoder runs at the file's rate; the back end may play faster or
  // slower when the frame rate was forced.
  AudioDecoder* decoder = openAudioDecoder(format & trackformat::sampleRateMask, channels);
  const uint32_t blockPcm = decoder ? 2 * (decoder->blockLength - decoder->overlapLength) : 0;
  const uint32_t ringSize = soundRingSize(m->trackBufferSizes[track], blockPcm);
  uint8_t* ring = decoder ? static_cast<uint8_t*>(allocateBlock(ringSize)) : nullptr;
  if (!ring) {
    closeAudioDecoder(decoder);
    if (ch->driver.close) ch->driver.close(ch);
    ch->ringStart = nullptr;
    return false;
  }
  m->memoryUsed += ringSize;

  ch->ringSize = ringSize;
  ch->ringStart = ring;
  ch->ringEnd = ring + ringSize;
  ch->ringWrite = ring;
  ch->ringRead = ring;
  ch->decoder = decoder;
  ch->ringFill = 0;
  ch->eightBit = bits == 8;
  ch->silenceLead = soundSilenceLead(sampleRate, channels, ch->latencyMs, ringSize);
  ch->flushFrame = soundFlushFrame(m->frameCount, m->fileRateNum, m->fileRateDen);
  if (ch->transferMask == 0) ch->transferMask = 0xFFFFFFFFu;
  return true;
}

void releaseChannel(Movie*, SoundChannel* ch) {
  if (ch->driver.close) ch->driver.close(ch);
  closeAudioDecoder(ch->decoder);
  ch->decoder = nullptr;
  freeBlock(ch->ringStart);
  ch->ringStart = ch->ringEnd = ch->ringRead = ch->ringWrite = nullptr;
  ch->ringFill = 0;
}

uint32_t transferToBackEnd(SoundChannel* ch, uint32_t currentFrame) {
  // Until the tail of the movie only whole transfer units move, and only
  // once the back end's minimum has built up.
  const bool beforeTail = int64_t{currentFrame} <= int64_t{ch->flushFrame};
  uint32_t moved = 0;
  while (ch->driver.ready(ch)) {
    const uint32_t available = ch->ringFill;
    if (available == 0 || (available <= ch->minTransfer && beforeTail)) break;
    uint8_t* region = nullptr;
    uint32_t size = 0;
    if (!ch->driver.lock(ch, &region, &size)) break;
    const uint32_t need = ch->eightBit ? size * 2 : size;
    uint32_t n = std::min(need, available);
    if (beforeTail) n &= ch->transferMask << ch->eightBit;
    // An 8-bit byte is made from a whole 16-bit sample; an odd tail byte
    // (only a damaged packet leaves one) waits in the ring.
    if (ch->eightBit) n &= ~1u;
    if (n == 0 || !region) {
      ch->driver.unlock(ch, 0);
      break;
    }

    ch->ringFill -= n;
    uint32_t readOffset = uint32_t(ch->ringRead - ch->ringStart);
    if (readOffset >= ch->ringSize) readOffset -= ch->ringSize;  // read rests at ring end
    uint32_t left = n;
    uint8_t* out = region;
    while (left > 0) {
      const uint32_t run = std::min(left, ch->ringSize - readOffset);
      const uint8_t* in = ch->ringStart + readOffset;
      if (ch->eightBit) {
        // High byte of each little-endian sample, moved to unsigned.
        for (uint32_t k = 0; k + 1 < run; k += 2) *out++ = uint8_t(in[k + 1] + 128);
      } else {
        std::memcpy(out, in, run);
        out += run;
      }
      readOffset += run;
      if (readOffset == ch->ringSize && left > run) readOffset = 0;
      left -= run;
    }
    ch->ringRead = ch->ringStart + readOffset;
    ch->driver.unlock(ch, ch->eightBit ? n / 2 : n);
    moved += n;
  }
  return moved;
}

void fillSound(Movie* m) {
  const uint32_t count = m->playingTrackCount;
  if (count == 0 || !m->channels[count - 1].driver.ready) return;
  if (!tryLockService(&m->soundService)) return;
  // While a restart waits for its frame, the rings hold their audio back:
  // the decode of that frame lines them up with it first.
  if (m->soundPhase != kSoundStartPending) {
    const uint32_t frame = atomicLoad(m->currentFrame);
    for (uint32_t j = 0; j < count; ++j) {
      SoundChannel* ch = &m->channels[j];
      if (ch->driver.ready && ch->driver.lock && ch->driver.unlock && ch->ringStart) {
        transferToBackEnd(ch, frame);
      }
    }
  }
  unlockService(&m->soundService);
}

void pauseSound(Movie* m, uint32_t pause) {
  // Under the sound lock: the service thread may be in the same back end's
  // ready or lock at this moment, and pausing changes the state they read.
  if (m->playingTrackCount == 0) return;
  lockService(&m->soundService);
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    SoundChannel* ch = &m->channels[j];
    if (ch->driver.pause) ch->driver.pause(ch, pause);
  }
  unlockService(&m->soundService);
}

void emptyRing(SoundChannel* ch, uint64_t streamPosition) {
  ch->ringWrite = ch->ringRead = ch->ringStart;
  ch->ringFill = 0;
  ch->streamEnd = streamPosition;
  ch->skipBytes = 0;
}

namespace {

// Bytes of a lap before may still sit in front of a new lap's (loops carry
// the stream on): they count as before the lap's start.
uint64_t ringFront(const SoundChannel* ch) {
  return ch->streamEnd > ch->ringFill ? ch->streamEnd - ch->ringFill : 0;
}

}  // namespace

void dropSoundBefore(SoundChannel* ch, uint64_t streamOffset) {
  if (!ch->ringStart) return;
  const uint64_t front = ringFront(ch);
  if (front >= streamOffset) return;
  // Sound from before the frame: drop it, and what of it is still to come.
  const uint64_t surplus = streamOffset - front;
  const uint32_t drop = uint32_t(surplus < ch->ringFill ? surplus : ch->ringFill);
  uint32_t read = uint32_t(ch->ringRead - ch->ringStart) + drop;
  if (read >= ch->ringSize) read -= ch->ringSize;
  ch->ringRead = ch->ringStart + read;
  ch->ringFill -= drop;
  ch->skipBytes = surplus - drop;
}

void alignRing(SoundChannel* ch, uint64_t streamOffset) {
  if (!ch->ringStart) return;
  const uint64_t front = ringFront(ch);
  if (front < streamOffset) {
    dropSoundBefore(ch, streamOffset);
  } else if (front > streamOffset) {
    // The ring starts later than the frame (sound that lags the picture, or
    // that was lost): silence fills the gap, so what follows stays in step.
    const uint64_t gap = std::min<uint64_t>(front - streamOffset, ch->silenceLead);
    uint32_t lead = uint32_t(std::min<uint64_t>(gap, ch->ringSize - ch->ringFill));
    lead &= ~3u;  // whole samples of any layout
    uint32_t read = uint32_t(ch->ringRead - ch->ringStart);
    if (read >= ch->ringSize) read -= ch->ringSize;
    read = read >= lead ? read - lead : read + ch->ringSize - lead;
    ch->ringRead = ch->ringStart + read;
    const uint32_t first = std::min(lead, ch->ringSize - read);
    std::memset(ch->ringRead, 0, first);
    std::memset(ch->ringStart, 0, lead - first);
    ch->ringFill += lead;
  }
}

uint32_t setSoundOn(Movie* m, uint32_t on) {
  bool locked = false;
  uint32_t anyOn = 0;
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    SoundChannel* ch = &m->channels[j];
    if (!ch->driver.setOn) continue;
    if (!locked) {
      lockService(&m->soundService);
      locked = true;
    }
    if (ch->driver.setOn(ch, on != 0)) anyOn = 1;
  }
  if (locked) {
    m->soundOn = anyOn;
    unlockService(&m->soundService);
  }
  return anyOn;
}

bool restartSound(Movie* m, bool keepRings) {
  if (m->playingTrackCount == 0) return false;
  lockService(&m->soundService);
  const bool wasOn = m->soundOn != 0;
  setSoundOn(m, 0);
  setSoundOn(m, 1);
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    SoundChannel* ch = &m->channels[j];
    ch->underrun = false;
    if (!keepRings) emptyRing(ch, 0);
  }
  m->soundPhase = kSoundStartPending;
  unlockService(&m->soundService);
  return wasOn && !m->soundOn;
}

uint32_t startSound(Movie* m) {
  uint32_t started = 0;
  lockService(&m->soundService);
  m->soundPhase = kSoundPlaying;
  fillSound(m);
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    SoundChannel* ch = &m->channels[j];
    if (!ch->enabled) continue;
    // A back end without a pre-roll plays as soon as it is fed.
    if (!ch->driver.start || ch->driver.start(ch)) started = 1;
  }
  unlockService(&m->soundService);
  return started;
}

bool soundClockMs(Movie* m, uint32_t* ms) {
  if (m->playingTrackCount == 0) return false;
  SoundChannel* ch = &m->channels[0];
  const uint64_t bytesPerSecond = uint64_t{ch->sampleRate} * (ch->bitsPerSample / 8) * ch->channels;
  if (!ch->driver.clock || bytesPerSecond == 0) return false;
  // The back end's state changes under the sound lock (the service thread
  // feeds it); a reading that would have to wait is skipped, the next one
  // comes a moment later.
  if (!tryLockService(&m->soundService)) return false;
  uint64_t played = 0;
  const bool trusted = ch->enabled && ch->driver.clock(ch, &played);
  unlockService(&m->soundService);
  if (!trusted) return false;
  *ms = uint32_t(played * 1000 / bytesPerSecond);
  return true;
}

SoundCheck checkSoundOutput(Movie* m) {
  SoundCheck result;
  if (m->playingTrackCount == 0) return result;
  lockService(&m->soundService);
  const uint32_t frame = m->currentFrame;
  bool anyEnabled = false;
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    SoundChannel& ch = m->channels[j];
    anyEnabled = anyEnabled || ch.enabled;
    if (!ch.underrun) continue;
    ch.underrun = false;
    if (!ch.enabled) {
      result.lost = true;  // the back end switched itself off: its device is gone
    } else if (m->soundPhase == kSoundPlaying) {
      // Whatever the frame, sound that ran dry or was stepped over no longer
      // meets its picture; only between frame 1 and the tail is it a skip.
      result.realign = true;
      if (frame > 1 && int64_t{frame} <= ch.flushFrame) result.skip = true;
    }
  }
  m->soundOn = anyEnabled;
  unlockService(&m->soundService);
  return result;
}

}  // namespace vexa
