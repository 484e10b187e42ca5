#include "hostile/hostile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie/movie.h"
#include "sound/channel.h"
#include "vexa/vexa.h"

namespace vexa::test {
namespace {

// Every channel shares one scratch region; what the movie writes into it is
// thrown away.
uint8_t gScratch[4096];

uint32_t nullReady(SoundChannel*) { return 1; }
uint32_t nullLock(SoundChannel*, uint8_t** region, uint32_t* size) {
  *region = gScratch;
  *size = sizeof gScratch;
  return 1;
}
uint32_t nullUnlock(SoundChannel*, uint32_t) { return 1; }
uint32_t nullPause(SoundChannel*, uint32_t pause) { return pause; }
uint32_t nullSetOn(SoundChannel* ch, uint32_t on) {
  ch->enabled = on;
  return on;
}
void nullClose(SoundChannel*) {}

uint32_t nullOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits, uint32_t channels,
                         OpenFlags, Movie*) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  ch->driver.ready = nullReady;
  ch->driver.lock = nullLock;
  ch->driver.unlock = nullUnlock;
  ch->driver.pause = nullPause;
  ch->driver.setOn = nullSetOn;
  ch->driver.close = nullClose;
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  ch->enabled = 1;
  return 1;
}
OpenChannelOp nullEntry(void*) { return nullOpenChannel; }

Bytes encode(uint32_t frames) {
  MovieEncodeOptions options;
  options.keyInterval = 3;  // a key frame in the middle too
  MovieEncoder encoder(32, 24, 10, 1, options);
  encoder.setAudio(syntheticMelody(11025, 1, frames / 10.0 + 0.5));
  for (uint32_t f = 0; f < frames; ++f) encoder.addFrame(syntheticFrame(32, 24, f, "X"));
  return encoder.finish();
}

}  // namespace

const Bytes& encodedMovie(uint32_t frames) {
  static Bytes four = encode(4);
  if (frames == 4) return four;
  static Bytes other;
  other = encode(frames);
  return other;
}

void useNullSound() { setSoundSystem(nullEntry, nullptr); }

const char* sourceName(Source source) {
  switch (source) {
    case Source::file: return "file";
    case Source::descriptor: return "descriptor";
    case Source::memory: return "memory";
    case Source::preload: return "preload";
    case Source::streaming: return "streaming";
  }
  return "?";
}

PlayResult openAndPlay(const Bytes& bytes, Source source, OpenFlags flags) {
  PlayResult result;
  Movie* m = nullptr;
  std::unique_ptr<TempFile> file;
  int fd = -1;
  switch (source) {
    case Source::memory:
      m = openMovie(bytes.data(), flags | flags::fromMemory);
      break;
    case Source::file:
    case Source::preload:
      file = std::make_unique<TempFile>(bytes);
      m = openMovie(file->path().c_str(),
                    flags | (source == Source::preload ? flags::preload : 0));
      break;
    case Source::streaming:
      file = std::make_unique<TempFile>(bytes);
      setIoBufferSize(1024);
      m = openMovie(file->path().c_str(), flags | flags::bufferSizeGiven);
      break;
    case Source::descriptor:
      file = std::make_unique<TempFile>(bytes);
      fd = ::open(file->path().c_str(), O_RDONLY);
      m = openMovie(&fd, flags | flags::fromHandle);
      break;
  }
  if (!m) {
    result.error = getLastError();
    if (fd >= 0) ::close(fd);
    return result;
  }
  result.opened = true;
  result.memoryUsed = m->memoryUsed;
  result.playingTracks = m->playingTrackCount;
  for (uint32_t f = 0; f < m->frameCount; ++f) {
    if (decodeFrame(m)) {
      result.readError = true;
      break;
    }
    ++result.framesDecoded;
    nextFrame(m);
  }
  closeMovie(m);
  if (fd >= 0) ::close(fd);
  return result;
}

}  // namespace vexa::test
