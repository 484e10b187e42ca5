/*
 * Builds the small encoded movie that the hostile tests share, and opens a byte image from each
 * source kind, decoding every frame once and recording the outcome in a PlayResult. encodedMovie
 * encodes the four-frame movie once and keeps it. Any other frame count is re-encoded into a
 * single static buffer, so that reference holds only until the next call with a count other than
 * four. openAndPlay keeps the temporary file and the descriptor alive until the movie is closed.
 */
#include "hostile/hostile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie/movie.h"
#include "support/null_sound.h"
#include "vexa/vexa.h"

namespace vexa::test {
namespace {

Bytes encode(uint32_t frames) {
  MovieEncodeOptions options;
  options.keyInterval = 3;  // a key frame in the middle too
  // 32x24 pictures at 10/1 frames per second, so frames / 10.0 below is the picture length in
  // seconds; the track gets half a second more.
  MovieEncoder encoder(32, 24, 10, 1, options);
  encoder.setAudio(syntheticMelody(11025, 1, frames / 10.0 + 0.5));
  for (uint32_t f = 0; f < frames; ++f) encoder.addFrame(syntheticFrame(32, 24, f, "X"));
  return encoder.finish();
}

}  // namespace

const Bytes& encodedMovie(uint32_t frames) {
  static Bytes four = encode(4);
  if (frames == 4) return four;
  static Bytes other;
  // Overwritten on every call whose count is not four, so an earlier reference to it sees the new
  // bytes.
  other = encode(frames);
  return other;
}

void useNullSound() { setSoundSystem(nullSoundSystem, nullptr); }

const char* sourceName(Source source) {
  switch (source) {
    case Source::file: return "file";
    case Source::descriptor: return "descriptor";
    case Source::memory: return "memory";
    case Source::preload: return "preload";
    case Source::streaming: return "streaming";
  }
  return "?";
}

PlayResult openAndPlay(const Bytes& bytes, Source source, OpenFlags flags) {
  PlayResult result;
  Movie* m = nullptr;
  std::unique_ptr<TempFile> file;
  int fd = -1;
  switch (source) {
    case Source::memory:
      m = openMovie(bytes.data(), flags | flags::fromMemory);
      break;
    case Source::file:
    case Source::preload:
      file = std::make_unique<TempFile>(bytes);
      m = openMovie(file->path().c_str(),
                    flags | (source == Source::preload ? flags::preload : 0));
      break;
    case Source::streaming:
      file = std::make_unique<TempFile>(bytes);
      // Set before openMovie, so that this open uses the 1 KiB read buffer.
      setIoBufferSize(1024);
      m = openMovie(file->path().c_str(), flags | flags::bufferSizeGiven);
      break;
    case Source::descriptor:
      file = std::make_unique<TempFile>(bytes);
      fd = ::open(file->path().c_str(), O_RDONLY);
      // The descriptor is passed by address and stays the caller's to close; it is closed here on
      // both the failure and the success path.
      m = openMovie(&fd, flags | flags::fromHandle);
      break;
  }
  if (!m) {
    result.error = getLastError();
    if (fd >= 0) ::close(fd);
    return result;
  }
  result.opened = true;
  result.memoryUsed = m->memoryUsed;
  result.playingTracks = m->playingTrackCount;
  for (uint32_t f = 0; f < m->frameCount; ++f) {
    // A nonzero return stops the loop before counting, so framesDecoded holds only the frames that
    // decoded whole.
    if (decodeFrame(m)) {
      result.readError = true;
      break;
    }
    ++result.framesDecoded;
    nextFrame(m);
  }
  // The movie is closed before its descriptor, which it may still read from until then.
  closeMovie(m);
  if (fd >= 0) ::close(fd);
  return result;
}

}  // namespace vexa::test
