// Audio packets and track tables that lie: lengths past the packet end the
// movie on the read-error path at that frame; decodedBytes and buffer sizes
// from the file never size more than the capped sound ring.
#include <gtest/gtest.h>

#include "hostile/hostile.h"
#include "movie/container.h"

namespace vexa::test {
namespace {

// Takes a 1-based frame number and reads its word from the frame index of a movie with one audio
// track. Bit 0 is cleared, so the result is the packet's byte offset whatever flag that bit
// carries.
uint32_t packetOffset(const Bytes& movie, uint32_t frame) {
  return getWord(movie, uint32_t(frameIndexOffset(1)) + 4 * (frame - 1)) & ~1u;
}

// Frame 2's packet begins with a 4-byte audio length, so at most packet - 4 bytes can be audio.
// For a 100-byte packet, 96 plays and 97 is damage.
TEST(HostileAudio, LengthsPastThePacketStopAtThatFrame) {
  useNullSound();
  const Bytes& movie = encodedMovie();
  const uint32_t frames = getWord(movie, header::frameCount);
  const uint32_t at = packetOffset(movie, 2);
  // The packet length is the gap to frame 3's offset, so frame 3 must follow frame 2 in the index.
  const uint32_t packet = packetOffset(movie, 3) - at;
  struct Case {
    uint32_t length;
    bool damaged;
  } cases[] = {
      {packet - 4 + 1, true}, {packet, true}, {0x7FFFFFFF, true}, {0xFFFFFFFC, true},
      {0xFFFFFFFF, true},     {packet - 4, false},  // the whole packet is audio: no video data
      {0, false},                                   // no audio in this frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "audioLength " << c.length);
    Bytes bytes = movie;
    // Only frame 2's audio length changes; frames 1 and 3 onward keep their encoded bytes.
    putWord(bytes, at, c.length);
    for (Source source : {Source::file, Source::memory}) {
      SCOPED_TRACE(sourceName(source));
      const PlayResult r = openAndPlay(bytes, source);
      ASSERT_TRUE(r.opened) << r.error;
      ASSERT_EQ(r.playingTracks, 1u);
      EXPECT_EQ(r.readError, c.damaged);
      // Damage in frame 2 ends playback after frame 1 on the read-error path, not at open.
      EXPECT_EQ(r.framesDecoded, c.damaged ? 1u : frames);
    }
  }
}

// decodedBytes is the word after the audio length. The remaining cases overwrite track 1's
// buffer-size and format words. Every case must still play all frames without a read error.
TEST(HostileAudio, DecodedBytesAndTrackTablesFromTheFile) {
  useNullSound();
  const Bytes& movie = encodedMovie();
  const uint32_t frames = getWord(movie, header::frameCount);
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
  } cases[] = {
      {"decodedBytes huge", packetOffset(movie, 1) + 4, 0xFFFFFFFF},
      {"decodedBytes 2 GiB", packetOffset(movie, 2) + 4, 0x80000000},
      {"decodedBytes odd", packetOffset(movie, 2) + 4, 3},
      {"decodedBytes 0", packetOffset(movie, 1) + 4, 0},
      {"buffer size huge", uint32_t(trackBufferSizesOffset(1)), 0xFFFFFFFF},
      {"buffer size 0", uint32_t(trackBufferSizesOffset(1)), 0},
      {"rate 0", uint32_t(trackFormatsOffset(1)), 0x80000000},
      {"rate 1, stereo 8-bit", uint32_t(trackFormatsOffset(1)), 0xA0000001},
      {"rate 65535, stereo", uint32_t(trackFormatsOffset(1)), 0xE000FFFF},
      {"every format bit", uint32_t(trackFormatsOffset(1)), 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = movie;
    putWord(bytes, c.offset, c.value);
    for (Source source : {Source::file, Source::memory}) {
      SCOPED_TRACE(sourceName(source));
      const PlayResult r = openAndPlay(bytes, source);
      ASSERT_TRUE(r.opened) << r.error;
      EXPECT_EQ(r.framesDecoded, frames);
      EXPECT_FALSE(r.readError);
      // The memory cap shows that no value from the file sized the sound ring.
      EXPECT_LE(r.memoryUsed, kSmallMovieMemoryLimit);
    }
  }
}

}  // namespace
}  // namespace vexa::test
