// The encoder at its default settings on 640x480 pictures, against the
// library's own frame decoder on the movie it wrote (the peer in the same
// run); the goal is real time with a thread per processor: x_realtime is
// encoded pictures per second of wall-clock time divided by 30.  Its fast
// kernels (block distances, the motion search's window of sums and its
// cheapest vector, the coefficient and residue bit counts, the level
// choice and the forward transform) run beside their plain twins.  The rate-distortion
// comparison with VP8 is scripts/compare_vp8.py (make compare).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "encoder/block_model.h"
#include "encoder/coefficient_writer.h"
#include "encoder/motion_search.h"
#include "encoder/movie_encoder.h"
#include "encoder/pixel_metrics.h"
#include "encoder/quantise_kernels.h"
#include "encoder/synthetic.h"
#include "movie/container.h"
#include "video/frame_decode.h"

namespace vexa {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 30;

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> frames = [] {
    std::vector<Picture> f;
    for (uint32_t i = 0; i < kFrames; ++i) f.push_back(syntheticFrame(kWidth, kHeight, i));
    return f;
  }();
  return frames;
}

void BM_EncodeDefault640x480(benchmark::State& state) {
  for (auto _ : state) {
    MovieEncoder encoder(kWidth, kHeight, 30, 1, MovieEncodeOptions{});
    for (const Picture& p : pictures()) encoder.addFrame(p);
    benchmark::DoNotOptimize(encoder.finish());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(kFrames) / 30.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncodeDefault640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTheEncodedMovie(benchmark::State& state) {
  MovieEncoder encoder(kWidth, kHeight, 30, 1, MovieEncodeOptions{});
  for (const Picture& p : pictures()) encoder.addFrame(p);
  const std::vector<uint8_t> movie = encoder.finish();
  MovieHeader h;
  parseHeader(movie.data(), &h);
  std::vector<uint32_t> index(h.indexFrameCount + 1);
  for (uint32_t i = 0; i <= h.indexFrameCount; ++i) index[i] = readWord(&movie[frameIndexOffset(0) + 4 * i]);
  const uint32_t pw = uint32_t(planeDimension(kWidth)), ph = uint32_t(planeDimension(kHeight));
  std::vector<uint8_t> planes[2] = {std::vector<uint8_t>(size_t(pw) * ph * 3 / 2),
                                    std::vector<uint8_t>(size_t(pw) * ph * 3 / 2)};
  std::vector<uint8_t> map(size_t(pw / 16) * (ph / 16) + 16);
  uint32_t sizes[kVideoBundleCount];
  videoBundleBufferSizes(pw, sizes);
  std::vector<std::vector<uint8_t>> bundles(kVideoBundleCount);
  uint8_t* pointers[kVideoBundleCount];
  for (int i = 0; i < kVideoBundleCount; ++i) {
    bundles[i].resize(sizes[i]);
    pointers[i] = bundles[i].data();
  }
  for (auto _ : state) {
    int toggle = 0;
    for (uint32_t f = 1; f <= h.frameCount; ++f) {
      VideoFrameInput in{};
      in.destination = planes[1 - toggle].data();
      in.reference = planes[toggle].data();
      in.changedBlockMap = map.data();
      in.width = kWidth;
      in.height = kHeight;
      in.planeWidth = pw;
      in.planeHeight = ph;
      in.videoData = &movie[indexOffset(index[f - 1])];
      in.videoSize = packetSize(index.data(), f);
      in.bundleBuffers = pointers;
      decodeVideoFrame(in);
      toggle = 1 - toggle;
    }
    benchmark::DoNotOptimize(planes[toggle].data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(kFrames) / 30.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeTheEncodedMovie)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

std::vector<uint8_t> noise(size_t n) {
  std::mt19937 rng(3);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// The implementation the benchmark's argument names (0 the plain one), or
// null with the benchmark skipped where this processor lacks it.
template <typename Kernels>
const Kernels* kernelAt(benchmark::State& state, int count, const Kernels& (*at)(int)) {
  if (state.range(0) >= count) {
    state.SkipWithError("not available on this processor");
    return nullptr;
  }
  const Kernels& k = at(int(state.range(0)));
  state.SetLabel(k.name);
  return &k;
}

// Argument: the implementation (0 the plain one).
void BM_SearchWindow(benchmark::State& state) {
  const enc::SearchKernels* const found = kernelAt(state, enc::searchKernelsCount(), enc::searchKernelsAt);
  if (!found) return;
  const enc::SearchKernels& k = *found;
  const std::vector<uint8_t> window = noise(64 * 48), block = noise(64);
  uint16_t sums[enc::kSearchSide * enc::kWindowStride];
  enc::VectorPrices prices{};
  int index = 0;
  for (auto _ : state) {
    k.sadWindow(block.data(), 8, window.data(), 64, sums);
    benchmark::DoNotOptimize(k.cheapestInWindow(sums, prices, index));
  }
  state.SetItemsProcessed(state.iterations());  // blocks searched
}
BENCHMARK(BM_SearchWindow)->DenseRange(0, 2);

void BM_BlockDistances(benchmark::State& state) {
  const enc::PixelMetrics* const found = kernelAt(state, enc::pixelMetricsCount(), enc::pixelMetricsAt);
  if (!found) return;
  const enc::PixelMetrics& m = *found;
  const std::vector<uint8_t> a = noise(64 * 16), b = noise(64 * 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.sad8x8(a.data(), 64, b.data(), 64));
    benchmark::DoNotOptimize(m.sse8x8(a.data(), 64, b.data(), 64));
    benchmark::DoNotOptimize(m.sse16x16(a.data(), 64, b.data(), 64));
  }
}
BENCHMARK(BM_BlockDistances)->DenseRange(0, 1);

// Transform levels and residues of the sizes a photograph at the default
// quality gives: mostly small, a few large.
void BM_BitCounts(benchmark::State& state) {
  const CountKernels* const found = kernelAt(state, countKernelsCount(), countKernelsAt);
  if (!found) return;
  const CountKernels& k = *found;
  std::mt19937 rng(5);
  int16_t coefficients[64] = {};
  int8_t residue[64] = {};
  for (int i = 1; i < 64; ++i) {
    if (rng() % 3 == 0) coefficients[i] = int16_t(int(rng() % 9) - 4);
    if (rng() % 2 == 0) residue[i] = int8_t(int(rng() % 41) - 20);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(k.coefficientBits(coefficients));
    ResidueMasks masks;
    k.residueMasks(residue, masks);
    benchmark::DoNotOptimize(k.residueBits(masks, 4, 60));
  }
}
BENCHMARK(BM_BitCounts)->DenseRange(0, 1);

void BM_LevelChoice(benchmark::State& state) {
  const enc::QuantiseKernels* const found = kernelAt(state, enc::quantiseKernelsCount(), enc::quantiseKernelsAt);
  if (!found) return;
  const enc::QuantiseKernels& k = *found;
  std::mt19937 rng(9);
  double transform[64], inverse[64], steps[64], costs[64];
  int16_t levels[64];
  for (int i = 0; i < 64; ++i) {
    steps[i] = 8 + i * 0.5;
    inverse[i] = 1 / steps[i];
    transform[i] = (double(rng() % 2001) - 1000) / (1 + i);
  }
  for (auto _ : state) {
    k.chooseLevels(transform, inverse, steps, 11.0, levels, costs);
    benchmark::DoNotOptimize(levels);
  }
}
BENCHMARK(BM_LevelChoice)->DenseRange(0, 1);

void BM_ForwardTransform(benchmark::State& state) {
  const enc::ForwardDctKernel* const found = kernelAt(state, enc::forwardDctKernelCount(), enc::forwardDctKernelAt);
  if (!found) return;
  const enc::ForwardDctKernel& k = *found;
  const std::vector<uint8_t> pixels = noise(64);
  double in[64], out[64];
  for (int i = 0; i < 64; ++i) in[i] = pixels[size_t(i)];
  for (auto _ : state) {
    k.transform(in, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ForwardTransform)->DenseRange(0, 1);

}  // namespace
}  // namespace vexa
