// The frame cycle: shouldWait until the current frame is due, decodeFrame,
// (copy), nextFrame.  Every frame is decoded in order; a late movie catches
// up by not waiting, and without sound a movie that fell far behind starts a
// new timeline instead of rushing.
//
// While sound plays, its clock is the timeline: frames fall due when the
// sound device has played up to their time.  Every start of playback (open,
// the loop back to frame 1, a seek, a sound skip) goes through one restart:
// the back ends wait in a new pre-roll, and the decode of the first frame
// lines the rings up with that frame's time, starts the sound and the
// timeline together as the frame is shown.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/decoder.h"
#include "movie/atomic_counter.h"
#include "movie/container.h"
#include "movie/last_error.h"
#include "movie/movie.h"
#include "movie/pacing.h"
#include "movie/reader.h"
#include "movie/sequence.h"
#include "movie/service.h"
#include "movie/sound_seam.h"
#include "sound/channel.h"
#include "sound/output.h"
#include "video/frame_decode.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

constexpr uint32_t kMaxPlayedTracks = 8;
// The longest a restarting frame waits for the sound device to take its
// sound: a couple of device periods.
constexpr uint32_t kSoundStartWaitMs = 60;
constexpr char kReadErrorText[] = "Error reading file.";

bool streaming(const Movie* m) { return m->preloadImage == nullptr; }
bool hasChannels(const Movie* m) { return m->playingTrackCount > 0; }

// The Movie's times use 0 for "not set"; a timer reading of 0 (its first
// one, or one at its wrap) stands as 1.
uint32_t stamp(uint32_t time) { return time ? time : 1; }

void startTimeline(Movie* m, uint32_t now) {
  m->timerBase = stamp(now);
  m->timerBaseFrame = m->framesDecoded - 1;
}

// One idle read when the reader's mutex is free at once.
bool tryIdleRead(Movie* m) {
  if (!tryLockService(&m->reader.service)) return false;
  m->reader.idleRead(&m->reader);
  unlockService(&m->reader.service);
  return true;
}

// Frame i + 1's packet, by the frame index.
uint32_t packetStart(const Movie* m, uint32_t i) { return indexOffset(m->frameIndex[i]); }
uint32_t packetSize(const Movie* m, uint32_t i) { return vexa::packetSize(m->frameIndex, i + 1); }
bool isKeyFrame(const Movie* m, uint32_t frame) { return vexa::isKeyFrame(m->frameIndex, frame); }

void setCurrentFrame(Movie* m, uint32_t frame) {
  // The sound service thread reads it for the tail rule of fillSound.
  atomicStore(m->currentFrame, frame);
}

// Brings frame i's packet to frameData.  A packet that cannot be read whole
// (the file is cut short) sets readError; the frames before it play.
bool readPacket(Movie* m, uint32_t i) {
  const uint32_t start = packetStart(m, i);
  const uint32_t end = packetStart(m, i + 1);
  if (!streaming(m)) {
    const uint32_t first = packetStart(m, 0);
    m->frameData = m->preloadImage + (start - first);
    if (!(m->openFlags & flags::fromMemory) && end - first > m->preloadedBytes) m->readError = 1;
  } else if (m->reader.readFrame(&m->reader, i, start, m->frameData, end - start) < end - start) {
    m->readError = 1;
  }
  return !m->readError;
}

// Bytes at a movie offset inside the frame packets, without moving the
// reader: from the preloaded image, or a positioned read of the file.
bool peekPackets(Movie* m, uint32_t offset, void* destination, uint32_t size) {
  if (streaming(m)) return readerPeek(&m->reader, offset, destination, size) == size;
  const uint32_t first = packetStart(m, 0);
  if (!(m->openFlags & flags::fromMemory) && uint64_t{offset} - first + size > m->preloadedBytes) {
    return false;
  }
  std::memcpy(destination, m->preloadImage + (offset - first), size);
  return true;
}

// Hands each played track's audio packet to its channel, when that channel
// takes audio from this frame on (soundFrom, per channel; null: all do, and
// with decode false none do); returns the offset of the video data, or
// false when the audio packets overrun the packet.
bool decodeAudioPackets(Movie* m, uint32_t frame, uint32_t packetSize, uint32_t* videoOffset,
                        const uint32_t* soundFrom = nullptr, bool decode = true) {
  FramePacketWalk walk(packetSize);
  bool locked = false;
  for (uint32_t t = 0; t < m->trackCount; ++t) {
    AudioPacketRef audio;
    if (!walk.next(m->frameData, &audio)) break;
    if (audio.length != 0 && decode) {
      for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
        if (m->trackSlots[j] != t) continue;
        if (soundFrom && frame < soundFrom[j]) break;
        if (!locked) {
          lockService(&m->soundService);
          locked = true;
        }
        decodeAudioPacket(&m->channels[j], audio.data, audio.length);
        break;
      }
    }
  }
  if (locked) unlockService(&m->soundService);
  *videoOffset = walk.videoOffset();
  return walk.intact();
}

// Decodes the video of frame i's packet into the other frame buffer, which
// then holds the newest frame.
void decodeVideo(Movie* m, uint32_t i, uint32_t videoOffset, uint32_t size) {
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
  input.videoSize = size - videoOffset;
  input.keyFrame = vexa::isKeyFrame(m->frameIndex, i + 1);
  input.bundleBuffers = m->bundleBuffers;
  input.openFlags = m->openFlags;
  input.videoFlags = m->videoFlags;
  decodeVideoFrame(input);
  m->planeToggle = next;
}

// Where frame `frame` begins in channel j's sound: ring bytes (16-bit PCM at
// the file's rate) from the movie's start.
uint64_t streamOffsetOfFrame(const Movie* m, uint32_t j, uint32_t frame) {
  if (frame <= 1 || m->fileRateNum == 0) return 0;
  const uint32_t format = m->trackFormats[m->trackSlots[j]];
  const uint32_t channels = (format & trackformat::stereo) ? 2 : 1;
  const unsigned __int128 samples =
      (unsigned __int128)(frame - 1) * m->fileRateDen * (format & trackformat::sampleRateMask) / m->fileRateNum;
  return uint64_t(samples) * 2 * channels;
}

// For a restart at `frame`: per channel, the first packet whose sound
// reaches past the frame's time (soundFrom) and where that packet's sound
// begins (streamAt), from the decodedBytes words of the packets before the
// frame.  When no earlier packet reaches that far, soundFrom is the frame
// itself.
void findSoundStart(Movie* m, uint32_t frame, uint32_t* soundFrom, uint64_t* streamAt) {
  uint64_t startByte[kMaxPlayedTracks];
  bool open[kMaxPlayedTracks];
  uint32_t looking = 0;
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    startByte[j] = streamOffsetOfFrame(m, j, frame);
    soundFrom[j] = frame;
    streamAt[j] = 0;
    open[j] = true;
    ++looking;
  }
  for (uint32_t f = 1; f < frame && looking > 0; ++f) {
    const uint32_t i = f - 1;
    const uint32_t size = packetSize(m, i);
    FramePacketWalk walk(size);
    for (uint32_t t = 0; t < m->trackCount && looking > 0; ++t) {
      // The length word and the audio packet's first word (its decoded size).
      uint8_t words[8];
      const uint32_t at = walk.wordOffset();
      const uint32_t want = size - at >= 8 ? 8 : 4;
      if (size - at < 4 || !peekPackets(m, packetStart(m, i) + at, words, want)) break;
      const uint32_t length = readWord(words);
      if (!walk.step(length)) break;  // damaged: the decode will say so
      const uint32_t decoded = length >= 4 && want == 8 ? readWord(words + 4) : 0;
      for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
        if (m->trackSlots[j] != t) continue;
        if (open[j]) {
          if (streamAt[j] + decoded > startByte[j]) {
            soundFrom[j] = f;
            open[j] = false;
            --looking;
          } else {
            streamAt[j] += decoded;
          }
        }
        break;  // a track feeds the first channel that names it
      }
    }
  }
}

// Starts playback afresh at `frame` (the loop back to frame 1 and seeks
// share it): read errors are forgotten, and the picture is rebuilt from the
// nearest key frame at or before the frame by decoding without showing.
//
// A seek stops the sound at once; it starts again from the frame's time
// when the frame is decoded, on a new timeline.  A loop keeps the timeline
// (the last frame stays its full period) and, while the sound plays, its
// stream too: frame 1's sound is decoded now, right behind the last lap's,
// so the lap joins without a gap.  Otherwise the loop restarts the sound
// when frame 1 is decoded.  False when a frame on the way cannot be read.
bool restartPlayback(Movie* m, uint32_t frame, bool loop) {
  m->readError = 0;
  if (streaming(m)) clearReadError(&m->reader);
  const uint32_t newest = m->lastDecodedFrame;
  m->wholePictureNext = true;
  m->audioDecodedAhead = 0;

  uint32_t soundFrom[kMaxPlayedTracks];
  std::fill(soundFrom, soundFrom + kMaxPlayedTracks, frame);
  uint32_t first = frame;
  bool joinStream = false;
  if (hasChannels(m) && loop) {
    lockService(&m->soundService);
    joinStream = m->soundPhase == kSoundPlaying && m->soundOn;
    if (!joinStream) m->soundPhase = kSoundResetAtDecode;
    unlockService(&m->soundService);
  } else if (hasChannels(m)) {
    uint64_t streamAt[kMaxPlayedTracks];
    findSoundStart(m, frame, soundFrom, streamAt);
    if (restartSound(m, /*keepRings=*/false)) m->soundSkips += 1;
    lockService(&m->soundService);
    for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
      emptyRing(&m->channels[j], streamAt[j]);
      first = std::min(first, soundFrom[j]);
    }
    unlockService(&m->soundService);
  }
  if (!loop) {
    m->timerBase = 0;
    m->lateCredit = 0;
    m->restartAtDecode = true;
  }

  // The picture: from the nearest key frame, unless the frame buffers
  // already hold the frame before this one.
  uint32_t keyFrame = frame;
  while (keyFrame > 1 && !isKeyFrame(m, keyFrame)) --keyFrame;
  const uint32_t videoFrom = frame > 1 && newest == frame - 1 ? frame : keyFrame;
  first = std::min(first, videoFrom);
  for (uint32_t f = first; f < frame; ++f) {
    const uint32_t i = f - 1;
    uint32_t videoOffset = 0;
    if (!readPacket(m, i) ||
        !decodeAudioPackets(m, f, packetSize(m, i), &videoOffset, soundFrom, hasChannels(m))) {
      // The read-error path takes over at the frame that failed.
      m->readError = 1;
      setCurrentFrame(m, f);
      m->lastDecodedFrame = 0;
      return false;
    }
    if (hasChannels(m)) {
      // Only the sound from the frame's time on is kept: the ring need not
      // hold what comes before it.
      lockService(&m->soundService);
      for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
        if (f >= soundFrom[j]) dropSoundBefore(&m->channels[j], streamOffsetOfFrame(m, j, frame));
      }
      unlockService(&m->soundService);
    }
    if (f >= videoFrom && m->videoOn) decodeVideo(m, i, videoOffset, packetSize(m, i));
  }

  if (hasChannels(m)) fillSound(m);
  readPacket(m, frame - 1);
  setCurrentFrame(m, frame);
  m->lastDecodedFrame = 0;  // the next decode decodes it, whatever came before
  if (joinStream && !m->readError) {
    lockService(&m->soundService);
    for (uint32_t j = 0; j < m->playingTrackCount; ++j) m->channels[j].streamEnd = 0;
    uint32_t videoOffset = 0;
    if (decodeAudioPackets(m, frame, packetSize(m, frame - 1), &videoOffset)) m->audioDecodedAhead = frame;
    unlockService(&m->soundService);
    fillSound(m);
  }
  return !m->readError;
}

// The sound ran dry: rebuffer with sound off, then start both again on a
// new timeline at the next frame shown.
void resynchronise(Movie* m, bool skip) {
  if (skip) m->soundSkips += 1;
  lockTwoServices(&m->soundService, &m->reader.service);
  restartSound(m, /*keepRings=*/true);
  if (streaming(m)) {
    while (fillPercentage(&m->reader) < 90 && m->reader.idleRead(&m->reader) != 0) {
    }
  }
  m->timerBase = 0;
  m->lateCredit = 0;
  m->restartAtDecode = true;
  unlockService(&m->soundService);
  unlockService(&m->reader.service);
}

// At the decode of the frame a restart waits for: the rings are lined up
// with the frame's time and the sound starts.  True when it started.
bool startSoundAt(Movie* m, uint32_t frame) {
  lockService(&m->soundService);
  for (uint32_t j = 0; j < m->playingTrackCount; ++j) {
    alignRing(&m->channels[j], streamOffsetOfFrame(m, j, frame));
  }
  const bool started = startSound(m) != 0;
  // Nothing queued yet (no sound at this frame): try again at the next one.
  if (!started) m->soundPhase = kSoundStartPending;
  unlockService(&m->soundService);
  if (started && !m->paused && m->channels[0].driver.clock) {
    // The device takes the sound at its next period; the frame is shown
    // when it does, not up to a period before.  A device that does not come
    // (stalled) is not waited for long.
    uint32_t ms = 0;
    for (uint32_t k = 0; k < kSoundStartWaitMs && !(soundClockMs(m, &ms) && ms > 0); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return started;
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
  if (hasChannels(m)) fillSound(m);
  m->lastFrame = m->currentFrame;
  readPacket(m, frame - 1);
  if (hasChannels(m)) fillSound(m);
  setCurrentFrame(m, frame);
}

uint32_t shouldWait(Movie* m) {
  if (!m) return 0;
  if ((m->framesDecoded == 0 && !m->paused) || m->readError) return 0;
  const uint32_t now = millisecondTimer();
  if (hasChannels(m)) fillSound(m);
  accountTimes(m);

  if (!m->paused) {
    if (m->timerBase == 0) startTimeline(m, now);
    uint32_t soundMs = 0;
    if (hasChannels(m) && m->soundOn && m->soundPhase != kSoundStartPending &&
        soundClockMs(m, &soundMs)) {
      // The sound device's clock, not the system's, says how far the movie
      // has come: the two drift apart, and the picture follows the sound.
      m->timerBase = stamp(now - soundMs);
    }
    if (m->frameRateNum == 0) return 0;
    const uint32_t due = frameDueTime(m);
    const uint32_t elapsed = now - m->lateCredit - m->timerBase;
    if (int32_t(elapsed) >= int32_t(due)) {
      const uint32_t late = elapsed - due;
      if (int32_t(late) > int32_t(m->lateThreshold)) {
        if (!hasChannels(m) || !m->soundOn) {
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
    m->firstDecodeTime = stamp(start);
  } else if (hasChannels(m)) {
    fillSound(m);
  }

  m->frameStartTime = stamp(start);
  // The load step marks the frame whose packet came back short; a read error
  // the reader met further ahead does not stop the frames before it.
  if (m->readError) {
    atomicStore(reader.decoding, 0);
    return 1;
  }

  // A loop whose sound could not join the last lap's: that sound has played
  // out; start it afresh with frame 1.
  if (hasChannels(m) && m->soundPhase == kSoundResetAtDecode) {
    if (restartSound(m, /*keepRings=*/false)) m->soundSkips += 1;
    m->audioDecodedAhead = 0;
  }

  const uint32_t i = m->currentFrame - 1;
  const uint32_t size = packetSize(m, i);
  uint32_t videoOffset = 0;
  const bool audioAhead = m->audioDecodedAhead == m->currentFrame;
  m->audioDecodedAhead = 0;
  if (!decodeAudioPackets(m, m->currentFrame, size, &videoOffset, nullptr, !audioAhead)) {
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
    decodeVideo(m, i, videoOffset, size);
  }
  if (m->wholePictureNext) {
    // After a restart the picture on screen may be any other frame: the
    // next copy and blit must cover every block.
    std::memset(m->changedBlockMap, 1, m->blockCount);
    m->wholePictureNext = false;
  }
  bool restart = m->restartAtDecode != 0;
  if (hasChannels(m)) {
    if (m->soundPhase == kSoundStartPending) {
      restart = startSoundAt(m, m->currentFrame) || restart;
    } else {
      fillSound(m);
    }
  }

  m->framesDecoded += 1;
  m->changedRectCount = -1;
  const uint32_t end = millisecondTimer();
  // The frame a restart waits for is shown now: the timeline (and the
  // sound, when it started with it) begins here.
  if (restart || m->timerBase == 0) startTimeline(m, end);
  m->restartAtDecode = false;
  m->decodeEndTime = stamp(end);
  m->audioTime += audioDone - start;
  m->videoTime += end - audioDone;
  m->lastDecodedFrame = m->lastFrame = m->currentFrame;
  atomicStore(reader.decoding, 0);
  return 0;
}

void nextFrame(Movie* m) {
  if (!m) return;
  const SoundCheck sound = checkSoundOutput(m);
  // A lost device is a skip of its own; the movie goes on without it.
  if (sound.lost) m->soundSkips += 1;
  if (sound.realign) resynchronise(m, sound.skip);
  atomicStore(m->reader.decoding, 1);
  if (hasChannels(m)) fillSound(m);
  accountTimes(m, /*blitOnly=*/true);
  if (m->currentFrame >= m->frameCount) {
    m->lastFrame = m->currentFrame;
    restartPlayback(m, 1, /*loop=*/true);
  } else {
    loadFrame(m, m->currentFrame + 1);
  }
  atomicStore(m->reader.decoding, 0);
}

uint32_t seekMovie(Movie* m, uint32_t frame) {
  if (!m) return 0;
  if (frame < 1 || frame > m->frameCount) {
    setLastError("The frame to seek to is not in the movie.");
    return 0;
  }
  accountTimes(m);
  atomicStore(m->reader.decoding, 1);
  const bool ok = restartPlayback(m, frame, /*loop=*/false);
  atomicStore(m->reader.decoding, 0);
  if (!ok) {
    setLastError(kReadErrorText);
    return 0;
  }
  return 1;
}

uint32_t pauseMovie(Movie* m, uint32_t pause) {
  if (!m) return 0;
  accountTimes(m);
  const uint32_t now = millisecondTimer();
  if (pause && !m->paused) {
    m->pauseStart = stamp(now);
  } else if (!pause && m->paused) {
    // The timeline stands still while paused, as the sound does: the frame
    // on screen keeps what was left of its period.
    if (m->timerBase != 0 && m->pauseStart != 0) m->timerBase = stamp(m->timerBase + (now - m->pauseStart));
    m->pauseStart = 0;
  }
  m->paused = pause != 0;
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
