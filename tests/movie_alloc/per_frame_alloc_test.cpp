// Nothing is allocated per frame: this program replaces the C allocator's
// entry points (operator new goes through malloc) with counting versions and
// plays movies with counting switched on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "movie/movie.h"
#include "support/movie_writer.h"
#include "vexa/vexa.h"
#include "support/sanitizers.h"

#if !defined(VEXA_TEST_ASAN) && !defined(VEXA_TEST_TSAN)
// Counting is compiled only when no sanitizer replaces the allocator; otherwise the test below is
// skipped.
#define VEXA_COUNT_ALLOCATIONS 1

extern "C" {
// These are glibc's internal entry points, called directly so that the replacements below can
// forward without calling themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
// gCounting gates counting so that setup, open and close are not counted; both are atomic because
// counted calls can come from any thread, such as the reader thread.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
void count() {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
}
}  // namespace

extern "C" {
// Each replacement counts one call and then forwards; free is left to the C library, because
// releases are not counted.
void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* block, size_t size) {
  count();
  return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  count();
  void* block = __libc_memalign(alignment, size);
  // On failure ENOMEM is returned and *out is left untouched.
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
}
#endif

namespace vexa::test {
namespace {

#ifdef VEXA_COUNT_ALLOCATIONS
// A Counting scope resets the count and switches counting on; its destructor switches it off
// again.
class Counting {
 public:
  Counting() {
    gAllocations = 0;
    gCounting = true;
  }
  ~Counting() { gCounting = false; }
  long allocations() const { return gAllocations.load(); }
};
#endif

[[maybe_unused]] TestMovie movieOf(uint32_t frames, uint32_t videoBytes) {
  TestMovie m;
  m.width = 64;
  m.height = 48;
  m.frameRateNum = 30;
  m.tracks.push_back({4096, 0xE000AC44, 0});
  for (uint32_t f = 0; f < frames; ++f) {
    TestFrame frame;
    frame.key = f == 0;
    frame.audio = {audioPacket(1024, countingBytes(40))};
    frame.video = Bytes(videoBytes, 0);
    m.frames.push_back(frame);
  }
  return m;
}

TEST(PerFrameAllocations, NoneAcrossTheFrameCycle) {
#ifndef VEXA_COUNT_ALLOCATIONS
  GTEST_SKIP() << "the sanitizer owns the allocator in this build";
#else
  {
    Counting probe;
    // The volatile pointers keep the pair of calls from being removed; one malloc plus one new
    // must give 2, which proves that operator new reaches the replaced malloc.
    void* volatile p = std::malloc(16);
    std::free(p);
    int* volatile q = new int(3);
    delete q;
    ASSERT_EQ(probe.allocations(), 2) << "the counting allocator is not in use";
  }

  // 400 frames of 1200 bytes are too many to preload, so this movie streams; 12 frames of 300
  // bytes are preloaded.
  const Bytes big = buildMovie(movieOf(400, 1200));   // streams
  const Bytes small = buildMovie(movieOf(12, 300));   // preloaded
  TempFile bigFile(big), smallFile(small);
  struct Case {
    const char* name;
    const void* source;
    OpenFlags flags;
  } cases[] = {
      {"streamed with the reader thread", bigFile.path().c_str(), 0},
      {"streamed, no thread", bigFile.path().c_str(), flags::noReadThread},
      {"preloaded", smallFile.path().c_str(), 0},
      {"memory image", small.data(), flags::fromMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The movie is opened before counting starts, so its buffers are not counted.
    Movie* m = openMovie(c.source, c.flags);
    ASSERT_NE(m, nullptr) << getLastError();
    long allocations = 0;
    {
      // The counting window covers only the frame cycle, the stats call and a pause and resume.
      Counting counting;
      // Forty frames: every movie loops at least once through frame 1.
      for (int f = 0; f < 40; ++f) {
        shouldWait(m);
        ASSERT_EQ(decodeFrame(m), 0u);
        nextFrame(m);
      }
      RuntimeStats stats;
      getRuntimeStats(m, &stats, 0);
      pauseMovie(m, 1);
      shouldWait(m);
      pauseMovie(m, 0);
      allocations = counting.allocations();
    }
    // The check comes after the scope has switched counting off, and the close comes after that.
    EXPECT_EQ(allocations, 0);
    closeMovie(m);
  }
#endif
}

}  // namespace
}  // namespace vexa::test
