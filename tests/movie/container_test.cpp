/*
 * Unit tests of the container helpers: header parsing and validation, index checks, the walk
 * through a frame packet, the split of video data, frame-rate rounding and the peak data span.
 * Each test builds a movie with the test writer, optionally damages words of it, and feeds the
 * helpers. validateHeader always runs before validateIndex and indexOf, because the index is read
 * at offsets and counts that come from the header. The damage tests expect each fault to be named
 * by the stage that finds it. The random test checks that every packet which passes both stages
 * stays inside the movie's bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "movie/container.h"
#include "support/movie_writer.h"

namespace vexa {
namespace {

using test::Bytes;
using test::TestMovie;

MovieHeader headerOf(const Bytes& bytes) {
  MovieHeader h;
  parseHeader(bytes.data(), &h);
  return h;
}

std::vector<uint32_t> indexOf(const Bytes& bytes) {
  MovieHeader h = headerOf(bytes);
  // The index holds indexFrameCount + 1 words, because the last word is the end offset of the last
  // packet.
  std::vector<uint32_t> index(h.indexFrameCount + 1);
  uint64_t at = frameIndexOffset(h.audioTrackCount);
  for (size_t i = 0; i < index.size(); ++i) index[i] = test::getWord(bytes, uint32_t(at + 4 * i));
  return index;
}

TEST(Container, SilentMovieHasNoTrackTables) {
  // One key frame, revision 'i', 10 frames per second, like the built-in
  // logo movie.
  TestMovie m;
  m.width = 224;
  m.height = 252;
  m.frames.push_back({true, {}, test::countingBytes(100)});
  Bytes bytes = test::buildMovie(m);
  MovieHeader h = headerOf(bytes);
  EXPECT_EQ(revisionLetter(h.magic), 'i');
  EXPECT_EQ(h.audioTrackCount, 0u);
  EXPECT_EQ(tablesEnd(h), 52u);  // 44 + 4 * (1 + 1)
  std::vector<uint32_t> index = indexOf(bytes);
  EXPECT_EQ(index[0], 53u);  // offset 52, key frame
  EXPECT_EQ(index[1], bytes.size());
  EXPECT_EQ(h.sizeMinus8 + 8, bytes.size());
  EXPECT_EQ(validateHeader(h, kHeaderSize, bytes.size()), nullptr);
  EXPECT_EQ(validateIndex(h, index.data()), nullptr);

  PacketLayout layout;
  // packetSize of frame 1 is index[1] minus the offset 52, with the key bit masked off. With no
  // tracks, the whole packet is video and starts at the packet's first byte.
  ASSERT_TRUE(walkFramePacket(bytes.data() + 52, packetSize(index.data(), 1), 0, nullptr, &layout));
  EXPECT_EQ(layout.video, bytes.data() + 52);
  EXPECT_EQ(layout.videoSize, 100u);
}

TEST(Container, OneTrackMovieWalksAudioThenVideo) {
  TestMovie m;
  m.tracks.push_back({138240, 0xE000AC44, 0});
  Bytes audio1 = test::audioPacket(138240, test::countingBytes(792));
  m.frames.push_back({true, {audio1}, test::countingBytes(50, 7)});
  m.frames.push_back({false, {{}}, test::countingBytes(30, 9)});  // no audio in frame 2
  test::MovieLayout where;
  Bytes bytes = test::buildMovie(m, &where);
  MovieHeader h = headerOf(bytes);
  // 44 header bytes, one 12-byte track table, and an index of 2 frames + 1 end word = 3 words,
  // giving 68.
  EXPECT_EQ(where.packetOffsets[0], 44u + 12 + 4 * 3);
  EXPECT_EQ(tablesEnd(h), where.packetOffsets[0]);
  std::vector<uint32_t> index = indexOf(bytes);
  ASSERT_EQ(validateIndex(h, index.data()), nullptr);
  EXPECT_TRUE(isKeyFrame(index.data(), 1));
  EXPECT_FALSE(isKeyFrame(index.data(), 2));
  EXPECT_FALSE(allKeyFrames(index.data(), 2));

  AudioPacketRef audio[1];
  PacketLayout layout;
  const uint8_t* packet = bytes.data() + indexOffset(index[0]);
  ASSERT_TRUE(walkFramePacket(packet, packetSize(index.data(), 1), 1, audio, &layout));
  // 796 is the 792 payload bytes plus the 4-byte decodedBytes word that audioPacket puts in front,
  // which is read back on the next line.
  EXPECT_EQ(audio[0].length, 796u);
  EXPECT_EQ(readWord(audio[0].data), 138240u);  // decodedBytes
  EXPECT_EQ(layout.videoSize, 50u);
  EXPECT_EQ(layout.video[0], 7);

  packet = bytes.data() + indexOffset(index[1]);
  ASSERT_TRUE(walkFramePacket(packet, packetSize(index.data(), 2), 1, audio, &layout));
  // The empty audio entry of frame 2 still walks as a zero-length track packet, leaving the video
  // after it intact.
  EXPECT_EQ(audio[0].length, 0u);
  EXPECT_EQ(layout.videoSize, 30u);
  EXPECT_EQ(layout.video[0], 9);
}

TEST(Container, TrackWithoutAudioBitIsStillSteppedOver) {
  TestMovie m;
  // The track's 12 bytes must still be skipped; otherwise track 1's packet and the video would be
  // read from the wrong place.
  m.tracks.push_back({4096, 0x0000AC44, 5});  // bit 31 clear
  m.tracks.push_back({4096, 0xA0005622, 0});  // 22050 Hz stereo 8-bit
  m.frames.push_back({true, {test::countingBytes(12), test::countingBytes(20)}, {42, 43}});
  Bytes bytes = test::buildMovie(m);
  std::vector<uint32_t> index = indexOf(bytes);
  AudioPacketRef audio[2];
  PacketLayout layout;
  ASSERT_TRUE(walkFramePacket(bytes.data() + indexOffset(index[0]), packetSize(index.data(), 1), 2,
                              audio, &layout));
  EXPECT_EQ(audio[0].length, 12u);
  EXPECT_EQ(audio[1].length, 20u);
  ASSERT_EQ(layout.videoSize, 2u);
  EXPECT_EQ(layout.video[0], 42);
}

TEST(Container, IndexWordNIsAnOffsetAndTheIndexCountComesFromWord4) {
  TestMovie m;
  for (int i = 0; i < 3; ++i) m.frames.push_back({i == 0, {}, test::countingBytes(10 + i)});
  test::MovieLayout where;
  Bytes bytes = test::buildMovie(m, &where);
  // The index describes 3 frames but the header announces 2.
  test::putWord(bytes, header::frameCount, 2);
  // A set bit 0 in word N is not part of the end offset.
  test::putWord(bytes, where.indexOffset + 12, uint32_t(bytes.size()) | 1);
  MovieHeader h = headerOf(bytes);
  std::vector<uint32_t> index = indexOf(bytes);
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(tablesEnd(h), where.packetOffsets[0]);
  EXPECT_EQ(validateHeader(h, kHeaderSize, bytes.size()), nullptr);
  EXPECT_EQ(validateIndex(h, index.data()), nullptr);
  // Frame 3 holds countingBytes(12). The bit 0 set in the end word is masked, so its size is 12
  // and not 13.
  EXPECT_EQ(packetSize(index.data(), 3), 12u);
}

TEST(Container, RoundedFrameRate) {
  // 2997 / 100 = 29.97 rounds to 30. Likewise, 24000 / 1001 is about 23.98, which rounds to 24.
  EXPECT_EQ(roundedFrameRate(2997, 100), 30u);
  EXPECT_EQ(roundedFrameRate(10, 1), 10u);
  EXPECT_EQ(roundedFrameRate(24000, 1001), 24u);
  EXPECT_EQ(roundedFrameRate(1, 3), 1u);  // 0 is raised to 1
  EXPECT_EQ(roundedFrameRate(5, 0), 1u);  // never divides by zero
}

TEST(Container, PeakOneSecondSpan) {
  struct Case {
    const char* name;
    std::vector<uint32_t> index;
    uint32_t rate;
    uint32_t span, start;
  };
  // Each case gives an index of frames + 1 raw words and a rate in frames per second. For the "one
  // frame" case, frames 1 <= rate 10, so the span is (14848 - 53) * 10 / 1 = 147950. For the
  // "empty spans" case, the starts s = 0 and 1 give 0, and the average (20 - 8) * 2 / 4 = 6 is
  // used.
  const Case cases[] = {
      // Spans over 2 frames for s = 0..2: 20, 21, 21 (raw words: bit 0 of
      // 31 counts); the equal later span does not replace, and the span
      // from s = 3 (90 - 31) is outside the range.
      {"largest span", {0, 10, 20, 31, 41, 90}, 2, 21, 1},
      // 20-0 and 40-20 tie: the first start keeps it.
      {"first of equal spans", {0, 10, 20, 30, 40, 45}, 2, 20, 0},
      // frameCount <= rate: (index[n] - index[0]) * rate / n.
      {"shorter than a second", {100, 110, 130, 160}, 3, 60, 0},
      {"one frame", {53, 14848}, 10, 147950, 0},
      // Every span 0 (empty packets) falls back to the average.
      {"empty spans", {8, 8, 8, 8, 20}, 2, 6, 0},
  };
  for (const Case& c : cases) {
    // start begins at 99, so every case proves that peakDataSpan writes it.
    uint32_t frames = uint32_t(c.index.size() - 1), span = 0, start = 99;
    peakDataSpan(c.index.data(), frames, c.rate, &span, &start);
    EXPECT_EQ(span, c.span) << c.name;
    EXPECT_EQ(start, c.start) << c.name;
  }
}

TEST(Container, AcceptsTheFourRevisions) {
  const struct {
    char letter;
    bool movie;
    uint32_t flags;
  } cases[] = {{'f', true, 0x18000}, {'g', true, 0x18000}, {'h', true, 0x8000},
               {'i', true, 0},       {'e', false, 0},      {'j', false, 0}};
  for (const auto& c : cases) {
    TestMovie m;
    m.revision = c.letter;
    m.frames.push_back({true, {}, {1}});
    Bytes bytes = test::buildMovie(m);
    MovieHeader h = headerOf(bytes);
    EXPECT_EQ(isMovieMagic(h.magic), c.movie) << c.letter;
    if (c.movie) {
      EXPECT_EQ(revisionOpenFlags(revisionLetter(h.magic)), c.flags) << c.letter;
    }
    EXPECT_EQ(validateHeader(h, kHeaderSize, bytes.size()) == nullptr, c.movie) << c.letter;
  }
  // The rest of the header is zero; the lowercase magic alone must be rejected.
  uint8_t lower[kHeaderSize] = {'v', 'x', 'a', 'i'};
  MovieHeader h;
  parseHeader(lower, &h);
  EXPECT_FALSE(isMovieMagic(h.magic));
}

// A good two-track movie to damage.
Bytes goodMovie(test::MovieLayout* where) {
  // Two tracks and four frames, with only frame 0 a key frame. Each frame carries a
  // 64-decoded-byte packet on track 0, an empty one on track 1, and 40 video bytes.
  TestMovie m;
  m.tracks.push_back({4096, 0xE000AC44, 0});
  m.tracks.push_back({4096, 0xE000AC44, 1});
  for (int f = 0; f < 4; ++f)
    m.frames.push_back({f == 0, {test::audioPacket(64, {1, 2}), {}}, test::countingBytes(40)});
  return test::buildMovie(m, where);
}

TEST(Container, ValidationNamesTheDamage) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&, const test::MovieLayout&);
    const char* text;
    bool atHeader;  // found by validateHeader, else by validateIndex
  };
  const Case cases[] = {
      {"bad magic", [](Bytes& b, const test::MovieLayout&) { b[3] = 'z'; }, kNotAMovieText, true},
      {"no frames", [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::frameCount, 0); },
       kNoFramesText, true},
      {"file shorter than its header", [](Bytes& b, const test::MovieLayout&) { b.resize(30); },
       kDamagedHeaderText, true},
      {"file shorter than its index",
       [](Bytes& b, const test::MovieLayout& w) { b.resize(w.indexOffset + 8); }, kDamagedTablesText,
       true},
      {"track count too large for the file",
       [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::audioTrackCount, 0x40000000); },
       kDamagedTablesText, true},
      {"index count too large for the file",
       [](Bytes& b, const test::MovieLayout&) {
         // The header alone must see that an index of 2^32 words cannot fit in the file's size.
         test::putWord(b, header::indexFrameCount, 0xFFFFFFFF);
       },
       kDamagedTablesText, true},
      {"index shorter than the frame count",
       [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::frameCount, 5); },
       kDamagedIndexText, true},
      {"size word wraps",
       [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::sizeMinus8, 0xFFFFFFFC); },
       kDamagedHeaderText, true},
      {"largest frame larger than the movie",
       [](Bytes& b, const test::MovieLayout&) {
         test::putWord(b, header::largestFrameSize, uint32_t(b.size()) + 1);
       },
       kDamagedHeaderText, true},
      {"zero rate denominator",
       [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::frameRateDen, 0); },
       kDamagedHeaderText, true},
      {"absurd frame rate",
       [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::frameRateNum, 0xFFFFFFFF); },
       kDamagedHeaderText, true},
      {"zero width", [](Bytes& b, const test::MovieLayout&) { test::putWord(b, header::width, 0); },
       kDamagedHeaderText, true},
      {"picture too large for 32-bit planes",
       [](Bytes& b, const test::MovieLayout&) {
         // A width of 0xFFFFFFFF times a height of 0x10000 does not fit in 32 bits, so it must be
         // refused before any plane is sized.
         test::putWord(b, header::width, 0xFFFFFFFF);
         test::putWord(b, header::height, 0x10000);
       },
       kDamagedHeaderText, true},
      {"offsets decrease",
       [](Bytes& b, const test::MovieLayout& w) {
         // Index word 2 is set just past the first packet's start, below index word 1, so the
         // offsets no longer rise.
         test::putWord(b, w.indexOffset + 8, w.packetOffsets[0] + 2);
       },
       kDamagedIndexText, false},
      {"packet larger than largestFrameSize",
       [](Bytes& b, const test::MovieLayout&) {
         // One byte less than the largest packet still passes the header, which only compares the
         // value with the file size. The index then finds a packet larger than it.
         test::putWord(b, header::largestFrameSize, test::getWord(b, header::largestFrameSize) - 1);
       },
       kDamagedIndexText, false},
      {"first packet inside the index",
       [](Bytes& b, const test::MovieLayout& w) { test::putWord(b, w.indexOffset, w.indexOffset + 1); },
       kDamagedIndexText, false},
      {"first packet inside the header",
       [](Bytes& b, const test::MovieLayout& w) { test::putWord(b, w.indexOffset, 0); },
       kDamagedIndexText, false},
      {"end offset past the movie size",
       [](Bytes& b, const test::MovieLayout& w) {
         // The size word shrinks by 16, but the file keeps its length, so only the index's end
         // offset lies past the size the header declares.
         test::putWord(b, header::sizeMinus8, test::getWord(b, header::sizeMinus8) - 16);
       },
       kDamagedIndexText, false},
  };
  for (const Case& c : cases) {
    test::MovieLayout where;
    Bytes bytes = goodMovie(&where);
    c.damage(bytes, where);
    // The header copy is zero-padded to kHeaderSize, so that parseHeader never reads past a file
    // cut below 44 bytes. got tells validateHeader how many of those bytes are real; for the
    // 30-byte cut it is 30.
    Bytes headerBytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kHeaderSize));
    headerBytes.resize(kHeaderSize, 0);
    MovieHeader h;
    parseHeader(headerBytes.data(), &h);
    uint32_t got = uint32_t(std::min<size_t>(bytes.size(), kHeaderSize));
    const char* headerText = validateHeader(h, got, bytes.size());
    if (c.atHeader) {
      EXPECT_STREQ(headerText, c.text) << c.name;
      continue;
    }
    // An index case must get past the header check; otherwise the expected text would be compared
    // with the wrong stage.
    ASSERT_EQ(headerText, nullptr) << c.name;
    std::vector<uint32_t> index = indexOf(bytes);
    EXPECT_STREQ(validateIndex(h, index.data()), c.text) << c.name;
  }
}

TEST(Container, MovieCutShortStillPasses) {
  test::MovieLayout where;
  Bytes bytes = goodMovie(&where);
  bytes.resize(where.packetOffsets[2] + 5);  // frames 3 and 4 are missing
  MovieHeader h = headerOf(bytes);
  // Validation compares offsets with the declared size and not with the bytes present; missing
  // packets are left to the read path.
  EXPECT_EQ(validateHeader(h, kHeaderSize, bytes.size()), nullptr);
  std::vector<uint32_t> index = indexOf(bytes);
  EXPECT_EQ(validateIndex(h, index.data()), nullptr);
}

TEST(Container, PacketWalkStopsAtTheEndOfADamagedPacket) {
  uint8_t packet[16] = {};
  // Track 0 claims 4 bytes, so track 1's length word is at offset 4 + 4 = 8.
  std::memcpy(packet, "\x04\x00\x00\x00", 4);  // track 0: 4 bytes
  packet[8] = 200;                              // track 1 claims 200 bytes in a 16-byte packet
  AudioPacketRef audio[3];
  PacketLayout layout;
  EXPECT_FALSE(walkFramePacket(packet, sizeof(packet), 3, audio, &layout));
  // The walk keeps what came before the damage, and leaves the damaged track, every later track
  // and the video at zero length.
  EXPECT_EQ(audio[0].length, 4u);
  EXPECT_EQ(audio[1].length, 0u);
  EXPECT_EQ(audio[2].length, 0u);
  EXPECT_EQ(layout.videoSize, 0u);
  // Too short for a length word at all.
  EXPECT_FALSE(walkFramePacket(packet, 3, 1, audio, &layout));
  EXPECT_EQ(audio[0].length, 0u);
  // Lengths near 2^32 must not wrap the cursor.
  std::memcpy(packet, "\xFF\xFF\xFF\xFF", 4);
  EXPECT_FALSE(walkFramePacket(packet, sizeof(packet), 1, audio, &layout));
}

TEST(Container, SplitsAlphaLumaAndChroma) {
  Bytes alpha = {1, 2, 3}, luma = {4, 5, 6, 7}, chroma = {8, 9};
  Bytes withAlpha = test::videoData('i', luma, chroma, &alpha);
  VideoLayout v;
  ASSERT_TRUE(splitVideoData(withAlpha.data(), uint32_t(withAlpha.size()), 0x100000, 'i', &v));
  EXPECT_EQ(v.alphaSize, 3u);
  EXPECT_EQ(v.alpha[0], 1);
  EXPECT_EQ(v.lumaSize, 4u);
  EXPECT_EQ(v.luma[0], 4);
  EXPECT_EQ(v.chromaSize, 2u);
  EXPECT_EQ(v.chroma[0], 8);

  Bytes old = test::videoData('h', luma, chroma);
  ASSERT_TRUE(splitVideoData(old.data(), uint32_t(old.size()), 0, 'h', &v));
  EXPECT_EQ(v.alpha, nullptr);
  EXPECT_EQ(v.luma, old.data());
  EXPECT_EQ(v.lumaSize, 6u);  // luma and chroma together
  EXPECT_EQ(v.chroma, nullptr);

  // Length words that point outside the video data or inside themselves:
  // what comes before the damage stays, the damaged part runs to the end,
  // and nothing is left for the parts after it.
  Bytes bad = withAlpha;
  // Word 0 is the alpha length. At 1000 it points past the data, so alpha runs from byte 4 to the
  // end and luma and chroma get nothing.
  test::putWord(bad, 0, 1000);
  EXPECT_FALSE(splitVideoData(bad.data(), uint32_t(bad.size()), 0x100000, 'i', &v));
  EXPECT_EQ(v.alpha, bad.data() + 4);
  EXPECT_EQ(v.alphaSize, bad.size() - 4);
  EXPECT_EQ(v.lumaSize, 0u);
  EXPECT_EQ(v.chroma, nullptr);
  bad = withAlpha;
  // The luma length word follows the 4-byte alpha word and the 3 alpha bytes, at offset 7. Its
  // data would start at 11, and a length of 2 is rejected, so luma runs from 11 to the end.
  test::putWord(bad, 7, 2);
  EXPECT_FALSE(splitVideoData(bad.data(), uint32_t(bad.size()), 0x100000, 'i', &v));
  EXPECT_EQ(v.alphaSize, 3u);
  EXPECT_EQ(v.luma, bad.data() + 11);
  EXPECT_EQ(v.lumaSize, bad.size() - 11);
  EXPECT_EQ(v.chroma, nullptr);
  EXPECT_EQ(v.chromaSize, 0u);
  // Two bytes are shorter than the first length word, so no part is set.
  EXPECT_FALSE(splitVideoData(bad.data(), 2, 0, 'i', &v));
  EXPECT_EQ(v.luma, nullptr);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// Random damage to the header, tables and index: whatever passes the checks
// can be walked frame by frame without leaving the movie (run under the
// address sanitizer to see the reads).
TEST(Container, RandomDamageNeverLeadsOutsideTheMovie) {
  test::MovieLayout where;
  Bytes good = goodMovie(&where);
  std::mt19937 random(2024);
  int passed = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = good;
    for (int n = 1 + random() % 3; n > 0; --n) {
      // Only words before the first packet are damaged: the header, the track tables and the
      // index.
      uint32_t word = random() % ((where.packetOffsets[0]) / 4);
      // One change in four writes a random word; the rest nudge the existing word by -32 to +31,
      // which keeps many movies near valid.
      uint32_t value = random() % 4 == 0 ? random() : test::getWord(bytes, word * 4) + random() % 64 - 32;
      test::putWord(bytes, word * 4, value);
    }
    // A quarter of the rounds also cut the file at a random length below its size.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    Bytes headerBytes(kHeaderSize, 0);
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kHeaderSize),
              headerBytes.begin());
    MovieHeader h;
    parseHeader(headerBytes.data(), &h);
    if (validateHeader(h, uint32_t(std::min<size_t>(bytes.size(), kHeaderSize)), bytes.size()))
      continue;
    // A header that passes must guarantee that the tables and the index fit in the bytes, because
    // indexOf reads them without a check.
    ASSERT_LE(tablesEnd(h), bytes.size());
    std::vector<uint32_t> index = indexOf(bytes);
    if (validateIndex(h, index.data())) continue;
    ++passed;
    for (uint32_t f = 1; f <= h.frameCount; ++f) {
      uint32_t offset = indexOffset(index[f - 1]), size = packetSize(index.data(), f);
      ASSERT_LE(size, h.largestFrameSize);
      ASSERT_LE(uint64_t{offset} + size, uint64_t{h.sizeMinus8} + 8);
      if (uint64_t{offset} + size > bytes.size()) break;  // cut short: the read-error path
      // The packet is copied to a buffer of its exact size, so that under the address sanitizer
      // any read past the packet's end is reported.
      Bytes packet(bytes.begin() + offset, bytes.begin() + offset + size);
      std::vector<AudioPacketRef> audio(h.audioTrackCount);
      PacketLayout layout;
      walkFramePacket(packet.data(), size, h.audioTrackCount, audio.data(), &layout);
      for (const AudioPacketRef& a : audio) {
        if (a.length) {
          ASSERT_LE(a.data + a.length, packet.data() + packet.size());
        }
      }
      ASSERT_LE(layout.video + layout.videoSize, packet.data() + packet.size());
    }
  }
  EXPECT_GT(passed, 100);  // the damage left enough movies intact to walk
}

}  // namespace
}  // namespace vexa
