#include "movie/reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "movie/atomic_counter.h"
#include "movie/movie.h"
#include "movie/timer.h"

namespace vexa {
namespace {

void takeLock(IoReader* r) {
  if (r->lock) r->lock(r);
}
void releaseLock(IoReader* r) {
  if (r->unlock) r->unlock(r);
}

// Reads until size bytes arrived, the file ended or it failed; returns the
// bytes that arrived.
uint32_t readFully(int file, void* destination, uint32_t size) {
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t got = 0;
  while (got < size) {
    ssize_t n = ::read(file, out + got, size - got);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got;
}

// Moves the file to the movie's offset; a failed seek counts as a failed
// read, since nothing after it can be trusted.
bool seekTo(IoReader* r, uint32_t offset) {
  return ::lseek(r->file, static_cast<off_t>(r->baseOffset + offset), SEEK_SET) != (off_t)-1;
}

uint32_t remainingInMovie(const IoReader* r, uint32_t pos) {
  return r->movieSize > pos ? r->movieSize - pos : 0;
}

// Waits so that reading got bytes from time start took at least as long as
// the simulated rate allows.  A read slower than the rate leaves a negative
// debt that shortens the next waits.
void applySimulatedRate(IoReader* r, uint32_t start, uint32_t got) {
  if (!r->simulatedRate) return;
  uint32_t due = start + static_cast<uint32_t>(uint64_t{got} * 1000u / r->simulatedRate);
  r->speedDebt += static_cast<int32_t>(due - millisecondTimer());
  while (r->speedDebt > 0) {
    uint32_t mark = millisecondTimer();
    uint32_t waited = 0;
    while ((waited = millisecondTimer() - mark) < static_cast<uint32_t>(r->speedDebt)) {
      // Give the processor away; sleep briefly when there is long to go so
      // that a slow simulated device does not keep a core spinning.
      if (static_cast<uint32_t>(r->speedDebt) - waited > 2) {
        timespec pause = {0, 500000};
        nanosleep(&pause, nullptr);
      } else {
        sched_yield();
      }
    }
    r->speedDebt -= static_cast<int32_t>(waited);
  }
}

void updateFillTarget(IoReader* r) {
  uint32_t target = remainingInMovie(r, r->logicalPos);
  if (target > r->bufferSize) target = r->bufferSize;
  uint32_t buffered = atomicLoad(r->buffered);
  if (uint64_t{buffered} + kReaderBlock > target) target = buffered;
  atomicStore(r->fillTarget, target);
}

uint32_t fileReadHeader(IoReader* r, uint32_t offset, void* destination, uint32_t size) {
  takeLock(r);
  uint32_t got = 0;
  if (offset != kNoOffset && offset != r->filePos) {
    if (!seekTo(r, offset)) {
      releaseLock(r);
      return 0;
    }
    r->filePos = offset;
  }
  got = readFully(r->file, destination, size);
  atomicAdd(r->bytesRead, got);
  r->filePos += got;
  r->logicalPos = r->filePos;
  uint32_t target = remainingInMovie(r, r->logicalPos);
  atomicStore(r->fillTarget, target < r->bufferSize ? target : r->bufferSize);
  releaseLock(r);
  return got;
}

// Copies n ring bytes (n <= buffered) to out and hands their room back to
// the producer.  Runs without the lock: readPtr belongs to this side, and
// the counters change only by atomic adds.
void drainRing(IoReader* r, uint8_t* out, uint32_t n) {
  uint32_t toEnd = static_cast<uint32_t>(r->bufEnd - r->readPtr);
  if (toEnd <= n) {
    std::memcpy(out, r->readPtr, toEnd);
    r->readPtr = r->bufStart;
    atomicSub(r->buffered, toEnd);
    atomicAdd(r->free, toEnd);
    out += toEnd;
    n -= toEnd;
  }
  if (n) {
    std::memcpy(out, r->readPtr, n);
    r->readPtr += n;
    atomicSub(r->buffered, n);
    atomicAdd(r->free, n);
  }
}

uint32_t fileReadFrame(IoReader* r, uint32_t, uint32_t offset, void* destination, uint32_t size) {
  if (atomicLoad(r->readError)) return 0;
  uint32_t t0 = millisecondTimer();
  bool locked = false;
  uint32_t delivered = 0;
  auto* out = static_cast<uint8_t*>(destination);

  if (offset != kNoOffset && offset != r->logicalPos) {
    takeLock(r);
    locked = true;
    if (offset > r->logicalPos && offset <= r->filePos) {
      // The bytes are already in the ring: step over the ones not wanted.
      uint32_t skip = offset - r->logicalPos;
      r->logicalPos = offset;
      atomicSub(r->buffered, skip);
      atomicAdd(r->free, skip);
      size_t position = static_cast<size_t>(r->readPtr - r->bufStart) + skip;
      if (position >= r->bufferSize) position -= r->bufferSize;
      r->readPtr = r->bufStart + position;
    } else {
      // Backwards or beyond what was read ahead: the ring is of no use.
      if (!seekTo(r, offset)) atomicStore(r->readError, 1);
      r->filePos = r->logicalPos = offset;
      atomicStore(r->free, r->bufferSize);
      atomicStore(r->buffered, 0);
      r->readPtr = r->writePtr = r->bufStart;
    }
  }

  while (!atomicLoad(r->readError)) {
    uint32_t n = atomicLoad(r->buffered);
    if (n > size) n = size;
    if (n) {
      size -= n;
      r->logicalPos += n;
      delivered += n;
      drainRing(r, out, n);
      out += n;
    }
    if (size == 0) break;
    if (!locked) {
      // The idle step may have added a block meanwhile; look again with the
      // ring held still.
      takeLock(r);
      locked = true;
      continue;
    }
    // The ring is empty and held: read the rest straight into the caller's
    // buffer.
    uint32_t t1 = millisecondTimer();
    uint32_t got = readFully(r->file, out, size);
    if (got < size) atomicStore(r->readError, 1);
    r->filePos += got;
    r->logicalPos += got;
    atomicAdd(r->bytesRead, got);
    delivered += got;
    applySimulatedRate(r, t1, got);
    atomicAdd(r->readTime, millisecondTimer() - t1);
    break;
  }

  r->foregroundTime += millisecondTimer() - t0;
  updateFillTarget(r);
  if (locked) releaseLock(r);
  return delivered;
}

uint32_t fileRoundBufferSize(IoReader*, uint32_t size) {
  if (size > 0xFFFFFFFFu - (kReaderBlock - 1)) return 0xFFFFFFFFu & ~(kReaderBlock - 1);
  return (size + kReaderBlock - 1) & ~(kReaderBlock - 1);
}

void fileSetup(IoReader* r, void* buffer, uint32_t size, uint32_t movieSize, uint32_t simulatedRate) {
  takeLock(r);
  auto* start = static_cast<uint8_t*>(buffer);
  r->bufStart = r->readPtr = r->writePtr = start;
  r->bufferSize = start ? size & ~(kReaderBlock - 1) : 0;
  r->bufEnd = start + r->bufferSize;
  atomicStore(r->free, r->bufferSize);
  atomicStore(r->buffered, 0);
  r->movieSize = movieSize;
  r->simulatedRate = simulatedRate;
  releaseLock(r);
}

uint32_t fileIdleRead(IoReader* r) {
  uint32_t decodingAtStart = atomicLoad(r->decoding);
  if (atomicLoad(r->readError) || atomicLoad(r->readAheadError)) return 0;
  if (!r->tryLock || !r->tryLock(r)) {
    if (r->yield) r->yield(r);
    return 0xFFFFFFFFu;
  }
  uint32_t result = 0;
  if (atomicLoad(r->free) < kReaderBlock || remainingInMovie(r, r->filePos) < kReaderBlock) {
    // As full as it gets: the ring has no room for a block, or only a
    // partial block of the movie is left (the foreground reads that).
    atomicStore(r->fillTarget, atomicLoad(r->buffered));
  } else {
    uint32_t t0 = millisecondTimer();
    atomicStore(r->busy, 1);
    uint32_t got = readFully(r->file, r->writePtr, kReaderBlock);
    atomicStore(r->busy, 0);
    // Frames before the damage are whole in the ring and must still play,
    // so a short block stops the read-ahead without failing readFrame.
    if (got < kReaderBlock) atomicStore(r->readAheadError, 1);
    atomicAdd(r->bytesRead, got);
    r->filePos += got;
    r->writePtr += got;
    if (r->writePtr >= r->bufEnd) r->writePtr = r->bufStart;
    atomicSub(r->free, got);
    atomicAdd(r->buffered, got);
    uint32_t buffered = atomicLoad(r->buffered);
    if (buffered > r->highestBuffered) atomicStore(r->highestBuffered, buffered);
    applySimulatedRate(r, t0, got);
    uint32_t elapsed = millisecondTimer() - t0;
    atomicAdd(r->readTime, elapsed);
    // Reading while a frame is decoded competes with it; reading while the
    // caller waits for the frame to fall due is free.
    if (decodingAtStart || atomicLoad(r->decoding))
      atomicAdd(r->backgroundReadTime, elapsed);
    else
      atomicAdd(r->idleReadTime, elapsed);
    result = got;
  }
  releaseLock(r);
  return result;
}

void fileCloseReader(IoReader* r) {
  takeLock(r);
  if (!r->keepHandle && r->file >= 0) ::close(r->file);
  r->file = -1;
  releaseLock(r);
}

void lockOp(IoReader* r) { lockService(&r->service); }
bool tryLockOp(IoReader* r) { return tryLockService(&r->service); }
void unlockOp(IoReader* r) { unlockService(&r->service); }
void yieldOp(IoReader*) { sched_yield(); }

// The reader's service node is embedded in the reader itself.
IoReader* readerOfNode(ServiceNode* node) {
  return reinterpret_cast<IoReader*>(reinterpret_cast<char*>(node) - offsetof(IoReader, service));
}

}  // namespace

uint32_t openReader(IoReader* reader, const void* source, uint32_t flags) {
  std::memset(reader, 0, sizeof(*reader));
  reader->file = -1;
  if (!source) return 0;
  if (flags & flags::fromHandle) {
    int file = *static_cast<const int*>(source);
    off_t position = ::lseek(file, 0, SEEK_CUR);
    if (position == (off_t)-1) return 0;
    reader->file = file;
    reader->keepHandle = 1;
    reader->baseOffset = position;
  } else {
    int file;
    do {
      file = ::open(static_cast<const char*>(source), O_RDONLY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return 0;
    struct stat info;
    if (::fstat(file, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(file);
      return 0;
    }
    posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    reader->file = file;
  }
  reader->readHeader = fileReadHeader;
  reader->readFrame = fileReadFrame;
  reader->roundBufferSize = fileRoundBufferSize;
  reader->setup = fileSetup;
  reader->idleRead = fileIdleRead;
  reader->closeReader = fileCloseReader;
  return 1;
}

uint32_t fillPercentage(const IoReader* reader) {
  uint64_t buffered = atomicLoad(reader->buffered);
  uint64_t target = atomicLoad(reader->fillTarget);
  return static_cast<uint32_t>((buffered + 1) * 100 / (target + 1));
}

void installReaderLocks(IoReader* reader) {
  reader->lock = lockOp;
  reader->tryLock = tryLockOp;
  reader->unlock = unlockOp;
  reader->yield = yieldOp;
}

uint64_t readerAvailableBytes(const IoReader* reader) {
  struct stat info;
  if (reader->file < 0 || ::fstat(reader->file, &info) != 0 || !S_ISREG(info.st_mode))
    return kUnknownSize;
  if (info.st_size <= reader->baseOffset) return 0;
  return static_cast<uint64_t>(info.st_size - reader->baseOffset);
}

uint32_t readerServicePriority(ServiceNode* node, uint32_t tick) {
  IoReader* reader = readerOfNode(node);
  Movie* movie = reader->owner;
  if (!movie) return 0;
  uint32_t fill = fillPercentage(reader);
  if (fill < 50) return 0xFFFFFFFFu - fill;
  if (movie->readerServiceTick == tick) return 0;
  return 0x80000000u - movie->readerServiceTick;
}

void readerServiceRun(ServiceNode* node, uint32_t tick) {
  IoReader* reader = readerOfNode(node);
  reader->idleRead(reader);
  if (reader->owner) reader->owner->readerServiceTick = tick;
}

}  // namespace vexa
