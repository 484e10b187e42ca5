// A hook for end-to-end tests of the real binary: VEXA_TEST_FRAME_LOG names
// a file where the player writes one line per frame it shows,
//
//   FRAME MICROSECONDS
//
// the movie's frame number and the CLOCK_MONOTONIC time of the blit in
// microseconds, so that a test can set the picture beside the sound the
// audio device wrote at the same moments.
#pragma once
#include <cstdint>
#include <cstdio>

namespace vexa {

class FrameLog {
 public:
  FrameLog();  // opens the file the environment names, if any
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  void frameShown(uint32_t frame);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace vexa
