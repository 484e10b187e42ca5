// A real movie cut short at every byte: either a clear error at open, or the
// frames that are whole play and the first cut frame takes the read-error
// path.  The sanitizer builds run this too, so any read past a buffer shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "hostile/hostile.h"
#include "movie/container.h"

namespace vexa::test {
namespace {

TEST(Truncation, EveryByteOffsetOpensCleanlyOrPlaysToTheCut) {
  useNullSound();
  const Bytes& movie = encodedMovie();
  const uint32_t tracks = getWord(movie, header::audioTrackCount);
  const uint32_t frames = getWord(movie, header::frameCount);
  const uint32_t index = uint32_t(frameIndexOffset(tracks));
  const uint32_t tables = index + 4 * (frames + 1);
  ASSERT_GE(frames, 3u);
  ASSERT_EQ(tracks, 1u);

  for (Source source : {Source::file, Source::preload, Source::descriptor, Source::streaming}) {
    for (uint32_t cut = 0; cut < movie.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << sourceName(source) << " cut at " << cut);
      const Bytes bytes(movie.begin(), movie.begin() + cut);
      const PlayResult r = openAndPlay(bytes, source);
      if (cut < tables) {
        // The header, the track tables or the index are incomplete.
        EXPECT_FALSE(r.opened);
        EXPECT_FALSE(r.error.empty());
        continue;
      }
      if (cut < getWord(movie, header::largestFrameSize)) {
        // Shorter than its largest frame: the frame read buffer would be
        // sized by a field the file cannot back.
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.error, kDamagedHeaderText);
        continue;
      }
      ASSERT_TRUE(r.opened) << r.error;
      uint32_t whole = 0;
      while (whole < frames && (getWord(movie, index + 4 * (whole + 1)) & ~1u) <= cut) ++whole;
      EXPECT_EQ(r.framesDecoded, whole);
      EXPECT_TRUE(r.readError);
      EXPECT_EQ(r.playingTracks, 1u);
      EXPECT_LE(r.memoryUsed, kSmallMovieMemoryLimit);
    }
  }
}

TEST(Truncation, MemoryImagesWhoseSizeWordAdmitsTheCut) {
  // The memory form trusts the image to be as long as its header says; an
  // image whose size word was made to match the cut must still be refused or
  // played without a read past it.
  useNullSound();
  const Bytes& movie = encodedMovie();
  for (uint32_t cut = kHeaderSize; cut < movie.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    Bytes bytes(movie.begin(), movie.begin() + cut);
    putWord(bytes, header::sizeMinus8, cut - 8);
    bytes.shrink_to_fit();
    const PlayResult r = openAndPlay(bytes, Source::memory);
    if (!r.opened) {
      EXPECT_FALSE(r.error.empty());
    } else {
      EXPECT_LE(r.memoryUsed, kSmallMovieMemoryLimit);
    }
  }
}

TEST(RandomDamage, BytesChangedAnywhereInARealMovie) {
  // A fixed seed keeps the cases the same from run to run; the fuzz targets
  // search much further.
  useNullSound();
  const Bytes& movie = encodedMovie();
  std::mt19937 random(20261216);
  for (int round = 0; round < 1500; ++round) {
    Bytes bytes = movie;
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) {
      // Half of the changes land in the header, tables and first packet
      // words, where a byte decides the most.  Width and height stay: a
      // picture of up to the accepted size is allocated and decoded in
      // earnest, which the extremes table covers once rather than here.
      const uint32_t span = (random() & 1) ? 128u : uint32_t(bytes.size());
      const uint32_t at = random() % std::min<uint32_t>(span, uint32_t(bytes.size()));
      if (at >= header::width && at < header::height + 4) continue;
      bytes[at] = uint8_t(random());
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const PlayResult r = openAndPlay(bytes, (round & 1) ? Source::file : Source::preload);
    if (r.opened) {
      EXPECT_LE(r.memoryUsed, kSmallMovieMemoryLimit);
    } else {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

}  // namespace
}  // namespace vexa::test
