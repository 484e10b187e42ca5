// The movie library's operations as a program calls them: the settings made
// before open, open and close, the frame cycle (shouldWait, decodeFrame,
// CopyToBuffer, nextFrame), pause, and the two statistics records.
//
// Operations report failure by a null or zero result; getLastError() then
// says why.
//
// Threads: different movies may be opened, decoded, copied and closed on
// different threads at the same time; one movie is used by one thread at a
// time.  The settings made before open (setFrameRate, setIoBufferSize,
// setSimulatedReadSpeed, selectSoundTracks) belong to the thread that makes
// them and are consumed by that thread's next open, and the last-error text
// is per thread too.  The sound back end (setSoundSystem) is one for the
// process.  The library's two service threads, which fill read buffers and
// move sound to the back end, are shared by all open movies.
#pragma once
#include <cstdint>

#include "vexa/flags.h"
#include "vexa/surface.h"

namespace vexa {

struct Movie;
struct SoundChannel;

// A sound back end's openChannel operation and the selector that yields it
// (the same types as in the sound channel interface).
using OpenChannelOp = uint32_t (*)(SoundChannel* channel, uint32_t sampleRate, uint32_t bits,
                                   uint32_t channelCount, OpenFlags flags, Movie* movie);
using SoundSystemEntry = OpenChannelOp (*)(void* parameter);

// Last-error text: this thread's, at most 255 characters and a terminator.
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

// Converts the newest decoded frame into a buffer: destination addresses its
// first row in memory; pitch is the signed distance from one row to the row
// below it (negative for a bottom-up buffer); height is the buffer's row
// count (used for a negative pitch and for the planes of Yv12); (x, y) is
// where the frame's top-left pixel goes; flags hold the SurfaceType, the
// CopyMode and the copy flags (vexa/surface.h).  The movie's own copy mode,
// grayscale and chroma-order bits are always added.  The buffer must hold
// the movie's width x height (as MovieInfo reports them) at (x, y).  While
// a movie with sound runs late, up to three copies in a row are skipped
// unless neverSkip is given.  Returns 1 when the copy was skipped for
// lateness, or was late and drawn only because of neverSkip; else 0.
uint32_t CopyToBuffer(Movie* movie, void* destination, int32_t pitch, uint32_t height, uint32_t x,
                      uint32_t y, uint32_t flags);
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

// What a program needs to know to show a movie.
struct MovieInfo {
  uint32_t width, height;          // the size a copy writes: the file's, doubled by the copy mode
  uint32_t fileWidth, fileHeight;  // the picture as stored in the file
  uint32_t frameCount;
  uint32_t currentFrame;  // 1-based frame whose packet is loaded; the next decodeFrame decodes it
  uint32_t frameRateNum, frameRateDen;  // the rate played; numerator 0 = as fast as possible
  uint32_t fileRateNum, fileRateDen;    // the rate stored in the file
  OpenFlags openFlags;                  // effective flags, copy mode included
  uint32_t hasAlpha;                    // alpha planes are decoded (the alpha layouts carry them)
  uint32_t trackCount;                  // audio tracks in the file
  uint32_t playingTrackCount;           // tracks played through the sound back end
  uint32_t readError;                   // a read came back short: decodeFrame returns 1
};
// Nothing when either is null.
void getMovieInfo(const Movie* movie, MovieInfo* info);

void getSummary(Movie* movie, MovieSummary* summary);
// frames: window length, 0 = as many as the history holds.
void getRuntimeStats(Movie* movie, RuntimeStats* stats, uint32_t frames);

}  // namespace vexa
