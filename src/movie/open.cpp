// openMovie and closeMovie: read the container, allocate a movie's memory in
// a few grouped blocks, open the sound channels, start the reader.
#include <cstring>
#include <new>
#include <utility>

#include "movie/container.h"
#include "movie/last_error.h"
#include "movie/memory.h"
#include "movie/movie.h"
#include "movie/reader.h"
#include "movie/sequence.h"
#include "movie/service.h"
#include "movie/services.h"
#include "movie/settings.h"
#include "movie/sound_seam.h"
#include "movie/timer.h"
#include "sound/channel.h"
#include "video/frame_decode.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

const char kOutOfMemory[] = "Out of memory.";

uint32_t roundUp32(uint32_t size) { return (size + 31) & ~31u; }

// The sample rate handed to the back end, scaled by the speed change when a
// rate was forced.
uint32_t channelSampleRate(const Movie& m, uint32_t fileRate) {
  if (m.frameRateNum == 0 || m.frameRateDen == 0) return fileRate;
  long double scaled = (long double)fileRate * m.fileRateDen * m.frameRateNum /
                       ((long double)m.fileRateNum * m.frameRateDen);
  if (!(scaled >= 0) || scaled > 4294967295.0L) return fileRate;
  return uint32_t(scaled + 0.5L);
}

// Channel setup for every matched track; tracks whose channel cannot play
// are removed from trackSlots.
void openChannels(Movie* m, uint32_t slotCount) {
  const OpenChannelOp openChannel = currentOpenChannel();
  uint32_t j = 0;
  while (j < slotCount) {
    SoundChannel* channel = &m->channels[j];
    uint32_t track = m->trackSlots[j];
    uint32_t format = m->trackFormats[track];
    bool playing = false;
    if ((format & trackformat::hasAudio) && openChannel) {
      uint32_t rate = channelSampleRate(*m, format & trackformat::sampleRateMask);
      uint32_t bits = (format & trackformat::sixteenBit) ? 16 : 8;
      uint32_t count = (format & trackformat::stereo) ? 2 : 1;
      if (openChannel(channel, rate, bits, count, m->openFlags, m)) {
        if (channel->transferMask == 0) channel->transferMask = 0xFFFFFFFFu;
        playing = completeChannelSetup(m, channel, track, rate);
        if (playing) countOpenedChannel();
      }
    }
    // Pacing reads the first record's clock factor whether or not it plays.
    if (channel->clockFactor == 0) channel->clockFactor = 0x10000;
    if (playing) {
      ++j;
      continue;
    }
    --slotCount;
    std::memmove(&m->trackSlots[j], &m->trackSlots[j + 1], (slotCount - j) * sizeof(uint32_t));
  }
  m->playingTrackCount = slotCount;
}

// The record and, through its owners, the blocks it holds.
void destroyMovie(Movie* m) {
  m->~Movie();
  freeBlock(m);
}

// Closes the reader when the movie has one open.
void closeReaderOf(IoReader& reader) {
  if (reader.closeReader) reader.closeReader(&reader);
}

}  // namespace

Movie* openMovie(const void* source, OpenFlags callerFlags) {
  PendingSettings& settings = pendingSettings();
  if (!(callerFlags & flags::tracksGiven)) resetTrackRequests();

  Movie local{};
  const uint32_t startTime = millisecondTimer();
  setLastError("");

  const bool fromMemory = callerFlags & flags::fromMemory;
  const uint8_t* image = fromMemory ? static_cast<const uint8_t*>(source) : nullptr;
  uint8_t headerBytes[kHeaderSize] = {};
  uint32_t headerRead = kHeaderSize;
  uint64_t available = kUnknownSize;  // a memory image is taken as whole
  if (fromMemory) {
    if (!image) {
      setLastError("Error opening file.");
      return nullptr;
    }
    std::memcpy(headerBytes, image, kHeaderSize);
  } else {
    if (!source || !openReader(&local.reader, source, callerFlags)) {
      if (!getLastError()[0]) setLastError("Error opening file.");
      return nullptr;
    }
    headerRead = local.reader.readHeader(&local.reader, 0, headerBytes, kHeaderSize);
    available = readerAvailableBytes(&local.reader);
  }
  auto fail = [&](const char* text) -> Movie* {
    if (!fromMemory) closeReaderOf(local.reader);
    setLastError(text);
    return nullptr;
  };

  // The magic, the frame count, and every field that sizes an allocation or a
  // read below.
  MovieHeader h;
  parseHeader(headerBytes, &h);
  if (const char* problem = validateHeader(h, headerRead, available)) return fail(problem);

  local.frameCount = h.frameCount;
  local.sizeMinus8 = h.sizeMinus8;
  local.videoFlags = h.videoFlags;
  local.largestFrameSize = h.largestFrameSize;
  local.indexFrameCount = h.indexFrameCount;
  local.trackCount = h.audioTrackCount;

  // Geometry.
  local.planeWidth = uint32_t(planeDimension(h.width));
  local.planeHeight = uint32_t(planeDimension(h.height));
  local.chromaWidth = local.planeWidth / 2;
  local.chromaHeight = local.planeHeight / 2;
  local.blockColumns = local.planeWidth / 16;
  local.blockCount = local.blockColumns * (local.planeHeight / 16);
  local.width = local.fileWidth = h.width;
  local.height = local.fileHeight = h.height;

  // Effective flags.
  OpenFlags effective = (callerFlags | (h.videoFlags & videoflags::grayscale)) & ~flags::copyModeMask;
  if (!(h.videoFlags & videoflags::hasAlpha)) effective &= ~flags::decodeAlpha;
  CopyMode copyMode = copyModeOf(callerFlags);
  if (copyMode == kCopyPlain) copyMode = copyModeOf(h.videoFlags);
  else if (copyMode == kCopyForceNone) copyMode = kCopyPlain;
  effective |= copyModeFlags(copyMode);
  if (copyModeDoublesWidth(copyMode)) local.width *= 2;
  if (copyModeDoublesHeight(copyMode)) local.height *= 2;
  effective |= revisionOpenFlags(revisionLetter(h.magic));
  local.openFlags = effective;

  // Frame rate: the forced one, once, or the header's.
  local.fileRateNum = h.frameRateNum;
  local.fileRateDen = h.frameRateDen;
  if ((callerFlags & flags::frameRateGiven) && settings.frameRateNum != kNotGiven) {
    local.frameRateNum = settings.frameRateNum;
    local.frameRateDen = settings.frameRateDen;
    settings.frameRateNum = kNotGiven;
  } else {
    local.frameRateNum = h.frameRateNum;
    local.frameRateDen = h.frameRateDen;
  }
  local.roundedRate = roundedFrameRate(local.fileRateNum, local.fileRateDen);
  local.historyShift = (local.roundedRate - 1) * 4;

  // The movie group: the record, then its per-movie buffers.
  const uint32_t requested = settings.trackCount;
  MemoryGroup movieGroup;
  movieGroup.addSubBlock(&local.changedBlockMap, local.blockCount + 16);
  for (uint32_t*& ring : local.history) movieGroup.addSubBlock(&ring, local.roundedRate * 4);
  movieGroup.addSubBlock(&local.channels, uint32_t(sizeof(SoundChannel)) * (requested ? requested : 1));
  movieGroup.addSubBlock(&local.trackSlots, requested * 4);
  uint32_t bundleSizes[kVideoBundleCount];
  videoBundleBufferSizes(local.planeWidth, bundleSizes);
  for (int b = 0; b < kVideoBundleCount; ++b) movieGroup.addSubBlock(&local.bundleBuffers[b], bundleSizes[b]);
  if (!fromMemory) {
    movieGroup.addSubBlock(&local.trackBufferSizes, h.audioTrackCount * 4);
    movieGroup.addSubBlock(&local.trackFormats, h.audioTrackCount * 4);
    movieGroup.addSubBlock(&local.trackIds, h.audioTrackCount * 4);
    movieGroup.addSubBlock(&local.frameIndex, (h.indexFrameCount + 1) * 4);
  }
  const uint32_t movieGroupBytes = roundUp32(sizeof(Movie)) + movieGroup.size();
  void* block = movieGroup.allocate(sizeof(Movie));
  if (!block) return fail(kOutOfMemory);
  // Buffers start as zeros, so the history rings read as zeros until they
  // have been filled.  The group wrote the sub-block addresses into
  // `local`, which then becomes the record at the head of its group.
  const uint32_t recordBytes = roundUp32(sizeof(Movie));
  std::memset(static_cast<uint8_t*>(block) + recordBytes, 0, movieGroupBytes - recordBytes);
  Movie* m = new (block) Movie(std::move(local));
  m->memoryUsed += movieGroupBytes;
  m->reader.owner = m;
  m->reader.service.owner = &m->reader;
  m->soundService.owner = m;
  auto failMovie = [&](const char* text) -> Movie* {
    if (!fromMemory) closeReaderOf(m->reader);
    destroyMovie(m);
    setLastError(text);
    return nullptr;
  };

  // Track tables and index.
  const uint32_t T = h.audioTrackCount;
  if (fromMemory) {
    m->trackBufferSizes = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(image + kHeaderSize));
    m->trackFormats = m->trackBufferSizes + T;
    m->trackIds = m->trackFormats + T;
    m->frameIndex = m->trackIds + T;
  } else {
    IoReader& r = m->reader;
    const uint32_t indexBytes = (h.indexFrameCount + 1) * 4;
    if (r.readHeader(&r, kNoOffset, m->trackBufferSizes, T * 4) != T * 4 ||
        r.readHeader(&r, kNoOffset, m->trackFormats, T * 4) != T * 4 ||
        r.readHeader(&r, kNoOffset, m->trackIds, T * 4) != T * 4 ||
        r.readHeader(&r, kNoOffset, m->frameIndex, indexBytes) != indexBytes) {
      return failMovie(kDamagedTablesText);
    }
  }
  if (const char* problem = validateIndex(h, m->frameIndex)) return failMovie(problem);
  peakDataSpan(m->frameIndex, m->frameCount, m->roundedRate, &m->peakDataSpan, &m->peakDataStart);
  const bool everyFrameKey = allKeyFrames(m->frameIndex, m->frameCount);

  // The frame buffer group: frame buffer 0 and what goes with it.
  const uint32_t lumaBytes = m->planeWidth * m->planeHeight;
  const uint32_t frameBytes = lumaBytes + 2 * m->chromaWidth * m->chromaHeight;
  const bool alpha = m->openFlags & flags::decodeAlpha;
  MemoryGroup frameGroup;
  if (alpha) frameGroup.addSubBlock(&m->alphaPlanes[0], lumaBytes);
  if (alpha && !everyFrameKey) frameGroup.addSubBlock(&m->alphaPlanes[1], lumaBytes);
  if (!everyFrameKey) frameGroup.addSubBlock(&m->framePlanes[1], frameBytes);
  const uint32_t frameGroupBytes = roundUp32(frameBytes) + frameGroup.size();
  m->frameBlock.reset(static_cast<uint8_t*>(frameGroup.allocate(frameBytes)));
  m->framePlanes[0] = m->frameBlock.get();
  if (!m->framePlanes[0]) return failMovie(kOutOfMemory);
  // Decoding starts from black: the first frame may refer to its reference.
  std::memset(m->framePlanes[0], 0, frameGroupBytes);
  m->memoryUsed += frameGroupBytes;
  if (everyFrameKey) {
    m->framePlanes[1] = m->framePlanes[0];
    m->alphaPlanes[1] = m->alphaPlanes[0];
  }

  // Read buffer size and simulated speed: the pending settings, once.
  uint32_t bufferSize = m->peakDataSpan;
  if ((callerFlags & flags::bufferSizeGiven) && settings.ioBufferSize != kNotGiven) {
    bufferSize = settings.ioBufferSize;
    settings.ioBufferSize = kNotGiven;
  }
  uint32_t speed = 0;
  if ((callerFlags & flags::readSpeedGiven) && settings.readSpeed != kNotGiven) {
    speed = settings.readSpeed;
    settings.readSpeed = kNotGiven;
  }

  const uint32_t firstPacket = indexOffset(m->frameIndex[0]);
  const uint32_t movieSize = m->sizeMinus8 + 8;
  if (fromMemory) {
    m->preloadImage = const_cast<uint8_t*>(image) + firstPacket;
  } else {
    IoReader& r = m->reader;
    // Neither the busiest second of the index nor the size word is bounded
    // by the file: a read buffer or preload image larger than the file
    // would only be allocated, never filled.
    if (available != kUnknownSize && bufferSize > available) bufferSize = uint32_t(available);
    bufferSize = r.roundBufferSize(&r, bufferSize);
    // A buffer that would hold most of the movie might as well hold all of it.
    if (bufferSize >= uint64_t(m->sizeMinus8) * 9 / 10) {
      callerFlags |= flags::preload;
      m->openFlags |= flags::preload;
    }
    if (callerFlags & flags::preload) {
      uint32_t imageEnd = movieSize;
      if (available < imageEnd) imageEnd = uint32_t(available);
      // The frames past the end of the file take the read-error path.
      const uint32_t imageBytes = imageEnd > firstPacket ? imageEnd - firstPacket : 0;
      m->preloadBlock = allocateBytes(imageBytes ? imageBytes : 4);
      m->preloadImage = m->preloadBlock.get();
      if (!m->preloadImage) return failMovie(kOutOfMemory);
      m->memoryUsed += imageBytes;
      r.setup(&r, nullptr, 0, movieSize, speed);
      m->preloadedBytes = r.readFrame(&r, 0, firstPacket, m->preloadImage, imageBytes);
      closeReaderOf(r);
      r.foregroundTime = 0;
      // A short read leaves the frames that were read whole playable; the
      // load step sends the first incomplete one down the read-error path.
      r.readError = 0;
    } else {
      MemoryGroup readGroup;
      readGroup.addSubBlock(&m->frameData, m->largestFrameSize);
      const uint32_t readGroupBytes = roundUp32(bufferSize) + readGroup.size();
      m->readBlock.reset(static_cast<uint8_t*>(readGroup.allocate(bufferSize)));
      m->readBuffer = m->readBlock.get();
      if (!m->readBuffer) return failMovie(kOutOfMemory);
      m->memoryUsed += readGroupBytes;
      m->readBufferSize = bufferSize;
      r.setup(&r, m->readBuffer, bufferSize, movieSize, speed);
    }
  }

  m->changedBlockMap[m->blockCount] = 0;
  m->currentFrame = 0xFFFFFFFFu;
  m->lateThreshold = m->frameRateNum
                         ? uint32_t(uint64_t(2000) * m->frameRateDen / m->frameRateNum)
                         : 2000;
  m->videoOn = true;

  loadFrame(m, 1);
  m->openTime = millisecondTimer() - startTime;
  m->channels[0].clockFactor = 0x10000;  // pacing works without sound

  // Match the requested tracks: the first file track with each identifier.
  uint32_t matched = 0;
  for (uint32_t k = 0; k < requested; ++k) {
    for (uint32_t t = 0; t < T; ++t) {
      if (m->trackIds[t] == settings.trackIds[k]) {
        m->trackSlots[matched++] = t;
        break;
      }
    }
  }
  resetTrackRequests();

  openChannels(m, matched);
  // Frame 1 starts the timeline and the sound when it is shown.
  m->restartAtDecode = true;
  if (m->playingTrackCount > 0) {
    m->soundOn = true;
    m->soundPhase = kSoundStartPending;
    registerSoundService(&m->soundService, soundServicePriority, soundServiceRun);
  }

  const bool streaming = !(callerFlags & (flags::preload | flags::fromMemory));
  if (streaming) {
    // The locks go in first: the thread may run the service at once.
    installReaderLocks(&m->reader);
    if (!(callerFlags & flags::noReadThread)) {
      registerReaderService(&m->reader.service, readerServicePriority, readerServiceRun);
    }
    if (!(callerFlags & flags::noInitialFill)) {
      while (m->reader.idleRead(&m->reader) != 0) {
      }
    }
  }
  return m;
}

void closeMovie(Movie* m) {
  if (!m) return;
  accountTimes(m);
  m->paused = true;
  pauseSound(m, 1);
  if (m->framesDecoded > 0 && m->playingTrackCount > 0) fillSound(m);

  // A service was registered when its node got a mutex.
  unregisterMovieServices(m->reader.service.mutex ? &m->reader.service : nullptr,
                          m->soundService.mutex ? &m->soundService : nullptr);

  for (uint32_t j = 0; j < m->playingTrackCount; ++j) releaseChannel(m, &m->channels[j]);

  if (!m->preloadImage) closeReaderOf(m->reader);
  destroyMovie(m);
}

}  // namespace vexa
