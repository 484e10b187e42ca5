#include "movie/settings.h"

#include <algorithm>

namespace vexa {

PendingSettings& pendingSettings() {
  static PendingSettings settings;
  return settings;
}

void resetTrackRequests() {
  PendingSettings& s = pendingSettings();
  s.trackCount = 1;
  s.trackIds[0] = 0;
}

uint32_t setSoundSystem(SoundSystemEntry entry, void* parameter) {
  if (!entry) return 0;
  PendingSettings& s = pendingSettings();
  // Once a channel exists its back end must stay: the channels keep using it.
  if (s.soundSystem && s.soundSystem != entry && s.channelCount != 0) return 0;
  s.soundSystem = entry;
  if (OpenChannelOp open = entry(parameter)) s.openChannel = open;
  return s.openChannel != nullptr;
}

void setFrameRate(uint32_t numerator, uint32_t denominator) {
  PendingSettings& s = pendingSettings();
  s.frameRateNum = numerator;
  s.frameRateDen = denominator;
}

void setIoBufferSize(uint32_t bytes) { pendingSettings().ioBufferSize = bytes; }

void setSimulatedReadSpeed(uint32_t bytesPerSecond) { pendingSettings().readSpeed = bytesPerSecond; }

uint32_t selectSoundTracks(uint32_t count, const uint32_t* ids) {
  PendingSettings& s = pendingSettings();
  count = std::min(count, kMaxTrackRequests);
  if (!ids) count = 0;
  std::copy(ids, ids + count, s.trackIds);
  s.trackCount = count;
  return count;
}

}  // namespace vexa
