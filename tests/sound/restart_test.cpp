// Playback starts (open, the loop back to frame 1, seeks, sound skips) as
// the sound output sees them, through a recording back end and a movie whose
// every sound block has a level of its own: the sound a back end is given
// when a frame is shown must be that frame's, from its own time on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "movie/movie.h"
#include "movie/sound_seam.h"
#include "sound/channel.h"
#include "support/fake_clock.h"
#include "support/level_movie.h"
#include "support/recording_sound.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

using test::Bytes;

int16_t sampleAt(const Bytes& pcm, size_t frame) {
  return int16_t(pcm[4 * frame] | pcm[4 * frame + 1] << 8);
}

// The blocks a stretch of PCM holds, in order, read from the middle of each
// block's length so that no cross-fade is read.
std::vector<int32_t> blocksIn(const Bytes& pcm, uint32_t blockFrames) {
  std::vector<int32_t> blocks;
  for (size_t f = blockFrames / 2; f < pcm.size() / 4; f += blockFrames) {
    blocks.push_back(test::blockOfLevel(sampleAt(pcm, f)));
  }
  return blocks;
}

std::vector<int32_t> range(int32_t first, int32_t count) {
  std::vector<int32_t> blocks;
  for (int32_t k = 0; k < count; ++k) blocks.push_back(first + k);
  return blocks;
}

class Restart : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(setSoundSystem(test::recordingSoundSystem, nullptr), 0u); }
  void TearDown() override { closeMovie(m_); }
  void open(const test::LevelMovieOptions& options) {
    options_ = options;
    level_ = test::makeLevelMovie(options);
    file_ = std::make_unique<test::TempFile>(test::buildMovie(level_.movie));
    test::gRecordingOpened = 0;
    m_ = openMovie(file_->path().c_str(), flags::noReadThread);
    ASSERT_NE(m_, nullptr) << getLastError();
    ASSERT_EQ(m_->playingTrackCount, 1u);
    out_ = &test::gRecordingOutputs[0];
    clock_.advance(5);
  }
  void play(uint32_t frames) {
    for (uint32_t k = 0; k < frames; ++k) {
      ASSERT_EQ(decodeFrame(m_), 0u);
      nextFrame(m_);
    }
  }
  // Blocks the back end was given since it was last switched off.
  std::vector<int32_t> given() const { return blocksIn(out_->sinceReset(), level_.blockFrames); }

  test::RunningClock clock_;
  test::LevelMovieOptions options_;
  test::LevelMovie level_;
  std::unique_ptr<test::TempFile> file_;
  Movie* m_ = nullptr;
  test::RecordingOutput* out_ = nullptr;
};

TEST_F(Restart, TheFirstFrameStartsTheSoundWithItsOwnPacket) {
  open({});
  EXPECT_TRUE(out_->received.empty()) << "nothing goes out before frame 1 is shown";
  fillSound(m_);
  EXPECT_TRUE(out_->startsAt.empty());

  ASSERT_EQ(decodeFrame(m_), 0u);
  // The lead of frame 1 and nothing in front of it: no silence, no delay.
  EXPECT_EQ(given(), range(0, 18));
  EXPECT_EQ(test::blockOfLevel(sampleAt(out_->received, 0)), 0);
  EXPECT_EQ(out_->startsAt, (std::vector<size_t>{18 * level_.blockBytes}))
      << "started with the frame, before the pre-roll was complete";
  EXPECT_NE(m_->timerBase, 0u);
  nextFrame(m_);
  play(3);
  EXPECT_EQ(given(), range(0, 21));
  EXPECT_EQ(out_->startsAt.size(), 1u);
}

TEST_F(Restart, ALoopCarriesTheSoundOnWithoutAGap) {
  test::LevelMovieOptions options;
  options.frames = 12;
  open(options);
  play(11);
  ASSERT_EQ(decodeFrame(m_), 0u);  // the last frame
  EXPECT_EQ(given(), range(0, 18 + 11));
  const uint32_t timerBase = m_->timerBase;

  nextFrame(m_);  // back to frame 1
  EXPECT_EQ(m_->currentFrame, 1u);
  // Frame 1's sound follows the last lap's at once, on the same stream: no
  // switch-off, no new pre-roll, no silence in between.
  std::vector<int32_t> twoLaps = range(0, 18 + 11);
  const std::vector<int32_t> lead = range(0, 18);
  twoLaps.insert(twoLaps.end(), lead.begin(), lead.end());
  EXPECT_EQ(given(), twoLaps);
  EXPECT_TRUE(out_->setOnCalls.empty());
  EXPECT_EQ(m_->timerBase, timerBase) << "the last frame keeps its period on the timeline";

  ASSERT_EQ(decodeFrame(m_), 0u);  // its sound is not decoded twice
  EXPECT_EQ(given(), twoLaps);
  EXPECT_EQ(out_->startsAt.size(), 1u);
  nextFrame(m_);
  play(1);
  twoLaps.push_back(18);
  EXPECT_EQ(given(), twoLaps);
  EXPECT_EQ(m_->soundSkips, 0u);
}

TEST_F(Restart, ALoopOfASoundThatStoppedStartsItAgainWithFrameOne) {
  test::LevelMovieOptions options;
  options.frames = 6;
  open(options);
  play(5);
  ASSERT_EQ(decodeFrame(m_), 0u);
  m_->channels[0].underrun = 1;  // ran dry on the last frame: no skip, but a restart
  nextFrame(m_);
  EXPECT_EQ(m_->soundSkips, 0u);
  ASSERT_EQ(decodeFrame(m_), 0u);
  EXPECT_EQ(given(), range(0, 18)) << "frame 1's sound alone, from its start";
  EXPECT_EQ(out_->startsAt.size(), 2u);
}

TEST_F(Restart, ASeekStartsTheSoundAtTheTargetFramesTime) {
  test::LevelMovieOptions options;
  options.frames = 40;
  options.keyInterval = 10;
  // Frame 1, the frame just shown, the frame loaded next, one past a key
  // frame, a key frame, and the last frames.
  for (uint32_t target : {1u, 7u, 8u, 12u, 21u, 39u, 40u}) {
    SCOPED_TRACE(testing::Message() << "seek to frame " << target);
    open(options);
    play(7);  // frame 7 shown, frame 8 loaded
    ASSERT_EQ(seekMovie(m_, target), 1u);
    EXPECT_EQ(m_->currentFrame, target);
    EXPECT_EQ(out_->setOnCalls, (std::vector<uint32_t>{0, 1}));
    fillSound(m_);
    EXPECT_TRUE(given().empty()) << "held back until the frame is shown";

    ASSERT_EQ(decodeFrame(m_), 0u);
    // The frame's time is block target - 1; the back end gets the sound
    // from there on, as far as the movie has brought it: nothing of the
    // frames skipped over, nothing of the key frame's time.
    const std::vector<int32_t> blocks = given();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front(), int32_t(target - 1));
    EXPECT_EQ(blocks, range(int32_t(target - 1), 18));
    EXPECT_EQ(out_->startsAt.size(), 2u);
    EXPECT_EQ(m_->channels[0].ringFill, 0u);
    closeMovie(m_);
    m_ = nullptr;
  }
}

TEST_F(Restart, ASeekKeepsAllOfALeadThatCameInWholeBlocks) {
  // Frames shorter than a block: packets bring the sound on in whole blocks
  // and the lead runs up to a block past the first packet's.  Paused, the
  // back end takes nothing: the ring holds all of it until play resumes.
  test::LevelMovieOptions options;
  options.frames = 60;
  options.periodNum = 9;
  options.periodDen = 10;
  for (uint32_t target : {20u, 33u, 46u}) {
    SCOPED_TRACE(testing::Message() << "seek to frame " << target);
    open(options);
    play(5);
    pauseMovie(m_, 1);
    ASSERT_EQ(seekMovie(m_, target), 1u);
    clock_.advance(200);
    pauseMovie(m_, 0);
    while (shouldWait(m_)) clock_.advance(1);
    ASSERT_EQ(decodeFrame(m_), 0u);
    // From the frame's time, (target - 1) periods of 0.9 block, up to what
    // the packets up to the frame's brought, the lead and its rounding.
    const uint64_t startByte = uint64_t(target - 1) * 9 * level_.blockFrames / 10 * 4;
    uint32_t reached = 0;
    for (uint32_t f = 0; f < target; ++f) reached += level_.movie.frames[f].audio[0].empty() ? 0 : test::getWord(level_.movie.frames[f].audio[0], 0);
    const test::Bytes given = out_->sinceReset();
    EXPECT_EQ(given.size(), reached - startByte) << "all of the lead, nothing lost to a full ring";
    EXPECT_EQ(test::blockOfLevel(sampleAt(given, given.size() / 4 - 1)), int32_t(reached / level_.blockBytes) - 1);
    EXPECT_EQ(test::blockOfLevel(sampleAt(given, 0)), int32_t(startByte / level_.blockBytes));
    closeMovie(m_);
    m_ = nullptr;
  }
}

TEST_F(Restart, SeekingWhilePausedStartsTheSoundWhenPlayResumes) {
  open({});
  play(3);
  pauseMovie(m_, 1);
  ASSERT_EQ(seekMovie(m_, 30), 1u);
  EXPECT_EQ(m_->paused, 1u);
  clock_.advance(500);
  EXPECT_EQ(shouldWait(m_), 1u) << "still paused";
  pauseMovie(m_, 0);
  uint32_t waited = 0;
  while (shouldWait(m_) && waited < 1000) {
    clock_.advance(1);
    ++waited;
  }
  ASSERT_EQ(decodeFrame(m_), 0u);
  EXPECT_EQ(given().front(), 29);
  EXPECT_EQ(m_->lastFrame, 30u);
}

TEST_F(Restart, AfterAStartThePictureFollowsTheSoundClock) {
  open({});
  ASSERT_EQ(decodeFrame(m_), 0u);
  nextFrame(m_);
  // The system clock runs on, but the sound has not played a period yet.
  const uint32_t period = uint32_t(uint64_t(1000) * level_.rateDen / level_.rateNum);  // 43 ms
  clock_.advance(3 * period);
  out_->played = 0;
  EXPECT_EQ(shouldWait(m_), 1u);
  out_->played = level_.blockBytes / 2;
  EXPECT_EQ(shouldWait(m_), 1u);
  out_->played = level_.blockBytes;
  EXPECT_EQ(shouldWait(m_), 0u) << "due when its sound is reached";
  ASSERT_EQ(decodeFrame(m_), 0u);
  nextFrame(m_);

  // A sound ahead of the system clock brings frames forward.
  out_->played = 2 * uint64_t(level_.blockBytes);
  EXPECT_EQ(shouldWait(m_), 0u);
  ASSERT_EQ(decodeFrame(m_), 0u);
  nextFrame(m_);

  // A clock the back end cannot vouch for leaves the timeline as it was.
  out_->clockTrusted = false;
  out_->played = 100 * uint64_t(level_.blockBytes);
  EXPECT_EQ(shouldWait(m_), 1u);
  clock_.advance(period + 1);
  EXPECT_EQ(shouldWait(m_), 0u);
}

// Milliseconds until shouldWait lets the current frame go (at most 1000).
uint32_t waitUntilDue(test::FakeClock& clock, Movie* m) {
  uint32_t waited = 0;
  while (shouldWait(m) && waited < 1000) {
    clock.advance(1);
    ++waited;
  }
  return waited;
}

TEST_F(Restart, ALostDeviceLeavesTheMoviePlayingSilentOnTheSystemClock) {
  open({});
  play(4);
  // The back end lost its device: it switched itself off with an underrun.
  m_->channels[0].enabled = 0;
  m_->channels[0].underrun = 1;
  out_->refuseOn = true;
  ASSERT_EQ(decodeFrame(m_), 0u);
  nextFrame(m_);
  EXPECT_EQ(m_->soundSkips, 1u);
  EXPECT_EQ(m_->soundOn, 0u);

  // Paced by the system clock, a period a frame, with no sound at all.
  const uint32_t period = uint32_t(uint64_t(1000) * level_.rateDen / level_.rateNum);
  waitUntilDue(clock_, m_);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(decodeFrame(m_), 0u);
    nextFrame(m_);
    const uint32_t waited = waitUntilDue(clock_, m_);
    EXPECT_GE(waited, period - 1);
    EXPECT_LE(waited, period + 1);
  }
  // A seek cannot switch it on again either; that is not a second skip.
  ASSERT_EQ(seekMovie(m_, 2), 1u);
  EXPECT_LE(waitUntilDue(clock_, m_), period + 1);
  ASSERT_EQ(decodeFrame(m_), 0u);
  EXPECT_EQ(m_->soundSkips, 1u);
  EXPECT_EQ(m_->soundOn, 0u);
}

TEST_F(Restart, SoundThatCannotBeSwitchedOnAgainIsASkipAndTheMovieGoesOn) {
  open({});
  play(4);
  out_->refuseOn = true;
  ASSERT_EQ(seekMovie(m_, 20), 1u);
  EXPECT_EQ(m_->soundSkips, 1u);
  EXPECT_EQ(m_->soundOn, 0u);
  const uint32_t period = uint32_t(uint64_t(1000) * level_.rateDen / level_.rateNum);
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(waitUntilDue(clock_, m_), period + 1) << "not held waiting for sound";
    ASSERT_EQ(decodeFrame(m_), 0u);
    nextFrame(m_);
  }
}

}  // namespace
}  // namespace vexa
