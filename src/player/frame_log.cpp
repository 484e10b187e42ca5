#include "player/frame_log.h"

#include <time.h>

#include <cstdlib>

namespace vexa {

FrameLog::FrameLog() {
  if (const char* path = std::getenv("VEXA_TEST_FRAME_LOG")) file_ = std::fopen(path, "w");
}

FrameLog::~FrameLog() {
  if (file_) std::fclose(file_);
}

void FrameLog::frameShown(uint32_t frame) {
  if (!file_) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(file_, "%u %lld\n", frame,
               static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
  // Flushed at once: a test may read it while the player still runs.
  std::fflush(file_);
}

}  // namespace vexa
