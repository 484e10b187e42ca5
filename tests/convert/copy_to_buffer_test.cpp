// CopyToBuffer on hand-built Movie records: dispatch and fall-backs, negative
// pitch, the driver choice, the idle read step and the lateness check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vexa/vexa.h"
#include "convert/descriptors.h"
#include "convert/frame_copy.h"
#include "convert/timed_choice.h"
#include "convert_reference.h"
#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/channel.h"
#include "support/fake_clock.h"
#include "vexa/surface.h"

namespace vexa {
namespace {

// The cycle counter that the next hand-built movies time their copies with
// (null: the processor's).
const CycleCounter* movieCounter = nullptr;

// HandMovie builds a Movie around a test::Frame. File and display sizes start equal. The block
// counts come from the plane size in 16-pixel blocks, so a 32x32 plane gives 2 block columns and 4
// blocks. Every block is flagged as changed, so by default the full-frame driver runs.
struct HandMovie {
  test::Frame frame;
  std::vector<uint8_t> map;
  SoundChannel channel{};
  Movie movie{};

  HandMovie(uint32_t w, uint32_t h, bool alpha, uint32_t seed = 3) : frame(w, h, seed) {
    movie.fileWidth = movie.width = w;
    movie.fileHeight = movie.height = h;
    movie.planeWidth = frame.planeWidth;
    movie.planeHeight = frame.planeHeight;
    movie.framePlanes[0] = frame.planes.data();
    movie.alphaPlanes[0] = alpha ? frame.alpha.data() : nullptr;
    movie.blockColumns = frame.planeWidth / 16;
    movie.blockCount = movie.blockColumns * (frame.planeHeight / 16);
    // The map gets 16 bytes past blockCount. Only the first blockCount entries are set to 1, so
    // the tail always stays zero.
    map.assign(movie.blockCount + 16, 0);
    std::fill(map.begin(), map.begin() + movie.blockCount, 1);
    movie.changedBlockMap = map.data();
    // The tests below treat 0x10000 as normal playback speed and 0x8000 as half speed.
    channel.clockFactor = 0x10000;
    // The counter is read once, here. A test that wants a particular counter must set movieCounter
    // before constructing the movie and reset it afterwards.
    movie.conversion.counter = movieCounter;
  }
  // Turns on the lateness check: one playing track at 30 frames per second, a late threshold of
  // 66, and one frame decoded. The Lateness tests need all of these, and
  // NoSoundPausedOrNoRateIsNeverLate switches them off one at a time.
  void withSound() {
    movie.channels = &channel;
    movie.playingTrackCount = 1;
    movie.frameRateNum = 30;
    movie.frameRateDen = 1;
    movie.lateThreshold = 66;
    movie.framesDecoded = 1;
  }
};

// Makes one copy into a fresh buffer and returns the whole buffer. The pitch has 4 spare bytes, so
// width 20 at 2 bytes per pixel gives 44. The buffer is filled with 0xcc so untouched bytes can be
// recognised. The extra half and the 16 slack bytes leave room for YV12 chroma planes.
std::vector<uint8_t> copyOnce(HandMovie& m, uint32_t flags, uint32_t bpp, int32_t pitchSign = 1,
                              uint32_t rows = 0, uint32_t* result = nullptr) {
  const uint32_t pitch = m.movie.width * bpp + 4;
  if (!rows) rows = m.movie.height;
  std::vector<uint8_t> out(size_t(pitch) * rows * 3 / 2 + 16, 0xcc);
  uint8_t* start = out.data();
  // The destination start is the buffer's first byte for either pitch sign.
  // NegativePitchWritesBottomUp shows that a negative pitch puts the first source row in the
  // buffer's last row.
  const uint32_t r = CopyToBuffer(&m.movie, start, pitchSign * int32_t(pitch), rows, 0, 0, flags);
  if (result) *result = r;
  return out;
}

// A null movie or a null destination returns 0, and lastCopyFlags is left at 0.
TEST(CopyToBuffer, NullMovieOrDestinationDoesNothing) {
  HandMovie m(16, 16, false);
  uint8_t byte = 7;
  EXPECT_EQ(0u, CopyToBuffer(nullptr, &byte, 4, 1, 0, 0, 3));
  EXPECT_EQ(0u, CopyToBuffer(&m.movie, nullptr, 4, 1, 0, 0, 3));
  EXPECT_EQ(0u, m.movie.lastCopyFlags);
}

// The call's flags are merged with the movie's openFlags (the old chroma order bit and the copy
// mode in bits 28-31). The result is recorded in lastCopyFlags. Because mode 3 doubles the width,
// the display width is set to 48 while the 24-pixel source is modelled.
TEST(CopyToBuffer, WritesTheModelAndStoresTheEffectiveFlags) {
  HandMovie m(24, 18, false);
  m.movie.openFlags |= 0x10000 | (3u << 28);  // oldChromaOrder and copy mode 3 from the movie
  m.movie.width = 48;
  const uint32_t pitch = 48 * 4 + 4;
  std::vector<uint8_t> out(size_t(pitch) * 18, 0xcc), want(out);
  // 0x40000 selects the plain path that the per-pixel model describes.
  EXPECT_EQ(0u, CopyToBuffer(&m.movie, out.data(), int32_t(pitch), 18, 0, 0, 3 | 0x40000));
  test::CopyModel model;
  model.code = 3;
  model.mode = 3;
  model.oldChromaOrder = true;
  test::modelFullFrame(m.frame, model, want.data(), pitch, 0, 0, 0, 0, 24, 18);
  EXPECT_EQ(want, out);
  EXPECT_EQ(3u | 0x40000u | 0x10000u | (3u << 28), m.movie.lastCopyFlags);
  // The reader's decoding flag is raised only for the copy and is back to 0 afterwards.
  EXPECT_EQ(0u, m.movie.reader.decoding);
}

// Without alpha planes, each alpha layout is expected to write exactly the bytes of its opaque
// partner: code 5 matches 3, 6 matches 4, and 8 matches 9.
TEST(CopyToBuffer, AlphaLayoutsFallBackWithoutAlphaPlanes) {
  HandMovie plain(20, 10, false);
  EXPECT_EQ(copyOnce(plain, 3, 4), copyOnce(plain, 5, 4));
  EXPECT_EQ(copyOnce(plain, 4, 4), copyOnce(plain, 6, 4));
  EXPECT_EQ(copyOnce(plain, 9, 2), copyOnce(plain, 8, 2));
  // Code 7 without alpha planes: the 4-4-4 colour fields, bits 12-15 zero.
  const std::vector<uint8_t> out = copyOnce(plain, 7, 2);
  // 44 is the row pitch, 20 pixels * 2 bytes + 4. Byte 1 of each pixel holds bits 8-15.
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t c = 0; c < 20; ++c) EXPECT_EQ(0, out[r * 44 + 2 * c + 1] & 0xf0);
  // With alpha planes the alpha bits follow the plane.
  HandMovie alpha(20, 10, true);
  const std::vector<uint8_t> withAlpha = copyOnce(alpha, 7, 2);
  for (uint32_t c = 0; c < 20; ++c)
    EXPECT_EQ(alpha.frame.alphaAt(0, c) >> 4, withAlpha[2 * c + 1] >> 4);
  alpha.movie.width = 40;  // copy mode 3 doubles the width
  // 0x20000 is the grey bit. Under mode 3 each source column fills two 4-byte pixels, so the alpha
  // byte appears at offsets 3 and 7 of every 8-byte group.
  const std::vector<uint8_t> bgra = copyOnce(alpha, 5 | (3u << 28) | 0x20000, 4);
  for (uint32_t c = 0; c < 20; ++c) {
    EXPECT_EQ(alpha.frame.alphaAt(0, c), bgra[8 * c + 3]);
    EXPECT_EQ(alpha.frame.alphaAt(0, c), bgra[8 * c + 7]);
  }
}

// Surface code 0 writes no byte and leaves lastCopyFlags untouched.
TEST(CopyToBuffer, SurfaceCodeZeroWritesNothing) {
  HandMovie m(16, 16, false);
  const std::vector<uint8_t> out = copyOnce(m, 0, 4);
  for (uint8_t b : out) ASSERT_EQ(0xcc, b);
  EXPECT_EQ(0u, m.movie.lastCopyFlags);
}

TEST(CopyToBuffer, NegativePitchWritesBottomUp) {
  HandMovie m(20, 12, false);
  // 64 is 20 pixels * 3 bytes + 4. Row r of the downward copy must equal row 11 - r of the upward
  // one.
  const uint32_t pitch = 20 * 3 + 4;
  const std::vector<uint8_t> down = copyOnce(m, 1, 3);
  const std::vector<uint8_t> up = copyOnce(m, 1, 3, -1);
  for (uint32_t r = 0; r < 12; ++r)
    EXPECT_EQ(0, std::memcmp(&down[r * pitch], &up[(11 - r) * pitch], pitch)) << r;
}

// Code 15 (YV12) with a negative pitch must mirror the luma rows and also the rows of both chroma
// planes. The buffers are exactly pitch * 8 * 3 / 2 = 240 bytes, with no slack.
TEST(CopyToBuffer, NegativePitchYv12StaysInsideTheBuffer) {
  HandMovie m(16, 8, false);
  const uint32_t pitch = 20;
  std::vector<uint8_t> down(pitch * 8 * 3 / 2, 0xcc), up(down);
  CopyToBuffer(&m.movie, down.data(), int32_t(pitch), 8, 0, 0, 15);
  CopyToBuffer(&m.movie, up.data(), -int32_t(pitch), 8, 0, 0, 15);
  for (uint32_t r = 0; r < 8; ++r)
    EXPECT_EQ(0, std::memcmp(&down[r * pitch], &up[(7 - r) * pitch], pitch)) << r;
  for (uint32_t plane = 0; plane < 2; ++plane) {
    // The luma plane takes 160 bytes. Each chroma plane has pitch 10 and 4 rows, so the planes
    // start at 160 and 200.
    const size_t base = pitch * 8 + plane * (pitch / 2) * 8 / 2;
    for (uint32_t r = 0; r < 4; ++r)
      EXPECT_EQ(0, std::memcmp(&down[base + r * 10], &up[base + (3 - r) * 10], 10)) << plane << r;
  }
}

// A 32x32 frame has 2x2 blocks. When every map entry is nonzero the whole frame is written. Once a
// zero appears, only the flagged blocks are written.
TEST(CopyToBuffer, ChangedBlocksOnlyWhenTheMapHasAZero) {
  HandMovie m(32, 32, false);
  // All nonzero: the full frame is copied.
  std::vector<uint8_t> out = copyOnce(m, 3, 4);
  // Fails if any byte of the first row other than each pixel's fourth byte is still 0xcc.
  for (size_t i = 0; i < 32 * 4; ++i) ASSERT_NE(0xcc, out[i] == 0xcc && (i % 4) != 3 ? 0xcc : 0);
  // One block flagged: only its pixels change.
  std::fill(m.map.begin(), m.map.end(), 0);
  // Index 3 is map row 1, column 1, with 2 block columns per row.
  m.map[3] = 1;  // bottom-right block
  out = copyOnce(m, 3, 4);
  const uint32_t pitch = 32 * 4 + 4;
  for (uint32_t r = 0; r < 32; ++r)
    for (uint32_t c = 0; c < 32; ++c) {
      const bool inside = r >= 16 && c >= 16;
      const bool untouched = std::memcmp(&out[r * pitch + c * 4], "\xcc\xcc\xcc\xcc", 4) == 0;
      EXPECT_EQ(!inside, untouched) << r << "," << c;
    }
  // copyAllBlocks overrides the map.
  out = copyOnce(m, 3 | 0x80000000u, 4);
  EXPECT_NE(0, std::memcmp(&out[0], "\xcc\xcc\xcc", 3));
}

TEST(CopyToBuffer, FullMapTakesTheFullFrameDriver) {
  // Only the full-frame driver runs the per-copy lead-in update, which turns
  // a fresh lead-in word into 128 while the counter is readable.
  const CycleCounter still{true, [] { return uint64_t(0); }};
  // The still counter is readable and always returns 0. It is installed only while the movie is
  // constructed, because the counter is captured there.
  movieCounter = &still;
  HandMovie m(32, 32, false);
  movieCounter = nullptr;
  const uint32_t grey1x = 2;  // plain 1x grey
  // The word watched is the lead-in choice for 32-bit BGRX output with plain 1x grey, matching
  // flags 0x20000 with no copy mode.
  uint32_t& word = m.movie.conversion.leadInChoice[uint32_t(Layout::kBgrx32)][grey1x];
  std::fill(m.map.begin(), m.map.end(), 0);
  m.map[0] = 1;
  copyOnce(m, 3 | 0x20000 | 0x40000, 4);
  // One flagged block sends the copy to the changed-block driver, so the word keeps its fresh
  // value.
  EXPECT_EQ(0u, word);
  // Refills only the blockCount entries, so the map counts as full while its tail stays zero.
  std::fill(m.map.begin(), m.map.begin() + m.movie.blockCount, 1);
  copyOnce(m, 3 | 0x20000 | 0x40000, 4);
  EXPECT_EQ(128u, word);
}

uint32_t idleReads = 0;
uint32_t decodingDuringRead = 0;
bool lockFree = true;
// Counts idle reads and records the decoding flag at the moment of each read.
uint32_t fakeIdleRead(IoReader* reader) {
  ++idleReads;
  decodingDuringRead = reader->decoding;
  return 4096;
}
bool fakeTryLock(IoReader*) { return lockFree; }
void fakeUnlock(IoReader*) {}

// The idle read step runs even for surface code 0, so most cases copy nothing. Each case varies
// one condition that should suppress the read.
TEST(CopyToBuffer, IdleReadRunsWhenTheRingIsLow) {
  HandMovie m(16, 16, false);
  IoReader& reader = m.movie.reader;
  reader.idleRead = fakeIdleRead;
  reader.tryLock = fakeTryLock;
  reader.unlock = fakeUnlock;
  reader.fillTarget = 99;
  struct Case {
    uint32_t buffered, busy;
    bool preloaded, free;
    uint32_t reads;
  } cases[] = {
      {73, 0, false, true, 1},   // (73 + 1) * 100 / 100 = 74 < 75
      {74, 0, false, true, 0},   // 75: full enough
      {0, 1, false, true, 0},    // reader busy
      {0, 0, true, true, 0},     // movie in memory
      {0, 0, false, false, 0},   // mutex held by the service thread
  };
  uint8_t preload = 0;
  for (const Case& c : cases) {
    idleReads = 0;
    reader.buffered = c.buffered;
    reader.busy = c.busy;
    // A non-null preloadImage marks the movie as held in memory, and that disables the idle read.
    m.movie.preloadImage = c.preloaded ? &preload : nullptr;
    lockFree = c.free;
    copyOnce(m, 0, 4);
    EXPECT_EQ(c.reads, idleReads) << c.buffered << " " << c.busy << " " << c.preloaded;
  }
  idleReads = 0;
  reader.buffered = 0;
  reader.busy = 0;
  m.movie.preloadImage = nullptr;
  lockFree = true;
  // With code 3 the copy draws. The read happens while decoding is 1, and the flag is cleared
  // before CopyToBuffer returns.
  copyOnce(m, 3, 4);
  EXPECT_EQ(1u, idleReads);
  EXPECT_EQ(1u, decodingDuringRead);
  EXPECT_EQ(0u, reader.decoding);
}

// The fixture drives the lateness check from a FakeClock in milliseconds. SetUp reads
// millisecondTimer once so the timer's zero is fixed, then moves 1000 ms on and adds sound.
class Lateness : public ::testing::Test {
 protected:
  test::FakeClock clock;
  HandMovie m{16, 16, false};
  void SetUp() override {
    millisecondTimer();  // the fake timer starts at 0 with its first reading
    clock.advance(1000);
    m.withSound();
  }
  // Makes the next copy late: far more than lateThreshold behind frame 1.
  void fallBehind() { clock.advance(500); }
};

TEST_F(Lateness, ThreeSkipsThenADrawnCopy) {
  uint32_t result = 9;
  // The first copy records the timing base (a nonzero time and frame 0), so it can never be late.
  copyOnce(m, 3, 4, 1, 0, &result);  // sets the timing base, on time
  EXPECT_EQ(0u, result);
  EXPECT_NE(0u, m.movie.timerBase);
  EXPECT_EQ(0u, m.movie.timerBaseFrame);
  fallBehind();
  // While late, the first three copies are skipped. Each returns 1, counts a skipped blit, keeps
  // the changed map, and writes nothing.
  for (int i = 1; i <= 3; ++i) {
    const std::vector<uint8_t> out = copyOnce(m, 3, 4, 1, 0, &result);
    EXPECT_EQ(1u, result);
    EXPECT_EQ(uint32_t(i), m.movie.skippedBlits);
    EXPECT_EQ(1u, m.movie.keepChangedMap);
    EXPECT_EQ(0xcc, out[0]) << "a skipped copy writes nothing";
  }
  // After three skips the next late copy is drawn anyway. It returns 0 and ends the skip run, but
  // skippedBlits keeps its total.
  const std::vector<uint8_t> out = copyOnce(m, 3, 4, 1, 0, &result);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0u, m.movie.skipRun);
  EXPECT_EQ(3u, m.movie.skippedBlits);
  EXPECT_EQ(1u, m.movie.keepChangedMap) << "a late drawn copy leaves the flag";
  EXPECT_NE(0, std::memcmp(out.data(), "\xcc\xcc\xcc", 3));
  // Back on time: the run and the flag clear.
  m.movie.framesDecoded = 20;
  copyOnce(m, 3, 4, 1, 0, &result);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0u, m.movie.keepChangedMap);
}

TEST_F(Lateness, NeverSkipDrawsButReportsLate) {
  copyOnce(m, 3, 4);
  fallBehind();
  // Bit 0x80000 turns off skipping, whether it comes from the call flags or from openFlags. A late
  // copy is still drawn, but it returns 1 and counts no skip.
  for (uint32_t flags : {3u | 0x80000u, 3u}) {
    if (flags == 3u) m.movie.openFlags |= 0x80000;  // from the movie's flags
    uint32_t result = 0;
    const std::vector<uint8_t> out = copyOnce(m, flags, 4, 1, 0, &result);
    EXPECT_EQ(1u, result);
    EXPECT_EQ(0u, m.movie.skippedBlits);
    EXPECT_NE(0, std::memcmp(out.data(), "\xcc\xcc\xcc", 3));
  }
}

// A late copy with surface code 0 is counted as a skipped blit just like a drawing copy.
TEST_F(Lateness, CodeZeroStillCounts) {
  copyOnce(m, 0, 4);
  fallBehind();
  uint32_t result = 0;
  copyOnce(m, 0, 4, 1, 0, &result);
  EXPECT_EQ(1u, result);
  EXPECT_EQ(1u, m.movie.skippedBlits);
}

// With the copy late, each case disables the check one way. The copy must return 0, and the skip
// counters stay at 0.
TEST_F(Lateness, NoSoundPausedOrNoRateIsNeverLate) {
  copyOnce(m, 3, 4);
  fallBehind();
  auto check = [&](const char* what) {
    uint32_t result = 9;
    copyOnce(m, 3, 4, 1, 0, &result);
    EXPECT_EQ(0u, result) << what;
    EXPECT_EQ(0u, m.movie.skippedBlits) << what;
    EXPECT_EQ(0u, m.movie.skipRun) << what;
  };
  m.movie.playingTrackCount = 0;
  check("no playing channel");
  m.movie.playingTrackCount = 1;
  m.movie.paused = 1;
  check("paused");
  m.movie.paused = 0;
  m.movie.frameRateNum = 0;
  check("rate 0");
}

TEST_F(Lateness, ClockFactorScalesTheExpectedTime) {
  copyOnce(m, 3, 4);
  clock.advance(500);
  // Frame 16 is due at 500 ms; at half speed the clock says 250 ms.
  m.movie.framesDecoded = 16;
  // Half the clock factor turns the same frame late, and normal speed puts it back on time.
  m.channel.clockFactor = 0x8000;
  uint32_t result = 9;
  copyOnce(m, 3, 4, 1, 0, &result);
  EXPECT_EQ(1u, result);
  m.channel.clockFactor = 0x10000;
  // Clears the run the late copy started, so the second copy begins with no skips.
  m.movie.skipRun = 0;
  copyOnce(m, 3, 4, 1, 0, &result);
  EXPECT_EQ(0u, result);
}

// The fast path through the drivers writes the plain path's pixels wherever
// the two arithmetics agree (luma up to 234, colour), whatever the timed
// choices settle on.
TEST(CopyToBuffer, FastPathMatchesPlainBelowTheLumaLimit) {
  // ticks is static so the capture-free lambda can advance it. Every reading adds 37, so the timed
  // choices see changing costs.
  static uint64_t ticks = 0;
  for (bool counter : {false, true}) {
    const CycleCounter ticking{true, [] { return ticks += 37; }};
    const CycleCounter unreadable{false, nullptr};
    // Both an unreadable and a ticking counter are tried, since the counter decides whether timed
    // choices can be measured.
    movieCounter = counter ? &ticking : &unreadable;
    std::mt19937 rng(5);
    for (int code : {1, 3, 6, 7, 10, 12, 13}) {
      for (uint32_t mode = 0; mode < 8; ++mode) {
        for (int repeat = 0; repeat < 3; ++repeat) {
          const uint32_t w = 8 + rng() % 70, h = 3 + rng() % 40;
          // The frame is built with luma capped at 234, the limit below which the two paths must
          // agree.
          test::Frame frame(w, h, rng(), 0, 234);
          HandMovie m(w, h, code == 6 || code == 7);
          // Assigning the frame replaces its storage, so the plane pointers are taken again.
          m.frame = frame;
          m.movie.framePlanes[0] = m.frame.planes.data();
          if (m.movie.alphaPlanes[0]) m.movie.alphaPlanes[0] = m.frame.alpha.data();
          m.movie.openFlags = (mode << 28);
          // Packed code 13 works on pixel pairs, so odd widths are left out.
          if (code == 13 && (w & 1)) continue;
          // About three quarters of the blocks are flagged. That leaves zeros in the map, so the
          // changed-block driver runs.
          for (size_t i = 0; i < m.movie.blockCount; ++i) m.map[i] = rng() % 4 ? 1 : 0;
          // Codes 1-2 use 3 bytes per pixel, 3-6 use 4, and the rest use 2.
          const uint32_t bpp = code <= 2 ? 3 : (code <= 6 ? 4 : 2);
          const uint32_t k = (mode == 3 || mode == 4 || mode == 5) ? 2 : 1;
          const uint32_t rows = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 * h : h;
          // Padding of 0, 4 or 8 bytes varies the pitch, and packed codes start at x 0.
          const uint32_t pitch = w * k * bpp + 4 * (rng() % 3);
          const uint32_t x = code >= 13 ? 0 : rng() % 5;
          // Both buffers have a spare row and 64 bytes, and the copies start one byte in, so the
          // destination is misaligned.
          std::vector<uint8_t> plain(size_t(pitch) * (rows + 1) + 64, 0x11), fast(plain);
          const uint32_t flags = uint32_t(code) | (rng() % 2 ? 0x10000u : 0u);
          // The same movie, flags and map are used for both copies. Only 0x40000 differs,
          // selecting the plain path first and then the fast one.
          CopyToBuffer(&m.movie, plain.data() + 1, int32_t(pitch), rows, x, 0, flags | 0x40000);
          CopyToBuffer(&m.movie, fast.data() + 1, int32_t(pitch), rows, x, 0, flags);
          ASSERT_EQ(plain, fast) << "code " << code << " mode " << mode << " w " << w << " h " << h
                                 << " counter " << counter;
        }
      }
    }
  }
  // Restores the processor's counter for movies built by later tests.
  movieCounter = nullptr;
}

}  // namespace
}  // namespace vexa
