// The `vexa encode` command end to end: inputs written to a scratch
// directory, the real binary run, the movie checked through the decoder.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "encoder/media_input.h"
#include "encoder/synthetic.h"
#include "movie_reader.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

class EncodeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vexa-encode-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    if (!fs::exists(fs::path(VEXA_BINARY_DIR) / "vexa")) GTEST_SKIP() << "the vexa command is not built";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Runs `vexa encode ARGS`; returns the exit code and fills `err`.
  int run(const std::string& args, std::string* err = nullptr) {
    std::string errPath = path("stderr.txt");
    std::string command = std::string(VEXA_BINARY_DIR) + "/vexa encode " + args + " 2>" + errPath;
    int status = std::system(command.c_str());
    if (err) {
      std::ifstream in(errPath);
      err->assign(std::istreambuf_iterator<char>(in), {});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<uint8_t> readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  void writeClip(const char* name, uint32_t w, uint32_t h, uint32_t frames, bool mono = false) {
    std::vector<Picture> pics;
    for (uint32_t f = 0; f < frames; ++f) pics.push_back(syntheticFrame(w, h, f));
    std::string error;
    ASSERT_TRUE(writeY4m(path(name), pics, 25, 1, mono, error)) << error;
  }

  fs::path dir_;
};

TEST_F(EncodeCommand, WritesAMovieWithSoundAndAlpha) {
  writeClip("in.y4m", 50, 38, 10);
  writeClip("alpha.y4m", 50, 38, 10, true);
  std::string error;
  ASSERT_TRUE(writeWav(path("in.wav"), syntheticMelody(22050, 2, 0.5), error)) << error;
  std::string err;
  ASSERT_EQ(run(path("in.y4m") + " --audio " + path("in.wav") + " --alpha " + path("alpha.y4m") +
                " --track-id 3 --keyint 4 -o " + path("out.vxa"), &err), 0)
      << err;
  test::DecodedMovie m = test::decodeMovie(readFile(path("out.vxa")));
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.revision, 'i');
  EXPECT_EQ(m.width, 50u);
  EXPECT_EQ(m.height, 38u);
  EXPECT_EQ(m.frameCount, 10u);
  EXPECT_EQ(m.videoFlags, 0x100000u);
  EXPECT_EQ(m.alpha.size(), 10u);
  ASSERT_EQ(m.trackIds.size(), 1u);
  EXPECT_EQ(m.trackIds[0], 3u);
  // 10 frames at 25 fps: 0.4 s of the 0.5 s of sound.
  EXPECT_EQ(m.audio.size(), 22050u * 2 * 2 / 5);
  // Key frames at frames 1, 5 and 9; the largest packet is recorded.
  uint32_t largest = 0;
  for (uint32_t f = 1; f <= 10; ++f) {
    EXPECT_EQ((m.index[f - 1] & 1) != 0, f % 4 == 1) << "frame " << f;
    largest = std::max(largest, (m.index[f] & ~1u) - (m.index[f - 1] & ~1u));
  }
  EXPECT_EQ(m.largestFrameSize, largest);

  // `vexa info` reads the same movie through the library's checks.
  std::string infoPath = path("info.json");
  std::string command = std::string(VEXA_BINARY_DIR) + "/vexa info --json " + path("out.vxa") + " >" + infoPath;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream infoFile(infoPath);
  std::string info((std::istreambuf_iterator<char>(infoFile)), {});
  for (const std::string& field :
       {std::string("\"frame_count\": 10"), std::string("\"key_frames\": 3"),
        "\"largest_frame_size\": " + std::to_string(largest), "\"size_bytes\": " + std::to_string(m.sizeMinus8 + 8),
        std::string("\"alpha\": true"), std::string("\"id\": 3"), std::string("\"sample_rate\": 22050")})
    EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
}

TEST_F(EncodeCommand, SceneCutsStartKeyFrames) {
  // Five frames of one scene, then five of a different one.
  std::vector<Picture> pics;
  for (uint32_t f = 0; f < 10; ++f) {
    Picture p = syntheticFrame(64, 48, f);
    if (f >= 5)
      for (uint8_t& v : p.y) v = uint8_t(255 - v);
    pics.push_back(p);
  }
  std::string error;
  ASSERT_TRUE(writeY4m(path("cut.y4m"), pics, 25, 1, false, error));
  ASSERT_EQ(run(path("cut.y4m") + " --keyint 0 --quiet -o " + path("cut.vxa")), 0);
  test::DecodedMovie m = test::decodeMovie(readFile(path("cut.vxa")));
  ASSERT_EQ(m.error, "");
  for (uint32_t f = 1; f <= 10; ++f) EXPECT_EQ((m.index[f - 1] & 1) != 0, f == 1 || f == 6) << "frame " << f;
  ASSERT_EQ(run(path("cut.y4m") + " --keyint 0 --no-scene-cuts --quiet -o " + path("cut.vxa")), 0);
  m = test::decodeMovie(readFile(path("cut.vxa")));
  for (uint32_t f = 2; f <= 10; ++f) EXPECT_EQ(m.index[f - 1] & 1, 0u) << "frame " << f;
}

TEST_F(EncodeCommand, KeyFramesComeEveryFiveSecondsByDefault) {
  writeClip("long.y4m", 16, 16, 260);  // 25 frames per second
  ASSERT_EQ(run(path("long.y4m") + " --no-scene-cuts --quiet -o " + path("long.vxa")), 0);
  test::DecodedMovie m = test::decodeMovie(readFile(path("long.vxa")));
  ASSERT_EQ(m.error, "");
  for (uint32_t f = 1; f <= 260; ++f) EXPECT_EQ((m.index[f - 1] & 1) != 0, f % 125 == 1) << "frame " << f;
}

TEST_F(EncodeCommand, MonoInputMakesAGrayscaleMovieAndRevisionsAreWritten) {
  writeClip("mono.y4m", 24, 16, 2, true);
  ASSERT_EQ(run(path("mono.y4m") + " --revision g --quiet -o " + path("out.vxa")), 0);
  test::DecodedMovie m = test::decodeMovie(readFile(path("out.vxa")));
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.revision, 'g');
  EXPECT_EQ(m.videoFlags, 0x20000u);
}

TEST_F(EncodeCommand, ConvertsOtherChromaLayouts) {
  // A 4:4:4 picture of flat colours: after conversion the decoded chroma
  // keeps those colours.
  const uint32_t w = 16, h = 16;
  std::ofstream out(path("c444.y4m"), std::ios::binary);
  out << "YUV4MPEG2 W16 H16 F30:1 Ip C444\nFRAME\n";
  out << std::string(w * h, char(100)) << std::string(w * h, char(60)) << std::string(w * h, char(200));
  out.close();
  std::string err;
  ASSERT_EQ(run(path("c444.y4m") + " --quality 100 -o " + path("out.vxa"), &err), 0) << err;
  test::DecodedMovie m = test::decodeMovie(readFile(path("out.vxa")));
  ASSERT_EQ(m.error, "");
  const std::vector<uint8_t>& f = m.frames[0];
  const size_t luma = size_t(m.planeWidth) * m.planeHeight;
  EXPECT_EQ(f[0], 100);
  EXPECT_EQ(f[luma], 200);                                        // Cr first in revision i
  EXPECT_EQ(f[luma + size_t(m.planeWidth / 2) * m.planeHeight / 2], 60);  // then Cb
}

TEST_F(EncodeCommand, ReportsBadInputs) {
  writeClip("a.y4m", 16, 16, 2);
  writeClip("small.y4m", 8, 8, 2, true);
  {
    std::ofstream bad(path("bad.y4m"));
    bad << "not a movie\n";
  }
  {
    std::ofstream bad(path("c411.y4m"));
    bad << "YUV4MPEG2 W16 H16 F30:1 C411\n";
  }
  struct Case {
    std::string args, text;
  } cases[] = {
      {path("bad.y4m") + " -o " + path("o.vxa"), "is not a Y4M file"},
      {path("c411.y4m") + " -o " + path("o.vxa"), "unsupported Y4M colour layout C411"},
      {path("a.y4m") + " --alpha " + path("small.y4m") + " -o " + path("o.vxa"), "the alpha input is 8x8"},
      {path("a.y4m") + " --audio " + path("a.y4m") + " -o " + path("o.vxa"), "is not a WAV file"},
      {path("missing.y4m") + " -o " + path("o.vxa"), "cannot open"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.args, &err), 1) << c.args;
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
  }
  EXPECT_EQ(run(path("a.y4m") + " --revision x -o " + path("o.vxa")), 2);
  EXPECT_EQ(run(path("a.y4m")), 2);  // no output named
}

TEST_F(EncodeCommand, TheProgressLineEndsAtTheFinalSizeSoundIncluded) {
  // Sound makes most of this movie, so a size without it would be far off.
  writeClip("in.y4m", 32, 32, 25);
  std::string error;
  ASSERT_TRUE(writeWav(path("in.wav"), syntheticMelody(44100, 2, 1.0), error)) << error;
  // On a terminal, where the progress line is drawn. The test keeps its own
  // end of the terminal open: once every slave end is closed, Linux may
  // answer a read with EIO before the last output has crossed over, and the
  // summary would be lost.
  int terminal = -1, slave = -1;
  ASSERT_EQ(openpty(&terminal, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(terminal);
    if (login_tty(slave) != 0) _exit(126);
    const std::string program = std::string(VEXA_BINARY_DIR) + "/vexa", video = path("in.y4m"),
                      sound = path("in.wav"), movie = path("out.vxa");
    execl(program.c_str(), program.c_str(), "encode", video.c_str(), "--audio", sound.c_str(), "-o", movie.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  int status = 0;
  bool exited = false;
  // Read while the encoder runs, then until the terminal has been quiet for
  // half a second after it has gone.
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    const int events = poll(&ready, 1, exited ? 500 : 50);
    if (events > 0) {
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, size_t(n));
    } else if (exited) {
      break;
    } else if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
    }
  }
  close(terminal);
  close(slave);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // The last drawing of the line and the summary after it name one size.
  const size_t summary = shown.find(path("out.vxa") + ": ");
  ASSERT_NE(summary, std::string::npos) << shown;
  const size_t lineEnd = shown.rfind("\033[K", summary);
  ASSERT_NE(lineEnd, std::string::npos) << shown;
  const size_t lineStart = shown.rfind('\r', lineEnd);
  const std::string line = shown.substr(lineStart, lineEnd - lineStart);
  const std::string size = line.substr(line.rfind("  ") + 2);
  EXPECT_NE(line.find("frame 25/25"), std::string::npos) << line;
  EXPECT_NE(shown.find(", " + size + ", ", summary), std::string::npos) << line << " | " << shown.substr(summary);
  const size_t bytes = readFile(path("out.vxa")).size();
  EXPECT_EQ(size, bytes < 10240 ? std::to_string(bytes) + " bytes" : std::to_string((bytes + 512) / 1024) + " kB");
}

TEST_F(EncodeCommand, RefusesToWriteOverAnInput) {
  writeClip("in.y4m", 16, 16, 2);
  writeClip("alpha.y4m", 16, 16, 2, true);
  std::string error;
  ASSERT_TRUE(writeWav(path("in.wav"), syntheticMelody(8000, 1, 0.2), error)) << error;
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "in.y4m", dir_ / "link.y4m");
  fs::create_hard_link(dir_ / "in.wav", dir_ / "hard.wav");
  const std::vector<uint8_t> video = readFile(path("in.y4m")), sound = readFile(path("in.wav")),
                             alpha = readFile(path("alpha.y4m"));
  const std::string d = dir_.string();
  // The output spelt as the input, through "..", a symbolic link, a hard
  // link, and as the other inputs and standard input.
  const std::string cases[] = {
      path("in.y4m") + " -o " + path("in.y4m"),
      path("in.y4m") + " -o " + d + "/sub/../in.y4m",
      path("in.y4m") + " -o " + path("link.y4m"),
      path("link.y4m") + " -o " + path("in.y4m"),
      path("in.y4m") + " --audio " + path("in.wav") + " -o " + path("hard.wav"),
      path("in.y4m") + " --alpha " + path("alpha.y4m") + " -o " + path("alpha.y4m"),
      "- -o " + path("in.y4m") + " <" + path("in.y4m"),
  };
  for (const std::string& args : cases) {
    std::string err;
    EXPECT_EQ(run(args, &err), 1) << args;
    EXPECT_NE(err.find("is the same file as the input"), std::string::npos) << err;
  }
  EXPECT_EQ(readFile(path("in.y4m")), video);
  EXPECT_EQ(readFile(path("in.wav")), sound);
  EXPECT_EQ(readFile(path("alpha.y4m")), alpha);
  // Another file of the same contents is no input.
  fs::copy_file(dir_ / "in.y4m", dir_ / "copy.y4m");
  EXPECT_EQ(run(path("in.y4m") + " --quiet -o " + path("copy.y4m")), 0);
}

}  // namespace
}  // namespace vexa
