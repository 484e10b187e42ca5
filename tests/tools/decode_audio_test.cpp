// `vexa decode FILE --audio OUT.wav [--track-index T]`, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/decoder.h"
#include "support/audio_writer.h"
#include "support/movie_writer.h"

namespace vexa {
namespace {

using test::Bytes;

const std::string kVexa = std::string(VEXA_BINARY_DIR) + "/vexa";

struct ToolRun {
  int status;
  std::string errors;
};

ToolRun runVexa(const std::string& arguments) {
  test::TempFile errors(Bytes{});
  const std::string command = "'" + kVexa + "' " + arguments + " 2>'" + errors.path() + "'";
  const int raw = std::system(command.c_str());
  std::ifstream in(errors.path());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          std::string(std::istreambuf_iterator<char>(in), {})};
}

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void collect(void* context, const uint8_t* bytes, uint32_t count) {
  auto* out = static_cast<Bytes*>(context);
  if (bytes) {
    out->insert(out->end(), bytes, bytes + count);
  } else {
    out->insert(out->end(), count, uint8_t{0});
  }
}

class DecodeAudioTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kVexa.c_str(), X_OK) != 0) GTEST_SKIP() << "build the vexa target first";
  }
};

// Two tracks: stereo 44100 Hz tones at index 0 and a mono 8000 Hz track
// at index 1.  Frame 2 has no audio for track 0; frame 3 cuts its block
// short.  The WAV must hold what one decoder delivers for track 0's
// packets in frame order.
TEST_F(DecodeAudioTool, WritesTheTracksPcmAsWav) {
  const test::EncodedAudio tone = test::encodeTwoToneStereo(44100, 0.1, 440.0, 660.0, 8000.0);
  ASSERT_GE(tone.packets.size(), 3u);
  Bytes cut = tone.packets[2];
  test::putWord(cut, 0, 1001);  // odd byte count: the WAV gets a pad byte

  test::TestMovie movie;
  movie.tracks.push_back({138240, 0xE000AC44, 0});
  movie.tracks.push_back({4096, 0xC0001F40, 7});  // 8000 Hz mono 16-bit
  movie.frames.push_back({true, {tone.packets[0], test::audioPacket(0, {})}, {1, 2, 3, 4}});  // packets keep even sizes: bit 0 of an index word is the key flag
  movie.frames.push_back({false, {{}, {}}, {4, 5}});
  movie.frames.push_back({false, {tone.packets[1], {}}, {6, 6}});
  movie.frames.push_back({false, {cut, {}}, {}});
  test::TempFile file(test::buildMovie(movie));
  test::TempFile wav(Bytes{});

  const ToolRun run = runVexa("decode " + file.path() + " --audio " + wav.path());
  ASSERT_EQ(run.status, 0) << run.errors;

  Bytes expected;
  AudioDecoder* decoder = openAudioDecoder(44100, 2);
  for (const Bytes* p : {&tone.packets[0], &tone.packets[1], static_cast<const Bytes*>(&cut)})
    decodeAudioPacketTo(decoder, p->data(), p->size(), collect, &expected);
  closeAudioDecoder(decoder);
  ASSERT_EQ(expected.size(), 2u * 7680 + 1001);

  const Bytes out = readAll(wav.path());
  ASSERT_EQ(out.size(), 44 + expected.size() + 1);
  EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
  EXPECT_EQ(test::getWord(out, 4), 36 + expected.size() + 1);
  EXPECT_EQ(std::memcmp(out.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(test::getWord(out, 16), 16u);
  EXPECT_EQ(test::getWord(out, 20), 1u | 2u << 16);  // PCM, 2 channels
  EXPECT_EQ(test::getWord(out, 24), 44100u);
  EXPECT_EQ(test::getWord(out, 28), 44100u * 4);
  EXPECT_EQ(test::getWord(out, 32), 4u | 16u << 16);  // block align, bits
  EXPECT_EQ(std::memcmp(out.data() + 36, "data", 4), 0);
  EXPECT_EQ(test::getWord(out, 40), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 44));

  // The other track: its own format; its one packet promises 0 bytes.
  const ToolRun second = runVexa("decode " + file.path() + " --audio " + wav.path() +
                             " --track-index 1");
  ASSERT_EQ(second.status, 0) << second.errors;
  const Bytes mono = readAll(wav.path());
  ASSERT_EQ(mono.size(), 44u);  // decodedBytes 0 decodes nothing
  EXPECT_EQ(test::getWord(mono, 20), 1u | 1u << 16);
  EXPECT_EQ(test::getWord(mono, 24), 8000u);
}

// A movie cut short inside frame 4: with the video asked for as well, the
// WAV still holds the sound of the frames before the damage, as with --audio
// alone, and the command says it stopped early.
TEST_F(DecodeAudioTool, CutShortMovieWritesTheSoundItRead) {
  const test::EncodedAudio tone = test::encodeTwoToneStereo(44100, 0.1, 440.0, 660.0, 8000.0);
  ASSERT_GE(tone.packets.size(), 2u);
  test::TestMovie movie;
  movie.tracks.push_back({138240, 0xE000AC44, 0});
  movie.frames.push_back({true, {tone.packets[0]}, {}});
  movie.frames.push_back({false, {{}}, {}});
  movie.frames.push_back({false, {tone.packets[1]}, {}});
  movie.frames.push_back({false, {tone.packets[0]}, {}});
  test::MovieLayout layout;
  Bytes bytes = test::buildMovie(movie, &layout);
  bytes.resize(layout.packetOffsets[3] + 10);
  test::TempFile file(bytes);
  test::TempFile wav(Bytes{}), y4m(Bytes{});

  Bytes expected;
  AudioDecoder* decoder = openAudioDecoder(44100, 2);
  for (const Bytes* p : {&tone.packets[0], &tone.packets[1]})
    decodeAudioPacketTo(decoder, p->data(), p->size(), collect, &expected);
  closeAudioDecoder(decoder);
  ASSERT_FALSE(expected.empty());

  for (const std::string& video : {std::string(), " -o " + y4m.path()}) {
    SCOPED_TRACE(video);
    std::remove(wav.path().c_str());
    const ToolRun run = runVexa("decode " + file.path() + video + " --audio " + wav.path());
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("read error"), std::string::npos) << run.errors;
    const Bytes out = readAll(wav.path());
    ASSERT_EQ(out.size(), 44 + expected.size());
    EXPECT_EQ(test::getWord(out, 40), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 44));
  }
  // The video stopped at the same frame: three frames written.
  const Bytes frames = readAll(y4m.path());
  const std::string text(frames.begin(), frames.end());
  size_t count = 0;
  for (size_t at = text.find("FRAME\n"); at != std::string::npos; at = text.find("FRAME\n", at + 1)) ++count;
  EXPECT_EQ(count, 3u);
}

TEST_F(DecodeAudioTool, ClearErrors) {
  test::TestMovie movie;
  movie.tracks.push_back({4096, 0x6000AC44, 0});  // no "carries audio" bit
  movie.frames.push_back({true, {{}}, {1}});
  test::TempFile file(test::buildMovie(movie));
  test::TempFile notMovie(Bytes(100, 'x'));
  test::TempFile wav(Bytes{});

  const struct {
    std::string arguments;
    const char* message;
  } cases[] = {
      {"decode " + file.path() + " --audio " + wav.path() + " --track-index 1",
       "no audio track at index 1"},
      {"decode " + file.path() + " --audio " + wav.path(), "carries no audio"},
      {"decode " + notMovie.path() + " --audio " + wav.path(), "Not a Vexa file."},
      {"decode /nonexistent/movie.vxa --audio " + wav.path(), "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = runVexa(c.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
}

}  // namespace
}  // namespace vexa
