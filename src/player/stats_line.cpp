#include "player/stats_line.h"

#include <cstdio>

namespace vexa {

const char kStatsSampleText[] =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";

std::string statisticsLine(const RuntimeStats& s) {
  // windowTime is never 0 from the library; guard anyway so a zeroed record
  // cannot divide by zero.  Products are formed in 64 bits.
  uint64_t w = s.windowTime ? s.windowTime : 1;
  uint64_t fps10 = uint64_t{s.windowFrames} * 10000 / w;
  uint64_t buf = ((uint64_t{s.bufferUsed} + 1) * 1000 / (uint64_t{s.bufferTarget} + 1) + 5) / 10;
  auto share = [w](uint64_t t) { return static_cast<unsigned long long>(t * 100 / w); };
  char line[256];
  std::snprintf(line, sizeof line,
                "Fr: %u, FPS: %llu.%llu, Buf: %llu%%, Vid: %llu%%, Aud: %llu%%, Blit: %llu%%, Read: %llu%%, "
                "Back: %llu%%, Rate: %u",
                s.frameNumber, static_cast<unsigned long long>(fps10 / 10),
                static_cast<unsigned long long>(fps10 % 10), static_cast<unsigned long long>(buf),
                share(s.videoTime), share(s.audioTime), share(s.blitTime),
                share(uint64_t{s.readTime} + s.idleReadTime), share(s.backgroundReadTime), s.dataRate);
  return line;
}

}  // namespace vexa
