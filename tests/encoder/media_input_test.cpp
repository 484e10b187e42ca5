// The encoder's input readers: WAV chunk walking and formats, Y4M layouts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "encoder/media_input.h"

namespace vexa {
namespace {

// The process id in the name keeps test processes run in parallel from sharing one file.
std::string scratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("vexa-media-") + std::to_string(getpid()) + name)).string();
}

// The default open truncates, so each case replaces the previous case's file whole.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A RIFF file from chunks.
std::vector<uint8_t> riff(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const auto& [id, data] : chunks) {
    body.insert(body.end(), id.begin(), id.end());
    uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) body.push_back(uint8_t(n >> (8 * i)));
    body.insert(body.end(), data.begin(), data.end());
    // An odd-sized chunk gets one pad byte that its size word leaves out, and the reader must skip
    // it; the three-byte LIST case relies on this.
    if (n & 1) body.push_back(0);
  }
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  uint32_t n = uint32_t(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Produces 16 bytes, or 40 when extensible; for 2 channels at 22050 Hz and 16 bits, the byte rate
// is 88200 and the block align is 4.
std::vector<uint8_t> fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool extensible = false) {
  std::vector<uint8_t> f;
  auto w16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto w32 = [&](uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
  w16(extensible ? 0xFFFE : tag);
  w16(channels);
  w32(rate);
  w32(rate * channels * bits / 8);
  w16(channels * bits / 8);
  w16(bits);
  if (extensible) {
    w16(22);
    w16(bits);
    w32(3);
    w16(tag);  // the sub-format GUID starts with the format tag
    for (int i = 0; i < 14; ++i) f.push_back(0);
  }
  return f;
}

TEST(MediaInput, WavChunksAndFormats) {
  // These bytes are four little-endian 16-bit samples: 1, -1, 3 and 4. Each passing case checks
  // that samples[1] is -1, so both sign and byte order are tested.
  const std::vector<uint8_t> samples = {1, 0, 0xFF, 0xFF, 3, 0, 4, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool ok;
    size_t count;
    const char* error;
  } cases[] = {
      {"plain", riff({{"fmt ", fmt(1, 2, 22050, 16)}, {"data", samples}}), true, 4, ""},
      {"list chunk and odd padding first", riff({{"LIST", {1, 2, 3}}, {"fmt ", fmt(1, 1, 8000, 16)}, {"data", samples}}),
       true, 4, ""},
      {"extensible", riff({{"fmt ", fmt(1, 2, 48000, 16, true)}, {"data", samples}}), true, 4, ""},
      {"data cut short keeps whole frames", [&] {
         auto f = riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", samples}});
         // Dropping 3 of the 8 data bytes leaves 5; a stereo 16-bit frame is 4 bytes, so 2 samples
         // survive and the partial frame is dropped.
         f.erase(f.end() - 3, f.end());
         return f;
       }(), true, 2, ""},
      {"8-bit", riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", samples}}), false, 0, "only 16-bit PCM"},
      {"float", riff({{"fmt ", fmt(3, 1, 8000, 16)}, {"data", samples}}), false, 0, "only 16-bit PCM"},
      {"six channels", riff({{"fmt ", fmt(1, 6, 8000, 16)}, {"data", samples}}), false, 0, "mono or stereo"},
      {"no format", riff({{"data", samples}}), false, 0, "no PCM format"},
      {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, "is not a WAV file"},
  };
  const std::string path = scratchPath("test.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, c.file);
    WavAudio audio;
    std::string error;
    // ASSERT ends the test on a wrong outcome, so samples[1] is never read from an empty buffer
    // after a failed read.
    ASSERT_EQ(readWav(path, audio, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(audio.samples.size(), c.count);
      EXPECT_EQ(audio.samples[1], -1);
    } else {
      // The error only has to contain the case's phrase, not equal it.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::remove(path.c_str());
}

TEST(MediaInput, Y4mLayoutsBecome420) {
  // 4x2 pictures: luma 0..7, chroma planes of known values per layout.
  struct Case {
    // This colour tag is appended to the header. For a 4x2 picture, 4:2:0 chroma planes are 2x1,
    // 4:2:2 planes are 2x2 and 4:4:4 planes are 4x2, while Cmono stores no chroma.
    const char* colour;
    std::vector<uint8_t> chroma;  // both planes as stored
    uint8_t cb0, cr0;             // expected first 4:2:0 samples
  } cases[] = {
      {"C420jpeg", {10, 20, 30, 40}, 10, 30},
      {"C422", {10, 20, 30, 40, 50, 60, 70, 80}, 20, 60},  // 2x2 each: average of the column pair rows
      {"C444", std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4, 5, 6, 7, 8}, 35, 4},
      {"Cmono", {}, 128, 128},
  };
  const std::string path = scratchPath("test.y4m");
  // C444 averages each 2x2 block: cb 10, 20, 50 and 60 give 35, and cr 1, 2, 5 and 6 give 3.5,
  // which is expected as 4. Cmono chroma is expected to be 128.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    // W and H give a 4x2 picture, F25:1 gives the rate that rateNum reads back, and each frame's
    // planes follow a FRAME line.
    std::string text = std::string("YUV4MPEG2 W4 H2 F25:1 Ip ") + c.colour + "\nFRAME\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    for (uint8_t v = 0; v < 8; ++v) bytes.push_back(v);
    bytes.insert(bytes.end(), c.chroma.begin(), c.chroma.end());
    writeBytes(path, bytes);
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
    EXPECT_EQ(reader.rateNum(), 25u);
    Picture p;
    ASSERT_TRUE(reader.read(p, error)) << error;
    EXPECT_EQ(p.y[7], 7);
    EXPECT_EQ(p.cb[0], c.cb0);
    EXPECT_EQ(p.cr[0], c.cr0);
    // The file holds one frame, so a second read fails, and the empty error below marks that as
    // the end of the stream.
    EXPECT_FALSE(reader.read(p, error));
    EXPECT_EQ(error, "");  // a clean end
  }
  // A frame cut short is an error, not an end.
  writeBytes(path, {'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '4', ' ', 'H', '2', '\n', 'F', 'R', 'A',
                    'M', 'E', '\n', 1, 2, 3});
  Y4mReader reader;
  std::string error;
  // open accepts this header with only W and H, so the shortfall of 3 bytes against the 8 luma
  // bytes is caught only by read.
  ASSERT_TRUE(reader.open(path, error));
  Picture p;
  EXPECT_FALSE(reader.read(p, error));
  EXPECT_NE(error.find("ends inside a frame"), std::string::npos) << error;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vexa
