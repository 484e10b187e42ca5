// What showing a 1920x1080 frame costs on top of the copy itself: lock,
// CopyToBuffer, unlock and blit per blitting style, against the copy into
// plain memory of the same layout and a memcpy of the same bytes.  Needs a
// display: run under `xvfb-run -s "-screen 0 1920x1080x24"` with
// SDL_VIDEODRIVER=x11; a style the display cannot back is reported as an error.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vexa/vexa.h"
#include "display/display_buffer.h"
#include "movie/movie.h"
#include "vexa/surface.h"

namespace vexa {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A decoded frame with every block changed, so each copy redraws everything.
struct BenchFrame {
  Movie movie{};
  std::vector<uint8_t> planes = std::vector<uint8_t>(size_t(kWidth) * kHeight * 3 / 2);
  std::vector<uint8_t> map;
  BenchFrame() {
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i * 7 + i / kWidth);
    movie.width = movie.fileWidth = movie.planeWidth = kWidth;
    movie.height = movie.fileHeight = movie.planeHeight = kHeight;
    movie.chromaWidth = kWidth / 2;
    movie.chromaHeight = kHeight / 2;
    movie.framePlanes[0] = planes.data();
    movie.blockColumns = kWidth / 16;
    movie.blockCount = movie.blockColumns * ((kHeight + 15) / 16);
    map.assign(movie.blockCount + 16, 0);
    std::memset(map.data(), 1, movie.blockCount);
    movie.changedBlockMap = map.data();
    movie.changedRectCount = -1;
  }
};

uint32_t bytesOfLayout(uint32_t type) {
  return type == kYv12 ? kWidth * kHeight * 3 / 2 : kWidth * kHeight * bytesPerPixelOfSurfaceType(type);
}

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = bytesOfLayout(uint32_t(state.range(0)));
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_CopyAlone(benchmark::State& state) {
  const uint32_t type = uint32_t(state.range(0));
  BenchFrame frame;
  const uint32_t pitch = kWidth * bytesPerPixelOfSurfaceType(type);
  std::vector<uint8_t> buffer(bytesOfLayout(type));
  for (auto _ : state) {
    CopyToBuffer(&frame.movie, buffer.data(), int32_t(pitch), kHeight, 0, 0,
                 type | copyflags::copyAllBlocks);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void BM_DisplayFrame(benchmark::State& state) {
  const uint32_t style = uint32_t(state.range(0));
  // An X server now and then refuses a connection made right after the last one closed.
  int tries = 0;
  while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (++tries == 20) {
      state.SkipWithError("no video driver");
      return;
    }
    SDL_Delay(50);
  }
  SDL_Window* window =
      SDL_CreateWindow("vexa display bench", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_SHOWN);
  DisplayBuffer* b = window ? openDisplayBuffer(window, kWidth, kHeight, style) : nullptr;
  if (!b) {
    state.SkipWithError(displayLastError());
  } else {
    state.SetLabel(displayStyleName(b));
    BenchFrame frame;
    for (auto _ : state) {
      if (!lockDisplayBuffer(b)) {
        state.SkipWithError("lock failed");
        break;
      }
      CopyToBuffer(&frame.movie, b->buffer, int32_t(b->pitch), b->height, 0, 0,
                   b->flags | copyflags::copyAllBlocks);
      unlockDisplayBuffer(b);
      frame.movie.changedRectCount = -1;
      const int32_t count = findChangedRects(&frame.movie, b->flags);
      blitDisplayBuffer(b, frame.movie.changedRects, count);
      if (b->renderer) {
        // Wait for the frame to be drawn: rendering may run behind the calls.
        uint32_t pixel;
        SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(b->renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
      }
    }
    closeDisplayBuffer(b);
  }
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Styles 1, 2, 9 and 10 take 32-bit BGRX on a 24-bit X display, style 4 YUY2.
BENCHMARK(BM_MemcpyFrame)->Arg(kBgrx32)->Arg(kYuy2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAlone)->Arg(kBgrx32)->Arg(kYuy2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayFrame)
    ->Arg(kStylePrimary)
    ->Arg(kStyleDib)
    ->Arg(kStyleYuy2Overlay)
    ->Arg(kStyleRgbVideo)
    ->Arg(kStyleRgbSystem)
    ->MeasureProcessCPUTime()  // a software GL draws on threads of its own
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa
