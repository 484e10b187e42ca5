/*
 * Tests for opening movies: failing opens with their error texts and no leaked descriptors, how
 * caller flags and header fields become the stored flags and geometry, and the frame-rate,
 * buffer-size and track settings that a flagged open takes. Sound tracks are matched through a
 * recording back end that logs every channel opened and closed. Other tests choose between
 * streaming, preloading, a memory image used in place and a caller's descriptor, and check the
 * shared reader thread. Sound back end, pending rate, buffer size and track selection are
 * process-wide, so the order of calls inside each test matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "movie/container.h"
#include "movie/services.h"
#include "movie/settings.h"
#include "movies.h"
#include "sound/channel.h"
#include "support/sanitizers.h"

namespace vexa::test {
namespace {

// The flags default to none, so only the movie's own header decides copy mode, rate, tracks and
// preloading.
Movie* openFile(const TempFile& file, OpenFlags flags = 0) {
  return openMovie(file.path().c_str(), flags);
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char* name;
  // Each case damages a freshly built five-frame movie before it is written out, so every case
  // starts from the same valid bytes.
  void (*damage)(Bytes& movie);
  const char* text;
};

TEST(OpenFailures, EachGivesItsTextAndLeavesNothingOpen) {
  const FailureCase cases[] = {
      {"magic", [](Bytes& m) { m[3] = 'j'; }, "Not a Vexa file."},
      {"not a movie at all", [](Bytes& m) { m.assign(100, 'x'); }, "Not a Vexa file."},
      {"no frames", [](Bytes& m) { putWord(m, header::frameCount, 0); },
       "The file doesn't contain any compressed frames yet."},
      {"header cut short", [](Bytes& m) { m.resize(20); }, "The movie's header is damaged."},
      {"zero rate denominator", [](Bytes& m) { putWord(m, header::frameRateDen, 0); },
       "The movie's header is damaged."},
      {"index cut short", [](Bytes& m) { m.resize(44 + 4 * 3); },
       "The movie is too short for its track tables and frame index."},
      {"track count past the file", [](Bytes& m) { putWord(m, header::audioTrackCount, 0x10000000); },
       "The movie is too short for its track tables and frame index."},
      {"offsets going backwards",
       [](Bytes& m) { putWord(m, 44 + 4 * 2, indexWord(m, 1) - 40); },
       "The movie's frame index is damaged."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = buildMovie(plainMovie(5, 64));
    c.damage(bytes);
    TempFile file(bytes);
    // Descriptors are counted before the open, so a reader left open by a failed open shows up as
    // one extra entry under /proc/self/fd.
    const int descriptors = openDescriptorCount();
    // Planting a stale text proves that the failing open writes its own text and does not leave an
    // earlier one behind.
    setLastError("stale text");
    EXPECT_EQ(openFile(file), nullptr);
    EXPECT_STREQ(getLastError(), c.text);
    EXPECT_EQ(openDescriptorCount(), descriptors) << "the reader was left open";
  }

  setLastError("stale text");
  // A path that cannot be opened fails before any header is read and has a text of its own.
  EXPECT_EQ(openMovie("/nonexistent/movie.vxa", 0), nullptr);
  EXPECT_STREQ(getLastError(), "Error opening file.");

  // A memory image is checked the same way.
  Bytes image = buildMovie(plainMovie(5, 64));
  putWord(image, header::frameCount, 0);
  EXPECT_EQ(openMovie(image.data(), flags::fromMemory), nullptr);
  EXPECT_STREQ(getLastError(), "The file doesn't contain any compressed frames yet.");

  // Success clears the text.
  TempFile good(buildMovie(plainMovie(5, 64)));
  Movie* m = openFile(good);
  ASSERT_NE(m, nullptr);
  // A successful open leaves the empty text, not the stale one planted earlier.
  EXPECT_STREQ(getLastError(), "");
  closeMovie(m);
}

// ------------------------------------------------------- flags and geometry

TEST(OpenFlags, CopyModeComesFromTheCallerOrTheHeader) {
  struct Case {
    // storedMode is what open keeps in the copy-mode bits; width and height are the output size
    // for that mode, while fileWidth and fileHeight stay the header's 32x16. In the table a
    // nonzero caller mode wins over the header's, caller mode 7 is stored as 0, modes 1 and 2
    // double the height, 3 doubles the width, and 4 and 5 double both.
    uint32_t callerMode, headerMode, width, height, storedMode;
  } cases[] = {
      {0, 0, 32, 16, 0}, {0, 1, 32, 32, 1}, {7, 1, 32, 16, 0}, {2, 0, 32, 32, 2},
      {3, 1, 64, 16, 3}, {4, 0, 64, 32, 4}, {5, 0, 64, 32, 5}, {6, 3, 32, 16, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "caller " << c.callerMode << " header " << c.headerMode);
    TestMovie shape = plainMovie(2, 16);
    // The header's copy mode sits in the video flags from bit 28 up.
    shape.videoFlags = c.headerMode << 28;
    TempFile file(buildMovie(shape));
    Movie* m = openFile(file, c.callerMode << flags::copyModeShift);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->width, c.width);
    EXPECT_EQ(m->height, c.height);
    EXPECT_EQ(m->fileWidth, 32u);
    EXPECT_EQ(m->fileHeight, 16u);
    EXPECT_EQ((m->openFlags & flags::copyModeMask) >> flags::copyModeShift, c.storedMode);
    closeMovie(m);
  }
}

TEST(OpenFlags, RevisionGrayscaleAndAlphaBits) {
  struct Case {
    char revision;
    uint32_t videoFlags;
    OpenFlags asked;
    // expectSet bits must all be on after open and expectClear bits all off. Revisions f and g set
    // both old-layout bits, h only the luma one, and i neither; grayscale follows the header bit,
    // and decodeAlpha survives only when the header says the movie has alpha.
    OpenFlags expectSet, expectClear;
  } cases[] = {
      {'f', 0, 0, flags::oldLumaLayout | flags::oldChromaOrder, flags::grayscale},
      {'g', 0, 0, flags::oldLumaLayout | flags::oldChromaOrder, 0},
      {'h', 0, 0, flags::oldLumaLayout, flags::oldChromaOrder},
      {'i', 0, 0, 0, flags::oldLumaLayout | flags::oldChromaOrder},
      {'i', videoflags::grayscale, 0, flags::grayscale, 0},
      {'i', 0, flags::decodeAlpha, 0, flags::decodeAlpha},
      {'i', videoflags::hasAlpha, flags::decodeAlpha, flags::decodeAlpha, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.revision << " flags " << std::hex << c.videoFlags);
    TestMovie shape = plainMovie(3, 16);
    shape.revision = c.revision;
    shape.videoFlags = c.videoFlags;
    TempFile file(buildMovie(shape));
    Movie* m = openFile(file, c.asked);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->openFlags & c.expectSet, c.expectSet);
    EXPECT_EQ(m->openFlags & c.expectClear, 0u);
    const bool alpha = m->openFlags & flags::decodeAlpha;
    // Alpha planes are allocated exactly when decodeAlpha is still set after open.
    EXPECT_EQ(m->alphaPlanes[0] != nullptr, alpha);
    EXPECT_EQ(m->alphaPlanes[1] != nullptr, alpha);
    closeMovie(m);
  }
}

TEST(OpenGeometry, PlanesBlocksAndZeroedBuffers) {
  TestMovie shape = plainMovie(3, 16);
  shape.width = 224;
  shape.height = 252;
  shape.videoFlags = videoflags::hasAlpha;
  TempFile file(buildMovie(shape));
  Movie* m = openFile(file, flags::decodeAlpha);
  ASSERT_NE(m, nullptr);
  // Worked geometry: the height 252 is rounded up to 256, chroma is half of each side (112x128),
  // and 224/16 gives 14 block columns over 256/16 = 16 block rows.
  EXPECT_EQ(m->planeWidth, 224u);
  EXPECT_EQ(m->planeHeight, 256u);
  EXPECT_EQ(m->chromaWidth, 112u);
  EXPECT_EQ(m->chromaHeight, 128u);
  EXPECT_EQ(m->blockColumns, 14u);
  EXPECT_EQ(m->blockCount, 14u * 16u);
  // The changed-block map has one entry past the last block, and it starts at zero.
  EXPECT_EQ(m->changedBlockMap[m->blockCount], 0);
  EXPECT_EQ(m->currentFrame, 1u);
  EXPECT_EQ(m->videoOn, 1u);
  // Two frame buffers and two alpha planes, all starting black.
  ASSERT_NE(m->framePlanes[0], m->framePlanes[1]);
  ASSERT_NE(m->alphaPlanes[0], m->alphaPlanes[1]);
  // One frame buffer holds the luma plane plus two chroma planes: 224*256 + 2*112*128 = 57344 +
  // 28672 = 86016 bytes.
  const size_t frameBytes = 224 * 256 + 2 * 112 * 128;
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(std::count(m->framePlanes[b], m->framePlanes[b] + frameBytes, 0), long(frameBytes));
    EXPECT_EQ(std::count(m->alphaPlanes[b], m->alphaPlanes[b] + 224 * 256, 0), 224 * 256);
  }
  closeMovie(m);
}

TEST(OpenGeometry, EveryFrameKeyUsesOneBufferAndOneAlphaPlane) {
  TestMovie shape = plainMovie(4, 16, 30, 1, /*allKey=*/true);
  shape.videoFlags = videoflags::hasAlpha;
  TempFile file(buildMovie(shape));
  Movie* m = openFile(file, flags::decodeAlpha);
  ASSERT_NE(m, nullptr);
  // With every frame a key frame, both buffer pointers and both alpha pointers name the same
  // memory.
  EXPECT_EQ(m->framePlanes[0], m->framePlanes[1]);
  EXPECT_EQ(m->alphaPlanes[0], m->alphaPlanes[1]);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(decodeFrame(m), 0u);
    nextFrame(m);
  }
  closeMovie(m);
}

// ------------------------------------------------------------- frame rate

TEST(OpenRate, ForcedRateIsTakenOnceAndZeroPlaysAsFastAsPossible) {
  TempFile file(buildMovie(plainMovie(3, 16, 2997, 100)));

  // A pending 0/0 rate asks for playing as fast as possible; it is taken only by an open that
  // passes frameRateGiven.
  setFrameRate(0, 0);
  Movie* m = openFile(file, flags::frameRateGiven);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameRateNum, 0u);
  EXPECT_EQ(m->frameRateDen, 0u);
  EXPECT_EQ(m->fileRateNum, 2997u);
  EXPECT_EQ(m->fileRateDen, 100u);
  // The file rate 2997/100 is 29.97, which rounds to 30; historyShift and lateThreshold here are
  // the values expected when the forced rate is 0/0, with a threshold of 2000 left unscaled.
  EXPECT_EQ(m->roundedRate, 30u);
  EXPECT_EQ(m->historyShift, 29u * 4);
  EXPECT_EQ(m->lateThreshold, 2000u);
  closeMovie(m);

  // Consumed: the next open with the flag gets the header's rate.
  m = openFile(file, flags::frameRateGiven);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameRateNum, 2997u);
  // With the header's rate the threshold is 2000 divided by the rate: 2000*100/2997 = 66.
  EXPECT_EQ(m->lateThreshold, 2000u * 100 / 2997);
  closeMovie(m);

  // Without the flag a pending rate stays pending.
  setFrameRate(15, 1);
  m = openFile(file);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameRateNum, 2997u);
  closeMovie(m);
  m = openFile(file, flags::frameRateGiven);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameRateNum, 15u);
  EXPECT_EQ(m->frameRateDen, 1u);
  // 2000 divided by the forced rate 15/1 gives 133.
  EXPECT_EQ(m->lateThreshold, 133u);
  closeMovie(m);
}

// ------------------------------------------------------------------ tracks

struct ChannelOpen {
  uint32_t rate, bits, channels;
};
// gChannelOpens and gChannelCloses are filled by the recording back end and cleared by each case
// before its open.
std::vector<ChannelOpen> gChannelOpens;
int gChannelCloses = 0;

uint32_t recordingOpenChannel(SoundChannel* channel, uint32_t rate, uint32_t bits,
                              uint32_t channels, OpenFlags, Movie*) {
  gChannelOpens.push_back({rate, bits, channels});
  // The channel is zeroed first so that only the close hook is set; that hook counts closes, which
  // lets the test match them against opens.
  std::memset(channel, 0, sizeof *channel);
  channel->driver.close = [](SoundChannel*) { ++gChannelCloses; };
  // A nonzero return is what the test expects for a channel that is accepted and kept until close.
  return 1;
}
// A back end is a function that hands back the open-channel operation; this one always hands back
// the recorder.
OpenChannelOp recordingBackEnd(void*) { return recordingOpenChannel; }

TEST(OpenTracks, RequestsMatchFileTracksByIdentifier) {
  ASSERT_NE(setSoundSystem(recordingBackEnd, nullptr), 0u);
  TestMovie shape = plainMovie(2, 16);
  // Track identifiers are 5, 7, 3, 9 and 0; the top bits of each format word carry the sample size
  // and channel count, and the low bits carry the sample rate.
  shape.tracks = {
      {4096, 0xC0000000u | 11025, 5},  // 16-bit mono
      {4096, 0xE0000000u | 22050, 7},  // 16-bit stereo
      {4096, 0x80000000u | 8000, 3},   // 8-bit mono
      {4096, 0x40000000u | 32000, 9},  // no audio: never opened
      {4096, 0xE0000000u | 44100, 0},
  };
  TempFile file(buildMovie(shape));
  struct Case {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> rates;
  } cases[] = {
      {{}, {}},                             // no request at all
      {{42, 7, 7}, {22050, 22050}},         // unknown ignored; the same track twice
      {{3, 5}, {8000, 11025}},              // request order, not file order
      {{9}, {}},                            // a track without audio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ids.size() << " requests");
    gChannelOpens.clear();
    gChannelCloses = 0;
    // selectSoundTracks returns how many identifiers it took, counting unknown ones and repeats as
    // well.
    EXPECT_EQ(selectSoundTracks(uint32_t(c.ids.size()), c.ids.data()), c.ids.size());
    Movie* m = openFile(file, flags::tracksGiven);
    ASSERT_NE(m, nullptr);
    // Channels are opened in request order, each time a requested identifier matches an audio
    // track: identifier 7 given twice opens two channels at 22050.
    ASSERT_EQ(gChannelOpens.size(), c.rates.size());
    for (size_t k = 0; k < c.rates.size(); ++k) EXPECT_EQ(gChannelOpens[k].rate, c.rates[k]);
    // Every accepted channel gets a ring and plays until close; pacing uses
    // the default clock factor.
    EXPECT_EQ(m->playingTrackCount, c.rates.size());
    EXPECT_EQ(m->soundOn, c.rates.empty() ? 0u : 1u);
    EXPECT_EQ(m->channels[0].clockFactor, 0x10000u);
    EXPECT_EQ(gChannelCloses, 0);
    closeMovie(m);
    // Closing the movie closes each opened channel exactly once.
    EXPECT_EQ(gChannelCloses, int(c.rates.size()));
  }

  // Formats: bits and channel count from the format word.
  gChannelOpens.clear();
  const uint32_t both[] = {5, 3};
  selectSoundTracks(2, both);
  closeMovie(openFile(file, flags::tracksGiven));
  ASSERT_EQ(gChannelOpens.size(), 2u);
  EXPECT_EQ(gChannelOpens[0].bits, 16u);
  EXPECT_EQ(gChannelOpens[0].channels, 1u);
  EXPECT_EQ(gChannelOpens[1].bits, 8u);
  EXPECT_EQ(gChannelOpens[1].channels, 1u);

  // Without tracksGiven the track with identifier 0 plays, even after a
  // selection; the selection is dropped by such an open.
  gChannelOpens.clear();
  const uint32_t seven[] = {7};
  selectSoundTracks(1, seven);
  // Without tracksGiven the open plays identifier 0 (44100) and drops the pending selection of 7.
  closeMovie(openFile(file));
  ASSERT_EQ(gChannelOpens.size(), 1u);
  EXPECT_EQ(gChannelOpens[0].rate, 44100u);
  gChannelOpens.clear();
  // With the selection dropped, a tracksGiven open falls back to identifier 0; this differs from
  // an explicit empty selection, which opens nothing.
  closeMovie(openFile(file, flags::tracksGiven));
  ASSERT_EQ(gChannelOpens.size(), 1u);
  EXPECT_EQ(gChannelOpens[0].rate, 44100u);

  // A forced rate scales the sample rate by the speed change; 0/0 does not.
  gChannelOpens.clear();
  // The forced 45/1 against the header's 30/1 is a speed of 1.5, so 44100 becomes 66150.
  setFrameRate(45, 1);
  closeMovie(openFile(file, flags::frameRateGiven));
  setFrameRate(0, 0);
  closeMovie(openFile(file, flags::frameRateGiven));
  ASSERT_EQ(gChannelOpens.size(), 2u);
  EXPECT_EQ(gChannelOpens[0].rate, 66150u);
  EXPECT_EQ(gChannelOpens[1].rate, 44100u);

  // Channels were kept, so only the same back end may be chosen again.
  EXPECT_EQ(setSoundSystem(nullptr, nullptr), 0u);
  EXPECT_NE(setSoundSystem(recordingBackEnd, nullptr), 0u);
}

uint32_t otherOpenChannel(SoundChannel*, uint32_t, uint32_t, uint32_t, OpenFlags, Movie*) {
  return 0;
}
OpenChannelOp otherBackEnd(void*) { return otherOpenChannel; }
OpenChannelOp unusableBackEnd(void*) { return nullptr; }

TEST(SoundSystem, ABackEndStaysOnceAChannelWasOpened) {
  // The sound system state is process-wide, so it is saved here and restored at the end of the
  // test.
  const SoundSystemState saved = soundSystemState();
  SoundSystemState fresh = saved;
  fresh.channelCount = 0;  // earlier tests in this process kept channels
  restoreSoundSystemState(fresh);
  EXPECT_EQ(setSoundSystem(nullptr, nullptr), 0u);
  EXPECT_NE(setSoundSystem(recordingBackEnd, nullptr), 0u);
  EXPECT_EQ(currentOpenChannel(), recordingOpenChannel);
  // Before any channel: another back end replaces it.
  EXPECT_NE(setSoundSystem(otherBackEnd, nullptr), 0u);
  EXPECT_EQ(currentOpenChannel(), otherOpenChannel);
  // A back end that cannot be used keeps the operation already known.
  EXPECT_NE(setSoundSystem(unusableBackEnd, nullptr), 0u);
  EXPECT_EQ(currentOpenChannel(), otherOpenChannel);
  EXPECT_NE(setSoundSystem(recordingBackEnd, nullptr), 0u);
  // After a channel: only the same back end again.
  countOpenedChannel();
  EXPECT_EQ(setSoundSystem(otherBackEnd, nullptr), 0u);
  EXPECT_EQ(currentOpenChannel(), recordingOpenChannel);
  EXPECT_NE(setSoundSystem(recordingBackEnd, nullptr), 0u);
  restoreSoundSystemState(saved);
}

// ----------------------------------------------------- preload and sources

TEST(OpenPreload, SmallMoviesAndLargeBuffersPreloadOthersStream) {
  // 300 frames of 1000 bytes at 30/s: one second (the default buffer) is a
  // tenth of the movie, so it streams.
  const Bytes bytes = buildMovie(plainMovie(300, 1000));
  TempFile file(bytes);
  Movie* m = openFile(file);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->openFlags & flags::preload, 0u);
  EXPECT_EQ(m->preloadImage, nullptr);
  EXPECT_NE(m->readBuffer, nullptr);
  // One second at 30 frames of 1000 bytes is 30000 bytes, and the initial fill reads the whole
  // ring before open returns.
  EXPECT_EQ(m->reader.bufferSize, 32768u);  // 30000 rounded up to whole blocks
  EXPECT_EQ(m->reader.buffered, 32768u) << "the initial fill fills the ring";
  closeMovie(m);

  // The same movie with a buffer of 90% of it is preloaded.
  setIoBufferSize(getWord(bytes, header::sizeMinus8) * 9 / 10);
  m = openFile(file, flags::bufferSizeGiven);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->openFlags & flags::preload, 0u);
  ASSERT_NE(m->preloadImage, nullptr);
  EXPECT_EQ(m->readBuffer, nullptr);
  EXPECT_EQ(m->reader.foregroundTime, 0u);
  // The first frame's bytes sit at index word 0 with its lowest bit masked off, and frameData
  // already points at them after the preload.
  EXPECT_EQ(std::memcmp(m->frameData, bytes.data() + (indexWord(bytes, 0) & ~1u), 1000), 0);
  closeMovie(m);

  // The setting was consumed: streaming again.
  m = openFile(file, flags::bufferSizeGiven);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->preloadImage, nullptr);
  closeMovie(m);

  // A movie of under a second is preloaded by the default buffer.
  TempFile small(buildMovie(plainMovie(20, 1000)));
  m = openFile(small);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->openFlags & flags::preload, 0u);
  EXPECT_NE(m->preloadImage, nullptr);
  closeMovie(m);
}

TEST(OpenSources, MemoryImageIsUsedInPlace) {
  TestMovie shape = plainMovie(6, 100);
  shape.tracks = {{4096, 0xE000AC44, 1}};
  const Bytes image = buildMovie(shape);
  TempFile file(image);
  Movie* fromFile = openFile(file);
  ASSERT_NE(fromFile, nullptr);

  Movie* m = openMovie(image.data(), flags::fromMemory);
  ASSERT_NE(m, nullptr);
  const uint8_t* base = image.data();
  // With one track the image is addressed in place: buffer sizes at 44, identifiers at 52 and the
  // frame index at 56, the 44 header bytes plus three one-word arrays.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(m->trackBufferSizes), base + 44);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(m->trackIds), base + 44 + 8);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(m->frameIndex), base + 44 + 12);
  EXPECT_EQ(m->preloadImage, base + (indexWord(image, 0) & ~1u));
  EXPECT_EQ(m->frameData, m->preloadImage);
  EXPECT_EQ(m->reader.bytesRead, 0u);
  EXPECT_EQ(m->reader.readFrame, nullptr) << "no reader is opened";
  // The tables and the index are not copied.
  EXPECT_LT(m->memoryUsed, fromFile->memoryUsed);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(decodeFrame(m), 0u);
    nextFrame(m);
    // After the sixth frame, (f + 1) % 6 wraps to index entry 0 because the movie loops back to
    // its first frame.
    EXPECT_EQ(m->frameData, base + (indexWord(image, (f + 1) % 6) & ~1u));
  }
  closeMovie(m);
  closeMovie(fromFile);
}

TEST(OpenSources, DescriptorInsideALargerFileStaysOpen) {
  const Bytes bytes = buildMovie(plainMovie(4, 200));
  const Bytes prefix(1234, 0xEE);
  // The movie follows 1234 bytes of filler, so its offsets are relative to where the descriptor
  // points and not to the start of the file.
  TempFile file(bytes, prefix);
  int fd = open(file.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, off_t(prefix.size()), SEEK_SET), off_t(prefix.size()));
  // fromHandle takes a pointer to the caller's descriptor, and reading starts from its current
  // offset.
  Movie* m = openMovie(&fd, flags::fromHandle | flags::noReadThread);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->frameCount, 4u);
  for (int f = 1; f <= 4; ++f) {
    EXPECT_EQ(decodeFrame(m), 0u);
    EXPECT_EQ(std::memcmp(m->frameData, bytes.data() + (indexWord(bytes, f - 1) & ~1u), 200), 0);
    nextFrame(m);
  }
  closeMovie(m);
  // F_GETFD returns -1 on a closed descriptor, so the caller's descriptor must still be valid
  // after closeMovie.
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
  close(fd);
}

TEST(OpenSources, ReaderThreadComesAndGoesWithStreamingMovies) {
  TempFile file(buildMovie(plainMovie(300, 1000)));
  Movie* a = openFile(file);
  Movie* b = openFile(file);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A non-null mutex marks a reader service registered with the shared reader thread.
  EXPECT_NE(a->reader.service.mutex, nullptr);
  EXPECT_NE(b->reader.service.mutex, nullptr);
  ASSERT_NE(currentReaderServiceThread(), nullptr);
  closeMovie(a);
  // The other movie's reader still works with its thread.
  EXPECT_NE(currentReaderServiceThread(), nullptr);
  for (int f = 0; f < 40; ++f) {
    EXPECT_EQ(decodeFrame(b), 0u);
    nextFrame(b);
  }
  closeMovie(b);
  // The thread is shared by streaming movies and ends only when the last of their services closes.
  EXPECT_EQ(currentReaderServiceThread(), nullptr) << "the thread goes with its last service";

  Movie* quiet = openFile(file, flags::noReadThread);
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->reader.service.mutex, nullptr);
  closeMovie(quiet);
  // closeMovie must accept a null movie.
  closeMovie(nullptr);
}

}  // namespace
}  // namespace vexa::test

#if !defined(VEXA_TEST_ASAN) && !defined(VEXA_TEST_TSAN)
#include <sys/resource.h>

namespace vexa::test {
namespace {

// A one-frame movie that claims a 3 GB frame, in a sparse file of that
// size (a frame larger than the file is refused before any allocation):
// open gets as far as the read buffer or the preload image, which cannot be
// had with the address space limited to 1 GB.
void openWithTightMemory(const std::string& path, uint32_t bufferSize) {
  // The soft and hard address-space limits are both 1 GB; exit code 3 marks a failed setrlimit,
  // distinct from the 0 and 1 that report the open's result.
  rlimit limit = {1u << 30, 1u << 30};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
  setIoBufferSize(bufferSize);
  Movie* m = openMovie(path.c_str(), flags::bufferSizeGiven);
  // The text is printed without a newline so that the anchored pattern matches it whole; exit code
  // 0 means the open was refused.
  std::fputs(getLastError(), stderr);
  std::exit(m == nullptr ? 0 : 1);
}

TEST(OpenFailuresDeathTest, OutOfMemoryForTheReadBufferOrThePreloadImage) {
  TestMovie shape = plainMovie(1, 64);
  MovieLayout layout;
  Bytes bytes = buildMovie(shape, &layout);
  // The header's size word, the largest frame size (the claim minus the first packet's offset) and
  // the index entry after frame 0 all claim 3000000000, so frame 0 runs to that end.
  const uint32_t claimed = 3000000000u;
  putWord(bytes, header::sizeMinus8, claimed - 8);
  putWord(bytes, header::largestFrameSize, claimed - layout.packetOffsets[0]);
  putWord(bytes, layout.indexOffset + 4, claimed);
  TempFile file(bytes);
  // Truncating extends the file sparsely to the claimed size, so the frame passes the
  // frame-larger-than-file check and open reaches the allocation.
  ASSERT_EQ(::truncate(file.path().c_str(), off_t(claimed)), 0);
  // The threadsafe style runs the child from a fresh start of the test binary, so the address
  // limit applies only to that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A 0x80000000 buffer is smaller than the claimed movie, so open streams and must allocate the
  // read buffer; 0xF0000000 exceeds it, so open preloads and must allocate the image.
  EXPECT_EXIT(openWithTightMemory(file.path(), 0x80000000u), testing::ExitedWithCode(0),
              "^Out of memory\\.$")
      << "streaming: the read buffer";
  EXPECT_EXIT(openWithTightMemory(file.path(), 0xF0000000u), testing::ExitedWithCode(0),
              "^Out of memory\\.$")
      << "preloading: the image";
}

}  // namespace
}  // namespace vexa::test
#endif
