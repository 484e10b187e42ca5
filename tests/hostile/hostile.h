// Shared pieces of the hostile-file tests: a small real movie (encoded
// pictures and a sound track), a sound back end that swallows everything so
// that audio packets are decoded, and a player loop that runs a movie to its
// end or to its read error.
#pragma once
#include <cstdint>
#include <string>

#include "support/movie_writer.h"
#include "vexa/flags.h"

namespace vexa {
struct Movie;
}

namespace vexa::test {

// The largest memory a movie of a small hostile file may take (all of its
// blocks together, Movie::memoryUsed): frame buffers for its geometry plus
// a generous allowance for tables, read buffer and sound rings.
constexpr uint64_t kSmallMovieMemoryLimit = 64ull << 20;

// A 32x24 movie of `frames` encoded frames at 10 frames per second with one
// mono 16-bit track at 11025 Hz (the encoder's own output).
const Bytes& encodedMovie(uint32_t frames = 4);

// Installs the swallowing back end (once per process).
void useNullSound();

// streaming: a file read through a read buffer of 1 KiB, however small the
// movie, so that the reader's ring and its short reads are exercised.
enum class Source { file, descriptor, memory, preload, streaming };
const char* sourceName(Source source);

struct PlayResult {
  bool opened = false;
  std::string error;        // getLastError() when open failed
  uint32_t framesDecoded = 0;
  bool readError = false;   // decodeFrame reported the read-error path
  uint64_t memoryUsed = 0;
  uint32_t playingTracks = 0;
};

// Opens `bytes` from `source` with `flags` and decodes every frame once (no
// looping, no waiting), stopping at a read error; then closes the movie.
// A memory image is passed as is: its header must not claim more bytes than
// it holds (the memory form cannot know the image's size).
PlayResult openAndPlay(const Bytes& bytes, Source source, OpenFlags flags = 0);

}  // namespace vexa::test
