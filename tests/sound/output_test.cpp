// The library side of sound output against a recording back end: what
// fillSound hands over and when, the 8-bit conversion, lining a ring up with
// a frame, channel setup at open, and which underruns count as sound skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "movie/movie.h"
#include "movie/sound_seam.h"
#include "sound/channel.h"
#include "sound/output.h"
#include "sound/ring.h"
#include "support/movie_writer.h"
#include "support/recording_sound.h"
#include "support/tone_movie.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using test::Bytes;

// A channel with a ring of its own, outside any movie.
struct RingChannel {
  SoundChannel ch{};
  std::vector<uint8_t> memory;
  test::RecordingOutput out;
  RingChannel(uint32_t size, uint32_t minTransfer, int32_t flushFrame) : memory(size) {
    std::memset(static_cast<void*>(&ch), 0, sizeof ch);
    test::installRecording(&ch, &out);
    ch.enabled = 1;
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

TEST(AlignRing, DropsSoundFromBeforeTheFrameAndPutsSilenceInAGap) {
  // A ring of 1000 bytes holding stream bytes 400 to 1000 (600 bytes).
  struct Case {
    const char* what;
    uint64_t frameAt;      // where the frame's sound begins in the stream
    uint32_t silenceLead;
    uint32_t fill;         // ring bytes after
    uint64_t skip;         // bytes of later appends dropped
    uint32_t silence;      // zero bytes now in front
  } cases[] = {
      {"in step", 400, 1000, 600, 0, 0},
      {"the ring starts early", 520, 1000, 480, 0, 0},
      {"all of it early, and more to come", 1100, 1000, 0, 100, 0},
      {"the ring starts late", 300, 1000, 700, 0, 100},
      {"a gap wider than the lead", 100, 200, 800, 0, 200},
      {"a gap wider than the room", 0, 1000, 1000, 0, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RingChannel r(1000, 0, 0);
    r.ch.ringRead = r.ch.ringWrite = r.ch.ringStart + 700;  // the data wraps
    r.put(Bytes(600, 0x55));
    r.ch.streamEnd = 1000;
    r.ch.silenceLead = c.silenceLead;
    alignRing(&r.ch, c.frameAt);
    EXPECT_EQ(r.ch.ringFill, c.fill);
    EXPECT_EQ(r.ch.skipBytes, c.skip);
    EXPECT_EQ(transferToBackEnd(&r.ch, 99), c.fill);
    Bytes expected(c.silence, 0);
    expected.resize(c.fill, 0x55);
    EXPECT_EQ(r.out.received, expected);
    // The appends still to come lose what belongs before the frame.
    const Bytes later(150, 0x66);
    appendToRing(&r.ch, later.data(), 150);
    EXPECT_EQ(r.ch.ringFill, 150 - uint32_t(std::min<uint64_t>(c.skip, 150)));
    EXPECT_EQ(r.ch.streamEnd, 1150u);
  }
}

// ---------------------------------------------------------- through open

class SoundMovie : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(setSoundSystem(test::recordingSoundSystem, nullptr), 0u); }
  Movie* open(const test::ToneMovie& tone, OpenFlags flags = 0) {
    file_ = std::make_unique<test::TempFile>(test::buildMovie(tone.movie));
    test::gRecordingOpened = 0;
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
  // The track's buffer and two blocks: the lead a restart holds whole.
  EXPECT_EQ(ch.ringSize, 138240u + 2 * 7680);
  EXPECT_EQ(ch.ringEnd, ch.ringStart + 138240 + 2 * 7680);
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
  EXPECT_EQ(m->channels[0].ringSize, 5120u + 2 * 2048);  // blocks of 1920 bytes
  EXPECT_EQ(m->channels[0].silenceLead, 5120u + 2 * 2048);  // 33072 bytes would not fit
  closeMovie(m);
}

TEST_F(SoundMovie, RingSizesFromDamagedBufferSizesStayUsable) {
  // A ring smaller than one decoded block still holds blocks; a huge size
  // from the file is capped.
  EXPECT_EQ(soundRingSize(16, 7680), 256u + 2 * 7680);
  EXPECT_EQ(soundRingSize(0, 0), 0u);
  EXPECT_EQ(soundRingSize(0xFFFFFFFFu, 7680), kMaxSoundRingSize);

  test::ToneMovieOptions options;
  options.frames = 3;
  options.trackBufferSize = 16;
  Movie* m = open(test::makeToneMovie(options));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->playingTrackCount, 1u);
  SoundChannel& ch = m->channels[0];
  EXPECT_EQ(ch.ringSize, 256u + 2 * 7680);
  test::gRecordingOutputs[0].capacity = 0;  // keep everything in the ring
  EXPECT_EQ(decodeFrame(m), 0u);  // 18 blocks into a ring of two
  EXPECT_EQ(ch.ringFill, 256u + 2 * 7680);
  EXPECT_LE(ch.ringRead, ch.ringEnd);
  closeMovie(m);
}

TEST_F(SoundMovie, UnderrunsRealignTheSoundAndCountAsSkipsOnlyBetweenFrameOneAndTheFlushFrame) {
  test::ToneMovieOptions options;
  options.frames = 30;  // 31 frames, flush frame 14
  const test::ToneMovie tone = test::makeToneMovie(options);

  // Before the sound has started there is nothing to rebuffer.
  Movie* m = open(tone);
  ASSERT_NE(m, nullptr);
  m->channels[0].underrun = 1;
  nextFrame(m);
  EXPECT_EQ(m->channels[0].underrun, 0u);
  EXPECT_EQ(m->soundSkips, 0u);
  EXPECT_TRUE(test::gRecordingOutputs[0].setOnCalls.empty());
  closeMovie(m);

  m = open(tone);
  ASSERT_NE(m, nullptr);
  SoundChannel& ch = m->channels[0];
  test::RecordingOutput& out = test::gRecordingOutputs[0];
  struct Step {
    uint32_t frame;
    uint32_t skips;
  } steps[] = {{1, 0}, {2, 1}, {14, 2}, {15, 2}, {31, 2}};
  for (const Step& step : steps) {
    while (m->currentFrame != step.frame) {
      decodeFrame(m);
      nextFrame(m);
    }
    decodeFrame(m);
    out.setOnCalls.clear();
    ch.underrun = 1;
    nextFrame(m);
    SCOPED_TRACE(testing::Message() << "underrun on frame " << step.frame);
    EXPECT_EQ(ch.underrun, 0u);
    EXPECT_EQ(m->soundSkips, step.skips);
    // Sound that ran dry while playing is rebuffered and started again in
    // step with the next frame shown, whether or not it counts as a skip.
    EXPECT_EQ(out.setOnCalls, (std::vector<uint32_t>{0, 1}));
    EXPECT_NE(m->soundPhase, uint32_t(kSoundPlaying));
    decodeFrame(m);
    EXPECT_EQ(m->soundPhase, uint32_t(kSoundPlaying));
    nextFrame(m);
  }
  closeMovie(m);
}

}  // namespace
}  // namespace vexa
