// What the movie core asks of the sound side.  The movie core owns the order
// of the calls (open, the frame cycle, close); the sound channel code owns
// what happens inside them (src/sound/output.cpp).
#pragma once
#include <cstdint>

namespace vexa {

struct Movie;
struct SoundChannel;

// After the back end's openChannel accepted `channel` for file track
// `track` at `sampleRate`: allocate its ring, open its audio decoder and fill
// in the library fields.  False when the channel cannot play (the caller then
// drops the track); the channel is closed by then.
bool completeChannelSetup(Movie* movie, SoundChannel* channel, uint32_t track,
                          uint32_t sampleRate);

// Close, free the decoder, free the ring.
void releaseChannel(Movie* movie, SoundChannel* channel);

// Moves PCM from the rings into the back ends.
void fillSound(Movie* movie);

// Pauses (nonzero) or resumes every channel's output.
void pauseSound(Movie* movie, uint32_t pause);

// Switches the output of every channel on or off; nonzero when one is on.
// The movie's soundOn follows.
uint32_t setSoundOn(Movie* movie, uint32_t on);

// Puts every back end into a new pre-roll (switched off and on) with its
// underrun cleared and holds the rings back (kSoundStartPending); unless
// keepRings, the rings are emptied, their stream position at 0.  True when
// the output was on and could not be switched on again.
bool restartSound(Movie* movie, bool keepRings);

// Ends a restart once the rings are lined up with the frame shown: feeds
// the back ends and starts them.  Nonzero when a channel started (0: none
// had anything queued yet).  The caller may hold the sound lock.
uint32_t startSound(Movie* movie);

// The first channel's playback clock in milliseconds since its start;
// false when there is none to trust now.
bool soundClockMs(Movie* movie, uint32_t* ms);

// Looks at (and clears) the channels' underrun flags: whether playing sound
// ran dry (realign), whether that counts as a sound skip (between frame 1
// and the flush frame), and whether a back end lost its device.  The
// movie's soundOn follows the channels still on.
struct SoundCheck {
  bool realign = false;
  bool skip = false;
  bool lost = false;
};
SoundCheck checkSoundOutput(Movie* movie);

}  // namespace vexa
