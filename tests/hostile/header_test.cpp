// Header words, track tables and index words set to values the file cannot
// hold: a clear error at open, or a movie that plays within its memory
// limit, from every kind of source.
#include <gtest/gtest.h>

#include <string>

#include "hostile/hostile.h"
#include "movie/container.h"

namespace vexa::test {
namespace {

constexpr const char* kMayOpen = "";

struct FieldCase {
  const char* what;
  uint32_t offset;  // header word offset, or an index word below
  uint32_t value;
  const char* expected;  // the error text, or kMayOpen
};

// Sources that can carry the damaged bytes: the memory form only when the
// size word does not claim more bytes than the image holds.
std::vector<Source> sourcesFor(const Bytes& bytes) {
  std::vector<Source> sources = {Source::file, Source::preload, Source::descriptor, Source::streaming};
  if (uint64_t(getWord(bytes, header::sizeMinus8)) + 8 <= bytes.size()) sources.push_back(Source::memory);
  return sources;
}

void expectOutcome(const Bytes& bytes, const char* expected) {
  for (Source source : sourcesFor(bytes)) {
    SCOPED_TRACE(sourceName(source));
    const PlayResult r = openAndPlay(bytes, source, flags::decodeAlpha);
    if (expected == kMayOpen) {
      if (r.opened) {
        EXPECT_LE(r.memoryUsed, kSmallMovieMemoryLimit);
      } else {
        EXPECT_FALSE(r.error.empty());
      }
    } else {
      EXPECT_FALSE(r.opened);
      EXPECT_EQ(r.error, expected);
    }
  }
}

TEST(HostileHeader, ExtremeFieldValues) {
  useNullSound();
  const Bytes& movie = encodedMovie();
  const uint32_t size = uint32_t(movie.size());
  const FieldCase cases[] = {
      {"magic", header::magic, 0x65415856, kNotAMovieText},  // "VXAe"
      {"magic", header::magic, 0x6A415856, kNotAMovieText},  // "VXAj"
      {"magic", header::magic, 0, kNotAMovieText},
      {"size", header::sizeMinus8, 0, kDamagedHeaderText},
      {"size", header::sizeMinus8, 0xFFFFFFFF, kDamagedHeaderText},
      {"size", header::sizeMinus8, 0xFFFFFFF7, kMayOpen},     // cut short: read error
      {"size", header::sizeMinus8, size - 9, kDamagedIndexText},
      {"size", header::sizeMinus8, size + 1000, kMayOpen},
      {"frames", header::frameCount, 0, kNoFramesText},
      {"frames", header::frameCount, 1, kMayOpen},
      {"frames", header::frameCount, 5, kDamagedIndexText},   // more than the index
      {"frames", header::frameCount, 0xFFFFFFFF, kDamagedIndexText},
      {"largest", header::largestFrameSize, 0, kDamagedIndexText},
      {"largest", header::largestFrameSize, 8, kDamagedIndexText},  // smaller than a packet
      {"largest", header::largestFrameSize, size, kMayOpen},
      {"largest", header::largestFrameSize, size + 1000, kDamagedHeaderText},
      {"largest", header::largestFrameSize, 0xFFFFFFFF, kDamagedHeaderText},
      {"index frames", header::indexFrameCount, 0, kDamagedIndexText},
      {"index frames", header::indexFrameCount, 5, kMayOpen},  // the index shifts: damaged or odd
      {"index frames", header::indexFrameCount, 1u << 28, kDamagedTablesText},
      {"index frames", header::indexFrameCount, 0xFFFFFFFF, kDamagedTablesText},
      {"width", header::width, 0, kDamagedHeaderText},
      {"width", header::width, 1, kMayOpen},
      {"width", header::width, 65535, kMayOpen},
      {"width", header::width, 0xFFFFFFFF, kDamagedHeaderText},
      {"height", header::height, 0, kDamagedHeaderText},
      {"height", header::height, 1, kMayOpen},
      {"height", header::height, 65535, kMayOpen},
      {"height", header::height, 0xFFFFFFFF, kDamagedHeaderText},
      {"rate", header::frameRateNum, 0, kMayOpen},
      {"rate", header::frameRateNum, 0xFFFFFFFF, kDamagedHeaderText},
      {"rate", header::frameRateDen, 0, kDamagedHeaderText},
      {"rate", header::frameRateDen, 0xFFFFFFFF, kMayOpen},
      {"flags", header::videoFlags, 0xFFFFFFFF, kMayOpen},      // alpha words read from video data
      {"flags", header::videoFlags, 0x100000, kMayOpen},
      {"flags", header::videoFlags, 0x20000, kMayOpen},
      {"tracks", header::audioTrackCount, 0, kMayOpen},
      {"tracks", header::audioTrackCount, 2, kMayOpen},
      {"tracks", header::audioTrackCount, 1u << 28, kDamagedTablesText},
      {"tracks", header::audioTrackCount, 0xFFFFFFFF, kDamagedTablesText},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " = " << c.value);
    Bytes bytes = movie;
    putWord(bytes, c.offset, c.value);
    expectOutcome(bytes, c.expected);
  }
}

TEST(HostileHeader, BothDimensionsAtTheirLargest) {
  // 65535 x 65535 needs 4 GiB planes: refused before anything is allocated.
  // A wide strip within the limit opens and decodes the few bytes it has.
  useNullSound();
  Bytes bytes = encodedMovie();
  putWord(bytes, header::width, 65535);
  putWord(bytes, header::height, 65535);
  expectOutcome(bytes, kDamagedHeaderText);
  putWord(bytes, header::height, 16);
  expectOutcome(bytes, kMayOpen);
}

TEST(HostileIndex, OffsetsOutOfOrderOrPastTheEnd) {
  useNullSound();
  const Bytes& movie = encodedMovie();
  const uint32_t index = uint32_t(frameIndexOffset(getWord(movie, header::audioTrackCount)));
  const uint32_t frames = getWord(movie, header::frameCount);
  const uint32_t size = uint32_t(movie.size());
  auto word = [&](uint32_t i) { return getWord(movie, index + 4 * i); };
  const FieldCase cases[] = {
      {"first packet inside the index", index, index, kDamagedIndexText},
      {"first packet at 0", index, 1, kDamagedIndexText},
      {"first packet past the end", index, 0xFFFFFFF1, kDamagedIndexText},
      {"decreasing", index + 8, word(1) - 2, kDamagedIndexText},
      {"frame 2 at the end", index + 8, size, kDamagedIndexText},  // larger than largestFrameSize or after frame 3
      {"huge", index + 8, 0xFFFFFFF0, kDamagedIndexText},
      {"end past the movie", index + 4 * frames, size + 2, kDamagedIndexText},
      {"end before the last packet", index + 4 * frames, word(frames - 1) - 2, kDamagedIndexText},
      {"every word a key frame", index + 4, word(1) | 1, kMayOpen},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = movie;
    putWord(bytes, c.offset, c.value);
    expectOutcome(bytes, c.expected);
  }
}

TEST(HostileIndex, AnIndexThatPointsPastAShortFilePlaysToTheDamage) {
  // The size word and the last offset both claim 64 more bytes than the
  // file has: the frames before play, the last one is a read error.
  useNullSound();
  Bytes bytes = encodedMovie();
  const uint32_t index = uint32_t(frameIndexOffset(1));
  const uint32_t frames = getWord(bytes, header::frameCount);
  const uint32_t lastPacket = getWord(bytes, index + 4 * frames) - getWord(bytes, index + 4 * (frames - 1));
  putWord(bytes, header::sizeMinus8, getWord(bytes, header::sizeMinus8) + 64);
  putWord(bytes, index + 4 * frames, getWord(bytes, index + 4 * frames) + 64);
  if (getWord(bytes, header::largestFrameSize) < lastPacket + 64)
    putWord(bytes, header::largestFrameSize, lastPacket + 64);
  for (Source source : {Source::file, Source::preload, Source::descriptor, Source::streaming}) {
    SCOPED_TRACE(sourceName(source));
    const PlayResult r = openAndPlay(bytes, source);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.framesDecoded, frames - 1);
    EXPECT_TRUE(r.readError);
  }

  // Size word, index and largest frame far beyond the file: nothing may be
  // sized by them.  A frame larger than the file is refused; without it the
  // read buffer and a preload image stay within the file's size.
  putWord(bytes, header::sizeMinus8, 0xF0000000);
  putWord(bytes, index + 4 * frames, 0xEFFFFFF0);
  putWord(bytes, header::largestFrameSize, 0xE0000000);
  expectOutcome(bytes, kDamagedHeaderText);
  putWord(bytes, header::largestFrameSize, uint32_t(bytes.size()));
  putWord(bytes, index + 4 * frames, getWord(bytes, index + 4 * (frames - 1)) + uint32_t(bytes.size()) / 2);
  for (Source source : {Source::file, Source::preload, Source::streaming}) {
    SCOPED_TRACE(sourceName(source));
    const PlayResult r = openAndPlay(bytes, source);
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_LE(r.memoryUsed, 1u << 20);
    // The reader stops at its first short read: a read-ahead that meets the
    // end of the file ends playback there, possibly before the last whole
    // frame.
    EXPECT_GE(r.framesDecoded, 1u);
    EXPECT_LE(r.framesDecoded, frames - 1);
    EXPECT_TRUE(r.readError);
  }
}

}  // namespace
}  // namespace vexa::test
