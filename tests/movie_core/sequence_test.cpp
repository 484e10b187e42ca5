#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "movie/container.h"
#include "movies.h"
#include "sound/channel.h"
#include "support/video_builder.h"

namespace vexa::test {
namespace {

// Milliseconds until shouldWait lets the current frame go (at most `limit`).
uint32_t waitUntilDue(FakeClock& clock, Movie* m, uint32_t limit = 5000) {
  uint32_t waited = 0;
  while (shouldWait(m) && waited < limit) {
    clock.advance(1);
    ++waited;
  }
  return waited;
}

// Decodes the current frame and moves to the next.
void play(Movie* m) {
  ASSERT_EQ(decodeFrame(m), 0u);
  nextFrame(m);
}

class Sequencing : public testing::Test {
 protected:
  Movie* open(const TestMovie& shape, OpenFlags flags = flags::noReadThread) {
    bytes_ = buildMovie(shape);
    file_ = std::make_unique<TempFile>(bytes_);
    Movie* m = openMovie(file_->path().c_str(), flags);
    EXPECT_NE(m, nullptr) << getLastError();
    clock_.advance(5);
    return m;
  }
  RunningClock clock_;
  Bytes bytes_;
  std::unique_ptr<TempFile> file_;
};

TEST_F(Sequencing, FramesFollowTheRateAndALongStallStartsANewTimeline) {
  Movie* m = open(plainMovie(40, 32));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(shouldWait(m), 0u) << "the first frame is due at once";
  play(m);
  // 30 frames per second: frames fall due 33 or 34 ms apart.
  for (int f = 2; f <= 6; ++f) {
    const uint32_t waited = waitUntilDue(clock_, m);
    EXPECT_GE(waited, 33u);
    EXPECT_LE(waited, 34u);
    play(m);
  }
  // One decode (or copy) takes 200 ms: more than lateThreshold (66 ms) late.
  EXPECT_EQ(m->lateThreshold, 66u);
  clock_.advance(200);
  const uint32_t before = millisecondTimer();
  EXPECT_EQ(shouldWait(m), 0u);
  EXPECT_EQ(m->timerBase, before) << "no new timeline";
  EXPECT_EQ(m->timerBaseFrame, m->framesDecoded - 1);
  play(m);
  // Paced from the stall on: no burst of frames to catch up.  The frame let
  // go at the restart counts as the new timeline's first period, so the
  // next one waits two periods, the later ones one.
  for (uint32_t periods : {2u, 1u, 1u}) {
    const uint32_t waited = waitUntilDue(clock_, m);
    EXPECT_GE(waited, 33u * periods);
    EXPECT_LE(waited, 34u * periods);
    play(m);
  }
  EXPECT_EQ(m->lateCredit, 0u);

  // A small delay (under the threshold) is caught up instead: the next frame
  // is due at once and the one after it on the old timeline.
  const uint32_t base = m->timerBase;
  clock_.advance(50);
  EXPECT_EQ(shouldWait(m), 0u);
  EXPECT_EQ(m->timerBase, base);
  play(m);
  EXPECT_LT(waitUntilDue(clock_, m), 33u);
  closeMovie(m);
}

TEST_F(Sequencing, WithSoundLatenessBecomesCreditPaidBackOverASecond) {
  Movie* m = open(plainMovie(200, 32));
  ASSERT_NE(m, nullptr);
  // A channel that plays (its back end does nothing): the sound keeps the
  // timeline, so the video catches up instead of starting a new one.
  m->playingTrackCount = 1;
  m->channels[0].enabled = 1;
  m->soundOn = 1;
  play(m);
  for (int f = 0; f < 5; ++f) {
    waitUntilDue(clock_, m);
    play(m);
  }
  const uint32_t base = m->timerBase;
  clock_.advance(200);
  EXPECT_EQ(shouldWait(m), 0u);
  EXPECT_EQ(m->timerBase, base) << "the sound's timeline is kept";
  const uint32_t step = m->lateCreditStep;
  EXPECT_GT(step, 4u);
  EXPECT_LT(step, 7u);  // about 170 ms late, paid back over 30 frames
  EXPECT_GT(m->lateCredit, 150u);
  play(m);
  uint32_t frames = 0;
  while (m->lateCredit > 0 && frames < 60) {
    const uint32_t waited = waitUntilDue(clock_, m);
    EXPECT_LT(waited, 33u) << "each wait is shortened";
    EXPECT_GT(waited, 20u) << "no burst";
    ++frames;
    play(m);
  }
  EXPECT_EQ(m->lateCredit, 0u);
  EXPECT_GE(frames, 28u);  // about a second's worth (the step is rounded down)
  EXPECT_LE(frames, 35u);
  // Back on the sound's timeline: frame n is due n periods after its start.
  EXPECT_EQ(m->timerBase, base);
  const uint32_t waited = waitUntilDue(clock_, m);
  const uint32_t due = uint32_t(uint64_t(m->framesDecoded - m->timerBaseFrame) * 1000 / 30);
  EXPECT_EQ(millisecondTimer() - base, due) << "after waiting " << waited;
  m->playingTrackCount = 0;
  closeMovie(m);
}

TEST_F(Sequencing, PauseStandsTheTimelineStill) {
  Movie* m = open(plainMovie(10, 32));
  ASSERT_NE(m, nullptr);
  play(m);
  EXPECT_GE(waitUntilDue(clock_, m), 33u);
  play(m);
  clock_.advance(10);  // 10 ms into frame 3's wait of 33
  EXPECT_EQ(pauseMovie(m, 1), 1u);
  clock_.advance(5000);
  EXPECT_EQ(shouldWait(m), 1u);
  EXPECT_EQ(m->paused, 1u);
  EXPECT_EQ(pauseMovie(m, 0), 0u);
  // The frame waits what was left of its period, as its sound would.
  const uint32_t waited = waitUntilDue(clock_, m);
  EXPECT_GE(waited, 23u);
  EXPECT_LE(waited, 24u);
  // Pausing again while paused, or resuming while playing, changes nothing.
  play(m);
  clock_.advance(5);
  pauseMovie(m, 1);
  clock_.advance(100);
  pauseMovie(m, 1);
  clock_.advance(100);
  pauseMovie(m, 0);
  pauseMovie(m, 0);
  EXPECT_EQ(waitUntilDue(clock_, m), 34u - 5);
  closeMovie(m);
}

TEST_F(Sequencing, WaitingLetsTheReaderFillItsBuffer) {
  // Streams (a second is a tenth of the movie); nothing read ahead at open.
  Movie* m = open(plainMovie(300, 1000), flags::noReadThread | flags::noInitialFill);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->preloadImage, nullptr);
  EXPECT_EQ(m->reader.buffered, 0u);
  play(m);
  const uint32_t before = m->reader.buffered;
  // Not yet due: each check reads one block.
  EXPECT_EQ(shouldWait(m), 1u);
  EXPECT_EQ(shouldWait(m), 1u);
  EXPECT_EQ(m->reader.buffered, before + 2 * 4096);
  // Paused, the same.
  pauseMovie(m, 1);
  clock_.advance(1000);
  EXPECT_EQ(shouldWait(m), 1u);
  EXPECT_EQ(m->reader.buffered, before + 3 * 4096);
  closeMovie(m);
}

TEST(Timing, ADecodeInTheTimersFirstMillisecondIsNotTakenForAnUnsetTime) {
  // A clock whose first reading (0) is also the time of the first decode:
  // 0 stands for "not yet" in the movie's times.
  FakeClock clock;
  const Bytes bytes = buildMovie(plainMovie(10, 32));
  TempFile file(bytes);
  Movie* m = openMovie(file.path().c_str(), flags::noReadThread);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(millisecondTimer(), 0u);
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_NE(m->firstDecodeTime, 0u);
  EXPECT_NE(m->timerBase, 0u);
  clock.advance(10);  // the copy and blit
  nextFrame(m);
  // A reading of 0 stands as 1: a millisecond of the blit goes uncounted.
  EXPECT_EQ(m->blitTime, 9u) << "the decode's end was taken for unset";
  const uint32_t first = m->firstDecodeTime;
  clock.advance(24);
  EXPECT_EQ(shouldWait(m), 0u);
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->firstDecodeTime, first) << "not the first decode again";
  EXPECT_EQ(m->history[kHistoryDecodeStart][1], 0u);
  closeMovie(m);
}

TEST_F(Sequencing, ForcedRateZeroIsAlwaysDue) {
  setFrameRate(0, 0);
  Movie* m = open(plainMovie(10, 32), flags::frameRateGiven | flags::noReadThread);
  ASSERT_NE(m, nullptr);
  for (int f = 0; f < 25; ++f) {
    EXPECT_EQ(shouldWait(m), 0u);
    play(m);
  }
  EXPECT_EQ(m->currentFrame, 6u) << "25 frames of a 10-frame movie, looping";
  closeMovie(m);
}

TEST_F(Sequencing, DecodingTheSameFrameTwiceDoesNothing) {
  Movie* m = open(plainMovie(5, 32));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(decodeFrame(m), 0u);
  const uint32_t toggle = m->planeToggle, decodeStart = m->decodeStartTime;
  uint32_t history[kHistoryRingCount];
  for (uint32_t k = 0; k < kHistoryRingCount; ++k) history[k] = m->history[k][0];
  clock_.advance(10);
  EXPECT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->framesDecoded, 1u);
  EXPECT_EQ(m->planeToggle, toggle);
  EXPECT_EQ(m->decodeStartTime, decodeStart);
  for (uint32_t k = 0; k < kHistoryRingCount; ++k) EXPECT_EQ(m->history[k][0], history[k]);
  closeMovie(m);
}

TEST_F(Sequencing, TheLastFrameIsFollowedByFrameOne) {
  Movie* m = open(plainMovie(3, 32));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->currentFrame, 1u);
  play(m);
  play(m);
  EXPECT_EQ(m->currentFrame, 3u);
  waitUntilDue(clock_, m);
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->lastFrame, 3u);
  const uint32_t base = m->timerBase;
  EXPECT_NE(base, 0u);
  nextFrame(m);
  EXPECT_EQ(m->currentFrame, 1u);
  EXPECT_EQ(m->lastFrame, 3u);
  EXPECT_EQ(m->frameData, m->preloadImage);
  // The last frame stays its period on the running timeline.
  EXPECT_EQ(m->timerBase, base);
  const uint32_t waited = waitUntilDue(clock_, m);
  EXPECT_GE(waited, 33u);
  EXPECT_LE(waited, 34u);
  EXPECT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->framesDecoded, 4u);
  closeMovie(m);
}

TEST_F(Sequencing, RuntimeStatsWindow) {
  TestMovie shape = plainMovie(40, 0);
  for (uint32_t f = 0; f < 40; ++f) shape.frames[f].video = Bytes(100 + 10 * f, 0);
  Movie* m = open(shape);
  ASSERT_NE(m, nullptr);
  for (int f = 1; f <= 5; ++f) {
    if (f > 1) waitUntilDue(clock_, m);
    ASSERT_EQ(decodeFrame(m), 0u);
    clock_.advance(7);  // the copy
    if (f < 5) nextFrame(m);
  }
  RuntimeStats s;
  getRuntimeStats(m, &s, 0);
  EXPECT_EQ(s.frameNumber, 5u);
  EXPECT_EQ(s.frameRateNum, 30u);
  EXPECT_EQ(s.frameRateDen, 1u);
  EXPECT_EQ(s.windowFrames, 4u) << "frames 0 on frame 5 of a 30/s movie";
  EXPECT_EQ(s.windowTime, m->history[0][0] - m->history[0][4]);
  EXPECT_NEAR(s.windowTime, 133u, 1u);
  EXPECT_EQ(s.blitTime, 4u * 7);
  // Raw index words: frame 1's key bit is counted in index[1] - index[0]
  // only, which is outside this window.
  const uint32_t bytes = indexWord(bytes_, 5) - indexWord(bytes_, 1);
  EXPECT_EQ(bytes, 110u + 120 + 130 + 140);
  EXPECT_EQ(s.dataRate, bytes * 30 / 4);

  getRuntimeStats(m, &s, 2);
  EXPECT_EQ(s.windowFrames, 2u);
  getRuntimeStats(m, &s, 500);
  EXPECT_EQ(s.windowFrames, 4u);
  closeMovie(m);
}

TEST_F(Sequencing, RuntimeStatsOnARateThatRoundsToOne) {
  Movie* m = open(plainMovie(5, 32, 1, 1));
  ASSERT_NE(m, nullptr);
  for (int f = 0; f < 3; ++f) play(m);
  RuntimeStats s;
  getRuntimeStats(m, &s, 0);
  EXPECT_EQ(s.windowFrames, 0u);
  EXPECT_EQ(s.windowTime, 1u);
  EXPECT_EQ(s.dataRate, 0u);
  closeMovie(m);
}

TEST_F(Sequencing, SummaryDerivedWords) {
  // 60 frames of 100 bytes with five of 1000 bytes in frames 41-45: the
  // busiest second is the first 30-frame span that holds all five.
  TestMovie shape = plainMovie(60, 100);
  for (uint32_t f = 40; f < 45; ++f) shape.frames[f].video = Bytes(1000, 0);
  Movie* m = open(shape, flags::preload);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->preloadImage, nullptr);
  for (int f = 0; f < 10; ++f) play(m);
  clock_.advance(100);
  MovieSummary s;
  getSummary(m, &s);
  const uint32_t sizeMinus8 = getWord(bytes_, header::sizeMinus8);
  const uint32_t packets = sizeMinus8 - (indexWord(bytes_, 0) & ~1u);
  EXPECT_EQ(s.width, 32u);
  EXPECT_EQ(s.frameCount, 60u);
  EXPECT_EQ(s.framesPlayed, 10u);
  EXPECT_EQ(s.skippedFrames, 0u);
  EXPECT_EQ(s.averageDataRate, packets * 30 / 60);
  EXPECT_EQ(s.averageFrameSize, packets / 60);
  EXPECT_EQ(s.peakDataRate, 25u * 100 + 5 * 1000);
  EXPECT_EQ(s.peakDataFrame, 16u);
  // Everything was read at open, in no time on this clock.
  EXPECT_EQ(m->reader.readTime, 0u);
  EXPECT_EQ(s.deviceSpeed, uint32_t(bytes_.size()) * 1000);
  EXPECT_EQ(s.memoryUsed, m->memoryUsed);
  EXPECT_GT(s.memoryUsed, packets);
  EXPECT_GE(s.totalTime, 100u);
  closeMovie(m);
}

// A 20-frame file cut inside frame 17's packet.
struct TruncationCase {
  const char* name;
  OpenFlags flags;
  int64_t bufferSize;  // -1: the default
};

TEST(Truncation, PlaysUpToTheDamageThenReportsAReadError) {
  const TruncationCase cases[] = {
      {"preloaded", flags::noReadThread, -1},
      {"preload asked", flags::preload, -1},
      {"streamed without a read buffer", flags::noReadThread, 0},
      {"streamed", flags::noReadThread | flags::noInitialFill, 4096},
      {"streamed, with thread", 0, 4096},
      {"streamed, ring that reads up to the damage", flags::noReadThread, 4 * 4096},
  };
  for (const TruncationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestMovie shape = plainMovie(20, 1000);
    MovieLayout layout;
    Bytes bytes = buildMovie(shape, &layout);
    bytes.resize(layout.packetOffsets[16] + 500);
    TempFile file(bytes);
    OpenFlags openFlags = c.flags;
    if (c.bufferSize >= 0) {
      setIoBufferSize(uint32_t(c.bufferSize));
      openFlags |= flags::bufferSizeGiven;
    }
    Movie* m = openMovie(file.path().c_str(), openFlags);
    ASSERT_NE(m, nullptr) << getLastError();
    EXPECT_EQ(m->preloadImage != nullptr, c.bufferSize < 0);
    uint32_t decoded = 0;
    uint32_t result = 0;
    for (int f = 0; f < 20 && result == 0; ++f) {
      result = decodeFrame(m);
      if (result == 0) {
        ++decoded;
        nextFrame(m);
      }
    }
    EXPECT_EQ(result, 1u);
    // Every frame read whole plays, however the bytes arrived: a read-ahead
    // that meets the end of the file first still hands over what it holds.
    EXPECT_EQ(decoded, 16u);
    EXPECT_EQ(m->readError, 1u);
    EXPECT_EQ(decodeFrame(m), 1u) << "stays stopped";
    EXPECT_EQ(shouldWait(m), 0u) << "the caller is not held";
    closeMovie(m);
  }
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

PlanePlan uniformPlane(uint32_t width, uint32_t height, const BlockPlan& block) {
  PlanePlan plane(width, height);
  for (BlockPlan& b : plane.blocks) b = block;
  return plane;
}

// Video data of a 32x16 frame whose every block is `block`.
Bytes uniformFrame(const BlockPlan& block) {
  FramePlan frame;
  frame.luma = uniformPlane(32, 16, block);
  frame.first = uniformPlane(16, 8, block);
  frame.second = uniformPlane(16, 8, block);
  return buildVideoData(frame);
}


TEST(FrameDecode, NewestFrameIsTheNextOnesReferenceAndTheMapIsClearedPerFrame) {
  TestMovie shape;
  shape.width = 32;
  shape.height = 16;
  shape.frameRateNum = 30;
  shape.frames = {{true, {}, uniformFrame(BlockPlan::fill(50))},
                 {false, {}, uniformFrame(BlockPlan::skip())},
                 {false, {}, uniformFrame(BlockPlan::fill(90))},
                 {false, {}, uniformFrame(BlockPlan::skip())}};
  const Bytes image = buildMovie(shape);
  Movie* m = openMovie(image.data(), flags::fromMemory);
  ASSERT_NE(m, nullptr) << getLastError();
  ASSERT_EQ(m->blockCount, 2u);

  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->planeToggle, 1u);
  EXPECT_TRUE(lumaIs(m, 50));
  EXPECT_EQ(changedBlocks(m), 2u);
  EXPECT_EQ(m->changedRectCount, -1);

  nextFrame(m);
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_EQ(m->planeToggle, 0u);
  EXPECT_TRUE(lumaIs(m, 50)) << "skipped blocks come from the previous frame";
  EXPECT_EQ(changedBlocks(m), 0u) << "the map starts clear for each frame";

  nextFrame(m);
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_TRUE(lumaIs(m, 90));
  EXPECT_EQ(changedBlocks(m), 2u);

  // The copy skipped this frame: its changes stay marked for the next one.
  m->keepChangedMap = 1;
  nextFrame(m);
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_TRUE(lumaIs(m, 90));
  EXPECT_EQ(changedBlocks(m), 2u);
  EXPECT_EQ(m->changedBlockMap[m->blockCount], 0) << "the end marker";
  closeMovie(m);
}

}  // namespace
}  // namespace vexa::test
