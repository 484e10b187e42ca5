// seekMovie: the frame sought is the next one shown, its picture rebuilt
// from the nearest key frame before it, whatever the movie's source; the
// whole picture is marked changed for the copy; read errors on the way fail
// the seek and leave the movie on the read-error path, from which a seek to
// an earlier frame brings it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "movies.h"
#include "support/level_movie.h"

namespace vexa::test {
namespace {

// The level movie's pictures without its sound.
TestMovie silentLevelMovie(const LevelMovieOptions& options) {
  TestMovie m = makeLevelMovie(options).movie;
  m.tracks.clear();
  for (TestFrame& f : m.frames) f.audio.clear();
  return m;
}

struct Source {
  const char* name;
  OpenFlags flags;
  bool memory;
};

class Seek : public testing::TestWithParam<Source> {
 protected:
  Movie* open(const TestMovie& shape) {
    bytes_ = buildMovie(shape);
    if (GetParam().memory) return openMovie(bytes_.data(), flags::fromMemory);
    file_ = std::make_unique<TempFile>(bytes_);
    // A small ring, so that a streamed movie seeks outside it as well.
    setIoBufferSize(8192);
    return openMovie(file_->path().c_str(), GetParam().flags | flags::bufferSizeGiven);
  }
  RunningClock clock_;
  Bytes bytes_;
  std::unique_ptr<TempFile> file_;
};

TEST_P(Seek, TheFrameSoughtIsShownNextWithItsPictureRebuiltFromTheKeyFrame) {
  LevelMovieOptions options;
  options.frames = 40;
  options.keyInterval = 10;
  Movie* m = open(silentLevelMovie(options));
  ASSERT_NE(m, nullptr) << getLastError();
  // Frame 1, the frame on screen, the frame loaded next, one after a key
  // frame, key frames, and the last frames.
  for (uint32_t target : {1u, 7u, 8u, 12u, 11u, 21u, 39u, 40u}) {
    SCOPED_TRACE(testing::Message() << "seek to frame " << target);
    for (int k = 0; k < 40 && m->currentFrame != 8; ++k) {  // frame 7 shown, 8 loaded
      ASSERT_EQ(decodeFrame(m), 0u);
      nextFrame(m);
    }
    ASSERT_EQ(m->lastFrame, 7u);
    const uint32_t played = m->framesDecoded;
    ASSERT_EQ(seekMovie(m, target), 1u) << getLastError();
    EXPECT_EQ(m->currentFrame, target);
    EXPECT_EQ(m->framesDecoded, played) << "frames decoded on the way are not shown";
    ASSERT_EQ(decodeFrame(m), 0u);
    EXPECT_EQ(m->framesDecoded, played + 1);
    EXPECT_EQ(m->lastFrame, target);
    EXPECT_TRUE(lumaIs(m, pictureOfFrame(options, target)));
    EXPECT_EQ(changedBlocks(m), m->blockCount) << "the next copy covers the whole picture";

    // And on from there as usual.
    nextFrame(m);
    EXPECT_EQ(m->currentFrame, target == 40 ? 1u : target + 1);
    ASSERT_EQ(decodeFrame(m), 0u);
    EXPECT_TRUE(lumaIs(m, pictureOfFrame(options, m->currentFrame)));
    const bool key = (m->currentFrame - 1) % options.keyInterval == 0;
    EXPECT_EQ(changedBlocks(m), key ? m->blockCount : 0u);
    nextFrame(m);
  }
  closeMovie(m);
}

TEST_P(Seek, AFrameOutsideTheMovieIsRefused) {
  Movie* m = open(silentLevelMovie({}));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(decodeFrame(m), 0u);
  nextFrame(m);
  for (uint32_t frame : {0u, m->frameCount + 1, 0xFFFFFFFFu}) {
    setLastError("");
    EXPECT_EQ(seekMovie(m, frame), 0u);
    EXPECT_STREQ(getLastError(), "The frame to seek to is not in the movie.");
    EXPECT_EQ(m->currentFrame, 2u);
  }
  EXPECT_EQ(seekMovie(nullptr, 1), 0u);
  ASSERT_EQ(decodeFrame(m), 0u);
  closeMovie(m);
}

TEST_P(Seek, AReadErrorOnTheWayFailsAndAnEarlierFrameStillPlays) {
  if (GetParam().memory) GTEST_SKIP() << "a memory image is taken as whole";
  LevelMovieOptions options;
  options.frames = 40;
  MovieLayout layout;
  Bytes bytes = buildMovie(silentLevelMovie(options), &layout);
  bytes.resize(layout.packetOffsets[29] + 10);  // frame 30's packet is cut
  file_ = std::make_unique<TempFile>(bytes);
  setIoBufferSize(8192);
  Movie* m = openMovie(file_->path().c_str(), GetParam().flags | flags::bufferSizeGiven);
  ASSERT_NE(m, nullptr) << getLastError();
  ASSERT_EQ(decodeFrame(m), 0u);
  nextFrame(m);

  setLastError("");
  EXPECT_EQ(seekMovie(m, 35), 0u);
  EXPECT_STREQ(getLastError(), "Error reading file.");
  EXPECT_EQ(decodeFrame(m), 1u) << "the read-error path";
  EXPECT_EQ(shouldWait(m), 0u);

  ASSERT_EQ(seekMovie(m, 5), 1u) << getLastError();
  ASSERT_EQ(decodeFrame(m), 0u);
  EXPECT_TRUE(lumaIs(m, pictureOfFrame(options, 5)));
  uint32_t result = 0;
  uint32_t shown = 1;
  while (result == 0 && shown < 40) {
    nextFrame(m);
    result = decodeFrame(m);
    shown += result == 0;
  }
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(m->currentFrame, 30u) << "up to the damage again";
  closeMovie(m);
}

INSTANTIATE_TEST_SUITE_P(Sources, Seek,
                         testing::Values(Source{"preloaded", flags::preload | flags::noReadThread, false},
                                         Source{"streamed", flags::noReadThread | flags::noInitialFill, false},
                                         Source{"streamedWithThread", 0, false},
                                         Source{"memory", 0, true}),
                         [](const testing::TestParamInfo<Source>& info) { return info.param.name; });

}  // namespace
}  // namespace vexa::test
