// The encoder at its default settings on 640x480 pictures, against the
// library's own frame decoder on the movie it wrote (the peer in the same
// run).  The goal is real time on one core: the counter x_realtime is
// encoded pictures per second divided by 30.
#include <benchmark/benchmark.h>

#include <vector>

#include "encoder/movie_encoder.h"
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
BENCHMARK(BM_EncodeDefault640x480)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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

}  // namespace
}  // namespace vexa
