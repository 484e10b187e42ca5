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
uint32_t setSoundOn(Movie* movie, uint32_t on);

}  // namespace vexa
