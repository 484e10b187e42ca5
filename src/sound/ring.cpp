#include "sound/ring.h"

#include <cstring>

#include "sound/channel.h"

namespace vexa {
namespace {

void copyIn(uint8_t* to, const uint8_t* bytes, uint32_t count) {
  if (bytes) {
    std::memcpy(to, bytes, count);
  } else {
    std::memset(to, 0, count);
  }
}

}  // namespace

void appendToRing(SoundChannel* ch, const uint8_t* bytes, uint32_t count) {
  const uint32_t size = ch->ringSize;
  if (!ch->ringStart || size == 0 || count == 0) return;
  ch->streamEnd += count;
  if (ch->skipBytes > 0) {
    // Sound from before the point the output restarts at.
    const uint32_t skip = uint32_t(ch->skipBytes < count ? ch->skipBytes : count);
    ch->skipBytes -= skip;
    if (bytes) bytes += skip;
    count -= skip;
    if (count == 0) return;
  }
  if (count > size) {
    // Only the newest ringSize bytes can survive; the rest would be dropped
    // by this same append anyway.
    if (bytes) bytes += count - size;
    count = size;
  }

  const uint32_t free = size - ch->ringFill;
  if (count > free) {
    const uint32_t drop = count - free;
    uint32_t read = static_cast<uint32_t>(ch->ringRead - ch->ringStart) + drop;
    if (read > size) read -= size;  // read may rest exactly at ring end
    ch->ringRead = ch->ringStart + read;
    ch->ringFill -= drop;
  }
  ch->ringFill += count;

  // Write may rest exactly at ring end; the copy then starts at ring start.
  const uint32_t write = static_cast<uint32_t>(ch->ringWrite - ch->ringStart);
  const uint32_t first = count < size - write ? count : size - write;
  copyIn(ch->ringWrite, bytes, first);
  if (first < count) {
    const uint32_t rest = count - first;
    copyIn(ch->ringStart, bytes ? bytes + first : nullptr, rest);
    ch->ringWrite = ch->ringStart + rest;
  } else {
    ch->ringWrite += count;
  }
}

}  // namespace vexa
