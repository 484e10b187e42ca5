// `vexa decode --surface NAME --raw OUT.bin` and the PNG outputs, run as a
// program on flat movies whose converted pixels are known.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "convert/convert_reference.h"
#include "support/movie_writer.h"
#include "support/video_builder.h"
#include "vexa/flags.h"

namespace vexa::test {
namespace {

const std::string kTool = std::string(VEXA_BINARY_DIR) + "/vexa";

// stderr goes to a file named after the process id, which is read into err and then removed. Death
// by a signal returns -1.
int runTool(const std::string& arguments, std::string* err = nullptr) {
  const std::string errPath = "/tmp/vexa-raw-test-stderr-" + std::to_string(getpid());
  const int status = std::system((kTool + " " + arguments + " 2>" + errPath).c_str());
  std::ifstream in(errPath);
  if (err) *err = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(errPath.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// This halves rounding up, rounds to a multiple of 8, then doubles. For 17: 9, then 16, then 32.
// For 9: 5, then 8, then 16.
uint32_t planeSize(uint32_t v) { return (((v + 1) / 2 + 7) & ~7u) * 2; }

// Every block is one flat value, so each pixel of the plane decodes to that value.
PlanePlan filledPlane(uint32_t width, uint32_t height, uint8_t value) {
  PlanePlan plane(width, height);
  for (BlockPlan& b : plane.blocks) b = BlockPlan::fill(value);
  plane.oldColors = false;
  return plane;
}

// Frames k = 0.. with luma 40 + 10k, first chroma plane (Cr) 200, second
// (Cb) 100, alpha 250 - k when asked for.
TestMovie flatMovie(uint32_t width, uint32_t height, uint32_t frames, bool alpha = false) {
  TestMovie m;
  m.revision = 'i';
  m.width = width;
  m.height = height;
  m.frameRateNum = 25;
  m.frameRateDen = 2;
  if (alpha) m.videoFlags |= videoflags::hasAlpha;
  // For 17 x 9 the chroma planes are 16 x 8.
  const uint32_t chromaW = planeSize(width) / 2, chromaH = planeSize(height) / 2;
  for (uint32_t f = 0; f < frames; ++f) {
    FramePlan frame;
    frame.revision = 'i';
    // Luma is padded up to multiples of 8, so 17 x 9 becomes 24 x 16.
    frame.luma = filledPlane((width + 7) & ~7u, (height + 7) & ~7u, uint8_t(40 + 10 * f));
    frame.first = filledPlane(chromaW, chromaH, 200);
    frame.second = filledPlane(chromaW, chromaH, 100);
    if (alpha) frame.alpha = filledPlane((width + 7) & ~7u, (height + 7) & ~7u, uint8_t(250 - f));
    // Every frame is a key frame with no sound, holding only the video packet.
    m.frames.push_back({true, {}, buildVideoData(frame)});
  }
  return m;
}

class DecodeRawTool : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kTool.c_str(), X_OK) != 0) GTEST_SKIP() << "build the vexa target first";
  }
  // The output path is per process and removed after each test.
  std::string out_ = "/tmp/vexa-raw-test-" + std::to_string(getpid());
  void TearDown() override { std::remove(out_.c_str()); }
};

TEST_F(DecodeRawTool, EveryFrameAppendsTheWholeBuffer) {
  struct Case {
    const char* name;
    int code;
    uint32_t bpp;
    bool alpha;
  } cases[] = {{"bgr24", 1, 3, false}, {"rgbx32", 4, 4, false}, {"bgra32", 5, 4, true},
               {"rgb565", 10, 2, false}, {"argb4444", 7, 2, true}, {"rgb655", 11, 2, false}};
  // Each surface runs with and without --no-simd, and both must give the same bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile movie(buildMovie(flatMovie(17, 9, 3, c.alpha)));
    std::string err;
    for (const char* simd : {"", " --no-simd"}) {
      ASSERT_EQ(0, runTool("decode " + movie.path() + " --surface " + c.name + simd + " --raw " + out_, &err))
          << err;
      const std::string raw = readAll(out_);
      // 17 pixels at 3, 4 and 2 bytes give pitches of 52, 68 and 36.
      const size_t pitch = (17 * c.bpp + 3) & ~3u;
      // Each frame appends the whole buffer, pitch times 9 rows.
      ASSERT_EQ(3 * pitch * 9, raw.size());
      for (uint32_t f = 0; f < 3; ++f) {
        uint8_t want[4];
        // The frames are flat, so one model pixel per frame covers every position.
        modelPixel(want, c.code, c.alpha, false, false, 40 + 10 * f, 200, 100, 250 - f, false);
        for (uint32_t r = 0; r < 9; ++r) {
          for (uint32_t x = 0; x < 17; ++x) {
            const size_t at = f * pitch * 9 + r * pitch + x * c.bpp;
            ASSERT_EQ(0, std::memcmp(raw.data() + at, want, c.bpp)) << f << " " << r << " " << x;
          }
          // The bytes past 17 pixels in each row must stay zero.
          for (size_t pad = 17 * c.bpp; pad < pitch; ++pad)
            ASSERT_EQ(0, raw[f * pitch * 9 + r * pitch + pad]) << "padding stays zero";
        }
      }
    }
  }
}

TEST_F(DecodeRawTool, CopyModeDoublesTheReportedSize) {
  // Mode 3 doubles the width: every pixel a whole Y, Cb, Y, Cr pair.
  TempFile movie(buildMovie(flatMovie(8, 4, 2)));
  std::string err;
  // Copy mode 3 with yuy2 makes 8 pixels into 16. At 2 bytes each that is a pitch of 32, giving
  // 128 bytes over 4 rows.
  ASSERT_EQ(0, runTool("decode " + movie.path() + " --surface yuy2 --copy-mode 3 --raw " + out_, &err)) << err;
  const std::string raw = readAll(out_);
  ASSERT_EQ(2u * 32 * 4, raw.size());
  for (uint32_t f = 0; f < 2; ++f)
    for (size_t i = 0; i < 32 * 4; i += 4) {
      const uint8_t y = uint8_t(40 + 10 * f);
      // Cb is the second plane (100) and Cr the first (200), in Y, Cb, Y, Cr order.
      const uint8_t want[4] = {y, 100, y, 200};
      ASSERT_EQ(0, std::memcmp(raw.data() + f * 128 + i, want, 4)) << i;
    }
}

TEST_F(DecodeRawTool, Yv12PlacesTheChromaPlanesAfterTheLuma) {
  TempFile movie(buildMovie(flatMovie(17, 9, 1)));
  std::string err;
  ASSERT_EQ(0, runTool("decode " + movie.path() + " --surface yv12 --raw " + out_, &err)) << err;
  const std::string raw = readAll(out_);
  // Pitch 20; 9 luma rows, then two planes of (10 * 9) / 2 bytes.
  ASSERT_EQ(20u * 9 + 2 * 45, raw.size());
  // Odd sizes lose their last column and row: 16 x 8 copied.
  for (uint32_t r = 0; r < 9; ++r)
    for (uint32_t x = 0; x < 20; ++x)
      EXPECT_EQ((r < 8 && x < 16) ? 40 : 0, uint8_t(raw[r * 20 + x])) << r << "," << x;
  // The plane at 180 (20 * 9) holds 200 (Cr) and the one at 225 (180 + 45) holds 100 (Cb). The
  // pitch is 10, and 8 columns by 4 rows are copied.
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(200, uint8_t(raw[180 + r * 10 + x]));
      EXPECT_EQ(100, uint8_t(raw[225 + r * 10 + x]));
    }
}

TEST_F(DecodeRawTool, UnknownSurfaceIsAnError) {
  TempFile movie(buildMovie(flatMovie(8, 8, 1)));
  std::string err;
  // rgb333 is not a surface name the tool knows.
  EXPECT_NE(0, runTool("decode " + movie.path() + " --surface rgb333 --raw " + out_, &err));
  EXPECT_NE(err.find("unknown surface"), std::string::npos) << err;
}

TEST_F(DecodeRawTool, SnapshotAndPngDirectory) {
  TempFile movie(buildMovie(flatMovie(24, 10, 3)));
  std::string err;
  const std::string png = out_ + ".png";
  ASSERT_EQ(0, runTool("decode " + movie.path() + " --snapshot 2 -o " + png, &err)) << err;
  const std::string bytes = readAll(png);
  std::remove(png.c_str());
  // By the PNG layout, bytes 16 to 23 are width and height as four-byte big-endian words, and byte
  // 25 is the colour type.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(0, bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(0, bytes.compare(12, 4, "IHDR"));
  EXPECT_EQ(24, uint8_t(bytes[19]));  // width, big-endian
  EXPECT_EQ(10, uint8_t(bytes[23]));  // height
  EXPECT_EQ(2, uint8_t(bytes[25]));   // colour type RGB

  // With three frames, 2 is accepted and 4 is refused.
  EXPECT_NE(0, runTool("decode " + movie.path() + " --snapshot 4 -o " + png, &err));
  EXPECT_NE(err.find("past the last frame"), std::string::npos) << err;

  const std::string dir = out_ + "-dir";
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(0, runTool("decode " + movie.path() + " --png " + dir, &err)) << err;
  for (int f = 1; f <= 3; ++f) {
    char name[64];
    // Frames are numbered from 1, padded to six digits.
    std::snprintf(name, sizeof name, "/frame-%06d.png", f);
    EXPECT_EQ(0, access((dir + name).c_str(), R_OK)) << name;
    std::remove((dir + name).c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace vexa::test
