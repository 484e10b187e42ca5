// Opening and closing many movies of every kind leaves nothing behind: the
// heap's bytes in use, the open descriptors and the resident size come back
// to where they were.  Sound goes through the queue back end on SDL's dummy
// audio driver, so the device, its thread and the service threads come and
// go with the movies too.  (Under AddressSanitizer the heap figures come
// from its own allocator; its leak checker covers that build at exit.)
#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "movie/movie.h"
#include "sound/backends.h"
#include "support/movie_writer.h"
#include "support/tone_movie.h"
#include "vexa/vexa.h"
#include "support/sanitizers.h"

#if defined(VEXA_TEST_ASAN) || defined(VEXA_TEST_TSAN)
#define VEXA_HEAP_FIGURES 0
#else
#define VEXA_HEAP_FIGURES 1
#endif

namespace vexa::test {
namespace {

struct Usage {
  size_t heapInUse = 0;
  long residentKiB = 0;
  int descriptors = 0;
};

Usage usage() {
  Usage u;
  const struct mallinfo2 info = mallinfo2();
  u.heapInUse = info.uordblks + info.hblkhd;
  if (FILE* status = std::fopen("/proc/self/statm", "r")) {
    long pages = 0, resident = 0;
    if (std::fscanf(status, "%ld %ld", &pages, &resident) == 2) resident *= sysconf(_SC_PAGESIZE) / 1024;
    u.residentKiB = resident;
    std::fclose(status);
  }
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++u.descriptors;
  return u;
}

enum class Kind { file, descriptor, memory, preload, streaming, streamingWithSound, memoryWithSound };

struct Movies {
  Bytes silent;     // a few plain frames
  Bytes withSound;  // a tone track
  std::unique_ptr<TempFile> silentFile, soundFile;
  Movies() {
    TestMovie m;
    m.width = 48;
    m.height = 32;
    for (int f = 0; f < 6; ++f) {
      TestFrame frame;
      frame.key = f == 0;
      frame.video = Bytes(64, 0);
      m.frames.push_back(frame);
    }
    silent = buildMovie(m);
    ToneMovieOptions toneOptions;
    toneOptions.frames = 6;
    withSound = buildMovie(makeToneMovie(toneOptions).movie);
    silentFile = std::make_unique<TempFile>(silent);
    soundFile = std::make_unique<TempFile>(withSound);
  }
};

// Opens one movie of the kind, decodes two frames, closes it.
void cycle(const Movies& movies, Kind kind) {
  Movie* m = nullptr;
  int fd = -1;
  switch (kind) {
    case Kind::file:
      m = openMovie(movies.silentFile->path().c_str(), flags::noReadThread);
      break;
    case Kind::descriptor:
      fd = ::open(movies.silentFile->path().c_str(), O_RDONLY);
      m = openMovie(&fd, flags::fromHandle | flags::noReadThread);
      break;
    case Kind::memory:
      m = openMovie(movies.silent.data(), flags::fromMemory);
      break;
    case Kind::preload:
      m = openMovie(movies.silentFile->path().c_str(), flags::preload);
      break;
    case Kind::streaming:
      m = openMovie(movies.silentFile->path().c_str(), 0);
      break;
    case Kind::streamingWithSound:
      m = openMovie(movies.soundFile->path().c_str(), 0);
      break;
    case Kind::memoryWithSound:
      m = openMovie(movies.withSound.data(), flags::fromMemory);
      break;
  }
  ASSERT_NE(m, nullptr) << getLastError();
  if (kind == Kind::streamingWithSound || kind == Kind::memoryWithSound) {
    ASSERT_EQ(m->playingTrackCount, 1u);
  }
  for (int f = 0; f < 2; ++f) {
    decodeFrame(m);
    nextFrame(m);
  }
  closeMovie(m);
  if (fd >= 0) ::close(fd);
}

TEST(Leaks, ThousandOpensAndClosesOfEveryKind) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ASSERT_NE(setSoundSystem(queueSoundSystem, nullptr), 0u);
  const Movies movies;
  const Kind kinds[] = {Kind::file,    Kind::descriptor, Kind::memory,         Kind::preload,
                        Kind::streaming, Kind::streamingWithSound, Kind::memoryWithSound};
  constexpr int kKinds = sizeof kinds / sizeof kinds[0];

  // One round first, so that what is made once per process (SDL's audio
  // subsystem, the conversion tables, stdio buffers) is made before the count.
  for (Kind kind : kinds) cycle(movies, kind);
  const Usage before = usage();
  constexpr int kCycles = 1001;  // 143 of each kind
  for (int i = 0; i < kCycles; ++i) {
    cycle(movies, kinds[i % kKinds]);
    if (HasFatalFailure()) return;
  }
  const Usage after = usage();
  std::printf("heap in use %zu -> %zu bytes, resident %ld -> %ld KiB, descriptors %d -> %d\n",
              before.heapInUse, after.heapInUse, before.residentKiB, after.residentKiB,
              before.descriptors, after.descriptors);
  EXPECT_EQ(after.descriptors, before.descriptors);
  if (VEXA_HEAP_FIGURES) {
    // Anything a cycle kept would show here 1001 times over.
    EXPECT_LE(after.heapInUse, before.heapInUse + 4096);
    EXPECT_LE(after.residentKiB, before.residentKiB + 4096);
  }
}

}  // namespace
}  // namespace vexa::test
