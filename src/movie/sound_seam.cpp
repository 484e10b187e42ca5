// Until the sound channel code exists no channel gets a ring, so open drops
// every track and the movie plays silent; the frame cycle never reaches the
// other calls (they are made only while channels are open).
#include "movie/sound_seam.h"

#include "sound/channel.h"

namespace vexa {

bool completeChannelSetup(Movie*, SoundChannel* channel, uint32_t, uint32_t) {
  if (channel->driver.close) channel->driver.close(channel);
  return false;
}

void releaseChannel(Movie*, SoundChannel* channel) {
  if (channel->driver.close) channel->driver.close(channel);
}

void fillSound(Movie*) {}

uint32_t setSoundOn(Movie*, uint32_t) { return 0; }

}  // namespace vexa
