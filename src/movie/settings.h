// The library settings that precede open.  The one-shot settings (forced
// frame rate, read buffer size, simulated read speed, track list) belong to
// the thread that makes them and are consumed by that thread's next open
// that asks for them, so threads opening movies at once do not take each
// other's.  The sound back end is one for the process: every channel keeps
// using the back end it was opened with.
#pragma once
#include <cstdint>

#include "vexa/vexa.h"

namespace vexa {

constexpr uint32_t kNotGiven = 0xFFFFFFFFu;  // "no pending value" (-1)
constexpr uint32_t kMaxTrackRequests = 8;

struct PendingSettings {
  uint32_t frameRateNum = kNotGiven;
  uint32_t frameRateDen = 0;
  uint32_t ioBufferSize = kNotGiven;
  uint32_t readSpeed = kNotGiven;
  uint32_t trackCount = 1;
  uint32_t trackIds[kMaxTrackRequests] = {0};
};

// This thread's pending settings.
PendingSettings& pendingSettings();

// Back to one request for the track with identifier 0.
void resetTrackRequests();

// The process-wide sound back end.  Reads and changes are locked.
struct SoundSystemState {
  SoundSystemEntry entry = nullptr;
  OpenChannelOp openChannel = nullptr;
  uint32_t channelCount = 0;  // channels ever opened; never lowered
};
OpenChannelOp currentOpenChannel();
// A channel opened through the current back end: from now on only the same
// back end may be chosen again.
void countOpenedChannel();
// A copy of the state, and putting one back (tests).
SoundSystemState soundSystemState();
void restoreSoundSystemState(const SoundSystemState& state);

}  // namespace vexa
