// `vexa decode -o OUT.y4m [--alpha A.y4m] [--gray]`, run as a program on
// movies whose pictures are known.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/movie_writer.h"
#include "support/video_builder.h"
#include "vexa/flags.h"

namespace vexa::test {
namespace {

const std::string kTool = std::string(VEXA_BINARY_DIR) + "/vexa";

struct ToolRun {
  int exitCode;
  std::string err;
};

// Returns the exit code, or -1 when the tool did not exit normally, together with its stderr. The
// stderr file is removed afterwards.
ToolRun runTool(const std::string& arguments) {
  const std::string errPath = "/tmp/vexa-decode-test-stderr-" + std::to_string(getpid());
  const std::string command = kTool + " " + arguments + " 2>" + errPath;
  const int status = std::system(command.c_str());
  std::ifstream in(errPath);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(errPath.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t planeSize(uint32_t v) { return (((v + 1) / 2 + 7) & ~7u) * 2; }

PlanePlan filledPlane(uint32_t width, uint32_t height, uint8_t value, bool oldColors) {
  PlanePlan plane(width, height);
  for (BlockPlan& b : plane.blocks) b = BlockPlan::fill(value);
  plane.oldColors = oldColors;
  return plane;
}

// One frame of flat planes: luma `y`, the first decoded chroma plane `first`,
// the second `second`, and alpha `alpha` when the movie has alpha.
Bytes flatFrame(char revision, uint32_t width, uint32_t height, uint8_t y, uint8_t first,
                uint8_t second, int alpha = -1, bool gray = false) {
  // Every revision but 'i' builds its planes with oldColors.
  const bool oldColors = revision != 'i';
  // The chroma sizes come from planeSize. For 24 x 20 that is 12 x 10.
  const uint32_t chromaW = planeSize(width) / 2, chromaH = planeSize(height) / 2;
  FramePlan frame;
  frame.revision = revision;
  frame.luma = filledPlane((width + 7) & ~7u, (height + 7) & ~7u, y, oldColors);
  frame.first = filledPlane(chromaW, chromaH, first, oldColors);
  frame.second = filledPlane(chromaW, chromaH, second, oldColors);
  // A negative alpha means no alpha plane.
  if (alpha >= 0) frame.alpha = filledPlane((width + 7) & ~7u, (height + 7) & ~7u, uint8_t(alpha), oldColors);
  // gray builds packets without chroma.
  frame.omitChroma = gray;
  return buildVideoData(frame);
}

// Frames k = 0.. with luma 40 + 10k, first chroma 200, second chroma 100.
TestMovie flatMovie(char revision, uint32_t width, uint32_t height, uint32_t frames,
                    bool alpha = false) {
  TestMovie m;
  m.revision = revision;
  m.width = width;
  m.height = height;
  m.frameRateNum = 25;
  m.frameRateDen = 2;
  if (alpha) m.videoFlags |= videoflags::hasAlpha;
  for (uint32_t f = 0; f < frames; ++f) {
    // Each frame is a key frame. Alpha is 250 - k when asked for.
    m.frames.push_back({true, {}, flatFrame(revision, width, height, uint8_t(40 + 10 * f), 200, 100,
                                            alpha ? int(250 - f) : -1)});
  }
  return m;
}

// cb and cr are the flat values expected in the written Cb and Cr planes.
struct Expected {
  uint32_t width, height, frames;
  uint8_t cb, cr;
};

// Checks a whole 4:2:0 Y4M stream of flat frames.
void expectY4m(const std::string& y4m, const Expected& e) {
  // F25:2 is the 25/2 rate the movies carry, followed by progressive, square pixels and 4:2:0
  // chroma.
  const std::string header = "YUV4MPEG2 W" + std::to_string(e.width) + " H" +
                             std::to_string(e.height) + " F25:2 Ip A1:1 C420jpeg\n";
  ASSERT_EQ(y4m.compare(0, header.size(), header), 0) << y4m.substr(0, 60);
  const size_t luma = size_t(e.width) * e.height;
  // Chroma halves round up, so 17 x 9 gives 9 x 5 = 45.
  const size_t chroma = size_t((e.width + 1) / 2) * ((e.height + 1) / 2);
  // Each frame is "FRAME\n" then Y, Cb and Cr. For 24 x 20: 6 + 480 + 240 = 726.
  const size_t frameSize = 6 + luma + 2 * chroma;
  ASSERT_EQ(y4m.size(), header.size() + e.frames * frameSize);
  for (uint32_t f = 0; f < e.frames; ++f) {
    SCOPED_TRACE(testing::Message() << "frame " << f + 1);
    const std::string frame = y4m.substr(header.size() + f * frameSize, frameSize);
    ASSERT_EQ(frame.compare(0, 6, "FRAME\n"), 0);
    // This is true when count bytes from the given offset all equal value.
    auto all = [&](size_t from, size_t count, uint8_t value) {
      return std::count(frame.begin() + from, frame.begin() + from + count, char(value)) ==
             long(count);
    };
    EXPECT_TRUE(all(6, luma, uint8_t(40 + 10 * f))) << "luma";
    EXPECT_TRUE(all(6 + luma, chroma, e.cb)) << "Cb";
    EXPECT_TRUE(all(6 + luma + chroma, chroma, e.cr)) << "Cr";
  }
}

class DecodeY4mTool : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kTool.c_str(), X_OK) != 0) GTEST_SKIP() << "build the vexa target first";
  }
  std::string out_ = "/tmp/vexa-decode-test-" + std::to_string(getpid()) + ".y4m";
  void TearDown() override { std::remove(out_.c_str()); }
};

TEST_F(DecodeY4mTool, CropsAndOrdersChromaByRevision) {
  struct Case {
    char revision;
    uint8_t cb, cr;  // the first decoded chroma plane holds 200, the second 100
  } cases[] = {{'i', 100, 200}, {'h', 100, 200}, {'g', 200, 100}, {'f', 200, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    // Luma is padded to 24 x 24, and the header and planes must show only 24 x 20.
    TempFile movie(buildMovie(flatMovie(c.revision, 24, 20, 3)));
    ToolRun run = runTool("decode " + movie.path() + " -o " + out_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectY4m(readAll(out_), {24, 20, 3, c.cb, c.cr});
  }
}

TEST_F(DecodeY4mTool, GrayscaleAndStandardOutput) {
  // Asked for: chroma is decoded but written as 128.
  TempFile movie(buildMovie(flatMovie('i', 17, 9, 2)));
  // "-o -" writes to standard output, which the shell redirects into out_.
  ToolRun run = runTool("decode " + movie.path() + " -o - --gray >" + out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // --gray writes both chroma planes as 128.
  expectY4m(readAll(out_), {17, 9, 2, 128, 128});

  // From the header: the packets carry no chroma at all.
  TestMovie gray;
  gray.width = 16;
  gray.height = 16;
  gray.frameRateNum = 25;
  gray.frameRateDen = 2;
  gray.videoFlags = videoflags::grayscale;
  for (uint32_t f = 0; f < 2; ++f) {
    // The header says grayscale and the packets omit chroma, so the Y4M still carries chroma
    // planes of 128.
    gray.frames.push_back({true, {}, flatFrame('i', 16, 16, uint8_t(40 + 10 * f), 0, 0, -1, true)});
  }
  TempFile grayMovie(buildMovie(gray));
  run = runTool("decode " + grayMovie.path() + " -o " + out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectY4m(readAll(out_), {16, 16, 2, 128, 128});
}

TEST_F(DecodeY4mTool, AlphaPlanesAsMonochrome) {
  TempFile movie(buildMovie(flatMovie('i', 20, 12, 3, /*alpha=*/true)));
  const std::string alphaOut = out_ + ".alpha";
  ToolRun run = runTool("decode " + movie.path() + " -o " + out_ + " --alpha " + alphaOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Revision 'i' gives Cb 100 and Cr 200.
  expectY4m(readAll(out_), {20, 12, 3, 100, 200});
  const std::string alpha = readAll(alphaOut);
  std::remove(alphaOut.c_str());
  const std::string header = "YUV4MPEG2 W20 H12 F25:2 Ip A1:1 Cmono\n";
  ASSERT_EQ(alpha.compare(0, header.size(), header), 0);
  // Each monochrome frame is 6 header bytes plus 20 * 12 = 240 bytes of alpha.
  ASSERT_EQ(alpha.size(), header.size() + 3 * (6 + 240));
  for (uint32_t f = 0; f < 3; ++f) {
    const std::string frame = alpha.substr(header.size() + f * 246, 246);
    EXPECT_EQ(frame.compare(0, 6, "FRAME\n"), 0);
    // Every alpha byte in frame f is 250 - f.
    EXPECT_EQ(frame.find_first_not_of(char(250 - f), 6), std::string::npos);
  }

  // A movie without alpha has none to write.
  TempFile plain(buildMovie(flatMovie('i', 20, 12, 1)));
  // Only --alpha is given. A movie without the alpha flag must fail with "no alpha".
  run = runTool("decode " + plain.path() + " --alpha " + alphaOut);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("no alpha"), std::string::npos) << run.err;
  std::remove(alphaOut.c_str());
}

TEST_F(DecodeY4mTool, TruncatedMovieKeepsTheFramesDecodedSoFar) {
  MovieLayout layout;
  Bytes bytes = buildMovie(flatMovie('i', 24, 20, 8), &layout);
  // packetOffsets[5] is where frame 6's packet starts, so 10 bytes in cuts that frame.
  bytes.resize(layout.packetOffsets[5] + 10);  // inside frame 6
  TempFile movie(bytes);
  ToolRun run = runTool("decode " + movie.path() + " -o " + out_);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("read error at frame 6"), std::string::npos) << run.err;
  const std::string y4m = readAll(out_);
  const size_t header = y4m.find('\n') + 1;
  // 6 + 480 + 2 * 120 = 726 bytes per frame. Only frames 1 to 5 may be written.
  const size_t frameSize = 6 + 24 * 20 + 2 * 12 * 10;
  EXPECT_EQ(y4m.size(), header + 5 * frameSize);
}

TEST_F(DecodeY4mTool, OpenFailureShowsTheLibraryText) {
  // 64 'x' bytes fail the open, and the library's own message must reach stderr.
  TempFile junk(Bytes(64, 'x'));
  ToolRun run = runTool("decode " + junk.path() + " -o " + out_);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("Not a Vexa file."), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vexa::test
