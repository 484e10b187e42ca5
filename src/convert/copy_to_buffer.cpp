#include "convert/copy_to_buffer.h"

#include <cstring>
#include <thread>

#include "convert/colour_tables.h"
#include "convert/descriptors.h"
#include "convert/frame_copy.h"
#include "movie/atomic_counter.h"
#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/channel.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

constexpr uint32_t kMovieCopyBits = 0x70030000;  // CopyMode, oldChromaOrder, grayscale

// Decides whether this copy is late enough to skip; returns the copy's
// result (1 = skipped or late under neverSkip) and whether to skip.
uint32_t checkLateness(Movie* movie, uint32_t callerFlags, bool* skip) {
  *skip = false;
  if (!movie->playingTrackCount || !movie->channels || !movie->frameRateNum || movie->paused)
    return 0;
  const uint32_t now = millisecondTimer();
  if (movie->timerBase == 0) {
    movie->timerBase = now;
    movie->timerBaseFrame = movie->framesDecoded - 1;
  }
  const uint32_t frameMs = (movie->framesDecoded - movie->timerBaseFrame) * 1000u;
  uint32_t expected =
      static_cast<uint32_t>(uint64_t(frameMs) * movie->frameRateDen / movie->frameRateNum);
  expected = static_cast<uint32_t>(uint64_t(expected) * movie->channels[0].clockFactor / 65536);
  const uint32_t actual = now - movie->lateCredit - movie->timerBase;
  if (actual < expected) {
    movie->keepChangedMap = 0;
    return 0;
  }
  if (actual - expected <= movie->lateThreshold) {
    movie->skipRun = 0;
    movie->keepChangedMap = 0;
    return 0;
  }
  movie->skipRun += 1;
  if (movie->skipRun > 3) {
    // At most three copies in a row are skipped.
    movie->skipRun = 0;
    return 0;
  }
  if ((callerFlags | movie->openFlags) & copyflags::neverSkip) return 1;
  // While set, the sequencer keeps the changed-block map, so the next drawn
  // copy covers every block changed since the last drawn one.
  movie->keepChangedMap = 1;
  movie->skippedBlits += 1;
  *skip = true;
  return 1;
}

// Gives the reader one chance to fill its ring while the caller is busy.
void idleReadStep(Movie* movie) {
  IoReader& reader = movie->reader;
  if (movie->preloadImage || !reader.idleRead || atomicLoad(reader.busy)) return;
  const uint32_t buffered = atomicLoad(reader.buffered);
  if ((buffered + 1) * 100 / (atomicLoad(reader.fillTarget) + 1) >= 75) return;
  // Without lock operations no service thread shares the reader.
  const bool taken = reader.tryLock ? reader.tryLock(&reader) : true;
  if (taken) {
    reader.idleRead(&reader);
    if (reader.tryLock && reader.unlock) reader.unlock(&reader);
  } else if (!(movie->openFlags & flags::noReadThread)) {
    std::this_thread::yield();
  }
}

// Every map entry nonzero: the length up to the first zero byte reaches
// blockCount (open puts a zero after the last entry; the search stops at
// blockCount either way).
bool everyBlockChanged(const Movie* movie) {
  const uint8_t* map = movie->changedBlockMap;
  if (!map) return true;
  return strnlen(reinterpret_cast<const char*>(map), movie->blockCount) >= movie->blockCount;
}

FormatDescriptor* descriptorFor(uint32_t code, bool hasAlpha) {
  switch (code) {
    case kBgr24: return &bgr24Descriptor;
    case kRgb24: return &rgb24Descriptor;
    case kBgrx32: return &bgrx32Descriptor;
    case kRgbx32: return &rgbx32Descriptor;
    case kBgra32: return hasAlpha ? &bgra32Descriptor : &bgrx32Descriptor;
    case kRgba32: return hasAlpha ? &rgba32Descriptor : &rgbx32Descriptor;
    case kArgb4444: return hasAlpha ? &argb4444Descriptor : &rgb16Descriptor;
    case kArgb1555: return hasAlpha ? &argb1555Descriptor : &rgb16Descriptor;
    case kXrgb1555:
    case kRgb565:
    case kRgb16Fields655:
    case kRgb16Fields664: return &rgb16Descriptor;
    case kYuy2: return &yuy2Descriptor;
    case kUyvy: return &uyvyDescriptor;
    default: return nullptr;
  }
}

}  // namespace

uint32_t CopyToBuffer(Movie* movie, void* destination, int32_t pitch, uint32_t height, uint32_t x,
                      uint32_t y, uint32_t flags) {
  if (!movie || !destination) return 0;
  const uint32_t effective = flags | (movie->openFlags & kMovieCopyBits);
  atomicStore(movie->reader.decoding, 1);
  const uint32_t code = effective & copyflags::surfaceMask;
  PrepareColourTables(static_cast<int32_t>(code));

  uint8_t* const bufferStart = static_cast<uint8_t*>(destination);
  uint8_t* dest = bufferStart;
  const ptrdiff_t linePitch = pitch;
  const ptrdiff_t magnitude = pitch < 0 ? -ptrdiff_t(pitch) : ptrdiff_t(pitch);
  if (pitch < 0) {
    // Address row y counted from the top of a bottom-up buffer.
    dest += (ptrdiff_t(height) - ptrdiff_t(y) - 1) * magnitude;
    y = 0;
  }

  bool skip = false;
  const uint32_t result = checkLateness(movie, flags, &skip);
  if (skip) {
    atomicStore(movie->reader.decoding, 0);
    return result;
  }
  idleReadStep(movie);
  movie->lastCopyFlags = effective;

  // Packed 4:2:2 at an odd x goes through the full-frame entry, which moves
  // to the next whole pair; the changed-block strips would write a pair past
  // the right edge of the destination.
  const bool oddPackedX = (code == kYuy2 || code == kUyvy) && (x & 1);
  const bool fullFrame = (effective & copyflags::copyAllBlocks) || everyBlockChanged(movie) || oddPackedX;
  const uint8_t* planes = movie->framePlanes[movie->planeToggle & 1];
  const uint8_t* alpha = movie->alphaPlanes[movie->planeToggle & 1];
  const uint32_t width = movie->fileWidth;
  const uint32_t frameHeight = movie->fileHeight;

  if (code == kYv12) {
    if (pitch >= 0) {
      CopyYv12(dest, x, y, linePitch, height, planes, 0, 0, width, frameHeight, movie->planeWidth,
               movie->planeHeight, effective);
    } else {
      // A bottom-up planar buffer: each plane lies where it would in a
      // top-down one and is written from its last row upwards.
      const ptrdiff_t chromaPitch = magnitude / 2;
      uint8_t* crPlane = bufferStart + magnitude * ptrdiff_t(height);
      uint8_t* cbPlane = crPlane + chromaPitch * ptrdiff_t(height) / 2;
      const ptrdiff_t chromaRows = ptrdiff_t(height / 2);
      uint8_t* crTop = crPlane + (chromaRows > 0 ? chromaRows - 1 : 0) * chromaPitch;
      uint8_t* cbTop = cbPlane + (chromaRows > 0 ? chromaRows - 1 : 0) * chromaPitch;
      CopyYv12Planes(dest, linePitch, crTop, cbTop, -chromaPitch, x, y, planes, 0, 0, width,
                     frameHeight, movie->planeWidth, movie->planeHeight, effective);
    }
  } else if (FormatDescriptor* descriptor = descriptorFor(code, alpha != nullptr)) {
    if (!fullFrame) {
      CopyChangedBlocks(dest, x, y, linePitch, movie->changedBlockMap, movie->blockColumns, planes,
                        width, frameHeight, movie->planeWidth, movie->planeHeight, effective, alpha,
                        descriptor);
    } else if (code == kYuy2 || code == kUyvy) {
      CopyPackedFullFrame(dest, x, y, linePitch, planes, 0, 0, width, frameHeight,
                          movie->planeWidth, movie->planeHeight, effective, descriptor);
    } else {
      CopyFullFrame(dest, x, y, linePitch, planes, 0, 0, width, frameHeight, movie->planeWidth,
                    movie->planeHeight, effective, alpha, descriptor);
    }
  }
  atomicStore(movie->reader.decoding, 0);
  return result;
}

}  // namespace vexa
