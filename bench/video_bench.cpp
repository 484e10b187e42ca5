// Frame decode speed: a 1920x1080 frame of mixed blocks, and a frame of
// Skip blocks measured against a memcpy of the same frame planes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <random>

#include "support/video_builder.h"

namespace vexa {
namespace {

using test::BlockPlan;
using test::FramePlan;
using test::PlanePlan;
using test::VideoHarness;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Roughly what a moving scene mixes: many skip and motion blocks, a share of
// transform blocks with a handful of coefficients, and the rest.
PlanePlan mixedPlane(uint32_t width, uint32_t height, uint32_t planeWidth, std::mt19937& rng) {
  PlanePlan p(width, height);
  p.planeWidth = planeWidth;
  const int columns = int(width / 8), rows = int(height / 8);
  auto offset = [&](int at, int limit) {
    int lo = std::max(-15, -at), hi = std::min(15, limit - 8 - at);
    return lo + int(rng() % unsigned(hi - lo + 1));
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      BlockPlan& b = p.at(c, r);
      unsigned pick = rng() % 100;
      int x = c * 8, y = r * 8;
      if (pick < 30) {
        b.type = 0;
      } else if (pick < 50) {
        b = BlockPlan::motion(offset(x, int(width)), offset(y, int(height)));
      } else if (pick < 60 || pick < 70) {
        bool intra = pick < 60;
        b.type = intra ? 5 : 7;
        if (!intra) {
          b.dx = offset(x, int(width));
          b.dy = offset(y, int(height));
        }
        b.dc = intra ? int(rng() % 2048) : int(rng() % 81) - 40;
        b.q = rng() % 8;
        int count = 2 + int(rng() % 10);
        for (int i = 0; i < count; ++i) b.coefficients[1 + rng() % 20] = int16_t(int(rng() % 31) - 15);
      } else if (pick < 75) {
        b.type = 4;
        b.dx = offset(x, int(width));
        b.dy = offset(y, int(height));
        for (int i = 0; i < 6; ++i) b.residue[rng() % 64] = int8_t(int(rng() % 15) - 7);
      } else if (pick < 80) {
        b.type = 3;
        b.scan = rng() % 16;
        unsigned i = 0;
        while (i < 64) {
          unsigned length = std::min(1 + unsigned(rng() % 16), 64 - i);
          bool same = rng() % 3 != 0;
          test::RunPlan run{length, same, {}};
          for (unsigned t = 0; t < (same ? 1 : length); ++t) run.colors.push_back(uint8_t(rng()));
          b.runs.push_back(run);
          i += length;
          if (i == 63) b.lastColor = uint8_t(rng());
        }
      } else if (pick < 85) {
        std::vector<uint8_t> rowsMask(8);
        for (auto& m : rowsMask) m = uint8_t(rng());
        b = BlockPlan::pattern(uint8_t(rng()), uint8_t(rng()), rowsMask);
      } else if (pick < 97) {
        b = BlockPlan::fill(uint8_t(rng()));
      } else {
        std::vector<uint8_t> colors(64);
        for (auto& v : colors) v = uint8_t(rng());
        b = BlockPlan::raw(colors);
      }
    }
  return p;
}

FramePlan frame(const VideoHarness& h, bool mixed) {
  std::mt19937 rng(42);
  FramePlan f;
  f.luma = mixed ? mixedPlane(h.lumaWidth(), h.lumaHeight(), h.planeWidth, rng) : PlanePlan(h.lumaWidth(), h.lumaHeight());
  f.first = mixed ? mixedPlane(h.chromaWidth, h.chromaHeight, h.planeWidth, rng) : PlanePlan(h.chromaWidth, h.chromaHeight);
  f.second = mixed ? mixedPlane(h.chromaWidth, h.chromaHeight, h.planeWidth, rng) : PlanePlan(h.chromaWidth, h.chromaHeight);
  for (PlanePlan* p : {&f.luma, &f.first, &f.second}) p->planeWidth = h.planeWidth;
  return f;
}

void BM_DecodeMixedFrame1080p(benchmark::State& state) {
  VideoHarness h(kWidth, kHeight);
  auto data = test::buildVideoData(frame(h, true));
  h.decode(data, 0, 0);
  for (auto _ : state) {
    h.decode(data, 0, 0);
    benchmark::DoNotOptimize(h.newest()[0]);
  }
  state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_DecodeMixedFrame1080p)->Unit(benchmark::kMillisecond);

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Skip-only frame against its peer, a memcpy of the same frame planes
// between the same two buffers.  The two alternate within each iteration
// and are timed in thread CPU time, so that other load on the machine
// weighs on both alike; vs_memcpy is their ratio.
void BM_DecodeSkipFrame1080p(benchmark::State& state) {
  VideoHarness h(kWidth, kHeight);
  auto data = test::buildVideoData(frame(h, false));
  h.decode(data, 0, 0);
  const size_t bytes = h.frames[0].size();
  double decodeSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    double t0 = threadSeconds();
    h.decode(data, 0, 0);
    benchmark::DoNotOptimize(h.newest()[0]);
    double t1 = threadSeconds();
    std::memcpy(h.frames[h.toggle].data(), h.frames[1 - h.toggle].data(), bytes);
    benchmark::ClobberMemory();
    double t2 = threadSeconds();
    decodeSeconds += t1 - t0;
    copySeconds += t2 - t1;
  }
  state.counters["vs_memcpy"] = decodeSeconds / copySeconds;
  state.counters["memcpy_ms"] = copySeconds * 1000 / double(state.iterations());
  state.counters["decode_ms"] = decodeSeconds * 1000 / double(state.iterations());
}
BENCHMARK(BM_DecodeSkipFrame1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa
