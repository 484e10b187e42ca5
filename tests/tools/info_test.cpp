/*
 * Runs the built vexa binary's info command through the shell on movies built in memory, then
 * checks its stdout, stderr and exit status. runInfo sends both streams into temporary files,
 * waits for the command and reads the files back with slurp. Each test looks only at the Result
 * that comes back. The movie case checks the JSON and text reports against numbers worked out from
 * the same TestMovie. The failure cases expect exit code 1, an empty stdout and a two-line message
 * on stderr.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "movie/container.h"
#include "support/movie_writer.h"

namespace vexa {
namespace {

using test::Bytes;

struct Result {
  // Stays -1 when the process did not exit normally, for example when a signal killed it.
  int exitCode = -1;
  std::string out, err;
};

// Reads the whole file in 4096-byte pieces. A file that can't be opened gives an empty string,
// which the tests then see as empty output.
std::string slurp(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Runs the built `vexa info` with the arguments (single-quoted for the shell).
Result runInfo(const std::string& args) {
  test::TempFile out(Bytes{}), err(Bytes{});
  // The binary path and both redirect targets are single-quoted, so the shell takes each as one
  // word. args goes in unquoted, so callers quote paths with quoted().
  std::string command = std::string("'") + VEXA_BINARY_DIR + "/vexa' info " + args + " >'" +
                        out.path() + "' 2>'" + err.path() + "'";
  int status = std::system(command.c_str());
  Result r;
  // std::system returns a wait status. WEXITSTATUS is only read when WIFEXITED holds; otherwise
  // exitCode stays -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out.path());
  r.err = slurp(err.path());
  return r;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(VexaInfo, JsonDescribesTheMovie) {
  test::TestMovie m;
  m.width = 624;
  m.height = 416;
  m.frameRateNum = 2997;
  m.frameRateDen = 100;
  // These flag bits must produce alpha true, grayscale true and copy_mode 2 in the expected JSON.
  m.videoFlags = 0x100000 | 0x20000 | (2u << 28);  // alpha, grayscale, copy mode 2
  // Each track is {buffer size, packed format flags, id}. The expected JSON below gives the rate,
  // channels, bits and has_audio these flags must decode to.
  m.tracks.push_back({138240, 0xE000AC44, 0});
  m.tracks.push_back({2048, 0x00005622, 7});  // mono, 8-bit, not carrying audio
  // Frames 0 and 20 are key frames, giving key_frames 2. Each frame carries one audio packet on
  // track 0, none on track 1, and 100+f video bytes. The largest is frame 39, at packetSize(39) =
  // 152.
  for (int f = 0; f < 40; ++f)
    m.frames.push_back({f % 20 == 0, {test::audioPacket(64, {1}), {}}, test::countingBytes(100 + f)});
  Bytes bytes = test::buildMovie(m);
  test::TempFile file(bytes);

  Result r = runInfo(quoted(file.path()) + " --json");
  // Stops the test if the command fails, and shows its stderr.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Peak span over 30 frames: the last 30 packets in range (frames 10..39).
  auto packetSize = [](int f) { return uint32_t(4 + 5 + 4 + 100 + f + 1) / 2 * 2; };
  // packetSize adds fixed bytes to the 100+f video bytes and rounds the total up to an even count.
  // For example, f = 0 gives 113 → 114, and f = 1 gives 114.
  uint32_t span = 0;
  for (int f = 9; f < 39; ++f) span += packetSize(f);
  // All 40 packets over their 40 / 29.97 seconds.
  uint64_t allPackets = 0;
  for (int f = 0; f < 40; ++f) allPackets += packetSize(f);
  char average[32];
  // The average is in bytes per second: the total bytes times 2997/100 frames per second, divided
  // by 40 frames, printed with no decimals. The duration is 40 * 100 / 2997 = 1.3347, printed as
  // 1.335.
  std::snprintf(average, sizeof average, "%.0f", double(allPackets) * 2997 / (40 * 100));
  // An exact match, including key order, the spaces after commas and colons, and the trailing
  // newline.
  std::string expected =
      "{\"revision\": \"i\", \"width\": 624, \"height\": 416, \"frame_count\": 40, "
      "\"frame_rate\": {\"num\": 2997, \"den\": 100}, \"duration\": 1.335, \"key_frames\": 2, "
      "\"largest_frame_size\": 152, \"alpha\": true, \"grayscale\": true, \"copy_mode\": 2, "
      "\"size_bytes\": " +
      std::to_string(bytes.size()) + ", \"peak_data_rate\": " + std::to_string(span) +
      ", \"average_data_rate\": " + average + ", \"tracks\": [{\"index\": 0, \"id\": 0, \"sample_rate\": 44100, \"channels\": 2, "
      "\"bits\": 16, \"has_audio\": true, \"buffer_size\": 138240}, {\"index\": 1, \"id\": 7, "
      "\"sample_rate\": 22050, \"channels\": 1, \"bits\": 8, \"has_audio\": false, "
      "\"buffer_size\": 2048}]}\n";
  EXPECT_EQ(r.out, expected);

  // The text form says the same.
  r = runInfo(quoted(file.path()));
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("624 x 416"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2997/100"), std::string::npos) << r.out;
  // The text form prints the duration with three decimals and the rate in bytes/s, the same
  // numbers as the JSON.
  EXPECT_NE(r.out.find("Duration:          1.335 s\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string("Average data rate: ") + average + " bytes/s\n"), std::string::npos) << r.out;
}

TEST(VexaInfo, BadInputGetsTheSystemsTexts) {
  test::TestMovie m;
  m.frames.push_back({true, {}, {1, 2, 3}});
  Bytes good = test::buildMovie(m);
  Bytes noFrames = good;
  // A zero frame count makes an otherwise well-formed file report that it has no compressed
  // frames.
  test::putWord(noFrames, header::frameCount, 0);
  Bytes notMovie = good;
  // Changing the first byte is enough for the file to be rejected as not a Vexa file.
  notMovie[0] = 'W';
  Bytes damaged = good;
  // A largest-frame size of 1 is smaller than the packet holding the single 3-byte frame, which
  // the tool reports as a damaged index.
  test::putWord(damaged, header::largestFrameSize, 1);
  const struct {
    const char* name;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"not a movie", notMovie, "Not a Vexa file.\n"},
      {"empty file", {}, "Not a Vexa file.\n"},
      {"no frames", noFrames, "The file doesn't contain any compressed frames yet.\n"},
      {"packet larger than the largest", damaged, "The movie's frame index is damaged.\n"},
  };
  // The system's text, then the file.
  for (const auto& c : cases) {
    test::TempFile file(c.bytes);
    Result r = runInfo(quoted(file.path()));
    EXPECT_EQ(r.exitCode, 1) << c.name;
    // stderr holds the message line, then the file's path on its own line.
    EXPECT_EQ(r.err, c.text + file.path() + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  // With the system's reason when the system refused the file.
  Result r = runInfo("/nonexistent/movie.vxa --json");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error opening file.\n/nonexistent/movie.vxa: No such file or directory\n");
  r = runInfo("/tmp");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error opening file.\n/tmp: Is a directory\n");
}

TEST(VexaInfo, HelpAndUsage) {
  Result r = runInfo("--help");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("vexa info FILE [--json]"), std::string::npos);
  // No arguments and an unknown option each end with a nonzero status; the exact code is not
  // checked.
  EXPECT_NE(runInfo("").exitCode, 0);
  EXPECT_NE(runInfo("--bogus x.vxa").exitCode, 0);
}

}  // namespace
}  // namespace vexa
