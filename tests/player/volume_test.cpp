// The volume keys' levels as each sound back end turns them into gain.
#include "player/volume.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sound/backends.h"

namespace vexa {
namespace {

// Decibels the back ends make of a level: the loop back end through its
// table (hundredths of a decibel), the queue back end as a share of the
// device's full scale.
double loopDb(uint32_t level) { return loopVolumeValue(level) / 100.0; }
double queueDb(uint32_t level) {
  const QueueLevels levels = queueLevels(queueBaseVolume(level), 0x7FFF);
  return 20 * std::log10(levels.left / 65535.0);
}

TEST(VolumeLevels, EachStepIsThreeDecibelsThroughEitherBackEnd) {
  double previousLoop = 1, previousQueue = 1;
  for (int step = 0; step <= kQuietestVolumeStep; ++step) {
    const int db = step * kVolumeStepDb;
    const double loop = loopDb(loopVolumeLevel(db, false));
    // The table's nearest entry: within half a decibel down to -30 dB,
    // within 1.5 dB at its coarse end.
    EXPECT_NEAR(loop, -db, db <= 30 ? 0.5 : 1.5) << step;
    EXPECT_LT(loop, previousLoop) << step;  // every step is heard
    previousLoop = loop;
    // The queue back end's level never passes half the device's range.
    const double queue = queueDb(queueVolumeLevel(db, false));
    EXPECT_NEAR(queue, std::min(-db, -6), 0.05) << step;
    EXPECT_LE(queue, previousQueue) << step;
    previousQueue = queue;
  }
  EXPECT_EQ(loopVolumeLevel(0, false), 0x7FFFu);
  EXPECT_EQ(queueVolumeLevel(0, false), 0x10000u);
  // Muted is silence on both.
  EXPECT_EQ(loopVolumeValue(loopVolumeLevel(0, true)), -10000);
  EXPECT_EQ(queueLevels(queueBaseVolume(queueVolumeLevel(0, true)), 0x7FFF).left, 0u);
}

TEST(VolumeLevels, KeysStopAtFullAndAtTheQuietestStep) {
  Volume volume;
  EXPECT_FALSE(volume.touched());
  EXPECT_FALSE(volume.louder());  // already full
  EXPECT_FALSE(volume.touched());
  for (int i = 0; i < kQuietestVolumeStep; ++i) EXPECT_TRUE(volume.quieter()) << i;
  EXPECT_FALSE(volume.quieter());
  EXPECT_EQ(volume.attenuationDb(), kQuietestVolumeStep * kVolumeStepDb);
  EXPECT_TRUE(volume.touched());
  volume.toggleMute();
  EXPECT_TRUE(volume.muted());
  EXPECT_TRUE(volume.louder());  // the level moves under the mute
  volume.toggleMute();
  EXPECT_FALSE(volume.muted());
  EXPECT_EQ(volume.attenuationDb(), (kQuietestVolumeStep - 1) * kVolumeStepDb);
}

}  // namespace
}  // namespace vexa
