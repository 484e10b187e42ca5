// Writes the seed corpus of every fuzz target into DIR/<target>/: movies
// made with the encoder (several revisions, alpha, grayscale, sound) and the
// test writers, the video data and audio packets cut out of them, copy
// requests for every surface type and copy mode, and argument texts.
//
//   make_corpus DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie/container.h"
#include "support/movie_writer.h"
#include "support/tone_movie.h"

using namespace vexa;
using Bytes = std::vector<uint8_t>;

namespace {

std::string gRoot;
int gWritten = 0;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = gRoot + "/" + target;
  mkdir(gRoot.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::perror(path.c_str());
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  ++gWritten;
}

struct Encoded {
  std::string name;
  Bytes movie;
  uint8_t audioChoice;  // the audio target's rate and channel byte
};

Encoded encode(const std::string& name, uint32_t w, uint32_t h, uint32_t frames, char revision, bool alpha,
               bool gray, uint32_t rate, uint32_t channels, uint8_t audioChoice) {
  MovieEncodeOptions options;
  options.revision = revision;
  options.alpha = alpha;
  options.gray = gray;
  options.keyInterval = 4;
  MovieEncoder encoder(w, h, 10, 1, options);
  if (rate) encoder.setAudio(syntheticMelody(rate, channels, frames / 10.0 + 0.3));
  for (uint32_t f = 0; f < frames; ++f) {
    Picture picture = syntheticFrame(w, h, f, "VX");
    Picture mask;
    if (alpha) {
      mask.allocate(w, h);
      for (uint32_t i = 0; i < mask.y.size(); ++i) mask.y[i] = uint8_t(i * 7 + f * 30);
    }
    encoder.addFrame(picture, alpha ? &mask : nullptr);
  }
  return {name, encoder.finish(), audioChoice};
}

// The video data and audio packets of every frame of a movie.
void cutPackets(const Encoded& e, uint8_t videoChoice) {
  MovieHeader h;
  parseHeader(e.movie.data(), &h);
  const uint32_t* index = reinterpret_cast<const uint32_t*>(e.movie.data() + frameIndexOffset(h.audioTrackCount));
  for (uint32_t f = 1; f <= h.frameCount; ++f) {
    const uint8_t* packet = e.movie.data() + indexOffset(index[f - 1]);
    AudioPacketRef audio[8];
    PacketLayout layout;
    if (h.audioTrackCount > 8 ||
        !walkFramePacket(packet, packetSize(index, f), h.audioTrackCount, audio, &layout))
      continue;
    Bytes video = {videoChoice, uint8_t(h.width - 1), uint8_t(h.height - 1)};
    video.insert(video.end(), layout.video, layout.video + layout.videoSize);
    write("fuzz_video_frame", e.name + "-" + std::to_string(f), video);
    if (h.audioTrackCount && audio[0].length) {
      Bytes a = {e.audioChoice};
      a.insert(a.end(), audio[0].data, audio[0].data + audio[0].length);
      write("fuzz_audio_packet", e.name + "-" + std::to_string(f), a);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  gRoot = argv[1];

  // Movies from the encoder; the audio choice byte: rate index | 8 for stereo.
  const Encoded movies[] = {
      encode("i-sound", 32, 24, 6, 'i', false, false, 11025, 1, 2),
      encode("i-alpha-stereo", 24, 16, 4, 'i', true, false, 22050, 2, 1 | 8),
      encode("h-gray", 40, 8, 4, 'h', false, true, 0, 0, 0),
      encode("f-sound", 16, 16, 5, 'f', false, false, 8000, 1, 4),
      encode("g-odd", 17, 9, 3, 'g', false, false, 44100, 2, 0 | 8),
  };
  for (const Encoded& e : movies) {
    write("fuzz_movie", e.name, e.movie);
    MovieHeader h;
    parseHeader(e.movie.data(), &h);
    const char revision = revisionLetter(h.magic);
    uint8_t videoChoice = (h.videoFlags & 0x100000) ? 1 : 0;
    if (revision != 'i') videoChoice |= 2;
    if (h.videoFlags & 0x20000) videoChoice |= 4;
    cutPackets(e, videoChoice);
  }

  // Movies from the test writers: a tone track, two tracks, zeros.
  test::ToneMovieOptions tone;
  tone.frames = 4;
  tone.leadBlocks = 2;
  tone.trackCount = 2;
  write("fuzz_movie", "tone-two-tracks", test::buildMovie(test::makeToneMovie(tone).movie));
  test::TestMovie zeros;
  zeros.width = 48;
  zeros.height = 32;
  for (int f = 0; f < 3; ++f) zeros.frames.push_back({f == 0, {}, Bytes(64, 0)});
  write("fuzz_movie", "zeros", test::buildMovie(zeros));

  // Copy requests: shape, copy, width, height, x, y, extra pitch, pixels.
  Bytes pixels(512);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + (i >> 3));
  for (uint32_t code = 0; code < 16; ++code) {
    for (uint8_t mode = 0; mode < 8; ++mode) {
      const uint8_t shape = uint8_t((code & 1) | mode << 1);
      const uint8_t copy = uint8_t(code | (mode & 1 ? 0x20 : 0) | (code % 3 == 0 ? 0x80 : 0));
      Bytes request = {shape, copy, uint8_t(16 + code * 3), uint8_t(8 + mode * 4), uint8_t(code & 3),
                       uint8_t(mode & 1), uint8_t(code & 1)};
      request.insert(request.end(), pixels.begin(), pixels.end());
      write("fuzz_copy", "code" + std::to_string(code) + "-mode" + std::to_string(mode), request);
    }
  }

  // Argument texts: defaults \0 command line (arguments on lines) \0 quick play.
  using namespace std::string_literals;
  const std::string texts[] = {
      "/P /S~rest\0movie.vxa\0"s,
      "\0/L2\n/F30000/1001\n/W3/2\n/H2\nclip\0"s,
      "/Q /Z\0/home/user/films/a movie.vxa\n/T1\n/M2\0"s,
      "/!\0/E /U7 /I\n\"quoted name.vxa\"\0/L3 trailer.vxa"s,
      "/-S /S\0/X100 /Y-20 /D640x480x16 /B\0"s,
      "/R4096 /C100000 /N /G /K /A /J\0a.vxa b.vxa c\0"s,
      "\0/X\0"s,
      "/F0/0 /W0/1\0/tmp/file.bin:4096 x\0"s,
  };
  int n = 0;
  for (const std::string& t : texts) write("fuzz_arguments", "text" + std::to_string(n++), Bytes(t.begin(), t.end()));
  std::printf("%d seed files in %s\n", gWritten, gRoot.c_str());
  return 0;
}
