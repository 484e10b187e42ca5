// The frame cycle: shouldWait until the current frame is due, decodeFrame,
// (copy), nextFrame.  Every frame is decoded in order; a late movie catches
// up by not waiting, and without sound a movie that fell far behind starts a
// new timeline instead of rushing.
#include <cstring>

#include "audio/decoder.h"
#include "movie/atomic_counter.h"
#include "movie/movie.h"
#include "movie/pacing.h"
#include "movie/reader.h"
#include "movie/sequence.h"
#include "movie/service.h"
#include "movie/sound_seam.h"
#include "sound/channel.h"
#include "video/frame_decode.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

bool streaming(const Movie* m) { return m->preloadImage == nullptr; }
bool hasChannels(const Movie* m) { return m->playingTrackCount > 0; }

void startTimeline(Movie* m, uint32_t now) {
  m->timerBase = now;
  m->timerBaseFrame = m->framesDecoded - 1;
}

// One idle read when the reader's mutex is free at once.
bool tryIdleRead(Movie* m) {
  if (!tryLockService(&m->reader.service)) return false;
  m->reader.idleRead(&m->reader);
  unlockService(&m->reader.service);
  return true;
}

uint32_t loadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t packetStart(const Movie* m, uint32_t i) { return m->frameIndex[i] & ~1u; }

// Hands each played track's audio packet to its channel; returns the offset
// of the video data, or false when the audio packets overrun the packet.
bool decodeAudioPackets(Movie* m, uint32_t packetSize, uint32_t* videoOffset) {
  const uint8_t* packet = m->frameData;
  uint32_t cursor = 0;
  bool locked = false;
  bool whole = true;
  for (uint32_t t = 0; t < m->trackCount; ++t) {
    if (packetSize - cursor < 4) {
      whole = false;
      break;
    }
    const uint32_t length = loadWord(packet + cursor);
    if (length > packetSize - cursor - 4) {
      whole = false;
      break;
    }
    if (length != 0) {
      for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
        if (m->trackSlots[j] != t) continue;
        if (!locked) {
          lockService(&m->soundService);
          locked = true;
        }
        decodeAudioPacket(&m->channels[j], packet + cursor + 4, length);
        break;
      }
    }
    cursor += 4 + length;
  }
  if (locked) unlockService(&m->soundService);
  *videoOffset = cursor;
  return whole;
}

}  // namespace

void accountTimes(Movie* m, bool blitOnly) {
  const uint32_t now = millisecondTimer();
  if (m->decodeEndTime != 0) {
    m->blitTime += now - m->decodeEndTime;
    m->decodeEndTime = 0;
  }
  if (blitOnly || m->frameStartTime == 0) return;
  const uint32_t t = now - m->frameStartTime;
  m->frameStartTime = 0;
  if (t > m->slowestTime) {
    m->secondSlowestTime = m->slowestTime;
    m->secondSlowestFrame = m->slowestFrame;
    m->slowestTime = t;
    m->slowestFrame = m->currentFrame;
  } else if (t > m->secondSlowestTime) {
    m->secondSlowestTime = t;
    m->secondSlowestFrame = m->currentFrame;
  }
}

void loadFrame(Movie* m, uint32_t frame) {
  if (frame == 0) frame = 1;
  const uint32_t i = frame - 1;
  if (hasChannels(m)) fillSound(m);
  m->lastFrame = m->currentFrame;
  if (i == 0) {
    // A looping movie restarts its sound and its timeline with frame 1.
    if (m->soundOn) {
      setSoundOn(m, 0);
      setSoundOn(m, 1);
    }
    m->timerBase = 0;
    m->lateCredit = 0;
  }
  // A frame whose packet could not be read whole (the file is cut short)
  // takes the read-error path; the frames before it play.
  const uint32_t start = packetStart(m, i);
  const uint32_t end = packetStart(m, i + 1);
  if (!streaming(m)) {
    const uint32_t first = packetStart(m, 0);
    m->frameData = m->preloadImage + (start - first);
    if (!(m->openFlags & flags::fromMemory) && end - first > m->preloadedBytes) m->readError = 1;
  } else if (m->reader.readFrame(&m->reader, i, start, m->frameData, end - start) < end - start) {
    m->readError = 1;
  }
  if (hasChannels(m)) fillSound(m);
  m->currentFrame = frame;
}

uint32_t shouldWait(Movie* m) {
  if (!m) return 0;
  if ((m->framesDecoded == 0 && !m->paused) || m->readError) return 0;
  const uint32_t now = millisecondTimer();
  if (m->timerBase == 0) startTimeline(m, now);
  if (hasChannels(m)) fillSound(m);
  accountTimes(m);

  bool wait = m->paused || (hasChannels(m) && !m->soundOn);
  if (!wait) {
    if (m->frameRateNum == 0) return 0;
    const uint32_t due = frameDueTime(m);
    const uint32_t elapsed = now - m->lateCredit - m->timerBase;
    if (int32_t(elapsed) < int32_t(due)) {
      wait = true;
    } else {
      const uint32_t late = elapsed - due;
      if (int32_t(late) > int32_t(m->lateThreshold)) {
        if (!hasChannels(m)) {
          startTimeline(m, now);
        } else {
          // Keep the sound's timeline; spread the catch-up over the next
          // frames instead.
          m->lateCredit = late;
          m->lateCreditStep = uint32_t(uint64_t(late) * m->frameRateDen / m->frameRateNum);
        }
      }
      if (m->lateCredit < m->lateCreditStep) m->lateCredit = 0;
      else m->lateCredit -= m->lateCreditStep;
      return 0;
    }
  }
  // Waiting: the reader may use the time.
  if (streaming(m)) tryIdleRead(m);
  return 1;
}

uint32_t decodeFrame(Movie* m) {
  if (!m) return 0;
  if (m->lastDecodedFrame == m->currentFrame) return 0;
  IoReader& reader = m->reader;
  atomicStore(reader.decoding, 1);
  const uint32_t start = millisecondTimer();
  m->decodeStartTime = start;

  const uint32_t samples[kHistoryRingCount] = {start,
                                                m->audioTime,
                                                m->videoTime,
                                                m->blitTime,
                                                reader.foregroundTime,
                                                atomicLoad(reader.idleReadTime),
                                                atomicLoad(reader.backgroundReadTime)};
  for (uint32_t k = 0; k < kHistoryRingCount; ++k) {
    uint32_t* ring = m->history[k];
    std::memmove(ring + 1, ring, m->historyShift);
    ring[0] = samples[k];
  }

  if (m->firstDecodeTime == 0) {
    // Let the first window count one frame period before the first decode.
    if (m->roundedRate > 1 && m->fileRateNum != 0) {
      m->history[kHistoryDecodeStart][1] =
          start - uint32_t(uint64_t(1000) * m->fileRateDen / m->fileRateNum);
    }
    atomicStore(reader.backgroundReadTime, 0);
    atomicStore(reader.idleReadTime, 0);
    m->firstDecodeTime = start;
  } else if (hasChannels(m)) {
    fillSound(m);
  }

  m->frameStartTime = start;
  // The load step marks the frame whose packet came back short; a read error
  // the reader met further ahead does not stop the frames before it.
  if (m->readError) {
    atomicStore(reader.decoding, 0);
    return 1;
  }

  const uint32_t i = m->currentFrame - 1;
  const uint32_t packetSize = packetStart(m, i + 1) - packetStart(m, i);
  uint32_t videoOffset = 0;
  if (!decodeAudioPackets(m, packetSize, &videoOffset)) {
    // Audio lengths that run past the packet: a damaged file.
    m->readError = 1;
    atomicStore(reader.decoding, 0);
    return 1;
  }
  const uint32_t audioDone = millisecondTimer();

  if (m->videoOn) {
    if (!m->keepChangedMap) {
      std::memset(m->changedBlockMap, 0, (m->planeHeight / 16) * (m->planeWidth / 16));
    }
    if (streaming(m)) topUpReader(&reader, !(m->openFlags & flags::noReadThread));
    const uint32_t next = m->planeToggle ^ 1;
    VideoFrameInput input;
    input.destination = m->framePlanes[next];
    input.reference = m->framePlanes[m->planeToggle];
    input.destinationAlpha = m->alphaPlanes[next];
    input.referenceAlpha = m->alphaPlanes[m->planeToggle];
    input.changedBlockMap = m->changedBlockMap;
    input.width = m->fileWidth;
    input.height = m->fileHeight;
    input.planeWidth = m->planeWidth;
    input.planeHeight = m->planeHeight;
    input.videoData = m->frameData + videoOffset;
    input.videoSize = packetSize - videoOffset;
    input.keyFrame = m->frameIndex[i] & 1;
    input.bundleBuffers = m->bundleBuffers;
    input.openFlags = m->openFlags;
    input.videoFlags = m->videoFlags;
    decodeVideoFrame(input);
    m->planeToggle = next;
  }
  if (hasChannels(m)) fillSound(m);

  m->framesDecoded += 1;
  m->changedRectCount = -1;
  const uint32_t end = millisecondTimer();
  if (m->timerBase == 0) startTimeline(m, end);
  m->decodeEndTime = end;
  m->audioTime += audioDone - start;
  m->videoTime += end - audioDone;
  m->lastDecodedFrame = m->lastFrame = m->currentFrame;
  atomicStore(reader.decoding, 0);
  return 0;
}

void nextFrame(Movie* m) {
  if (!m) return;
  bool resync = false;
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    SoundChannel& channel = m->channels[j];
    if (!channel.underrun) continue;
    channel.underrun = 0;
    if (m->currentFrame > 1 && int64_t(m->currentFrame) <= channel.flushFrame) resync = true;
  }
  if (resync) {
    // The sound ran dry: rebuffer with sound off, then start both again on a
    // new timeline.
    m->soundSkips += 1;
    lockTwoServices(&m->soundService, &m->reader.service);
    setSoundOn(m, 0);
    if (streaming(m)) {
      while (fillPercentage(&m->reader) < 90 && m->reader.idleRead(&m->reader) != 0) {
      }
    }
    m->timerBase = 0;
    m->lateCredit = 0;
    setSoundOn(m, 1);
    unlockService(&m->soundService);
    unlockService(&m->reader.service);
  }
  atomicStore(m->reader.decoding, 1);
  if (hasChannels(m)) fillSound(m);
  accountTimes(m, /*blitOnly=*/true);
  loadFrame(m, m->currentFrame >= m->frameCount ? 1 : m->currentFrame + 1);
  atomicStore(m->reader.decoding, 0);
}

uint32_t pauseMovie(Movie* m, uint32_t pause) {
  if (!m) return 0;
  accountTimes(m);
  if (pause == 0 && m->paused) {
    m->timerBase = 0;
    m->lateCredit = 0;
  }
  m->paused = pause;
  pauseSound(m, pause);
  if (m->framesDecoded > 0 && hasChannels(m)) fillSound(m);
  return m->paused;
}

uint32_t soundServicePriority(ServiceNode* node, uint32_t tick) {
  const Movie* m = static_cast<const Movie*>(node->owner);
  if (m->soundServiceTick == tick) return 0;
  return 0xFFFFFFFFu - m->soundServiceTick;
}

void soundServiceRun(ServiceNode* node, uint32_t tick) {
  Movie* m = static_cast<Movie*>(node->owner);
  if (hasChannels(m)) fillSound(m);
  m->soundServiceTick = tick;
}

}  // namespace vexa
