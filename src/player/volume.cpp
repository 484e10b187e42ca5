#include "player/volume.h"

#include <cmath>

#include "movie/movie.h"
#include "movie/service.h"
#include "sound/channel.h"

namespace vexa {

bool Volume::louder() {
  if (step_ == 0) return false;
  --step_;
  touched_ = true;
  return true;
}

bool Volume::quieter() {
  if (step_ == kQuietestVolumeStep) return false;
  ++step_;
  touched_ = true;
  return true;
}

namespace {
double gainOfDb(int attenuationDb) { return std::pow(10.0, -attenuationDb / 20.0); }
}  // namespace

uint32_t loopVolumeLevel(int attenuationDb, bool muted) {
  if (muted) return 0;
  // The back end looks its attenuation up at entry level * 127 / 32767,
  // entry i being 20 log10(i / 127) dB: the nearest entry, and the least
  // level that reaches it.
  const long entry = std::lround(127.0 * gainOfDb(attenuationDb));
  if (entry <= 0) return 0;
  return uint32_t((entry * 32767 + 126) / 127);
}

uint32_t queueVolumeLevel(int attenuationDb, bool muted) {
  if (muted) return 0;
  // Level 0x10000 is half the device's range; louder than that it cannot go.
  const long level = std::lround(gainOfDb(attenuationDb) * 0x20000);
  return uint32_t(level > 0x10000 ? 0x10000 : level);
}

void applyVolume(Movie* movie, const Volume& volume, bool queueBackEnd) {
  if (!movie || !movie->channels || !volume.touched()) return;
  const uint32_t level = queueBackEnd ? queueVolumeLevel(volume.attenuationDb(), volume.muted())
                                      : loopVolumeLevel(volume.attenuationDb(), volume.muted());
  // The sound service moves sound into the same channels on its thread.
  if (movie->soundService.mutex) lockService(&movie->soundService);
  for (uint32_t i = 0; i < movie->playingTrackCount; ++i) {
    SoundChannel& channel = movie->channels[i];
    if (channel.driver.setVolume) channel.driver.setVolume(&channel, level);
  }
  if (movie->soundService.mutex) unlockService(&movie->soundService);
}

}  // namespace vexa
