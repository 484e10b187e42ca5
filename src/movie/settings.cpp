/*
 * Holds two kinds of settings with different lifetimes. The one-shot open settings live in a
 * thread_local PendingSettings, one per calling thread, so they need no lock. The sound back end
 * is one SoundSystemState for the process, guarded by g_soundSystemLock. setSoundSystem chooses
 * the back end, and countOpenedChannel pins it once a channel has been opened.
 */
#include "movie/settings.h"

#include <algorithm>
#include <mutex>

namespace vexa {

namespace {

std::mutex g_soundSystemLock;
SoundSystemState g_soundSystem;

}  // namespace

PendingSettings& pendingSettings() {
  // Each thread gets its own copy, built from the member defaults on its first use.
  thread_local PendingSettings settings;
  return settings;
}

void resetTrackRequests() {
  PendingSettings& s = pendingSettings();
  s.trackCount = 1;
  s.trackIds[0] = 0;
}

uint32_t setSoundSystem(SoundSystemEntry entry, void* parameter) {
  if (!entry) return 0;
  std::lock_guard<std::mutex> guard(g_soundSystemLock);
  SoundSystemState& s = g_soundSystem;
  // Once a channel exists its back end must stay: the channels keep using it.
  if (s.entry && s.entry != entry && s.channelCount != 0) return 0;
  s.entry = entry;
  // A null result from entry keeps the previous openChannel even though entry is replaced; a first
  // call whose entry returns null therefore returns 0.
  if (OpenChannelOp open = entry(parameter)) s.openChannel = open;
  return s.openChannel != nullptr;
}

OpenChannelOp currentOpenChannel() {
  std::lock_guard<std::mutex> guard(g_soundSystemLock);
  return g_soundSystem.openChannel;
}

void countOpenedChannel() {
  std::lock_guard<std::mutex> guard(g_soundSystemLock);
  g_soundSystem.channelCount += 1;
}

SoundSystemState soundSystemState() {
  std::lock_guard<std::mutex> guard(g_soundSystemLock);
  return g_soundSystem;
}

void restoreSoundSystemState(const SoundSystemState& state) {
  std::lock_guard<std::mutex> guard(g_soundSystemLock);
  // The whole state is replaced, channelCount included, so restoring a count of 0 unpins the back
  // end.
  g_soundSystem = state;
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
  // Example: count 12 copies 8 ids and returns 8; a null ids gives count 0, so nothing is copied
  // and trackCount becomes 0.
  count = std::min(count, kMaxTrackRequests);
  if (!ids) count = 0;
  std::copy(ids, ids + count, s.trackIds);
  s.trackCount = count;
  return count;
}

}  // namespace vexa
