// Several movies opened, decoded, copied and closed on several threads at
// once give exactly the frames of doing the same one after another; and the
// settings made before open and the last error belong to each thread.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "support/movie_writer.h"
#include "support/null_sound.h"
#include "vexa/surface.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

// The encoded bytes stay in memory and are also written to a temporary file, so one sample can be
// opened either from memory or from a path. The unique_ptr keeps that file alive as long as the
// sample and lets the sample be moved into the vector.
struct SampleMovie {
  std::vector<uint8_t> image;
  std::unique_ptr<test::TempFile> file;
};

// Small movies that between them take every path the frames can: sound
// (channels and the sound service), alpha planes, the oldest revision's
// chroma order, grayscale, odd sizes.
SampleMovie encodeMovie(uint32_t width, uint32_t height, uint32_t frames, char revision,
                          bool alpha, bool gray, bool sound) {
  MovieEncodeOptions options;
  options.revision = revision;
  options.alpha = alpha;
  options.gray = gray;
  options.keyInterval = 5;
  // The 15 and 1 are the rate the movies carry. The settings test below expects 15 from a movie
  // opened without a forced rate.
  MovieEncoder encoder(width, height, 15, 1, options);
  // The length given is the frame count over 15, plus one. For example, 12 frames give 1.8.
  if (sound) encoder.setAudio(syntheticMelody(22050, 2, frames / 15.0 + 1));
  for (uint32_t f = 0; f < frames; ++f) {
    const Picture picture = syntheticFrame(width, height, f * 3);
    // The mask is built from a different offset than the picture, so alpha differs from colour. It
    // is built on every frame but handed over only when alpha is asked for.
    Picture mask = syntheticFrame(width, height, f * 5 + 7);
    encoder.addFrame(picture, alpha ? &mask : nullptr);
  }
  SampleMovie sample;
  sample.image = encoder.finish();
  sample.file = std::make_unique<test::TempFile>(sample.image);
  return sample;
}

const std::vector<SampleMovie>& sampleMovies() {
  // The function-local static is built once, on the first call. SetUpTestSuite makes that call
  // before any thread starts, so the threads only read it.
  static const std::vector<SampleMovie> movies = [] {
    std::vector<SampleMovie> m;
    // Index 0 has sound, index 1 has alpha at an odd size, index 2 is revision 'g', and index 3 is
    // grayscale with sound. Jobs refer to these by index.
    m.push_back(encodeMovie(64, 48, 12, 'i', false, false, true));
    m.push_back(encodeMovie(50, 38, 10, 'i', true, false, false));
    m.push_back(encodeMovie(80, 32, 10, 'g', false, false, false));
    m.push_back(encodeMovie(40, 40, 10, 'h', false, true, true));
    return m;
  }();
  return movies;
}

// movie indexes sampleMovies(). fromFile picks opening by path or from memory. extraCopyFlags is
// ORed into every copy of the job.
struct Job {
  uint32_t movie;
  uint32_t surface;
  CopyMode mode;
  bool fromFile;
  uint32_t extraCopyFlags;
};

// Movie 2 runs twice with the same surface and mode, once with noMmx. Each run must match its own
// sequential result.
const Job kJobs[] = {
    {0, kBgrx32, kCopyPlain, true, 0},          {0, kRgb565, kCopyDoubleLines, false, 0},
    {0, kYv12, kCopyPlain, true, 0},            {1, kBgra32, kCopyDoubleBoth, false, 0},
    {1, kArgb4444, kCopyPlain, true, 0},        {2, kRgb24, kCopyDoubleWidth, true, 0},
    {2, kRgb24, kCopyDoubleWidth, false, copyflags::noMmx},
    {2, kYuy2, kCopyPlain, false, 0},           {3, kUyvy, kCopyEvenLines, true, 0},
    {3, kBgr24, kCopyHalfLines, false, 0},      {1, kRgba32, kCopyDoubleWidthEvenLines, true, 0},
};
constexpr size_t kJobCount = sizeof kJobs / sizeof kJobs[0];

// Treating kBgrx32 through kRgba32 as four-byte surfaces relies on those constants lying in one
// range. For kYv12 this is the luma plane only. Every remaining surface is counted as two bytes.
uint32_t bytesPerPixel(uint32_t surface) {
  if (surface == kBgr24 || surface == kRgb24) return 3;
  if (surface >= kBgrx32 && surface <= kRgba32) return 4;
  if (surface == kYv12) return 1;
  return 2;
}

// Every frame of a job: the whole buffer after each copy, the first copy of
// every block, the later ones of the changed blocks only, as a player does.
std::vector<uint8_t> runJob(const Job& job) {
  const SampleMovie& sample = sampleMovies()[job.movie];
  // A small ring, so that the reader service thread keeps reading.
  setIoBufferSize(8192);
  const OpenFlags open = flags::decodeAlpha | flags::neverSkip | flags::bufferSizeGiven |
                         copyModeFlags(job.mode) | (job.fromFile ? 0 : flags::fromMemory);
  // Both a path and image bytes travel as const void*. Only flags::fromMemory tells open which one
  // it got.
  Movie* movie = openMovie(job.fromFile ? static_cast<const void*>(sample.file->path().c_str())
                                        : static_cast<const void*>(sample.image.data()),
                           open);
  if (!movie) {
    ADD_FAILURE() << "open: " << getLastError();
    return {};
  }
  MovieInfo info;
  getMovieInfo(movie, &info);
  // Rows are rounded up to four bytes. For example, width 50 at 3 bytes is 150, which becomes 152.
  const size_t pitch = (size_t(info.width) * bytesPerPixel(job.surface) + 3) & ~size_t(3);
  size_t bytes = pitch * info.height;
  // YV12 adds two chroma planes of half pitch by half height. For 64 x 48 that is 3072 + 2 * 768
  // bytes.
  if (job.surface == kYv12) bytes += 2 * ((pitch / 2) * info.height / 2);
  std::vector<uint8_t> buffer(bytes, 0), frames;
  for (uint32_t frame = 1; frame <= info.frameCount; ++frame) {
    EXPECT_EQ(0u, decodeFrame(movie));
    // Only the first frame copies every block. Later frames write just the changed blocks over the
    // previous frame's buffer, which still holds the rest of the picture.
    const uint32_t flags = job.surface | job.extraCopyFlags | copyflags::neverSkip |
                           (frame == 1 ? copyflags::copyAllBlocks : 0);
    CopyToBuffer(movie, buffer.data(), int32_t(pitch), info.height, 0, 0, flags);
    frames.insert(frames.end(), buffer.begin(), buffer.end());
    nextFrame(movie);
  }
  closeMovie(movie);
  return frames;
}

class ManyMovies : public ::testing::Test {
 protected:
  // The null sound system is chosen once, before any thread, and the samples are encoded here so
  // that no thread encodes.
  static void SetUpTestSuite() {
    setSoundSystem(test::nullSoundSystem, nullptr);
    sampleMovies();
  }
};

TEST_F(ManyMovies, ConcurrentRunsEqualTheSequentialOnes) {
  // The reference frames come from running every job in turn on this thread.
  std::vector<std::vector<uint8_t>> sequential(kJobCount);
  for (size_t j = 0; j < kJobCount; ++j) {
    sequential[j] = runJob(kJobs[j]);
    ASSERT_FALSE(sequential[j].empty()) << "job " << j;
  }
  for (int round = 0; round < 4; ++round) {
    std::vector<std::vector<uint8_t>> concurrent(kJobCount);
    // The barrier releases all jobs together, so their opens, decodes and closes overlap.
    std::barrier start(static_cast<std::ptrdiff_t>(kJobCount));
    std::vector<std::thread> threads;
    for (size_t j = 0; j < kJobCount; ++j) {
      // Each thread writes only its own slot, and the slots are read only after every join.
      threads.emplace_back([&, j] {
        start.arrive_and_wait();
        concurrent[j] = runJob(kJobs[j]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (size_t j = 0; j < kJobCount; ++j)
      ASSERT_TRUE(concurrent[j] == sequential[j]) << "round " << round << " job " << j;
  }
}

TEST_F(ManyMovies, SettingsAndTheLastErrorBelongToTheirThread) {
  const SampleMovie& sample = sampleMovies()[2];
  // The file exists but is not a movie, so its open fails with different text than the missing
  // path does.
  const std::vector<uint8_t> garbage(64, 0x55);
  test::TempFile notAMovie(garbage);
  // Three meetings order the calls. a fails before the second meeting, b fails between the second
  // and third, and a reads its error only after b's failure.
  std::barrier meet(2);
  std::string errorA, errorB;
  uint32_t rateA = 0, rateB = 0;
  std::thread a([&] {
    setFrameRate(7, 1);  // taken by this thread's next open only
    meet.arrive_and_wait();
    EXPECT_EQ(nullptr, openMovie("/nonexistent/movie.vxa", 0));
    meet.arrive_and_wait();
    meet.arrive_and_wait();  // b has failed in between
    // Read after b's failure, so this holds a's own text only if the last error is kept per
    // thread.
    errorA = getLastError();
    // flags::frameRateGiven takes the rate set on this thread, which is 7.
    Movie* m = openMovie(sample.image.data(), flags::fromMemory | flags::frameRateGiven);
    MovieInfo info;
    getMovieInfo(m, &info);
    rateA = info.frameRateNum;
    closeMovie(m);
  });
  std::thread b([&] {
    meet.arrive_and_wait();
    meet.arrive_and_wait();
    EXPECT_EQ(nullptr, openMovie(notAMovie.path().c_str(), 0));
    errorB = getLastError();
    meet.arrive_and_wait();
    // b never set a rate, so it must get the movie's own 15 and not a's 7.
    Movie* m = openMovie(sample.image.data(), flags::fromMemory | flags::frameRateGiven);
    MovieInfo info;
    getMovieInfo(m, &info);
    rateB = info.frameRateNum;
    closeMovie(m);
  });
  a.join();
  b.join();
  EXPECT_EQ("Error opening file.", errorA);
  EXPECT_EQ("Not a Vexa file.", errorB);
  EXPECT_EQ(7u, rateA);
  EXPECT_EQ(15u, rateB) << "another thread's forced rate was taken";
}

}  // namespace
}  // namespace vexa
