// Writes the movie that `make run` shows, with the encoder: 320x240 at 25
// frames per second for 8 seconds of moving shapes, gradients and a
// scrolling banner, and a melody in 44100 Hz stereo.  All of it is drawn
// here; it takes a few seconds at build time.
#include <cstdio>
#include <string>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_movie OUT.vxa\n");
    return 2;
  }
  using namespace vexa;
  const uint32_t width = 320, height = 240, rate = 25, frames = 8 * rate;
  MovieEncodeOptions options;
  options.quality = 60;
  options.keyInterval = 2 * rate;
  MovieEncoder encoder(width, height, rate, 1, options);
  encoder.setAudio(syntheticMelody(44100, 2, double(frames) / rate));
  for (uint32_t f = 0; f < frames; ++f)
    encoder.addFrame(syntheticFrame(width, height, f * 30 / rate, "VEXA DEMO - PLAYER AND CODEC"));
  std::vector<uint8_t> movie = encoder.finish();
  FILE* out = std::fopen(argv[1], "wb");
  bool ok = out && std::fwrite(movie.data(), 1, movie.size(), out) == movie.size();
  if (out) ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "make_demo_movie: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
