#include "movie/reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// The idle step hands the ring exactly one 4096-byte block per call, but
// takes its blocks from the file in batches of up to this many bytes: a
// system call costs about as much as copying a block here, so one call per
// block would cost more than the copying itself.  The batch lands in the
// ring's free room at writePtr and the following idle steps hand it over a
// block at a time without touching the file.
constexpr uint32_t kReadAheadBatch = 64 * kReaderBlock;

// Hands n bytes (n <= readAhead) of the batch at writePtr to the ring, with
// their share of the batch's read time.
void handOver(IoReader* r, uint32_t n) {
  const uint32_t time =
      n >= r->readAhead ? r->readAheadTime
                        : static_cast<uint32_t>(uint64_t{r->readAheadTime} * n / r->readAhead);
  r->readAheadTime -= time;
  if (time) {
    atomicAdd(r->readTime, time);
    atomicAdd(r->readAheadBackground ? r->backgroundReadTime : r->idleReadTime, time);
  }
  r->readAhead -= n;
  atomicAdd(r->bytesRead, n);
  r->filePos += n;
  r->writePtr += n;
  if (r->writePtr >= r->bufEnd) r->writePtr = r->bufStart;
  atomicSub(r->free, n);
  atomicAdd(r->buffered, n);
  uint32_t buffered = atomicLoad(r->buffered);
  if (buffered > r->highestBuffered) atomicStore(r->highestBuffered, buffered);
}

// Forgets a batch not handed over: the file goes back to filePos, where the
// ring's bytes end.
bool dropReadAhead(IoReader* r) {
  if (!r->readAhead) return true;
  r->readAhead = 0;
  r->readAheadTime = 0;
  return seekTo(r, r->filePos);
}

// How much one idle-step file read asks for: one block under a simulated
// rate (each block pays its own time), otherwise whole blocks up to the
// batch size that fit in the ring's free room before its end and in the
// movie.  At least one block: the caller has checked for room.
uint32_t idleReadSize(const IoReader* r) {
  if (r->simulatedRate) return kReaderBlock;
  uint32_t size = kReadAheadBatch;
  uint32_t toEnd = static_cast<uint32_t>(r->bufEnd - r->writePtr);
  uint32_t room = atomicLoad(r->free) & ~(kReaderBlock - 1);
  uint32_t left = remainingInMovie(r, r->filePos) & ~(kReaderBlock - 1);
  if (toEnd < size) size = toEnd;
  if (room < size) size = room;
  if (left < size) size = left;
  return size;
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

// The foreground's direct read of the rest of a frame.  The same system
// call also brings the next block after it into the ring's free room, as
// read-ahead for the idle step that follows the frame: that step then needs
// no file read of its own, and a system call costs about as much as copying
// a block.  Not under a simulated rate (each block pays its own time), nor
// when the block would reach the movie's last partial block.  Returns the
// bytes delivered to out.
uint32_t readDirect(IoReader* r, uint8_t* out, uint32_t size) {
  bool withBlock = !r->simulatedRate && !atomicLoad(r->readAheadError) && r->readAhead == 0 &&
                   atomicLoad(r->free) >= kReaderBlock &&
                   r->bufEnd - r->writePtr >= static_cast<ptrdiff_t>(kReaderBlock) &&
                   remainingInMovie(r, r->filePos) >= uint64_t{size} + kReaderBlock;
  if (!withBlock) return readFully(r->file, out, size);
  iovec parts[2] = {{out, size}, {r->writePtr, kReaderBlock}};
  ssize_t n;
  do {
    n = ::readv(r->file, parts, 2);
  } while (n < 0 && errno == EINTR);
  uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (got < size) return got + readFully(r->file, out + got, size - got);
  uint32_t block = got - size;
  if (block < kReaderBlock) block += readFully(r->file, r->writePtr + block, kReaderBlock - block);
  // A short block is damage ahead; what did arrive is still handed over.
  if (block < kReaderBlock) atomicStore(r->readAheadError, 1);
  r->readAhead = block;
  r->readAheadTime = 0;  // read in the foreground's time
  return size;
}

uint32_t fileReadHeader(IoReader* r, uint32_t offset, void* destination, uint32_t size) {
  takeLock(r);
  uint32_t got = 0;
  if (!dropReadAhead(r)) {
    releaseLock(r);
    return 0;
  }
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
    if (offset > r->logicalPos && offset <= r->filePos + uint64_t{r->readAhead}) {
      // The bytes are already in the ring: step over the ones not wanted.
      if (offset > r->filePos) handOver(r, r->readAhead);
      uint32_t skip = offset - r->logicalPos;
      r->logicalPos = offset;
      atomicSub(r->buffered, skip);
      atomicAdd(r->free, skip);
      size_t position = static_cast<size_t>(r->readPtr - r->bufStart) + skip;
      if (position >= r->bufferSize) position -= r->bufferSize;
      r->readPtr = r->bufStart + position;
    } else {
      // Backwards or beyond what was read ahead: the ring is of no use, and
      // damage met ahead of the old position says nothing about the new one.
      if (!seekTo(r, offset)) atomicStore(r->readError, 1);
      r->filePos = r->logicalPos = offset;
      r->readAhead = 0;
      r->readAheadTime = 0;
      atomicStore(r->readAheadError, 0);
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
    if (r->readAhead) {
      // The idle step's batch holds the next bytes: they are the ring's.
      handOver(r, r->readAhead);
      continue;
    }
    // The ring is empty and held: read the rest straight into the caller's
    // buffer.
    uint32_t t1 = millisecondTimer();
    uint32_t got = readDirect(r, out, size);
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
  if (!dropReadAhead(r)) atomicStore(r->readError, 1);
  atomicStore(r->readAheadError, 0);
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

// Nothing more can come into the ring for now: the fill it has is the fill
// it gets, so the reader's service stops asking to run (it would find
// nothing to do again and again).
void settleFillTarget(IoReader* r) { atomicStore(r->fillTarget, atomicLoad(r->buffered)); }

uint32_t fileIdleRead(IoReader* r) {
  uint32_t decodingAtStart = atomicLoad(r->decoding);
  if (atomicLoad(r->readError)) {
    settleFillTarget(r);
    return 0;
  }
  if (!r->tryLock || !r->tryLock(r)) {
    if (r->yield) r->yield(r);
    return 0xFFFFFFFFu;
  }
  uint32_t result = 0;
  if (r->readAhead) {
    // The next block came with an earlier batch: no file access.
    result = r->readAhead < kReaderBlock ? r->readAhead : kReaderBlock;
    handOver(r, result);
  } else if (atomicLoad(r->readAheadError) || atomicLoad(r->free) < kReaderBlock ||
             remainingInMovie(r, r->filePos) < kReaderBlock) {
    // As full as it gets: damage lies ahead, the ring has no room for a
    // block, or only a partial block of the movie is left (the foreground
    // reads that).
    settleFillTarget(r);
  } else {
    uint32_t want = idleReadSize(r);
    uint32_t t0 = millisecondTimer();
    atomicStore(r->busy, 1);
    uint32_t got = readFully(r->file, r->writePtr, want);
    atomicStore(r->busy, 0);
    // Frames before the damage are whole in the ring and must still play,
    // so a short read stops the read-ahead (once what did arrive has been
    // handed over) without failing readFrame.
    if (got < want) atomicStore(r->readAheadError, 1);
    applySimulatedRate(r, t0, got < kReaderBlock ? got : kReaderBlock);
    // Reading while a frame is decoded competes with it; reading while the
    // caller waits for the frame to fall due is free.  The batch's time is
    // booked block by block as the blocks are handed over.
    r->readAhead = got;
    r->readAheadTime = millisecondTimer() - t0;
    r->readAheadBackground = decodingAtStart || atomicLoad(r->decoding);
    result = got < kReaderBlock ? got : kReaderBlock;
    handOver(r, result);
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

// The reader's service node names the reader as its owner (set when the
// reader is opened, and again by whoever moves it into place).
IoReader* readerOfNode(ServiceNode* node) { return static_cast<IoReader*>(node->owner); }

}  // namespace

uint32_t openReader(IoReader* reader, const void* source, uint32_t flags) {
  *reader = IoReader{};
  reader->file = -1;
  reader->service.owner = reader;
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

void topUpReader(IoReader* reader, bool serviceThread) {
  if (!reader->idleRead || atomicLoad(reader->busy) || fillPercentage(reader) >= 75) return;
  // Without lock operations no service thread shares the reader.
  const bool taken = reader->tryLock ? reader->tryLock(reader) : true;
  if (taken) {
    reader->idleRead(reader);
    if (reader->tryLock && reader->unlock) reader->unlock(reader);
  } else if (serviceThread) {
    sched_yield();
  }
}

void installReaderLocks(IoReader* reader) {
  reader->lock = lockOp;
  reader->tryLock = tryLockOp;
  reader->unlock = unlockOp;
  reader->yield = yieldOp;
}

uint32_t readerPeek(IoReader* r, uint32_t offset, void* destination, uint32_t size) {
  takeLock(r);
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t got = 0;
  while (got < size && r->file >= 0) {
    ssize_t n = ::pread(r->file, out + got, size - got, static_cast<off_t>(r->baseOffset + offset + got));
    if (n > 0) {
      got += static_cast<uint32_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  releaseLock(r);
  return got;
}

void clearReadError(IoReader* r) {
  takeLock(r);
  atomicStore(r->readError, 0);
  releaseLock(r);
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
  // After a read error there is nothing to read until the caller moves on.
  if (!movie || atomicLoad(reader->readError)) return 0;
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
