// The movie library's operations as a player calls them: the settings made
// before open, open and close, the frame cycle (shouldWait, decodeFrame, copy,
// nextFrame), pause, and the two statistics records.
//
// Operations report failure by a null or zero result; getLastError() then
// says why.  Settings and the grouped allocation behind open are process-wide
// and unguarded: open movies one at a time.
#pragma once
#include <cstdint>

#include "vexa/flags.h"

namespace vexa {

struct Movie;
struct SoundChannel;

// A sound back end's openChannel operation and the selector that yields it
// (the same types as in the sound channel interface).
using OpenChannelOp = uint32_t (*)(SoundChannel* channel, uint32_t sampleRate, uint32_t bits,
                                   uint32_t channelCount, OpenFlags flags, Movie* movie);
using SoundSystemEntry = OpenChannelOp (*)(void* parameter);

// Last-error text: one library-wide buffer of 255 characters and a terminator.
void setLastError(const char* text);
const char* getLastError();

// Settings consumed by the next open that asks for them (see OpenFlags).
uint32_t setSoundSystem(SoundSystemEntry entry, void* parameter);  // nonzero: a back end is usable
void setFrameRate(uint32_t numerator, uint32_t denominator);        // needs frameRateGiven
void setIoBufferSize(uint32_t bytes);                                // needs bufferSizeGiven
void setSimulatedReadSpeed(uint32_t bytesPerSecond);                 // needs readSpeedGiven
uint32_t selectSoundTracks(uint32_t count, const uint32_t* ids);     // needs tracksGiven; keeps <= 8

// source: a file name (const char*), a pointer to an int file descriptor
// positioned at the movie's first byte (fromHandle), or a complete movie
// image that stays owned by the caller and must outlive the movie
// (fromMemory).  Null on failure.
Movie* openMovie(const void* source, OpenFlags flags);
void closeMovie(Movie* movie);

// Monotonic milliseconds, never decreasing; the clock of all timing.
uint32_t millisecondTimer();

// 1 while the current frame is not yet due, 0 when it should be decoded.
uint32_t shouldWait(Movie* movie);
// 0, or 1 once a read error stops decoding.
uint32_t decodeFrame(Movie* movie);
// Loads the next frame's packet; after the last frame, frame 1.
void nextFrame(Movie* movie);
// pause: nonzero pauses, 0 resumes.  Returns the new pause state.
uint32_t pauseMovie(Movie* movie, uint32_t pause);
// Makes `frame` (1 … frameCount) the frame decoded next: the picture is
// rebuilt from the nearest key frame at or before it without showing the
// frames in between, and sound and timeline start again from its time when
// it is decoded.  Call between frames, playing or paused (a paused movie
// stays paused).  The next decode marks every block changed, so the copy
// and blit after it cover the whole picture.  Nonzero on success; 0 with
// getLastError() set when the frame is out of range or a frame on the way
// cannot be read (decodeFrame then returns 1).
uint32_t seekMovie(Movie* movie, uint32_t frame);

struct MovieSummary {
  uint32_t width;
  uint32_t height;
  uint32_t totalTime;
  uint32_t fileRateNum;
  uint32_t fileRateDen;
  uint32_t frameRateNum;
  uint32_t frameRateDen;
  uint32_t openTime;
  uint32_t frameCount;
  uint32_t framesPlayed;
  uint32_t skippedFrames;  // always 0: decoding never skips
  uint32_t skippedBlits;
  uint32_t soundSkips;
  uint32_t blitTime;
  uint32_t readTime;
  uint32_t videoTime;
  uint32_t audioTime;
  uint32_t idleReadTime;
  uint32_t backgroundReadTime;
  uint32_t deviceSpeed;  // bytes per second of the device
  uint32_t slowestTime;
  uint32_t secondSlowestTime;
  uint32_t slowestFrame;
  uint32_t secondSlowestFrame;
  uint32_t averageDataRate;  // bytes per second
  uint32_t averageFrameSize;
  uint32_t memoryUsed;
  uint32_t readBufferSize;
  uint32_t highestBuffered;
  uint32_t peakDataRate;
  uint32_t peakDataFrame;
};
static_assert(sizeof(MovieSummary) == 31 * 4);

// Figures over a window of frames ending at the newest decode.
struct RuntimeStats {
  uint32_t frameNumber;
  uint32_t frameRateNum;
  uint32_t frameRateDen;
  uint32_t windowFrames;
  uint32_t windowTime;
  uint32_t videoTime;
  uint32_t audioTime;
  uint32_t readTime;
  uint32_t idleReadTime;
  uint32_t backgroundReadTime;
  uint32_t blitTime;
  uint32_t bufferTarget;
  uint32_t bufferUsed;
  uint32_t dataRate;  // bytes per second over the window
};
static_assert(sizeof(RuntimeStats) == 14 * 4);

void getSummary(Movie* movie, MovieSummary* summary);
// frames: window length, 0 = as many as the history holds.
void getRuntimeStats(Movie* movie, RuntimeStats* stats, uint32_t frames);

}  // namespace vexa
