// Sequential reading of a 100 MB movie through the IoReader, against plain
// 1 MiB read() calls over the same file in the same run (warm page cache).
//
// Reported per benchmark: reader throughput (bytes_per_second) and
// ratio = plain read time / reader time, both measured in every iteration.
//   CallerFill: the library's own fill rules without the service thread:
//               open fills the ring, then one idle step per frame while the
//               ring is below 75%; what the ring lacks is read directly.
//   PlainFrameReads: no reader, one plain read() per packet: the cost of
//               reading frame by frame, which bounds any reader that copies
//               a frame once into the caller's buffer.
//   RingOnly:   the ring refilled completely before every frame, so every
//               byte goes file -> ring -> frame in 4096-byte blocks: every
//               byte is copied twice, which bounds this case near 0.5.
// Arguments: average packet size (400 KB: a high-rate movie, where reading
// speed matters; 40 KB), and the ring: 1 MiB (the plain reads' buffer) or
// 0 = the default, the movie's peak one-second span.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "movie/container.h"
#include "movie/reader.h"
#include "support/movie_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall and this thread's processor time of one pass.  On a loaded machine
// the processor-time ratio is the steadier figure of the reader's overhead.
struct PassTime {
  double wall = 0, cpu = 0;
};

double threadCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct PassTimer {
  Clock::time_point wall0 = Clock::now();
  double cpu0 = threadCpuSeconds();
  PassTime elapsed() const {
    return {std::chrono::duration<double>(Clock::now() - wall0).count(), threadCpuSeconds() - cpu0};
  }
};

struct BenchMovie {
  std::string path;
  std::vector<uint32_t> index;
  uint32_t movieSize = 0;
  uint32_t ringSize = 0;
  uint32_t largest = 0;
};

// frameBytes: average packet size; the movie is about 100 MB either way.
const BenchMovie& benchMovie(uint32_t frameBytes) {
  static std::vector<std::pair<uint32_t, BenchMovie*>> made;
  for (auto& m : made)
    if (m.first == frameBytes) return *m.second;
  auto* movie = new BenchMovie;
  movie->path = "/tmp/vexa-reader-bench-" + std::to_string(frameBytes) + ".vxa";
  vexa::test::TestMovie m;
  m.width = 1280;
  m.height = 720;
  m.frameRateNum = 25;
  std::mt19937 random(1);
  uint64_t total = 0;
  while (total < 100u << 20) {
    uint32_t size = frameBytes / 2 + random() % frameBytes;
    m.frames.push_back({m.frames.size() % 50 == 0, {}, vexa::test::Bytes(size, uint8_t(total))});
    total += size;
  }
  vexa::test::Bytes bytes = vexa::test::buildMovie(m);
  vexa::test::writeFile(movie->path, bytes);
  vexa::MovieHeader h;
  vexa::parseHeader(bytes.data(), &h);
  movie->index.resize(h.indexFrameCount + 1);
  for (uint32_t i = 0; i <= h.indexFrameCount; ++i)
    movie->index[i] = vexa::readWord(bytes.data() + vexa::frameIndexOffset(0) + 4 * i);
  movie->movieSize = h.sizeMinus8 + 8;
  movie->largest = h.largestFrameSize;
  uint32_t start = 0;
  vexa::peakDataSpan(movie->index.data(), h.frameCount, vexa::roundedFrameRate(25, 1),
                     &movie->ringSize, &start);
  made.push_back({frameBytes, movie});
  return *movie;
}

PassTime plainRead(const std::string& path, std::vector<uint8_t>& buffer) {
  PassTimer timer;
  int fd = ::open(path.c_str(), O_RDONLY);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return timer.elapsed();
}

PassTime readerPass(const BenchMovie& movie, bool ringOnly, uint32_t ringSize,
                    std::vector<uint8_t>& ring, std::vector<uint8_t>& frame) {
  PassTimer timer;
  vexa::IoReader r;
  vexa::openReader(&r, movie.path.c_str(), 0);
  uint8_t header[vexa::kHeaderSize];
  r.readHeader(&r, 0, header, vexa::kHeaderSize);
  std::vector<uint8_t> index(movie.index.size() * 4);
  r.readHeader(&r, vexa::kNoOffset, index.data(), uint32_t(index.size()));
  r.setup(&r, ring.data(), r.roundBufferSize(&r, ringSize), movie.movieSize, 0);
  vexa::installReaderLocks(&r);
  while (r.idleRead(&r) != 0) {
  }
  uint32_t frames = uint32_t(movie.index.size() - 1);
  for (uint32_t f = 1; f <= frames; ++f) {
    if (ringOnly) {
      while (r.idleRead(&r) != 0) {
      }
    } else if (vexa::fillPercentage(&r) < 75) {
      r.idleRead(&r);
    }
    uint32_t size = vexa::packetSize(movie.index.data(), f);
    uint32_t offset = f == 1 ? vexa::indexOffset(movie.index[0]) : vexa::kNoOffset;
    if (r.readFrame(&r, f - 1, offset, frame.data(), size) != size) std::abort();
  }
  r.closeReader(&r);
  return timer.elapsed();
}

// The same packets read with one plain read() each, no reader: what any
// design that copies a frame once into the caller's buffer pays per frame.
PassTime framePlainReads(const BenchMovie& movie, std::vector<uint8_t>& frame) {
  PassTimer timer;
  int fd = ::open(movie.path.c_str(), O_RDONLY);
  uint32_t first = vexa::indexOffset(movie.index[0]);
  if (::lseek(fd, first, SEEK_SET) != off_t(first)) std::abort();
  for (uint32_t f = 1; f < movie.index.size(); ++f) {
    uint32_t size = vexa::packetSize(movie.index.data(), f);
    if (::read(fd, frame.data(), size) != ssize_t(size)) std::abort();
  }
  ::close(fd);
  return timer.elapsed();
}

void BM_MovieReader(benchmark::State& state, bool ringOnly) {
  const BenchMovie& movie = benchMovie(uint32_t(state.range(0)));
  uint32_t ringSize = state.range(1) ? uint32_t(state.range(1)) : movie.ringSize;
  std::vector<uint8_t> plainBuffer(1 << 20), frame(movie.largest), ring(ringSize + vexa::kReaderBlock);
  plainRead(movie.path, plainBuffer);  // warm the page cache
  PassTime plainTotal, readerTotal;
  for (auto _ : state) {
    PassTime plain = plainRead(movie.path, plainBuffer);
    PassTime reader = readerPass(movie, ringOnly, ringSize, ring, frame);
    plainTotal.wall += plain.wall;
    plainTotal.cpu += plain.cpu;
    readerTotal.wall += reader.wall;
    readerTotal.cpu += reader.cpu;
    state.SetIterationTime(reader.wall);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * movie.movieSize);
  state.counters["ratio"] = plainTotal.wall / readerTotal.wall;
  state.counters["cpu_ratio"] = plainTotal.cpu / readerTotal.cpu;
  state.counters["plain_GBps"] = double(state.iterations()) * movie.movieSize / plainTotal.wall / 1e9;
}

void BM_PlainFrameReads(benchmark::State& state) {
  const BenchMovie& movie = benchMovie(uint32_t(state.range(0)));
  std::vector<uint8_t> plainBuffer(1 << 20), frame(movie.largest);
  plainRead(movie.path, plainBuffer);
  double plainTotal = 0, framesTotal = 0;
  for (auto _ : state) {
    plainTotal += plainRead(movie.path, plainBuffer).wall;
    double frames = framePlainReads(movie, frame).wall;
    framesTotal += frames;
    state.SetIterationTime(frames);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * movie.movieSize);
  state.counters["ratio"] = plainTotal / framesTotal;
}

void BM_CallerFill(benchmark::State& state) { BM_MovieReader(state, false); }
void BM_RingOnly(benchmark::State& state) { BM_MovieReader(state, true); }

BENCHMARK(BM_CallerFill)
    ->ArgsProduct({{400000, 40000}, {1 << 20, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrameReads)->Arg(400000)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingOnly)
    ->ArgsProduct({{400000, 40000}, {1 << 20}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
