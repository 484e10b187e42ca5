// The audio decoder's hot paths against their bounds: the inverse real DFT
// beside FFTW's single-precision real inverse (same length, same run), and
// packet decoding of 44100 Hz stereo against real time.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <time.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "audio/decoder.h"
#include "audio/transform.h"
#include "support/audio_writer.h"

namespace vexa {
namespace {

std::vector<float> randomSpectrum(uint32_t n) {
  std::mt19937 rng(n);
  std::uniform_real_distribution<float> dist(-20000.0f, 20000.0f);
  std::vector<float> a(n);
  for (float& v : a) v = dist(rng);
  return a;
}

// Each iteration copies the spectrum in, as the decoder hands a fresh one to
// every call; FFTW's real inverse overwrites its input, so it gets the same copy.
void runInverse(benchmark::State& state, void (*inverse)(uint32_t, float*, TransformTables*)) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  auto tables = std::make_unique<TransformTables>();
  clearTransformTables(tables.get());
  const std::vector<float> input = randomSpectrum(n);
  alignas(32) static float a[kMaxTransformLength];
  for (auto _ : state) {
    std::memcpy(a, input.data(), n * sizeof(float));
    inverse(n, a, tables.get());
    benchmark::DoNotOptimize(a);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InverseRealDft(benchmark::State& state) { runInverse(state, inverseRealDft); }
void BM_InverseRealDftPlain(benchmark::State& state) { runInverse(state, inverseRealDftPlain); }

void BM_FftwRealInverse(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  float* out = fftwf_alloc_real(n);
  fftwf_complex* in = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
  // Same values, in FFTW's packing (complex bins 0 … N/2).
  const std::vector<float> spectrum = randomSpectrum(n);
  std::vector<float> packed(n + 2, 0.0f);
  packed[0] = spectrum[0];
  packed[n] = spectrum[1];
  for (uint32_t k = 1; k < n / 2; ++k) {
    packed[2 * k] = spectrum[2 * k];
    packed[2 * k + 1] = -spectrum[2 * k + 1];
  }
  for (auto _ : state) {
    std::memcpy(in, packed.data(), (n + 2) * sizeof(float));
    fftwf_execute_dft_c2r(plan, in, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Both transforms in alternation within each iteration, timed in thread CPU
// time, so load on the shared machine hits them alike; "ratio" = our time /
// FFTW's time (goal: at most 2).
void BM_InverseRealDftOverFftw(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  auto tables = std::make_unique<TransformTables>();
  clearTransformTables(tables.get());
  float* out = fftwf_alloc_real(n);
  fftwf_complex* in = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_MEASURE);
  const std::vector<float> spectrum = randomSpectrum(n);
  std::vector<float> packed(n + 2, 0.0f);
  packed[0] = spectrum[0];
  packed[n] = spectrum[1];
  for (uint32_t k = 1; k < n / 2; ++k) {
    packed[2 * k] = spectrum[2 * k];
    packed[2 * k + 1] = -spectrum[2 * k + 1];
  }
  alignas(32) static float a[kMaxTransformLength];
  constexpr int kRepeats = 32;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    for (int r = 0; r < kRepeats; ++r) {
      std::memcpy(a, spectrum.data(), n * sizeof(float));
      inverseRealDft(n, a, tables.get());
      benchmark::DoNotOptimize(a);
      benchmark::ClobberMemory();
    }
    const double t1 = threadSeconds();
    for (int r = 0; r < kRepeats; ++r) {
      std::memcpy(in, packed.data(), (n + 2) * sizeof(float));
      fftwf_execute_dft_c2r(plan, in, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
    const double t2 = threadSeconds();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ratio"] = ours / theirs;
  state.counters["ours_ns"] = 1e9 * ours / (kRepeats * static_cast<double>(state.iterations()));
  state.counters["fftw_ns"] = 1e9 * theirs / (kRepeats * static_cast<double>(state.iterations()));
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_InverseRealDftOverFftw)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);

BENCHMARK(BM_InverseRealDft)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(BM_FftwRealInverse)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(BM_InverseRealDftPlain)->Arg(512)->Arg(4096);

// One second of 44100 Hz stereo (a two-tone signal through the test writer)
// decoded packet by packet; the counter "realtime" is audio seconds per
// second of decoding.
void BM_DecodeStereo44100(benchmark::State& state) {
  static const test::EncodedAudio audio =
      test::encodeTwoToneStereo(44100, 1.0, 440.0, 1000.0, 12000.0);
  uint64_t bytes = 0;
  for (auto _ : state) {
    AudioDecoder* decoder = openAudioDecoder(44100, 2);
    for (const std::vector<uint8_t>& packet : audio.packets) {
      decodeAudioPacketTo(
          decoder, packet.data(), packet.size(),
          [](void* context, const uint8_t* pcm, uint32_t count) {
            benchmark::DoNotOptimize(pcm);
            *static_cast<uint64_t*>(context) += count;
          },
          &bytes);
    }
    closeAudioDecoder(decoder);
  }
  const double seconds = static_cast<double>(bytes) / (44100.0 * 4.0);
  state.counters["realtime"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeStereo44100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa
