// The player's volume keys: Up and Down move the volume in 3 dB steps below
// full, M mutes and unmutes.  The level reaches the sound through the
// channel volume each back end already has, whose scales differ: the loop
// back end takes 0 to 0x7FFF through its table of attenuations, the queue
// back end 0 to 0x10000 as a linear share of half the device's range.
#pragma once
#include <cstdint>

namespace vexa {

struct Movie;

constexpr int kVolumeStepDb = 3;
// -36 dB: below it the loop back end's table has too few entries to keep
// the steps apart.
constexpr int kQuietestVolumeStep = 12;

class Volume {
 public:
  // Each returns whether the volume changed.
  bool louder();
  bool quieter();
  void toggleMute() { muted_ = !muted_, touched_ = true; }

  int attenuationDb() const { return step_ * kVolumeStepDb; }
  bool muted() const { return muted_; }
  // Until a key changed it the channels keep the level they open with.
  bool touched() const { return touched_; }

 private:
  int step_ = 0;  // 3 dB steps below full
  bool muted_ = false;
  bool touched_ = false;
};

// setVolume levels of the two back ends for a volume.
uint32_t loopVolumeLevel(int attenuationDb, bool muted);
uint32_t queueVolumeLevel(int attenuationDb, bool muted);

// Sets every played channel of the movie to the volume (nothing until the
// volume was touched).
void applyVolume(Movie* movie, const Volume& volume, bool queueBackEnd);

}  // namespace vexa
