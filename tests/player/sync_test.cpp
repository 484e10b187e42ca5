// The real vexaplay plays a movie of flashes and sound bursts (a white
// picture and a 50 ms tone at every whole second) twice over, with a pause,
// through each sound back end into SDL's disk audio driver.  The sound file
// shows the first burst's place from the device's opening and the bursts'
// spacing, also across the loop and the pause; the file
// growing as the player runs, seen from here, says when each burst went
// out, and the player's frame log when each flash was shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_movies.h"

extern char** environ;

namespace vexa {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;        // stereo, 16-bit
constexpr int kFps = 25;
constexpr int kSeconds = 3;         // a burst and a flash at 0, 1 and 2 s
constexpr int kFlashLevel = 235;
constexpr int kBurstAmplitude = 16000;
constexpr double kTolerance = 0.045;

int64_t nowMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void writeLittle(std::ofstream& out, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.put(char(value >> (8 * k)));
}

// Encodes the flash-and-burst movie with `vexa encode`; empty on failure.
fs::path makeMovie(const fs::path& dir) {
  const int w = 64, h = 48;
  {
    std::ofstream y4m(dir / "flashes.y4m", std::ios::binary);
    y4m << "YUV4MPEG2 W" << w << " H" << h << " F" << kFps << ":1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < kSeconds * kFps; ++f) {
      y4m << "FRAME\n";
      y4m << std::string(w * h, char(f % kFps == 0 ? kFlashLevel : 16));
      y4m << std::string(w * h / 2, char(128));
    }
  }
  {
    std::ofstream wav(dir / "bursts.wav", std::ios::binary);
    const uint32_t frames = kSeconds * kRate, bytes = frames * 4;
    wav << "RIFF";
    writeLittle(wav, 36 + bytes, 4);
    wav << "WAVEfmt ";
    writeLittle(wav, 16, 4);
    writeLittle(wav, 1, 2);
    writeLittle(wav, 2, 2);
    writeLittle(wav, kRate, 4);
    writeLittle(wav, kRate * 4, 4);
    writeLittle(wav, 4, 2);
    writeLittle(wav, 16, 2);
    wav << "data";
    writeLittle(wav, bytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
      const uint32_t inSecond = i % kRate;
      const double v = inSecond < kRate / 20 ? kBurstAmplitude * std::sin(2 * M_PI * 1000.0 * inSecond / kRate) : 0;
      const uint16_t s = uint16_t(int16_t(std::lround(v)));
      writeLittle(wav, s, 2);
      writeLittle(wav, s, 2);
    }
  }
  const fs::path movie = dir / "flashes.vxa";
  std::string args[] = {testing::vexaTool(), "encode", (dir / "flashes.y4m").string(), "--audio",
                        (dir / "bursts.wav").string(), "-o", movie.string(), "--quiet"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? movie : fs::path();
}

struct SizeSample {
  int64_t at;  // microseconds, CLOCK_MONOTONIC
  int64_t size;
};

// Plays the movie, watching the sound file grow; returns the player's
// standard error.
std::string play(const fs::path& movie, const fs::path& dir, bool queue, std::vector<SizeSample>* growth,
                 int* exitCode) {
  const fs::path sound = dir / "sound.raw", errors = dir / "stderr";
  fs::remove(sound);
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=disk",
                                  "SDL_DISKAUDIOFILE=" + sound.string(),
                                  "VEXA_TEST_FRAME_LOG=" + (dir / "frames.log").string(),
                                  "VEXA_TEST_KEYS=300ms:space,1300ms:space",
                                  "VEXA_DIALOGS=stderr",
                                  "XDG_CONFIG_HOME=" + (dir / "config").string()};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool ours = false;
    for (const std::string& mine : env) ours = ours || mine.compare(0, name.size() + 1, name + "=") == 0;
    if (!ours) env.push_back(entry);
  }
  std::vector<std::string> args = {testing::vexaPlayer(), movie.string(), "/l2", "/s"};
  if (queue) args.push_back("/z");
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "cannot start the player";
  const int64_t deadline = nowMicroseconds() + 60 * 1000000;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    struct stat st;
    growth->push_back({nowMicroseconds(), ::stat(sound.c_str(), &st) == 0 ? int64_t(st.st_size) : -1});
    if (nowMicroseconds() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "the player hung";
    }
    usleep(500);
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errors);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SDL's disk driver writes one device period (4096 bytes here) at a time
// through stdio, whose buffer lets the file grow by several periods at
// once: each group shows when its last period is written, and the periods
// before it in the group went out one period apart.
struct WriteTimes {
  std::vector<int64_t> position, at;
  explicit WriteTimes(std::vector<SizeSample> growth) {
    // Only the last device's file counts (an earlier open was truncated).
    size_t from = 0;
    for (size_t k = 1; k < growth.size(); ++k) {
      if (growth[k].size < growth[k - 1].size) from = k;
    }
    growth.erase(growth.begin(), growth.begin() + ptrdiff_t(from));
    const int64_t period = 4096, periodUs = int64_t(period) * 1000000 / (kRate * 4);
    int64_t last = 0;
    for (const SizeSample& s : growth) {
      if (s.size <= last) continue;
      const int64_t count = (s.size - last + period - 1) / period;
      for (int64_t c = 0; c < count; ++c) {
        position.push_back(last + c * period);
        at.push_back(s.at - (count - 1 - c) * periodUs);
      }
      last = s.size;
    }
  }
  // When the sample frame at `frame` went out.  A period's time is the
  // median over the periods around it, each moved by its distance: on a
  // busy machine this test, or the player, is now and then held up for a
  // few periods, and such a moment says nothing of the sound's timeline.
  int64_t of(int64_t frame) const {
    const int64_t bytes = frame * 4;
    const size_t k = size_t(std::upper_bound(position.begin(), position.end(), bytes) - position.begin());
    if (k == 0) return -1;
    const size_t c = k - 1;
    const int64_t periodUs = 4096 * int64_t(1000000) / (kRate * 4);
    std::vector<int64_t> estimates;
    for (size_t j = c >= 8 ? c - 8 : 0; j < at.size() && j <= c + 8; ++j) {
      estimates.push_back(at[j] - (int64_t(j) - int64_t(c)) * periodUs);
    }
    std::nth_element(estimates.begin(), estimates.begin() + ptrdiff_t(estimates.size() / 2), estimates.end());
    return estimates[estimates.size() / 2] + (bytes - position[c]) * 1000000 / (kRate * 4);
  }
};

std::vector<int64_t> burstOnsets(const fs::path& sound) {
  std::ifstream in(sound, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int64_t> onsets;
  int64_t quietSince = -kRate;
  for (size_t f = 0; 4 * f + 1 < bytes.size(); ++f) {
    const int16_t left = int16_t(uint8_t(bytes[4 * f]) | uint8_t(bytes[4 * f + 1]) << 8);
    if (std::abs(int(left)) > kBurstAmplitude / 4) {
      if (int64_t(f) - quietSince > kRate / 5) onsets.push_back(int64_t(f));
      quietSince = int64_t(f);
    }
  }
  return onsets;
}

struct Shown {
  uint32_t frame;
  int64_t at;
};

std::vector<Shown> framesShown(const fs::path& log) {
  std::ifstream in(log);
  std::vector<Shown> frames;
  Shown s;
  while (in >> s.frame >> s.at) frames.push_back(s);
  return frames;
}

// When each flash was shown by the movie's timeline: the median over the
// frames around it of their times, each moved by its distance in periods.
// A few frames the system lets the player draw late (a busy machine) then
// do not count as sound out of step; a timeline off the sound moves them
// all.
std::vector<int64_t> flashTimes(const std::vector<Shown>& frames) {
  constexpr int64_t kPeriodUs = 1000000 / kFps;
  std::vector<int64_t> times;
  for (size_t k = 0; k < frames.size(); ++k) {
    if ((frames[k].frame - 1) % kFps != 0) continue;
    std::vector<int64_t> estimates;
    for (size_t j = k >= 5 ? k - 5 : 0; j < frames.size() && j <= k + 5; ++j) {
      const int64_t apart = int64_t(j) - int64_t(k);
      // Not across the pause: only frames shown about their periods apart.
      if (std::llabs(frames[j].at - frames[k].at - apart * kPeriodUs) > 3 * kPeriodUs) continue;
      estimates.push_back(frames[j].at - apart * kPeriodUs);
    }
    std::nth_element(estimates.begin(), estimates.begin() + ptrdiff_t(estimates.size() / 2), estimates.end());
    times.push_back(estimates[estimates.size() / 2]);
  }
  return times;
}

class PlaybackInStep : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vexa-sync-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    movie_ = makeMovie(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_, movie_;
};
fs::path PlaybackInStep::dir_, PlaybackInStep::movie_;

TEST_P(PlaybackInStep, BurstsMeetTheirFlashesAcrossALoopAndAPause) {
  ASSERT_FALSE(movie_.empty()) << "vexa encode failed";
  std::vector<SizeSample> growth;
  int exitCode = -1;
  const std::string err = play(movie_, dir_, GetParam(), &growth, &exitCode);
  ASSERT_EQ(exitCode, 0) << err;
  EXPECT_NE(err.find("Sound skips: 0"), std::string::npos) << err;

  const std::vector<int64_t> bursts = burstOnsets(dir_ / "sound.raw");
  const std::vector<int64_t> flashes = flashTimes(framesShown(dir_ / "frames.log"));
  ASSERT_EQ(bursts.size(), 2u * kSeconds) << "a burst lost or doubled";
  ASSERT_EQ(flashes.size(), 2u * kSeconds);

  // The first burst at its place in the sound file (the movie's sound
  // begins with it): the device's output starts with the movie's sound,
  // not with the time the player took to show the first frame.
  const char* name = GetParam() ? "queue" : "loop";
  const double firstAt = double(bursts[0]) / kRate;
  std::printf("[ %s ] first burst %.1f ms into the sound file\n", name, 1000 * firstAt);
  EXPECT_NEAR(firstAt, 0.0, kTolerance) << "the first burst's place in the file";

  // Spacing in the sound: a second from burst to burst, across the loop
  // too.  Across the pause (between the first two) the file holds the
  // silence the device wrote meanwhile, at its own pace.
  for (size_t k = 2; k < bursts.size(); ++k) {
    const double spacing = double(bursts[k] - bursts[k - 1]) / kRate;
    std::printf("[ %s ] bursts %zu and %zu: %.3f s apart\n", name, k - 1, k, spacing);
    EXPECT_NEAR(spacing, 1.0, kTolerance) << "bursts " << k - 1 << " and " << k;
  }

  // Sound against picture: each burst goes out as its flash is shown, the
  // first one, the one after the pause and those of the second lap.
  const WriteTimes written(growth);
  for (size_t k = 0; k < bursts.size(); ++k) {
    const int64_t out = written.of(bursts[k]);
    ASSERT_GE(out, 0);
    const double offset = double(out - flashes[k]) / 1e6;
    std::printf("[ %s ] burst %zu: %+.1f ms from its flash\n", name, k, 1000 * offset);
    EXPECT_NEAR(offset, 0.0, kTolerance) << "burst " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PlaybackInStep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "queue" : "loop"; });

}  // namespace
}  // namespace vexa
