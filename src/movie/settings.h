// The pending library settings that the next open consumes, and the chosen
// sound back end.  Process-wide and unguarded, like the settings calls.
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
  SoundSystemEntry soundSystem = nullptr;
  OpenChannelOp openChannel = nullptr;
  uint32_t channelCount = 0;  // channels ever opened; never lowered
};

PendingSettings& pendingSettings();

// Back to one request for the track with identifier 0.
void resetTrackRequests();

}  // namespace vexa
