#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "movie/atomic_counter.h"
#include "movie/movie.h"
#include "movie/reader.h"
#include "movie/service.h"
#include "support/fake_clock.h"
#include "support/movie_writer.h"

namespace vexa {
namespace {

using test::Bytes;

// A movie whose frames hold distinct bytes, written to a temporary file.
struct MovieFile {
  explicit MovieFile(const std::vector<uint32_t>& frameSizes, const Bytes& prefix = {}) {
    test::TestMovie m;
    uint8_t first = 0;
    for (uint32_t size : frameSizes) {
      m.frames.push_back({false, {}, test::countingBytes(size, first)});
      first += 37;
    }
    bytes = test::buildMovie(m, &layout);
    file = std::make_unique<test::TempFile>(bytes, prefix);
  }
  uint32_t offset(uint32_t frame) const { return layout.packetOffsets[frame - 1]; }
  uint32_t size(uint32_t frame) const {
    return layout.packetOffsets[frame] - layout.packetOffsets[frame - 1];
  }
  Bytes packet(uint32_t frame) const {
    return Bytes(bytes.begin() + offset(frame), bytes.begin() + offset(frame) + size(frame));
  }
  // Changes the movie's bytes on disk behind the reader's back.
  void overwrite(uint32_t offset, uint8_t value, uint32_t count, uint32_t prefixSize = 0) const {
    int fd = ::open(file->path().c_str(), O_WRONLY);
    Bytes fill(count, value);
    ASSERT_EQ(::pwrite(fd, fill.data(), count, prefixSize + offset), ssize_t(count));
    ::close(fd);
  }

  Bytes bytes;
  test::MovieLayout layout;
  std::unique_ptr<test::TempFile> file;
};

// An open reader with its ring, owned by a zeroed Movie as in an open movie.
struct OpenReader {
  OpenReader(const MovieFile& movie, uint32_t ringSize, uint32_t simulatedRate = 0) : ring(ringSize) {
    owner = std::make_unique<Movie>();
    r = &owner->reader;
    EXPECT_EQ(openReader(r, movie.file->path().c_str(), 0), 1u);
    init(movie, simulatedRate);
  }
  struct FromHandle {
    int fd;
  };
  OpenReader(const MovieFile& movie, FromHandle handle, uint32_t ringSize) : ring(ringSize) {
    int fd = handle.fd;
    owner = std::make_unique<Movie>();
    r = &owner->reader;
    EXPECT_EQ(openReader(r, &fd, flags::fromHandle), 1u);
    init(movie, 0);
  }
  void init(const MovieFile& movie, uint32_t simulatedRate) {
    r->owner = owner.get();
    uint8_t header[kHeaderSize];
    EXPECT_EQ(r->readHeader(r, 0, header, kHeaderSize), kHeaderSize);
    uint32_t indexBytes = movie.offset(1) - kHeaderSize;
    std::vector<uint8_t> index(indexBytes);
    EXPECT_EQ(r->readHeader(r, kNoOffset, index.data(), indexBytes), indexBytes);
    r->setup(r, ring.data(), uint32_t(ring.size()), uint32_t(movie.bytes.size()), simulatedRate);
    installReaderLocks(r);
  }
  ~OpenReader() { r->closeReader(r); }
  void fill() {
    while (r->idleRead(r) != 0) {
    }
  }
  Bytes read(uint32_t offset, uint32_t size) {
    Bytes out(size);
    out.resize(r->readFrame(r, 0, offset, out.data(), size));
    return out;
  }

  std::unique_ptr<Movie> owner;
  IoReader* r;
  std::vector<uint8_t> ring;
};

TEST(Reader, ReadsEveryFrameThroughASmallRing) {
  // Packet sizes around and across the ring's 4096-byte blocks, so that
  // reads wrap the ring, drain it and fall through to direct reads.
  std::mt19937 random(7);
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 60; ++i) sizes.push_back(1 + random() % 9000);
  MovieFile movie(sizes);
  OpenReader reader(movie, 3 * 4096);
  EXPECT_EQ(reader.r->bufferSize, 3u * 4096);
  for (uint32_t f = 1; f <= sizes.size(); ++f) {
    for (uint32_t n = random() % 4; n > 0; --n) reader.r->idleRead(reader.r);
    ASSERT_EQ(reader.read(f == 1 ? movie.offset(1) : kNoOffset, movie.size(f)), movie.packet(f))
        << "frame " << f;
    ASSERT_EQ(reader.r->buffered + reader.r->free, reader.r->bufferSize);
    ASSERT_EQ(reader.r->filePos - reader.r->logicalPos, reader.r->buffered);
  }
  EXPECT_EQ(reader.r->readError, 0u);
  EXPECT_EQ(reader.r->bytesRead, movie.bytes.size());
  EXPECT_LE(reader.r->highestBuffered, 3u * 4096);
}

// Idle steps, frame reads in order, skips forward and jumps back in random
// order: whatever mix of ring, read-ahead and direct reads serves a frame,
// its bytes are the file's, and every idle step adds at most one block.
TEST(Reader, RandomSkipsAndJumpsDeliverTheRightBytes) {
  std::mt19937 random(11);
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 80; ++i) sizes.push_back(1 + random() % 7000);
  MovieFile movie(sizes);
  for (uint32_t ringBlocks : {1u, 2u, 5u, 16u, 80u}) {
    OpenReader reader(movie, ringBlocks * 4096);
    uint32_t next = 1;  // the frame a read at kNoOffset delivers
    for (int step = 0; step < 400; ++step) {
      for (uint32_t n = random() % 6; n > 0; --n) {
        uint32_t before = reader.r->buffered;
        uint32_t got = reader.r->idleRead(reader.r);
        ASSERT_LE(got, 4096u);
        ASSERT_EQ(reader.r->buffered, before + got);
      }
      uint32_t frame = next;
      uint32_t offset = kNoOffset;
      switch (random() % 6) {
        case 0:  // skip forward a few frames
          frame = std::min<uint32_t>(next + 1 + random() % 4, uint32_t(sizes.size()));
          offset = movie.offset(frame);
          break;
        case 1:  // back to an earlier frame
          frame = 1 + random() % next;
          offset = movie.offset(frame);
          break;
      }
      if (frame > sizes.size()) break;
      ASSERT_EQ(reader.read(offset, movie.size(frame)), movie.packet(frame))
          << "ring " << ringBlocks << " step " << step << " frame " << frame;
      ASSERT_EQ(reader.r->buffered + reader.r->free, reader.r->bufferSize);
      ASSERT_EQ(reader.r->filePos - reader.r->logicalPos, reader.r->buffered);
      next = frame + 1;
      if (next > sizes.size()) next = 1 + random() % uint32_t(sizes.size());
      if (next != frame + 1) {
        ASSERT_EQ(reader.read(movie.offset(next), movie.size(next)), movie.packet(next));
        ++next;
      }
    }
    EXPECT_EQ(reader.r->readError, 0u);
  }
}

// A header read after the idle step has read ahead starts where the ring's
// bytes end, not where the file was left.
TEST(Reader, HeaderReadAfterReadAheadStartsWhereTheRingEnds) {
  MovieFile movie({9000, 9000, 9000});
  OpenReader reader(movie, 8 * 4096);
  ASSERT_EQ(reader.r->idleRead(reader.r), 4096u);
  uint32_t position = reader.r->filePos;
  Bytes next(100);
  ASSERT_EQ(reader.r->readHeader(reader.r, kNoOffset, next.data(), 100), 100u);
  EXPECT_EQ(next, Bytes(movie.bytes.begin() + position, movie.bytes.begin() + position + 100));
}

TEST(Reader, SkipForwardStaysInsideTheRing) {
  MovieFile movie({3000, 3000, 3000, 3000, 3000, 3000});
  OpenReader reader(movie, 4 * 4096);
  reader.fill();
  uint32_t bytesRead = reader.r->bytesRead;
  ASSERT_GE(reader.r->filePos, movie.offset(4));
  // Frame 3's bytes change on disk: a read that went to the file would see it.
  movie.overwrite(movie.offset(3), 0xEE, movie.size(3));
  EXPECT_EQ(reader.read(movie.offset(3), movie.size(3)), movie.packet(3));
  EXPECT_EQ(reader.r->bytesRead, bytesRead);
  EXPECT_EQ(reader.r->logicalPos, movie.offset(4));
}

TEST(Reader, BackwardReadDiscardsTheRingAndReadsTheFile) {
  MovieFile movie({3000, 3000, 3000, 3000});
  OpenReader reader(movie, 4 * 4096);
  reader.fill();
  ASSERT_EQ(reader.read(movie.offset(1), movie.size(1)), movie.packet(1));
  ASSERT_EQ(reader.read(kNoOffset, movie.size(2)), movie.packet(2));
  movie.overwrite(movie.offset(1), 0xEE, movie.size(1));
  Bytes again = reader.read(movie.offset(1), movie.size(1));
  EXPECT_EQ(again, Bytes(movie.size(1), 0xEE));
  EXPECT_EQ(reader.r->buffered, 0u);
  EXPECT_EQ(reader.r->free, reader.r->bufferSize);
  EXPECT_EQ(reader.r->filePos, movie.offset(2));
  // The ring refills from there.
  reader.fill();
  EXPECT_EQ(reader.read(kNoOffset, movie.size(2)), movie.packet(2));
}

TEST(Reader, IdleStepLeavesTheLastPartialBlockToTheForeground) {
  MovieFile movie({100, 5000});
  OpenReader reader(movie, 8 * 4096);
  uint32_t reads = 0;
  while (reader.r->idleRead(reader.r) != 0) ++reads;
  EXPECT_EQ(reads, 1u);  // one whole block fits before the end of the movie
  EXPECT_LT(reader.r->movieSize - reader.r->filePos, 4096u);
  EXPECT_EQ(reader.r->fillTarget, reader.r->buffered);
  EXPECT_EQ(reader.read(movie.offset(1), movie.size(1)), movie.packet(1));
  EXPECT_EQ(reader.read(kNoOffset, movie.size(2)), movie.packet(2));
  EXPECT_EQ(reader.r->filePos, movie.bytes.size());
}

TEST(Reader, TruncatedFileSetsReadErrorOnce) {
  MovieFile movie({6000, 6000, 6000});
  Bytes cut(movie.bytes.begin(), movie.bytes.begin() + movie.offset(2) + 1000);
  test::TempFile shortFile(cut);
  auto owner = std::make_unique<Movie>();
  IoReader* r = &owner->reader;
  ASSERT_EQ(openReader(r, shortFile.path().c_str(), 0), 1u);
  installReaderLocks(r);
  std::vector<uint8_t> ring(4 * 4096);
  r->setup(r, ring.data(), uint32_t(ring.size()), uint32_t(movie.bytes.size()), 0);
  Bytes out(6000);
  ASSERT_EQ(r->readFrame(r, 0, movie.offset(1), out.data(), 6000), 6000u);
  EXPECT_EQ(r->readError, 0u);
  EXPECT_EQ(r->readFrame(r, 1, kNoOffset, out.data(), 6000), 1000u);
  EXPECT_EQ(r->readError, 1u);
  EXPECT_EQ(r->readFrame(r, 0, movie.offset(1), out.data(), 6000), 0u);
  EXPECT_EQ(r->idleRead(r), 0u);
  r->closeReader(r);
}

// A short read-ahead block stops the idle step, but the bytes before the
// damage are still delivered: only a read that reaches the damage fails.
TEST(Reader, IdleReadOfATruncatedFileKeepsWhatArrived) {
  MovieFile movie({20000});
  Bytes cut(movie.bytes.begin(), movie.bytes.begin() + 6000);
  test::TempFile shortFile(cut);
  auto owner = std::make_unique<Movie>();
  IoReader* r = &owner->reader;
  ASSERT_EQ(openReader(r, shortFile.path().c_str(), 0), 1u);
  installReaderLocks(r);
  std::vector<uint8_t> ring(8 * 4096);
  r->setup(r, ring.data(), uint32_t(ring.size()), uint32_t(movie.bytes.size()), 0);
  EXPECT_EQ(r->idleRead(r), 4096u);
  EXPECT_EQ(r->idleRead(r), 6000u - 4096);
  EXPECT_EQ(r->readError, 0u);
  EXPECT_EQ(r->idleRead(r), 0u);
  Bytes out(6000);
  ASSERT_EQ(r->readFrame(r, 0, kNoOffset, out.data(), 5000), 5000u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5000), Bytes(cut.begin(), cut.begin() + 5000));
  EXPECT_EQ(r->readError, 0u);
  EXPECT_EQ(r->readFrame(r, 0, kNoOffset, out.data(), 2000), 1000u);
  EXPECT_EQ(r->readError, 1u);
  EXPECT_EQ(r->readFrame(r, 0, kNoOffset, out.data(), 10), 0u);
  EXPECT_EQ(r->idleRead(r), 0u);
  r->closeReader(r);
}

// Runs the reader's service as a service thread's wake-up does: again and
// again while it asks to run, at most `limit` times.  Returns the runs.
uint32_t runServicePasses(IoReader* r, uint32_t tick, uint32_t limit = 1000) {
  uint32_t runs = 0;
  while (runs < limit && readerServicePriority(&r->service, tick) != 0) {
    readerServiceRun(&r->service, tick);
    ++runs;
  }
  return runs;
}

// A file cut 6000 bytes into a 40000-byte frame, read through a ring of
// eight blocks that is drained after each step.
struct CutMovie {
  MovieFile movie{{40000}};
  Bytes cut{movie.bytes.begin(), movie.bytes.begin() + 6000};
  test::TempFile file{cut};
  std::unique_ptr<Movie> owner = std::make_unique<Movie>();
  IoReader* r = &owner->reader;
  std::vector<uint8_t> ring = std::vector<uint8_t>(8 * 4096);
  CutMovie() {
    EXPECT_EQ(openReader(r, file.path().c_str(), 0), 1u);
    r->owner = owner.get();
    r->service.owner = r;
    installReaderLocks(r);
    r->setup(r, ring.data(), uint32_t(ring.size()), uint32_t(movie.bytes.size()), 0);
    atomicStore(r->fillTarget, uint32_t(ring.size()));
  }
  ~CutMovie() { r->closeReader(r); }
};

TEST(Reader, DamageAheadStopsTheServiceAskingToRun) {
  // Damage met by a read-ahead: what arrived is handed over, then the idle
  // step can do nothing more and the service runs once more at most.
  CutMovie a;
  EXPECT_EQ(a.r->idleRead(a.r), 4096u);
  EXPECT_EQ(a.r->readAheadError, 1u);
  Bytes out(4096);
  ASSERT_EQ(a.r->readFrame(a.r, 0, kNoOffset, out.data(), 4096), 4096u);
  ASSERT_LT(fillPercentage(a.r), 50u);
  EXPECT_LE(runServicePasses(a.r, 7), 2u);
  EXPECT_EQ(a.r->buffered, 6000u - 4096);
  EXPECT_EQ(runServicePasses(a.r, 7), 0u);

  // A read error of the foreground's own: nothing to read at all.
  CutMovie b;
  ASSERT_EQ(b.r->readFrame(b.r, 0, kNoOffset, out.data(), 4096), 4096u);
  Bytes rest(10000);
  EXPECT_EQ(b.r->readFrame(b.r, 0, kNoOffset, rest.data(), 10000), 6000u - 4096);
  ASSERT_EQ(b.r->readError, 1u);
  atomicStore(b.r->fillTarget, uint32_t(b.ring.size()));
  EXPECT_EQ(runServicePasses(b.r, 7), 0u);
  EXPECT_EQ(runServicePasses(b.r, 8), 0u);
}

TEST(Reader, DiscardingTheRingForgetsDamageMetAheadOfTheOldPlace) {
  CutMovie c;
  while (c.r->idleRead(c.r) != 0) {
  }
  ASSERT_EQ(c.r->readAheadError, 1u);
  Bytes out(100);
  ASSERT_EQ(c.r->readFrame(c.r, 0, 5000, out.data(), 100), 100u);
  EXPECT_EQ(c.r->readAheadError, 1u) << "skipping forward inside the ring keeps it";
  // Back towards the start: the ring goes, and so does what it knew of the
  // file ahead.
  ASSERT_EQ(c.r->readFrame(c.r, 0, c.movie.offset(1), out.data(), 100), 100u);
  EXPECT_EQ(c.r->readAheadError, 0u);
  EXPECT_EQ(c.r->idleRead(c.r), 4096u);
  // A read error is forgotten when the caller moves on; met again, it is
  // set again.
  Bytes rest(40000);
  c.r->readFrame(c.r, 0, kNoOffset, rest.data(), 40000);
  ASSERT_EQ(c.r->readError, 1u);
  clearReadError(c.r);
  EXPECT_EQ(c.r->readFrame(c.r, 0, c.movie.offset(1), out.data(), 100), 100u);
  EXPECT_EQ(out, Bytes(c.cut.begin() + c.movie.offset(1), c.cut.begin() + c.movie.offset(1) + 100));
  c.r->readFrame(c.r, 0, kNoOffset, rest.data(), 40000);
  EXPECT_EQ(c.r->readError, 1u);
}

TEST(Reader, ABatchBooksItsReadTimeBlockByBlock) {
  test::FakeClock clock;
  clock.setAutoAdvance(10);  // every timer reading moves the clock 10 ms
  MovieFile movie({100000});
  OpenReader reader(movie, 8 * 4096);
  IoReader* r = reader.r;
  // One file read brings eight blocks; its time is shared out as they are
  // handed over, to the idle or background time of the read itself.
  atomicStore(r->decoding, 1);
  EXPECT_EQ(r->idleRead(r), 4096u);
  atomicStore(r->decoding, 0);
  const uint32_t batch = r->readAheadTime + r->readTime;
  ASSERT_GE(batch, 10u);
  EXPECT_EQ(r->readTime, batch / 8);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(r->idleRead(r), 4096u);
  EXPECT_EQ(r->readTime, batch);
  EXPECT_EQ(r->backgroundReadTime, batch);
  EXPECT_EQ(r->idleReadTime, 0u);
  EXPECT_EQ(r->readAhead, 0u);
}

TEST(Reader, HandleOffsetsCountFromTheHandlesPosition) {
  Bytes prefix = test::countingBytes(777, 200);
  MovieFile movie({5000, 5000}, prefix);
  int fd = ::open(movie.file->path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 777, SEEK_SET), 777);
  {
    OpenReader reader(movie, OpenReader::FromHandle{fd}, 2 * 4096);
    EXPECT_EQ(reader.r->keepHandle, 1u);
    EXPECT_EQ(reader.r->baseOffset, 777);
    EXPECT_EQ(reader.read(movie.offset(2), movie.size(2)), movie.packet(2));
    EXPECT_EQ(reader.read(movie.offset(1), movie.size(1)), movie.packet(1));
    reader.fill();
    EXPECT_EQ(reader.read(kNoOffset, movie.size(2)), movie.packet(2));
    // Available bytes count from the movie's start too.
    EXPECT_EQ(readerAvailableBytes(reader.r), movie.bytes.size());
  }
  // closeReader left the caller's descriptor open.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  ::close(fd);
}

TEST(Reader, OpenFailsForAMissingFile) {
  IoReader r;
  EXPECT_EQ(openReader(&r, "/nonexistent/vexa/movie.vxa", 0), 0u);
  EXPECT_EQ(openReader(&r, "/tmp", 0), 0u);  // a directory is not readable as a movie
  int badHandle = -1;
  EXPECT_EQ(openReader(&r, &badHandle, flags::fromHandle), 0u);
}

TEST(Reader, SimulatedRateIsPaidInTime) {
  test::FakeClock clock;
  clock.setAutoAdvance(10);  // every timer reading moves the clock 10 ms
  MovieFile movie({20000});
  OpenReader reader(movie, 4 * 4096, 4096);  // 4096 bytes per second
  EXPECT_EQ(reader.r->idleRead(reader.r), 4096u);
  // One block at 4096 bytes per second takes a second, give or take the
  // clock's own steps.
  EXPECT_GE(reader.r->readTime, 1000u);
  EXPECT_LE(reader.r->readTime, 1030u);
  EXPECT_LE(reader.r->speedDebt, 0);
  EXPECT_EQ(reader.r->idleReadTime, reader.r->readTime);
  EXPECT_EQ(reader.r->backgroundReadTime, 0u);

  // A read that was slower than the rate leaves a debt that shortens the
  // next wait.
  reader.r->speedDebt = -600;
  reader.r->decoding = 1;
  uint32_t before = reader.r->readTime;
  EXPECT_EQ(reader.r->idleRead(reader.r), 4096u);
  uint32_t second = reader.r->readTime - before;
  EXPECT_GE(second, 400u);
  EXPECT_LE(second, 430u);
  EXPECT_EQ(reader.r->backgroundReadTime, second);
}

TEST(Reader, IdleReadWithoutTheLockGivesUp) {
  MovieFile movie({20000});
  OpenReader reader(movie, 4 * 4096);
  reader.r->tryLock = nullptr;
  EXPECT_EQ(reader.r->idleRead(reader.r), 0xFFFFFFFFu);
  installReaderLocks(reader.r);
  // A registered service has a mutex; while another thread holds it the
  // idle step does not wait.
  ServiceThread* thread = createServiceThread(1);
  registerService(thread, &reader.r->service, readerServicePriority, readerServiceRun);
  std::atomic<int> phase{0};
  std::thread holder([&] {
    lockService(&reader.r->service);
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    unlockService(&reader.r->service);
  });
  while (phase != 1) std::this_thread::yield();
  EXPECT_EQ(reader.r->idleRead(reader.r), 0xFFFFFFFFu);
  phase = 2;
  holder.join();
  EXPECT_EQ(reader.r->idleRead(reader.r), 4096u);
  EXPECT_EQ(unregisterServices(thread, &reader.r->service, nullptr, nullptr, 1), 1u);
}

TEST(Reader, ServicePriorityFollowsTheFillAndTheTick) {
  MovieFile movie({40000});
  OpenReader reader(movie, 4 * 4096);
  ServiceNode* node = &reader.r->service;
  reader.r->fillTarget = 4 * 4096;
  // Nearly empty: most urgent, above any once-per-tick service.
  EXPECT_EQ(readerServicePriority(node, 5), 0xFFFFFFFFu - fillPercentage(reader.r));
  reader.fill();
  reader.r->fillTarget = 4 * 4096;
  ASSERT_GE(fillPercentage(reader.r), 50u);
  reader.owner->readerServiceTick = 3;
  EXPECT_EQ(readerServicePriority(node, 5), 0x80000000u - 3);
  readerServiceRun(node, 5);
  EXPECT_EQ(reader.owner->readerServiceTick, 5u);
  EXPECT_EQ(readerServicePriority(node, 5), 0u);  // already ran in this tick
}

TEST(Reader, ServiceThreadFillsWhileTheCallerReads) {
  // The ring is shared without a lock on the caller's side: frames read
  // while the service thread fills must still come out intact.
  std::vector<uint32_t> sizes(300, 3500);
  MovieFile movie(sizes);
  OpenReader reader(movie, 6 * 4096);
  ServiceThread* thread = createServiceThread(1000);
  startServiceThread(thread);
  reader.r->service.owner = reader.r;
  registerService(thread, &reader.r->service, readerServicePriority, readerServiceRun);
  for (uint32_t f = 1; f <= sizes.size(); ++f) {
    atomicStore(reader.r->decoding, 1);
    ASSERT_EQ(reader.read(f == 1 ? movie.offset(1) : kNoOffset, movie.size(f)), movie.packet(f))
        << "frame " << f;
    atomicStore(reader.r->decoding, 0);
    if (f % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(unregisterServices(thread, &reader.r->service, nullptr, nullptr, 1), 1u);
  EXPECT_EQ(reader.r->readError, 0u);
  EXPECT_GT(reader.r->highestBuffered, 0u);
}

TEST(Reader, ADamagedMovieDoesNotHoldUpTheOtherMoviesService) {
  // The service thread runs every service as long as it asks to; one that
  // asked for ever without getting anywhere kept the thread to itself.
  CutMovie cut;
  Bytes out(10000);
  cut.r->readFrame(cut.r, 0, kNoOffset, out.data(), 10000);
  ASSERT_EQ(cut.r->readError, 1u);
  atomicStore(cut.r->fillTarget, uint32_t(cut.ring.size()));
  MovieFile movie({100000});
  OpenReader healthy(movie, 8 * 4096);
  healthy.r->service.owner = healthy.r;
  ServiceThread* thread = createServiceThread(100);
  startServiceThread(thread);
  registerService(thread, &cut.r->service, readerServicePriority, readerServiceRun);
  registerService(thread, &healthy.r->service, readerServicePriority, readerServiceRun);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (atomicLoad(healthy.r->buffered) < 8 * 4096 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(atomicLoad(healthy.r->buffered), 8u * 4096);
  unregisterServices(thread, &cut.r->service, nullptr, nullptr, 1);
  EXPECT_EQ(unregisterServices(thread, &healthy.r->service, nullptr, nullptr, 1), 1u);
}

}  // namespace
}  // namespace vexa
