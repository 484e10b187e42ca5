// CopyToBuffer: the movie side of a copy.  It decides whether playback is so
// late that this copy is better skipped, gives the reader one chance to fill
// its ring, and hands the newest frame to the pixel conversion.
#include "convert/convert_frame.h"
#include "movie/atomic_counter.h"
#include "movie/movie.h"
#include "movie/pacing.h"
#include "movie/reader.h"
#include "movie/timer.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

namespace vexa {

namespace {

// At most this many late copies in a row are skipped; the next one is drawn.
constexpr uint32_t kMostSkippedInARow = 3;

// Decides whether this copy is late enough to skip; returns the copy's
// result (1 = skipped or late under neverSkip) and whether to skip.  Only a
// movie with sound is judged: without it the pacing never lets a frame run
// late by much.
uint32_t checkLateness(Movie* movie, uint32_t callerFlags, bool* skip) {
  *skip = false;
  if (!movie->playingTrackCount || !movie->channels || !movie->frameRateNum || movie->paused)
    return 0;
  const uint32_t now = millisecondTimer();
  ensureTimeline(movie, now);
  const uint32_t expected = frameDueTime(movie);
  const uint32_t actual = now - movie->lateCredit - movie->timerBase;
  if (actual < expected) {
    movie->keepChangedMap = false;
    return 0;
  }
  if (actual - expected <= movie->lateThreshold) {
    movie->skipRun = 0;
    movie->keepChangedMap = false;
    return 0;
  }
  movie->skipRun += 1;
  if (movie->skipRun > kMostSkippedInARow) {
    movie->skipRun = 0;
    return 0;
  }
  if ((callerFlags | movie->openFlags) & copyflags::neverSkip) return 1;
  // While set, the sequencer keeps the changed-block map, so the next drawn
  // copy covers every block changed since the last drawn one.
  movie->keepChangedMap = true;
  movie->skippedBlits += 1;
  *skip = true;
  return 1;
}

FrameSource newestFrame(const Movie* movie) {
  FrameSource frame;
  frame.planes = movie->framePlanes[movie->planeToggle & 1];
  frame.alpha = movie->alphaPlanes[movie->planeToggle & 1];
  frame.width = movie->fileWidth;
  frame.height = movie->fileHeight;
  frame.planeWidth = movie->planeWidth;
  frame.planeHeight = movie->planeHeight;
  frame.changedBlockMap = movie->changedBlockMap;
  frame.blockColumns = movie->blockColumns;
  frame.blockCount = movie->blockCount;
  return frame;
}

}  // namespace

uint32_t CopyToBuffer(Movie* movie, void* destination, int32_t pitch, uint32_t height, uint32_t x,
                      uint32_t y, uint32_t flags) {
  if (!movie || !destination) return 0;
  const uint32_t effective = flags | (movie->openFlags & copyflags::fromMovie);
  IoReader& reader = movie->reader;
  // Reads the service thread makes meanwhile count as background reads.
  atomicStore(reader.decoding, 1);

  bool skip = false;
  const uint32_t result = checkLateness(movie, flags, &skip);
  if (!skip) {
    if (!movie->preloadImage) topUpReader(&reader, !(movie->openFlags & flags::noReadThread));
    movie->lastCopyFlags = effective;
    convertFrame(newestFrame(movie), CopyTarget{destination, pitch, height, x, y}, effective,
                 movie->conversion);
  }
  atomicStore(reader.decoding, 0);
  return result;
}

}  // namespace vexa
