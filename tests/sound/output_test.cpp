// The library side of sound output against a fake back end: what fillSound
// hands over and when, the 8-bit conversion, channel setup at open, the
// silence lead, and which underruns count as sound skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "movie/movie.h"
#include "movie/sound_seam.h"
#include "sound/channel.h"
#include "sound/output.h"
#include "support/movie_writer.h"
#include "support/tone_movie.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using test::Bytes;

// A back end that takes whatever it is offered up to a capacity and keeps it.
struct FakeOutput {
  uint32_t capacity = 1u << 30;  // bytes it will still take
  uint32_t regionSize = 4096;    // what one lock offers
  std::vector<uint8_t> region;
  std::vector<uint8_t> received;
  std::vector<uint32_t> unlocks;
  std::vector<uint32_t> setOnCalls;
};

FakeOutput*& fakeOf(SoundChannel* ch) { return *reinterpret_cast<FakeOutput**>(ch->privateState); }

uint32_t fakeReady(SoundChannel* ch) { return fakeOf(ch)->capacity > 0; }
uint32_t fakeLock(SoundChannel* ch, uint8_t** region, uint32_t* size) {
  FakeOutput* f = fakeOf(ch);
  f->region.assign(std::min(f->regionSize, f->capacity), 0xEE);
  *region = f->region.data();
  *size = uint32_t(f->region.size());
  return 1;
}
uint32_t fakeUnlock(SoundChannel* ch, uint32_t written) {
  FakeOutput* f = fakeOf(ch);
  f->received.insert(f->received.end(), f->region.begin(), f->region.begin() + written);
  f->unlocks.push_back(written);
  f->capacity -= written;
  return 1;
}
uint32_t fakeSetOn(SoundChannel* ch, uint32_t on) {
  fakeOf(ch)->setOnCalls.push_back(on);
  ch->enabled = on;
  return on;
}
void fakeClose(SoundChannel*) {}

void installFake(SoundChannel* ch, FakeOutput* f) {
  ch->driver.ready = fakeReady;
  ch->driver.lock = fakeLock;
  ch->driver.unlock = fakeUnlock;
  ch->driver.setOn = fakeSetOn;
  ch->driver.close = fakeClose;
  fakeOf(ch) = f;
}

// A channel with a ring of its own, outside any movie.
struct RingChannel {
  SoundChannel ch{};
  std::vector<uint8_t> memory;
  FakeOutput out;
  RingChannel(uint32_t size, uint32_t minTransfer, int32_t flushFrame) : memory(size) {
    std::memset(static_cast<void*>(&ch), 0, sizeof ch);
    installFake(&ch, &out);
    ch.ringSize = size;
    ch.ringStart = ch.ringRead = ch.ringWrite = memory.data();
    ch.ringEnd = memory.data() + size;
    ch.minTransfer = minTransfer;
    ch.flushFrame = flushFrame;
    ch.transferMask = 0xFFFFFFFFu;
  }
  void put(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      *ch.ringWrite++ = b;
      if (ch.ringWrite == ch.ringEnd) ch.ringWrite = ch.ringStart;
    }
    ch.ringFill += uint32_t(bytes.size());
  }
};

TEST(FillSound, MinimumTransfersUntilTheFlushFrameThenAnySize) {
  struct Case {
    uint32_t fill, frame, mask, moved;
  } cases[] = {
      {1000, 5, ~0u, 0},             // exactly the minimum: wait
      {1001, 5, ~0u, 1001},          // one more: all of it
      {1001, 10, ~0u, 1001},         // the flush frame itself still counts as before the tail
      {500, 10, ~0u, 0},
      {1, 11, ~0u, 1},               // after it any amount drains
      {0, 11, ~0u, 0},
      {1300, 5, 0xFFFFFF00u, 1280},  // whole transfer units before the tail
      {1300, 11, 0xFFFFFF00u, 1300},  // not after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " frame " << c.frame);
    RingChannel r(4096, 1000, 10);
    r.ch.transferMask = c.mask;
    r.put(test::countingBytes(c.fill));
    EXPECT_EQ(transferToBackEnd(&r.ch, c.frame), c.moved);
    EXPECT_EQ(r.out.received, test::countingBytes(c.moved));
    EXPECT_EQ(r.ch.ringFill, c.fill - c.moved);
  }
}

TEST(FillSound, TakesTurnsAcrossTheRingEndAndStopsWhenTheBackEndIsFull) {
  RingChannel r(1024, 0, 0);
  // Ring read resting exactly at ring end: the copy starts at ring start.
  r.ch.ringRead = r.ch.ringWrite = r.ch.ringEnd;
  r.ch.ringWrite = r.ch.ringStart;
  r.put(test::countingBytes(600, 1));
  r.ch.ringRead = r.ch.ringEnd;
  r.out.regionSize = 256;
  r.out.capacity = 500;
  EXPECT_EQ(transferToBackEnd(&r.ch, 99), 500u);
  EXPECT_EQ(r.out.unlocks, (std::vector<uint32_t>{256, 244}));
  EXPECT_EQ(r.out.received, test::countingBytes(500, 1));
  EXPECT_EQ(r.ch.ringRead, r.ch.ringStart + 500);

  // Wrapping in the middle of a transfer.
  RingChannel w(1024, 0, 0);
  w.ch.ringRead = w.ch.ringWrite = w.ch.ringStart + 1000;
  w.put(test::countingBytes(100, 7));
  EXPECT_EQ(transferToBackEnd(&w.ch, 99), 100u);
  EXPECT_EQ(w.out.received, test::countingBytes(100, 7));
  EXPECT_EQ(w.ch.ringRead, w.ch.ringStart + 76);
}

TEST(FillSound, EightBitOutputTakesTheHighByteMovedToUnsigned) {
  RingChannel r(8192, 0, 0);
  r.ch.eightBit = 1;
  r.put({0x34, 0x12, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x7F});
  EXPECT_EQ(transferToBackEnd(&r.ch, 1), 10u);
  EXPECT_EQ(r.out.received, (Bytes{0x92, 0x7F, 0x80, 0x00, 0xFF}));

  // A region of 1024 output bytes takes 2048 ring bytes.
  RingChannel big(8192, 0, 0);
  big.ch.eightBit = 1;
  big.out.regionSize = 1024;
  big.out.capacity = 1024;
  big.put(Bytes(4096, 0));
  EXPECT_EQ(transferToBackEnd(&big.ch, 1), 2048u);
  EXPECT_EQ(big.out.unlocks, (std::vector<uint32_t>{1024}));
  EXPECT_EQ(big.ch.ringFill, 2048u);

  // An odd byte left by a damaged packet waits; nothing reads past it.
  RingChannel odd(64, 0, 0);
  odd.ch.eightBit = 1;
  odd.put({0x00, 0x40, 0x11});
  EXPECT_EQ(transferToBackEnd(&odd.ch, 1), 2u);
  EXPECT_EQ(odd.out.received, (Bytes{0xC0}));
  EXPECT_EQ(odd.ch.ringFill, 1u);
}

// ---------------------------------------------------------- through open

FakeOutput gMovieOutputs[8];
uint32_t gOpened = 0;
uint32_t fakeOpenChannel(SoundChannel* ch, uint32_t rate, uint32_t bits, uint32_t channels,
                         OpenFlags, Movie*) {
  std::memset(static_cast<void*>(ch), 0, sizeof *ch);
  FakeOutput* f = &gMovieOutputs[gOpened++ % 8];
  *f = FakeOutput{};
  installFake(ch, f);
  ch->sampleRate = rate;
  ch->bitsPerSample = bits;
  ch->channels = channels;
  ch->enabled = 1;
  return 1;
}
OpenChannelOp fakeEntry(void*) { return fakeOpenChannel; }

class SoundMovie : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(setSoundSystem(fakeEntry, nullptr), 0u); }
  Movie* open(const test::ToneMovie& tone, OpenFlags flags = 0) {
    file_ = std::make_unique<test::TempFile>(test::buildMovie(tone.movie));
    gOpened = 0;
    return openMovie(file_->path().c_str(), flags);
  }
  std::unique_ptr<test::TempFile> file_;
};

TEST_F(SoundMovie, ChannelSetupAtOpen) {
  test::ToneMovieOptions options;
  options.frames = 30;
  test::ToneMovie tone = test::makeToneMovie(options);
  Movie* m = open(tone);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->playingTrackCount, 1u);
  EXPECT_EQ(m->soundOn, 1u);
  const SoundChannel& ch = m->channels[0];
  EXPECT_EQ(ch.ringSize, 138240u);
  EXPECT_EQ(ch.ringEnd, ch.ringStart + 138240);
  EXPECT_EQ(ch.silenceLead, 132300u);
  // 31 frames at 2205/96 per second: the last 3/4 s is 17 frames.
  EXPECT_EQ(ch.flushFrame, 31 - 17);
  EXPECT_EQ(ch.transferMask, 0xFFFFFFFFu);
  EXPECT_EQ(ch.clockFactor, 0x10000u);
  EXPECT_EQ(ch.eightBit, 0u);
  EXPECT_NE(ch.decoder, nullptr);
  closeMovie(m);

  // An 8-bit mono track, a buffer size that is not a multiple of 256.
  options.format = 0x80000000u | 22050;
  options.trackBufferSize = 5000;
  m = open(test::makeToneMovie(options));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->playingTrackCount, 1u);
  EXPECT_EQ(m->channels[0].eightBit, 1u);
  EXPECT_EQ(m->channels[0].ringSize, 5120u);
  EXPECT_EQ(m->channels[0].silenceLead, 5120u);  // 33072 bytes would not fit
  closeMovie(m);
}

TEST_F(SoundMovie, RingSizesFromDamagedBufferSizesStayUsable) {
  // A ring smaller than one decoded block grows to hold a block; a huge
  // size from the file is capped.
  EXPECT_EQ(soundRingSize(16, 7680), 7680u);
  EXPECT_EQ(soundRingSize(0, 0), 0u);
  EXPECT_EQ(soundRingSize(0xFFFFFFFFu, 7680), kMaxSoundRingSize);

  test::ToneMovieOptions options;
  options.frames = 3;
  options.trackBufferSize = 16;
  Movie* m = open(test::makeToneMovie(options));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->playingTrackCount, 1u);
  SoundChannel& ch = m->channels[0];
  EXPECT_EQ(ch.ringSize, 7680u);
  gMovieOutputs[0].capacity = 0;  // keep everything in the ring
  EXPECT_EQ(decodeFrame(m), 0u);  // 18 blocks into a ring of one
  EXPECT_EQ(ch.ringFill, 7680u);
  EXPECT_LE(ch.ringRead, ch.ringEnd);
  closeMovie(m);
}

TEST_F(SoundMovie, SwitchingOffPutsTheSilenceLeadInFrontAndTheFirstPacketPushesItOut) {
  test::ToneMovie tone = test::makeToneMovie({});
  Movie* m = open(tone);
  ASSERT_NE(m, nullptr);
  SoundChannel& ch = m->channels[0];
  FakeOutput& out = gMovieOutputs[0];
  out.capacity = 0;  // the back end takes nothing: the ring is what we see

  EXPECT_EQ(setSoundOn(m, 0), 0u);
  EXPECT_EQ(m->soundOn, 0u);
  EXPECT_EQ(ch.ringFill, 132300u);
  EXPECT_EQ(ch.ringRead, ch.ringEnd - 132300);
  EXPECT_EQ(ch.ringWrite, ch.ringStart);
  for (uint8_t* p = ch.ringRead; p < ch.ringEnd; ++p) ASSERT_EQ(*p, 0) << p - ch.ringRead;

  m->timerBase = 77;
  EXPECT_EQ(setSoundOn(m, 1), 1u);
  EXPECT_EQ(m->soundOn, 1u);
  EXPECT_EQ(m->timerBase, 0u);  // a new timeline with the sound
  EXPECT_EQ(out.setOnCalls, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(ch.ringFill, 132300u);  // switching on keeps the lead

  // The first packet (138240 bytes, the whole ring) pushes the silence out.
  EXPECT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(ch.ringFill, 138240u);
  EXPECT_EQ(ch.ringRead, ch.ringWrite);

  // Once the back end takes sound it gets the tone, not silence.
  out.capacity = 1u << 30;
  fillSound(m);
  ASSERT_EQ(out.received.size(), 138240u);
  uint32_t loud = 0;
  for (size_t k = 0; k + 1 < out.received.size(); k += 2) {
    loud += std::abs(int16_t(out.received[k] | out.received[k + 1] << 8)) > 1000;
  }
  EXPECT_GT(loud, 138240u / 2 / 2);
  closeMovie(m);
}

TEST_F(SoundMovie, EveryPlayedTrackRestartsFromSilence) {
  test::ToneMovieOptions options;
  options.trackCount = 2;
  const uint32_t ids[] = {0, 1};
  selectSoundTracks(2, ids);
  Movie* m = open(test::makeToneMovie(options), flags::tracksGiven);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->playingTrackCount, 2u);
  gMovieOutputs[0].capacity = gMovieOutputs[1].capacity = 0;
  EXPECT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->channels[1].ringFill, 138240u);
  setSoundOn(m, 0);
  for (uint32_t j = 0; j < 2; ++j) {
    EXPECT_EQ(m->channels[j].ringFill, 132300u) << j;
    EXPECT_EQ(m->channels[j].ringRead, m->channels[j].ringEnd - 132300) << j;
  }
  closeMovie(m);
}

TEST_F(SoundMovie, UnderrunsCountAsSkipsOnlyBetweenFrameOneAndTheFlushFrame) {
  test::ToneMovieOptions options;
  options.frames = 30;  // 31 frames, flush frame 14
  Movie* m = open(test::makeToneMovie(options));
  ASSERT_NE(m, nullptr);
  SoundChannel& ch = m->channels[0];
  FakeOutput& out = gMovieOutputs[0];
  struct Step {
    uint32_t frame;
    uint32_t skips;
  } steps[] = {{1, 0}, {2, 1}, {14, 2}, {15, 2}, {31, 2}};
  for (const Step& step : steps) {
    while (m->currentFrame != step.frame) {
      decodeFrame(m);
      nextFrame(m);
    }
    out.setOnCalls.clear();
    ch.underrun = 1;
    nextFrame(m);
    SCOPED_TRACE(testing::Message() << "underrun on frame " << step.frame);
    EXPECT_EQ(ch.underrun, 0u);
    EXPECT_EQ(m->soundSkips, step.skips);
    if (step.frame > 1 && step.frame <= 14) {
      // Rebuffered with the sound off and on again.
      EXPECT_EQ(out.setOnCalls, (std::vector<uint32_t>{0, 1}));
    }
  }
  closeMovie(m);
}

}  // namespace
}  // namespace vexa
