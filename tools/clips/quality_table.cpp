// Measures the encoder for the README's quality table: encodes a clip at
// each given bitrate, decodes it with the library's decoder and prints the
// file size, the rate reached, the luma PSNR against the source and the
// encoding speed (pictures only, wall clock, with a thread per processor).
//
//   quality_table NAME (CLIP.y4m | --synthetic SECONDS) [--audio WAV] (BITRATE | qQUALITY)...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/media_input.h"
#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie_reader.h"

int main(int argc, char** argv) {
  using namespace vexa;
  if (argc < 4) {
    std::fprintf(stderr, "usage: quality_table NAME (CLIP.y4m | --synthetic SECONDS) [--audio WAV] BITRATE...\n");
    return 2;
  }
  const std::string name = argv[1];
  std::vector<Picture> frames;
  uint32_t rateNum = 30, rateDen = 1;
  int arg = 2;
  if (!std::strcmp(argv[arg], "--synthetic")) {
    double seconds = std::atof(argv[arg + 1]);
    for (uint32_t f = 0; f < uint32_t(seconds * 30); ++f) frames.push_back(syntheticFrame(640, 480, f));
    arg += 2;
  } else {
    Y4mReader reader;
    std::string error;
    if (!reader.open(argv[arg], error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    rateNum = reader.rateNum();
    rateDen = reader.rateDen();
    Picture p;
    while (reader.read(p, error)) frames.push_back(p);
    arg += 1;
  }
  WavAudio audio;
  bool haveAudio = false;
  if (arg + 1 < argc && !std::strcmp(argv[arg], "--audio")) {
    std::string error;
    if (!readWav(argv[arg + 1], audio, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    haveAudio = true;
    arg += 2;
  }
  if (frames.empty()) return 1;
  const double seconds = double(frames.size()) * rateDen / rateNum;
  for (; arg < argc; ++arg) {
    // A rate in bits per second, or qN for a fixed quality.
    MovieEncodeOptions options;
    options.expectedFrames = uint32_t(frames.size());
    const bool fixedQuality = argv[arg][0] == 'q';
    if (fixedQuality)
      options.quality = std::atof(argv[arg] + 1);
    else
      options.bitrate = std::strtoull(argv[arg], nullptr, 10);
    MovieEncoder encoder(frames[0].width, frames[0].height, rateNum, rateDen, options);
    if (haveAudio) encoder.setAudio(audio);
    const auto start = std::chrono::steady_clock::now();
    for (const Picture& p : frames) encoder.addFrame(p);
    // With a bitrate most frames are held back for the plan and coded here.
    std::vector<uint8_t> movie = encoder.finish();
    const double encodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    test::DecodedMovie m = test::decodeMovie(movie);
    if (!m.error.empty()) {
      std::fprintf(stderr, "decode failed: %s\n", m.error.c_str());
      return 1;
    }
    double psnrSum = 0;
    for (size_t f = 0; f < frames.size(); ++f)
      psnrSum += test::psnr(m.frames[f].data(), m.planeWidth, frames[f].y.data(), frames[f].width, frames[f].width,
                            frames[f].height);
    std::string target = fixedQuality ? "quality " + std::string(argv[arg] + 1) : std::to_string(options.bitrate / 1000);
    std::printf("| %s | %ux%u, %.0f s | %s | %.0f kB | %.0f | %.2f | %.0f |\n", name.c_str(), frames[0].width,
                frames[0].height, seconds, target.c_str(), movie.size() / 1024.0,
                movie.size() * 8.0 / seconds / 1000.0, psnrSum / frames.size(), frames.size() / encodeSeconds);
    std::fflush(stdout);
  }
  return 0;
}
