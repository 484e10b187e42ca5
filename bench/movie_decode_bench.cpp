// The frame cycle of the movie library against the bare frame decoder on the
// same 1920x1080 content: what open/decodeFrame/nextFrame and the Y4M-style
// crop add to each frame.  Reported counter: frames per second; the ratio of
// the two runs is the figure to watch (at least 0.9).
#include <benchmark/benchmark.h>

#include <cstring>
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

// Deterministic mixed content: a key frame of fills, patterns and raw
// blocks, then frames of skips, small motions, fills and patterns.
PlaneSpec mixedPlane(uint32_t width, uint32_t height, uint32_t frame, uint32_t seed) {
  PlaneSpec plane(width, height);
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
      BlockSpec& b = plane.at(c, r);
      if (frame == 0 || pick == 7) {
        if (pick < 3) {
          b = BlockSpec::fill(c0);
        } else if (pick < 6) {
          std::vector<uint8_t> rows8(8);
          for (uint8_t& p : rows8) p = uint8_t(next());
          b = BlockSpec::pattern(c0, c1, rows8);
        } else {
          std::vector<uint8_t> colors(64);
          for (uint8_t& p : colors) p = uint8_t(next());
          b = BlockSpec::raw(colors);
        }
      } else if (pick < 3) {
        b = BlockSpec::skip();
      } else if (pick < 5 && c > 0 && r > 0 && c + 1 < columns && r + 1 < rows) {
        b = BlockSpec::motion(int(next() % 3) - 1, int(next() % 3) - 1);
      } else if (pick < 6) {
        b = BlockSpec::fill(c0);
      } else {
        std::vector<uint8_t> rows8(8);
        for (uint8_t& p : rows8) p = uint8_t(next());
        b = BlockSpec::pattern(c0, c1, rows8);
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
      FrameSpec spec;
      spec.luma = mixedPlane(kWidth, kHeight, f, 1);
      spec.first = mixedPlane(chromaW, chromaH, f, 2);
      spec.second = mixedPlane(chromaW, chromaH, f, 3);
      out.video.push_back(buildVideoData(spec));
      movie.frames.push_back({f == 0, {}, out.video.back()});
    }
    out.movie = buildMovie(movie);
    out.file = std::make_unique<TempFile>(out.movie);
    return out;
  }();
  return c;
}

void BM_BareFrameDecode(benchmark::State& state) {
  Content& c = content();
  VideoHarness harness(kWidth, kHeight);
  uint32_t f = 0;
  for (auto _ : state) {
    harness.clearMap();
    harness.decode(c.video[f], 0, 0);
    f = (f + 1) % kFrames;
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareFrameDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// decodeFrame + nextFrame on a streamed movie, plus the crop into one output
// frame that `vexa decode` writes.
void BM_MovieFrameCycle(benchmark::State& state) {
  Content& c = content();
  Movie* m = openMovie(c.file->path().c_str(), 0);
  if (!m) {
    state.SkipWithError(getLastError());
    return;
  }
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3 / 2);
  for (auto _ : state) {
    if (decodeFrame(m) != 0) {
      state.SkipWithError("read error");
      break;
    }
    const uint8_t* planes = m->framePlanes[m->planeToggle];
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::memcpy(out.data() + size_t(y) * kWidth, planes + size_t(y) * m->planeWidth, kWidth);
    }
    benchmark::DoNotOptimize(out.data());
    nextFrame(m);
  }
  closeMovie(m);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieFrameCycle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace vexa::test
