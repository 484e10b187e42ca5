#include "movie/pacing.h"

#include "movie/movie.h"
#include "sound/channel.h"

namespace vexa {

void ensureTimeline(Movie* m, uint32_t now) {
  if (m->timerBase != 0) return;
  m->timerBase = now;
  m->timerBaseFrame = m->framesDecoded - 1;
}

uint32_t frameDueTime(const Movie* m) {
  // 32-bit frame milliseconds, as the file format's players compute them;
  // the products with the rate and the clock factor in 64 bits.
  const uint32_t frameMs = (m->framesDecoded - m->timerBaseFrame) * 1000u;
  const uint32_t due = uint32_t(uint64_t(frameMs) * m->frameRateDen / m->frameRateNum);
  return uint32_t(uint64_t(due) * m->channels[0].clockFactor / 0x10000);
}

}  // namespace vexa
