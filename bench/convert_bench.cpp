// Frame conversion against libyuv on the same 1920x1080 planes, and the copy
// modes and the plain path against the fast one.  Compare the reported
// times (or bytes per second) within one run: Bgrx32 fast against
// I420ToARGB, Rgb565 against I420ToRGB565, Yuy2 against I420ToYUY2; modes 1
// and 4 against mode 0 in bytes per second; Plain against Fast.  The libyuv
// ARGB run is repeated at the end to show how much the order moves it.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "convert/colour_tables.h"
#include "cpu/features.h"
#include "convert/descriptors.h"
#include "convert/frame_copy.h"
#include "convert/timed_choice.h"

namespace {

using namespace vexa;

// Every frame here is 1920x1080. Both the source planes and the byte counts below are derived from
// these two constants.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Builds three planes in one vector filled from mt19937 seeded with 1, so every run and every
// benchmark converts the same bytes. For 1920x1080, luma takes 2,073,600 bytes and each chroma
// plane 960x540 = 518,400, for 3,110,400 in all.
struct Planes {
  std::vector<uint8_t> bytes;
  const uint8_t* luma;
  const uint8_t* first;   // Cr
  const uint8_t* second;  // Cb
  Planes() : bytes(size_t(kWidth) * kHeight * 3 / 2) {
    std::mt19937 rng(1);
    for (auto& b : bytes) b = uint8_t(rng());
    luma = bytes.data();
    first = luma + size_t(kWidth) * kHeight;
    second = first + size_t(kWidth / 2) * (kHeight / 2);
  }
};

// Built on the first call and then shared by every benchmark. The benchmarks call it before their
// timed loops, so the random fill is never timed.
const Planes& planes() {
  static Planes p;
  return p;
}

// Shared output buffer that only grows, never shrinks. The extra 64 bytes leave room to round the
// start up to a 64-byte boundary, for example 0x1010 becomes 0x1040. Growing it reallocates, so
// each benchmark fetches its pointer once, before its loop.
uint8_t* destination(size_t bytes) {
  static std::vector<uint8_t> buffer;
  if (buffer.size() < bytes + 64) buffer.assign(bytes + 64, 0);
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buffer.data()) + 63) & ~uintptr_t(63));
}

void vexaCopy(benchmark::State& state, int code, Layout layout, uint32_t bpp, uint32_t mode,
              bool plain, FastPathLevel level = FastPathLevel::kDetected) {
  ConversionContext context{};
  context.level = level;
  const FormatDescriptor* descriptor = &formatDescriptor(layout, level);
  const Planes& p = planes();
  // Modes 3, 4 and 5 double the bytes per output row. Modes 1, 2, 4 and 5 double the rows the
  // buffer must hold.
  const uint32_t k = (mode == 3 || mode == 4 || mode == 5) ? 2 : 1;
  const uint32_t lines = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1;
  // For Bgrx32 the pitch is 1920*4 = 7680 in mode 0. In mode 4 it is 1920*2*4 = 15360, and the
  // buffer then holds 15360*1080*2 bytes.
  const ptrdiff_t pitch = ptrdiff_t(kWidth) * k * bpp;
  uint8_t* out = destination(size_t(pitch) * kHeight * lines);
  // The layout code goes in the low bits and the mode at bit 28 and above. Bit 0x40000 is set only
  // for the Plain variants.
  const uint32_t flags = uint32_t(code) | (mode << 28) | (plain ? 0x40000u : 0u);
  for (auto _ : state) {
    CopyFullFrame(context, out, 0, 0, pitch, p.luma, 0, 0, kWidth, kHeight, kWidth, kHeight, flags,
                  nullptr, descriptor);
    // Touching out[0] and clobbering memory keeps the conversion's writes from being dropped as
    // unused.
    benchmark::DoNotOptimize(out[0]);
    benchmark::ClobberMemory();
  }
  // Output bytes actually written (modes 2 and 5 skip every other line).
  const uint32_t written = (mode == 1 || mode == 4) ? 2 : 1;
  // Mode 4 counts 15360*1080*2 bytes per iteration, and mode 0 counts 7680*1080.
  state.SetBytesProcessed(int64_t(state.iterations()) * pitch * kHeight * written);
}

// Arguments are the layout code, layout, bytes per pixel, mode and the plain flag.
void BM_Vexa_Bgrx32_Fast(benchmark::State& s) { vexaCopy(s, 3, Layout::kBgrx32, 4, 0, false); }
void BM_Vexa_Bgrx32_Plain(benchmark::State& s) { vexaCopy(s, 3, Layout::kBgrx32, 4, 0, true); }
void BM_Vexa_Bgrx32_Fast_Mode1(benchmark::State& s) { vexaCopy(s, 3, Layout::kBgrx32, 4, 1, false); }
void BM_Vexa_Bgrx32_Fast_Mode4(benchmark::State& s) { vexaCopy(s, 3, Layout::kBgrx32, 4, 4, false); }
void BM_Vexa_Rgb565_Fast(benchmark::State& s) { vexaCopy(s, 10, Layout::kRgb16, 2, 0, false); }
void BM_Vexa_Rgb565_Plain(benchmark::State& s) { vexaCopy(s, 10, Layout::kRgb16, 2, 0, true); }
void BM_Vexa_Yuy2_Fast(benchmark::State& s) { vexaCopy(s, 13, Layout::kYuy2, 2, 0, false); }
void BM_Vexa_Yuy2_Plain(benchmark::State& s) { vexaCopy(s, 13, Layout::kYuy2, 2, 0, true); }
void BM_Vexa_Bgr24_Fast(benchmark::State& s) { vexaCopy(s, 1, Layout::kBgr24, 3, 0, false); }
void BM_Vexa_Bgr24_Plain(benchmark::State& s) { vexaCopy(s, 1, Layout::kBgr24, 3, 0, true); }

// Same as Bgrx32 Fast, but with the fast-path level fixed at SSE2 instead of the detected one.
void BM_Vexa_Bgrx32_Fast_Sse2(benchmark::State& s) {
  vexaCopy(s, 3, Layout::kBgrx32, 4, 0, false, FastPathLevel::kSse2);
}

template <class Convert>
void libyuvCopy(benchmark::State& state, uint32_t bpp, Convert convert) {
  const Planes& p = planes();
  // The output is tightly packed, with a pitch of width times bytes per pixel, the same as
  // vexaCopy's mode 0.
  const int pitch = int(kWidth * bpp);
  uint8_t* out = destination(size_t(pitch) * kHeight);
  for (auto _ : state) {
    convert(p, out, pitch);
    benchmark::DoNotOptimize(out[0]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * pitch * kHeight);
}

void BM_Libyuv_I420ToARGB(benchmark::State& s) {
  libyuvCopy(s, 4, [](const Planes& p, uint8_t* out, int pitch) {
    // libyuv's U plane receives second and its V plane receives first, both with a stride of half
    // the width.
    libyuv::I420ToARGB(p.luma, kWidth, p.second, kWidth / 2, p.first, kWidth / 2, out, pitch,
                       kWidth, kHeight);
  });
}
void BM_Libyuv_I420ToRGB565(benchmark::State& s) {
  libyuvCopy(s, 2, [](const Planes& p, uint8_t* out, int pitch) {
    libyuv::I420ToRGB565(p.luma, kWidth, p.second, kWidth / 2, p.first, kWidth / 2, out, pitch,
                         kWidth, kHeight);
  });
}
void BM_Libyuv_I420ToYUY2(benchmark::State& s) {
  libyuvCopy(s, 2, [](const Planes& p, uint8_t* out, int pitch) {
    libyuv::I420ToYUY2(p.luma, kWidth, p.second, kWidth / 2, p.first, kWidth / 2, out, pitch,
                       kWidth, kHeight);
  });
}

// Runs follow registration order, so each libyuv peer runs just before the copies it is compared
// with.
BENCHMARK(BM_Libyuv_I420ToARGB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgrx32_Fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgrx32_Fast_Sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgrx32_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgrx32_Fast_Mode1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgrx32_Fast_Mode4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libyuv_I420ToRGB565)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Rgb565_Fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Rgb565_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libyuv_I420ToYUY2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Yuy2_Fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Yuy2_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgr24_Fast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vexa_Bgr24_Plain)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// The peer measured once more after the copies, to show the order's effect.
void BM_Libyuv_I420ToARGB_Again(benchmark::State& s) { BM_Libyuv_I420ToARGB(s); }
BENCHMARK(BM_Libyuv_I420ToARGB_Again)->Unit(benchmark::kMicrosecond);
}  // namespace

namespace {
// The bound: writing the same bytes with memset.
void BM_Memset_Bgrx32Frame(benchmark::State& state) {
  // 1920*1080*4 = 8,294,400 bytes, the size of one Bgrx32 mode 0 frame.
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  uint8_t* out = destination(bytes);
  for (auto _ : state) {
    std::memset(out, int(state.iterations() & 0xff), bytes);
    benchmark::ClobberMemory();
  }
  // Reported in bytes per second, so it can be compared directly with the Bgrx32 copies.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memset_Bgrx32Frame)->Unit(benchmark::kMicrosecond);
}  // namespace
