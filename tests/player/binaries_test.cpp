// Runs the built vexaplay and vexa programs as a user would.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/arguments.h"
#include "player/default_arguments.h"
#include "player/launch.h"
#include "support/movie_writer.h"
#include "support/tone_movie.h"
#include "test_movies.h"

extern char** environ;

namespace vexa {
namespace {

namespace fs = std::filesystem;

struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Binaries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vexa-binaries-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    // Never the user's profile, never a real dialog.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("VEXA_DIALOGS", "stderr", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ProcessResult run(std::vector<std::string> args) {
    fs::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProcessResult r;
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << args[0];
      return r;
    }
    // A player that hangs is a failure, not a stuck test run.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << args[0] << " did not finish within 60 seconds";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(10000);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
  }

  static std::string player() { return testing::vexaPlayer(); }
  static std::string tool() { return testing::vexaTool(); }

  // A file that passes the bundle's movie check (the header's magic).
  fs::path fakeMovie() {
    fs::path path = dir_ / "clip.vxa";
    std::string bytes = "VXAi";
    for (int i = 0; i < 60; ++i) bytes += static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path encodedMovie() {
    fs::path movie = testing::encodeTestMovie(dir_, "real", 12);
    EXPECT_FALSE(movie.empty());
    return movie;
  }

  std::string profile() { return readFile(dir_ / "config" / "vexa" / "vexa.ini"); }

  fs::path dir_;
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Binaries, PlayerHelpAndVersion) {
  // The switch list as it always was, then the keys.
  for (const char* help : {"--help", "-h"}) {
    ProcessResult r = run({player(), help});
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_EQ(r.out, std::string(kHelpText) + kKeysHelpText) << help;
  }
  ProcessResult r;

  r = run({player(), "--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("1.2J"), std::string::npos);
}

TEST_F(Binaries, BadSwitchOrNoMovieShowsTheHelpAndFails) {
  for (std::vector<std::string> args : {std::vector<std::string>{player(), "movie", "/x"},
                                        std::vector<std::string>{player()},
                                        std::vector<std::string>{player(), "movie", "/q", "/Q"}}) {
    ProcessResult r = run(args);
    EXPECT_EQ(r.exitCode, 1) << args.size();
    EXPECT_NE(r.err.find(std::string(kHelpTitle) + "\n" + kHelpText), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Binaries, QuickPlayTextComesFromTheProfile) {
  fs::create_directories(dir_ / "config" / "vexa");
  std::ofstream(dir_ / "config" / "vexa" / "vexa.ini") << "[Kelm Video Tools]\nVexaQuickPlay=/bogus\n";
  ProcessResult r = run({player(), "movie", "/!"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(kHelpTitle), std::string::npos) << r.err;  // "/b" of the profile text is refused
}

TEST_F(Binaries, BundleWritesAProgramThatPointsAtItsMovie) {
  fs::path movie = fakeMovie();
  fs::path program = dir_ / "selfplay";
  ProcessResult r = run({tool(), "bundle", movie.string(), "-o", program.string(), "--player", player()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::string playerBytes = readFile(player());
  std::string movieBytes = readFile(movie);
  std::string image = readFile(program);
  ASSERT_EQ(image.size(), playerBytes.size() + movieBytes.size());
  EXPECT_EQ(image.substr(playerBytes.size()), movieBytes);

  size_t block = findDefaultArgumentsBlock(image);
  ASSERT_NE(block, std::string::npos);
  std::string expected = ":" + std::to_string(playerBytes.size()) + " /r";
  EXPECT_EQ(defaultArgumentsFromBlock(std::string_view(image).substr(block, kDefaultArgumentsBlockSize)), expected);
  // Only the block changed in the player part.
  std::string patched = playerBytes;
  patched.replace(block, kDefaultArgumentsBlockSize, bundledMovieArguments(playerBytes.size()));
  EXPECT_EQ(image.substr(0, playerBytes.size()), patched);

  struct stat st;
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // The shipped player has no defaults, so it still wants arguments.
  EXPECT_EQ(defaultArgumentsFromBlock(
                std::string_view(playerBytes).substr(findDefaultArgumentsBlock(playerBytes), kDefaultArgumentsBlockSize)),
            "");
}

TEST_F(Binaries, BundleFindsThePlayerNextToTheTool) {
  fs::path program = dir_ / "selfplay";
  ProcessResult r = run({tool(), "bundle", fakeMovie().string(), "-o", program.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::file_size(program), fs::file_size(player()) + fs::file_size(dir_ / "clip.vxa"));
}

TEST_F(Binaries, BundleRefusesWhatItCannotUse) {
  fs::path program = dir_ / "selfplay";
  std::ofstream(dir_ / "not-a-movie.vxa") << "hello, this is text and not a movie at all, really not";
  ProcessResult r = run({tool(), "bundle", (dir_ / "not-a-movie.vxa").string(), "-o", program.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not a Vexa movie"), std::string::npos) << r.err;

  r = run({tool(), "bundle", fakeMovie().string(), "-o", program.string(), "--player", tool()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no default-arguments block"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(program));

  r = run({tool(), "bundle", fakeMovie().string()});
  EXPECT_EQ(r.exitCode, 2);

  r = run({tool(), "bundle", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("vexa bundle MOVIE.vxa -o PROGRAM"), std::string::npos);
}

TEST_F(Binaries, PlaysAMovieAndEndsWithTheSummary) {
  fs::path movie = encodedMovie();
  ProcessResult r = run({player(), movie.string(), "/s", "/f"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Vexa Playback Summary\nVideo: 64 x 48 at 10.0 frames/sec\nTotal frames: 12\n\n"
                       "Total frames played: 12\nFrame rate played: As fast as possible\n"),
            std::string::npos)
      << r.err;
  // Updates come from the package manager: a build without an update site
  // never asks, not even on a fresh profile, and notes nothing.
  if (std::string(VEXA_SITE_URL).empty()) {
    EXPECT_EQ(count(r.err, "New version check..."), 0u) << r.err;
    EXPECT_EQ(profile().find("LastVersionCheckDate"), std::string::npos) << profile();
  }

  // /L2 plays the movie twice; the name without its extension is found.
  std::string noExtension = (dir_ / "real").string();
  r = run({player(), noExtension, "/s", "/f", "/l2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Total frames played: 24\n"), std::string::npos) << r.err;

  // Without /S there is no summary.
  r = run({player(), movie.string(), "/f"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Vexa Playback Summary"), std::string::npos) << r.err;
}

TEST_F(Binaries, MovieInsideAFileOrMissing) {
  fs::path movie = encodedMovie();
  std::string bytes = "some leading bytes" + readFile(movie);
  std::ofstream(dir_ / "pack.bin", std::ios::binary) << bytes;
  ProcessResult r = run({player(), (dir_ / "pack.bin").string() + "|18", "/s", "/f"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Total frames played: 12\n"), std::string::npos) << r.err;

  // The system's text first, then the file and the system's reason.
  r = run({player(), (dir_ / "nothing-here.bin").string() + "|18"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Vexa Error\nError opening file.\n" + (dir_ / "nothing-here.bin").string() +
                       ": No such file or directory\n"),
            std::string::npos)
      << r.err;

  r = run({player(), (dir_ / "missing").string()});  // ".vxa" is added
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Vexa Error\nError opening file.\n" + (dir_ / "missing.vxa").string() +
                       ": No such file or directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(kHelpTitle), std::string::npos) << r.err;

  fs::create_directories(dir_ / "folder.vxa");
  r = run({player(), (dir_ / "folder.vxa").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("folder.vxa: Is a directory\n"), std::string::npos) << r.err;
}

TEST_F(Binaries, BundledProgramPlaysItsMovieWithoutArguments) {
  fs::path movie = encodedMovie();
  fs::path program = dir_ / "selfplay";
  ProcessResult r = run({tool(), "bundle", movie.string(), "-o", program.string(), "--player", player()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  r = run({program.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("New version check..."), std::string::npos) << r.err;  // never for ":" movies

  r = run({program.string(), "/s", "/f"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Total frames played: 12\n"), std::string::npos) << r.err;

  // The default /r may be cancelled but not repeated.
  r = run({program.string(), "/-r"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = run({program.string(), "/r"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(kHelpTitle), std::string::npos) << r.err;
}

// make install: the programs, their manual pages, the desktop entry and
// MIME type with their icons drawn from the logo at the theme's sizes.
TEST_F(Binaries, InstallsPagesIconsAndDesktopFiles) {
  const fs::path prefix = dir_ / "prefix";
  ProcessResult r = run({"/usr/bin/env", "cmake", "--install", VEXA_BINARY_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* file : {"bin/vexa", "bin/vexaplay", "share/man/man1/vexa.1", "share/man/man1/vexaplay.1",
                           "share/applications/vexaplay.desktop", "share/mime/packages/vexa.xml"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  for (const char* size : {"16x16", "32x32", "48x48", "128x128", "256x256"}) {
    const fs::path theme = prefix / "share/icons/hicolor" / size;
    for (const fs::path& icon : {theme / "apps/vexaplay.png", theme / "mimetypes/video-x-vexa.png"}) {
      // A PNG of the size its folder names.
      const std::string png = readFile(icon);
      ASSERT_GE(png.size(), 24u) << icon;
      EXPECT_EQ(png.substr(1, 3), "PNG") << icon;
      const uint32_t width = uint8_t(png[18]) << 8 | uint8_t(png[19]);
      EXPECT_EQ(std::to_string(width) + "x" + std::to_string(width), size) << icon;
    }
  }
  EXPECT_NE(readFile(prefix / "share/applications/vexaplay.desktop").find("\nIcon=vexaplay\n"), std::string::npos);
  EXPECT_NE(readFile(prefix / "share/mime/packages/vexa.xml").find("<icon name=\"video-x-vexa\"/>"),
            std::string::npos);
  // The pages render without complaints from the formatter.
  if (fs::exists("/usr/bin/man")) {
    for (const char* page : {"vexa.1", "vexaplay.1"}) {
      r = run({"/usr/bin/man", "--warnings", "-l", (prefix / "share/man/man1" / page).string()});
      EXPECT_EQ(r.exitCode, 0) << page;
      EXPECT_EQ(r.err, "") << page;
      EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos) << page;
    }
  }
}

int framesPlayed(const std::string& err) {
  size_t at = err.find("Total frames played: ");
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 21);
}

// Keys pressed through VEXA_TEST_KEYS after a count of decoded frames; a
// second Esc right after the first closes the logo at once.
TEST_F(Binaries, KeysPressedInThePlayingProgram) {
  fs::path longMovie = testing::encodeTestMovie(dir_, "long", 60);  // 6 seconds
  fs::path shortMovie = testing::encodeTestMovie(dir_, "short", 12);
  ASSERT_FALSE(longMovie.empty());
  ASSERT_FALSE(shortMovie.empty());
  struct Case {
    const char* keys;
    std::vector<std::string> movies;
    const char* lastMovieFrames;  // "Total frames: N" of the summary
    int maxPlayed;
  };
  const Case cases[] = {
      // Esc ends the list early with the summary taken at that moment.
      {"3:esc,4:esc", {longMovie.string()}, "Total frames: 60\n", 10},
      // '.' skips the long movie; the short one then plays to its end.
      {"3:.", {longMovie.string(), shortMovie.string()}, "Total frames: 12\n", 12},
      // Space pauses; each Enter steps one frame (a paused movie decodes no
      // frames, so the next key comes from the stepped frame); Space plays on.
      {"2:space,2:enter,3:enter,4:space,8:esc,9:esc", {longMovie.string()}, "Total frames: 60\n", 12},
  };
  for (const Case& c : cases) {
    setenv("VEXA_TEST_KEYS", c.keys, 1);
    std::vector<std::string> args{player()};
    args.insert(args.end(), c.movies.begin(), c.movies.end());
    args.push_back("/s");
    auto start = std::chrono::steady_clock::now();
    ProcessResult r = run(args);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsetenv("VEXA_TEST_KEYS");
    EXPECT_EQ(r.exitCode, 0) << c.keys << "\n" << r.err;
    EXPECT_NE(r.err.find(c.lastMovieFrames), std::string::npos) << c.keys << "\n" << r.err;
    int played = framesPlayed(r.err);
    EXPECT_GE(played, 1) << c.keys;
    EXPECT_LE(played, c.maxPlayed) << c.keys << "\n" << r.err;
    // Far less than the six seconds of the long movie (plus the logo).
    EXPECT_LT(seconds, 5.5) << c.keys;
  }
}

TEST_F(Binaries, NonMovieIsRefused) {
  std::ofstream(dir_ / "notes.vxa") << "hello, this is text and not a movie at all, really not";
  ProcessResult r = run({player(), (dir_ / "notes.vxa").string(), "/s"});
  EXPECT_EQ(r.exitCode, 1);
  // The file is named; the system had nothing against it.
  EXPECT_NE(r.err.find("Vexa Error\nNot a Vexa file.\n" + (dir_ / "notes.vxa").string() + "\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Vexa Playback Summary"), std::string::npos) << r.err;
}

// The sound back ends: the looping one by default, the queue one with /Z.
// The tone of the movie's track must reach SDL's disk driver; /T picks the
// second of two tracks.
TEST_F(Binaries, SoundReachesTheDeviceThroughEitherBackEnd) {
  struct Case {
    const char* name;
    uint32_t tracks;
    bool queue;
  };
  std::vector<int> peaks;
  for (const Case& c : {Case{"loop", 1, false}, Case{"queue", 1, true}, Case{"loop, second of two tracks", 2, false}}) {
    test::ToneMovieOptions toneOptions;
    toneOptions.frames = 20;
    toneOptions.trackCount = c.tracks;
    fs::path movie = dir_ / "tone.vxa", sound = dir_ / "sound.raw";
    ASSERT_TRUE(test::writeFile(movie.string(), test::buildMovie(test::makeToneMovie(toneOptions).movie)));
    fs::remove(sound);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    std::vector<std::string> args{player(), movie.string(), "/s"};
    if (c.queue) args.push_back("/z");
    if (c.tracks == 2) args.push_back("/t1");
    setenv("VEXA_TEST_KEYS", "22:esc", 1);  // the logo's first frame: close at once
    ProcessResult r = run(args);
    unsetenv("VEXA_TEST_KEYS");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(framesPlayed(r.err), 21) << c.name << "\n" << r.err;
    std::string bytes = readFile(sound);
    size_t loud = 0;
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
      if (sample > 4000 || sample < -4000) ++loud;
      peak = std::max(peak, std::abs(int{sample}));
    }
    // Several blocks of the tone, not a few stray samples.
    EXPECT_GT(loud, 20000u) << c.name << ": " << bytes.size() << " bytes written";
    peaks.push_back(peak);
  }
  // One played track at a time: the second track alone is as loud as the
  // first, not the two mixed.
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_NEAR(peaks[2], peaks[0], peaks[0] / 10) << peaks[0] << " " << peaks[2];
}

// 16-bit samples of the disk audio driver's file from `first` (a share of
// the file's length) on: the largest magnitude.
int peakFrom(const std::string& bytes, double first) {
  int peak = 0;
  for (size_t i = size_t(bytes.size() * first) & ~size_t{1}; i + 1 < bytes.size(); i += 2) {
    const int16_t sample =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    peak = std::max(peak, std::abs(int{sample}));
  }
  return peak;
}

// Down twice is 6 dB less (half the amplitude) on either back end; M is
// silence.  The keys come right after the first frame, so the sound's
// second half is all at the new level.
TEST_F(Binaries, VolumeKeysChangeTheLevelThatReachesTheDevice) {
  test::ToneMovieOptions toneOptions;
  toneOptions.frames = 40;
  fs::path movie = dir_ / "tone.vxa", sound = dir_ / "sound.raw";
  ASSERT_TRUE(test::writeFile(movie.string(), test::buildMovie(test::makeToneMovie(toneOptions).movie)));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
  auto play = [&](const std::string& keys, bool queue) {
    fs::remove(sound);
    // Esc near the end, and once more on the logo: no waiting for it.
    setenv("VEXA_TEST_KEYS", (keys + "30:esc,31:esc").c_str(), 1);
    std::vector<std::string> args{player(), movie.string()};
    if (queue) args.push_back("/z");
    ProcessResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << keys << "\n" << r.err;
    return peakFrom(readFile(sound), 0.5);
  };
  const struct {
    const char* keys;
    bool queue;
    double share;  // of the untouched level
  } cases[] = {
      {"1:down,1:down,", false, 0.5},
      {"1:down,1:down,", true, 0.5},
      {"1:down,1:up,", false, 1.0},
      {"1:m,", false, 0.0},
      {"1:m,", true, 0.0},
  };
  const int full = play("", false);
  ASSERT_GT(full, 4000);
  for (const auto& c : cases)
    EXPECT_NEAR(play(c.keys, c.queue), full * c.share, full * 0.06) << c.keys << (c.queue ? " /z" : "");
  unsetenv("VEXA_TEST_KEYS");
  unsetenv("SDL_DISKAUDIOFILE");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace vexa
