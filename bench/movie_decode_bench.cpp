// The movie library's frame cycle as `vexa decode` drives it, against the
// bare frame decoder on the same 1920x1080 content.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "movie/movie.h"
#include "support/movie_writer.h"
#include "support/video_builder.h"
#include "vexa/vexa.h"

namespace vexa::test {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kFrames = 24;

uint32_t planeSize(uint32_t v) { return (((v + 1) / 2 + 7) & ~7u) * 2; }

// Deterministic mixed content: a key frame of fills, patterns and some raw
// blocks, then frames of skips, small motions, fills and patterns with an
// eighth of the blocks drawn afresh.
PlanePlan mixedPlane(uint32_t width, uint32_t height, uint32_t frame, uint32_t seed) {
  PlanePlan plane(width, height);
  plane.planeWidth = planeSize(kWidth);
  const uint32_t columns = width / 8, rows = height / 8;
  uint32_t state = seed * 2654435761u + frame * 40503u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const uint32_t pick = next() % 8;
      const uint8_t c0 = uint8_t(next()), c1 = uint8_t(next());
      BlockPlan& b = plane.at(c, r);
      if (frame == 0 || pick == 7) {
        const uint32_t kind = frame == 0 ? pick : next() % 8;
        if (kind < 3) {
          b = BlockPlan::fill(c0);
        } else if (kind < 7) {
          std::vector<uint8_t> rows8(8);
          for (uint8_t& p : rows8) p = uint8_t(next());
          b = BlockPlan::pattern(c0, c1, rows8);
        } else {
          std::vector<uint8_t> colors(64);
          for (uint8_t& p : colors) p = uint8_t(next());
          b = BlockPlan::raw(colors);
        }
      } else if (pick < 3) {
        b = BlockPlan::skip();
      } else if (pick < 5 && c > 0 && r > 0 && c + 1 < columns && r + 1 < rows) {
        b = BlockPlan::motion(int(next() % 3) - 1, int(next() % 3) - 1);
      } else if (pick < 6) {
        b = BlockPlan::fill(c0);
      } else {
        std::vector<uint8_t> rows8(8);
        for (uint8_t& p : rows8) p = uint8_t(next());
        b = BlockPlan::pattern(c0, c1, rows8);
      }
    }
  }
  return plane;
}

struct Content {
  std::vector<Bytes> video;  // one frame's video data each
  Bytes movie;
  std::unique_ptr<TempFile> file;
};

Content& content() {
  static Content c = [] {
    Content out;
    TestMovie movie;
    movie.width = kWidth;
    movie.height = kHeight;
    movie.frameRateNum = 30;
    const uint32_t chromaW = planeSize(kWidth) / 2, chromaH = planeSize(kHeight) / 2;
    for (uint32_t f = 0; f < kFrames; ++f) {
      FramePlan shape;
      shape.luma = mixedPlane(kWidth, kHeight, f, 1);
      shape.first = mixedPlane(chromaW, chromaH, f, 2);
      shape.second = mixedPlane(chromaW, chromaH, f, 3);
      out.video.push_back(buildVideoData(shape));
      movie.frames.push_back({f == 0, {}, out.video.back()});
    }
    out.movie = buildMovie(movie);
    out.file = std::make_unique<TempFile>(out.movie);
    return out;
  }();
  return c;
}

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What `vexa decode -o /dev/null` does per frame (decodeFrame, the planes
// written out, nextFrame, with the movie opened as the command opens it)
// against the bare frame decoder on the same frame.  The two alternate
// within each iteration and are timed in thread processor time, so other
// load on the machine weighs on both alike.  vs_bare = bare time / cycle
// time: the command's frame rate as a share of the decoder's (goal >= 0.9).
void BM_DecodeCommandVsBareDecoder1080p(benchmark::State& state) {
  Content& c = content();
  setIoBufferSize(0);
  Movie* m = openMovie(c.file->path().c_str(), flags::bufferSizeGiven | flags::noReadThread);
  FILE* sink = std::fopen("/dev/null", "wb");
  if (!m || !sink) {
    state.SkipWithError(m ? "cannot open /dev/null" : getLastError());
    if (m) closeMovie(m);
    return;
  }
  VideoHarness harness(kWidth, kHeight);
  harness.decode(c.video[0], 0, 0);
  const size_t frameBytes = size_t(m->planeWidth) * m->planeHeight * 3 / 2;
  double cycleSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const uint32_t frame = m->currentFrame;
    const double t0 = threadSeconds();
    if (decodeFrame(m) != 0) {
      state.SkipWithError("read error");
      break;
    }
    std::fwrite(m->framePlanes[m->planeToggle], 1, frameBytes, sink);
    nextFrame(m);
    const double t1 = threadSeconds();
    harness.clearMap();
    harness.decode(c.video[frame - 1], 0, 0);
    benchmark::DoNotOptimize(harness.newest()[0]);
    const double t2 = threadSeconds();
    cycleSeconds += t1 - t0;
    bareSeconds += t2 - t1;
  }
  closeMovie(m);
  std::fclose(sink);
  state.counters["vs_bare"] = cycleSeconds > 0 ? bareSeconds / cycleSeconds : 0;
  state.counters["cycle_ms"] = cycleSeconds * 1000 / double(state.iterations());
  state.counters["bare_ms"] = bareSeconds * 1000 / double(state.iterations());
}
BENCHMARK(BM_DecodeCommandVsBareDecoder1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace vexa::test
