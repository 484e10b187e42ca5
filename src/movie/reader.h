// IoReader: every byte of a movie that is not in memory comes through here.
// A ring of 4096-byte blocks is filled by idleRead (service thread or spare
// moments of the caller) and drained by readFrame on the caller's thread.
#pragma once
#include <cstdint>

#include "movie/container.h"
#include "movie/service.h"

namespace vexa {

struct Movie;
struct IoReader;

constexpr uint32_t kReaderBlock = 4096;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;  // "read from where you are"

struct IoReader {
  // Operation table.
  uint32_t (*readHeader)(IoReader* reader, uint32_t offset, void* destination, uint32_t size);
  uint32_t (*readFrame)(IoReader* reader, uint32_t frame, uint32_t offset, void* destination,
                        uint32_t size);
  uint32_t (*roundBufferSize)(IoReader* reader, uint32_t size);
  void (*setup)(IoReader* reader, void* buffer, uint32_t size, uint32_t movieSize,
                uint32_t simulatedRate);
  uint32_t (*idleRead)(IoReader* reader);
  void (*closeReader)(IoReader* reader);

  Movie* owner;
  uint32_t readError;  // set by either thread: read it with atomicLoad
  uint32_t busy;       // 1 during idleRead's file read: read it with atomicLoad
  uint32_t bytesRead;
  uint32_t decoding;  // read by the service thread: set with atomicStore
  uint32_t readTime;
  uint32_t foregroundTime;
  uint32_t idleReadTime;
  uint32_t backgroundReadTime;
  uint32_t bufferSize;
  uint32_t highestBuffered;
  uint32_t fillTarget;
  uint32_t buffered;  // atomic adds only (see atomic_counter.h)
  int file;
  uint32_t filePos;
  uint32_t logicalPos;
  uint8_t* readPtr;
  uint32_t free;  // atomic adds only
  uint8_t* bufStart;
  uint8_t* bufEnd;
  uint8_t* writePtr;
  uint32_t keepHandle;
  int64_t baseOffset;
  uint32_t movieSize;
  uint32_t simulatedRate;
  int32_t speedDebt;

  // Installed by open; each may be absent.
  void (*lock)(IoReader* reader);
  bool (*tryLock)(IoReader* reader);
  void (*unlock)(IoReader* reader);
  void (*yield)(IoReader* reader);

  ServiceNode service;

  // A read-ahead came back short: the damage is ahead of the ring.  The
  // bytes that did arrive are still delivered; idleRead stops once they are
  // handed over, and the foreground's own file read at the damage then sets
  // readError.
  uint32_t readAheadError;

  // Bytes at writePtr that one batched file read of the idle step already
  // brought into the ring's free room but that no idle step has handed to
  // the ring yet.  The file's own position is filePos + readAhead.  Touched
  // only under the lock.
  uint32_t readAhead;
  // The part of that read's time not yet booked: each block handed over
  // books its share, to idleReadTime or (readAheadBackground) to
  // backgroundReadTime, as one block read on its own would.  Under the lock.
  uint32_t readAheadTime;
  uint32_t readAheadBackground;
};

// source is a file name, or (fromHandle in flags) a pointer to an int file
// descriptor positioned at the movie's first byte.
uint32_t openReader(IoReader* reader, const void* source, uint32_t flags);

// (buffered + 1) * 100 / (fillTarget + 1)
uint32_t fillPercentage(const IoReader* reader);

// The caller's top-up between its own steps (decode, copy): when the ring is
// less than 75% full and no idle read is under way, one idle read if the
// reader's lock is free at once; when it is not and a service thread shares
// the reader (serviceThread), the caller gives up the processor instead.
void topUpReader(IoReader* reader, bool serviceThread);

// Installs the four lock operations on the reader's own service node: lock
// waits, tryLock takes the mutex without waiting (and succeeds when the node
// has none, as with noReadThread), unlock releases it, yield gives up the
// processor.  Without a tryLock, idleRead never reads (it returns all ones),
// so open installs these before its first idleRead.
void installReaderLocks(IoReader* reader);

// Reads size bytes at the movie's offset without disturbing the ring, the
// file position or the statistics (under the lock).  Returns the bytes read.
uint32_t readerPeek(IoReader* reader, uint32_t offset, void* destination, uint32_t size);

// Forgets a read error, so that reading can start again elsewhere (the
// caller moves on to another frame): the damage is met again if reading
// comes back to it.
void clearReadError(IoReader* reader);

// Bytes from the movie's first byte to the end of the file, for the
// container checks; kUnknownSize when the descriptor is not a regular file.
uint64_t readerAvailableBytes(const IoReader* reader);

// The reader service's priority and run step (registered by open).  The
// node must be reader.service (the reader is found from it); the tick of the
// last run is kept in the Movie (reader.owner->readerServiceTick), so
// reader.owner must be set.
uint32_t readerServicePriority(ServiceNode* node, uint32_t tick);
void readerServiceRun(ServiceNode* node, uint32_t tick);

}  // namespace vexa
