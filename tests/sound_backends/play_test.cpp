// A movie whose track is a 1000 Hz tone, played through each back end into
// SDL's disk audio driver by the library's own frame cycle; the written file
// must hold the tone at its level, without gaps, and the sound must keep up
// with the frames shown.
//
// Each play runs in a fresh process (a death-test child), since the audio
// driver is chosen when SDL's audio starts and the back end when the first
// channel opens.
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "movie/movie.h"
#include "movie/timer.h"
#include "sound/backends.h"
#include "sound/channel.h"
#include "support/movie_writer.h"
#include "support/tone_movie.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

constexpr double kFrequency = 1000;
constexpr double kAmplitude = 8000;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kLaterFrames = 30;

test::ToneMovie toneMovie() {
  test::ToneMovieOptions options;
  options.frequency = kFrequency;
  options.amplitude = kAmplitude;
  options.frames = kLaterFrames;
  return test::makeToneMovie(options);
}

struct Played {
  std::string name;
  SoundSystemEntry entry;
  bool panLeft;       // full volume, pan full left, set by the application
  double leftGain;    // what that makes of the left channel's level
};

// The child: plays every frame once, as the player does, notes for each
// frame shown how many bytes the device has played, lets the tail drain,
// closes and exits.
[[noreturn]] void playToDisk(const Played& played, const std::string& movie,
                             const std::string& output, const std::string& report) {
  const SoundSystemEntry entry = played.entry;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  if (!setSoundSystem(entry, nullptr)) std::_Exit(2);
  const uint32_t opening = millisecondTimer();
  Movie* m = openMovie(movie.c_str(), 0);
  if (!m || m->playingTrackCount != 1) std::_Exit(3);
  if (played.panLeft) {
    SoundChannel* ch = &m->channels[0];
    ch->driver.setVolume(ch, 0x10000);
    ch->driver.setPan(ch, 0);
  }
  FILE* out = std::fopen(report.c_str(), "w");
  if (!out) std::_Exit(4);
  for (;;) {
    while (shouldWait(m)) SDL_Delay(1);
    decodeFrame(m);
    // The device runs from open; its first sound comes with frame 1.
    if (m->currentFrame == 1) std::fprintf(out, "%u\n", millisecondTimer() - opening);
    std::fprintf(out, "%u %llu\n", m->currentFrame,
                 (unsigned long long)soundBytesPlayed(&m->channels[0]));
    if (m->currentFrame == m->frameCount) break;
    nextFrame(m);
  }
  SDL_Delay(1300);  // the last 0.75 s of sound plays after the last frame
  const uint32_t skips = m->soundSkips;
  closeMovie(m);
  std::fclose(out);
  std::_Exit(skips == 0 ? 0 : 5);
}

std::vector<int16_t> readSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t k = 0; k < samples.size(); ++k) {
    samples[k] = int16_t(uint8_t(bytes[2 * k]) | uint8_t(bytes[2 * k + 1]) << 8);
  }
  return samples;
}

// Root mean square of one channel (0 left, 1 right) over a stretch of frames.
double rmsOf(const std::vector<int16_t>& s, size_t firstFrame, size_t frames, int channel) {
  double sum = 0;
  for (size_t f = firstFrame; f < firstFrame + frames; ++f) sum += double(s[2 * f + channel]) * s[2 * f + channel];
  return std::sqrt(sum / double(frames));
}

void PrintTo(const Played& played, std::ostream* os) { *os << played.name; }

class PlayToDisk : public testing::TestWithParam<Played> {};

TEST_P(PlayToDisk, TheToneComesOutWholeAndKeepsUpWithThePicture) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from the start: the file names come from
  // the parent's process id, which it finds in the environment.
  if (!getenv("VEXA_PLAY_TAG")) setenv("VEXA_PLAY_TAG", std::to_string(getpid()).c_str(), 1);
  const std::string base = testing::TempDir() + "vexa_play_" + GetParam().name + "_" +
                           getenv("VEXA_PLAY_TAG");
  const std::string moviePath = base + ".vxa", output = base + ".pcm", report = base + ".frames";
  const test::ToneMovie tone = toneMovie();
  ASSERT_TRUE(test::writeFile(moviePath, test::buildMovie(tone.movie)));
  EXPECT_EXIT(playToDisk(GetParam(), moviePath, output, report),
              testing::ExitedWithCode(0), "");
  std::remove(moviePath.c_str());

  const std::vector<int16_t> s = readSamples(output);
  std::remove(output.c_str());
  const size_t frames = s.size() / 2;
  const uint32_t blockFrames = tone.blockBytes / 4;
  const size_t audioFrames = size_t(18 + kLaterFrames) * blockFrames;
  ASSERT_GT(frames, audioFrames) << "the file holds less than the movie's sound";

  // Where the tone begins: the only silence allowed before it is the time
  // the device ran before the first frame's sound reached it.
  const size_t window = kRate / 100;  // 10 ms
  size_t start = 0;
  while (start < frames && s[2 * start] == 0) ++start;
  std::ifstream in(report);
  uint32_t firstFrameMs = 0;
  ASSERT_TRUE(in >> firstFrameMs);
  EXPECT_LT(start * 1000 / kRate, firstFrameMs + 150u)
      << "leading silence of " << start << " frames; frame 1 came " << firstFrameMs
      << " ms after open";

  // Every 10 ms of the movie's sound carries the tone at its level (on the
  // left; on the right too unless it was panned away).
  const double expected = kAmplitude / std::sqrt(2.0);
  const double left = expected * GetParam().leftGain;
  const double right = GetParam().panLeft ? 0 : expected;
  size_t quiet = 0;
  for (size_t f = start; f + window <= start + audioFrames - 2 * window; f += window) {
    const double l = rmsOf(s, f, window, 0), r = rmsOf(s, f, window, 1);
    if (l < 0.8 * left || l > 1.2 * left || std::abs(r - right) > 0.2 * expected) {
      ADD_FAILURE() << "window at " << f - start << " frames: rms " << l << " / " << r;
      if (++quiet > 5) break;
    }
  }
  EXPECT_NEAR(rmsOf(s, start, audioFrames - 2 * window, 0), left, 0.05 * left);
  EXPECT_NEAR(rmsOf(s, start, audioFrames - 2 * window, 1), right, 0.01 * expected);

  // The frequency from the rising zero crossings of the left channel.
  size_t crossings = 0, firstCross = 0, lastCross = 0;
  for (size_t f = start + 1; f < start + audioFrames - window; ++f) {
    if (s[2 * (f - 1)] < 0 && s[2 * f] >= 0) {
      if (crossings == 0) firstCross = f;
      lastCross = f;
      ++crossings;
    }
  }
  ASSERT_GT(crossings, 100u);
  const double frequency = double(crossings - 1) * kRate / double(lastCross - firstCross);
  EXPECT_NEAR(frequency, kFrequency, 0.005 * kFrequency);

  // Sound against picture: when frame f was shown, the device should have
  // played (f - 1) frame periods of the movie's sound.  Positive: the sound
  // is ahead.
  uint32_t frame = 0;
  unsigned long long played = 0;
  double worst = 0, sum = 0;
  int count = 0;
  const double period = double(tone.rateDen) / tone.rateNum;
  while (in >> frame >> played) {
    if (frame < 3) continue;  // the device starts with the first frame's sound
    const double offset = double(played) / (kRate * 4) - (frame - 1) * period;
    worst = std::max(worst, std::abs(offset));
    if (getenv("VEXA_PLAY_VERBOSE")) std::printf("frame %u offset %+.1f ms\n", frame, 1000 * offset);
    sum += offset;
    ++count;
  }
  std::remove(report.c_str());
  ASSERT_GT(count, 20);
  std::printf("[ %s ] audio/video offset: mean %+.1f ms, worst %.1f ms, frame period %.1f ms\n",
              GetParam().name.c_str(), 1000 * sum / count, 1000 * worst, 1000 * period);
  RecordProperty("mean_offset_ms", int(std::lround(1000 * sum / count)));
  RecordProperty("worst_offset_ms", int(std::lround(1000 * worst)));
  // A loose bound: a loaded machine delays frames, but the sound must never
  // lag or lead by anything like the silence lead or a pre-roll.
  EXPECT_LT(worst, 0.25);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PlayToDisk,
                         testing::Values(Played{"queue", queueSoundSystem, false, 1.0},
                                         Played{"loop", loopSoundSystem, false, 1.0},
                                         // The queue's full level is 0x7FFF of the
                                         // device's 0xFFFF; the loop's is 0 dB.
                                         Played{"queuePannedLeft", queueSoundSystem, true,
                                                0x7FFF / 65535.0},
                                         Played{"loopPannedLeft", loopSoundSystem, true, 1.0}),
                         [](const testing::TestParamInfo<Played>& info) { return info.param.name; });

// The child: without any audio device both back ends refuse, and a movie
// opened with the queue back end (whose entry cannot probe) plays silent.
[[noreturn]] void playWithoutDevice(const std::string& moviePath) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  if (loopSoundSystem(nullptr) != nullptr) std::_Exit(2);
  Movie probe{};
  probe.frameCount = 10;
  probe.frameRateNum = 10;
  probe.frameRateDen = 1;
  SoundChannel channel;
  if (queueSoundSystem(nullptr)(&channel, 44100, 16, 2, 0, &probe) != 0) std::_Exit(3);
  if (!setSoundSystem(queueSoundSystem, nullptr)) std::_Exit(4);
  Movie* m = openMovie(moviePath.c_str(), 0);
  if (!m || m->playingTrackCount != 0 || m->soundOn != 0) std::_Exit(5);
  for (uint32_t f = 0; f < m->frameCount; ++f) {
    while (shouldWait(m)) SDL_Delay(1);
    if (decodeFrame(m) != 0) std::_Exit(6);
    nextFrame(m);
  }
  closeMovie(m);
  std::_Exit(0);
}

TEST(NoAudioDevice, BothBackEndsRefuseAndTheMoviePlaysSilent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!getenv("VEXA_PLAY_TAG")) setenv("VEXA_PLAY_TAG", std::to_string(getpid()).c_str(), 1);
  const std::string moviePath =
      testing::TempDir() + "vexa_silent_" + getenv("VEXA_PLAY_TAG") + ".vxa";
  test::ToneMovieOptions options;
  options.frames = 4;
  ASSERT_TRUE(test::writeFile(moviePath, test::buildMovie(test::makeToneMovie(options).movie)));
  EXPECT_EXIT(playWithoutDevice(moviePath), testing::ExitedWithCode(0), "");
  std::remove(moviePath.c_str());
}

}  // namespace
}  // namespace vexa
