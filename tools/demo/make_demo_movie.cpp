// Writes the small movie that `make run` shows: 64x48, 3 seconds at 10
// frames per second, a key frame every second, and one silent audio track.
// Its frames are container-valid placeholders until the encoder can make a
// real demo movie.
#include <cstdio>

#include "support/movie_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_movie OUT.vxa\n");
    return 2;
  }
  using namespace vexa::test;
  TestMovie movie;
  movie.width = 64;
  movie.height = 48;
  movie.frameRateNum = 10;
  movie.frameRateDen = 1;
  movie.tracks.push_back({4096, 0xE000AC44, 0});  // 44100 Hz stereo 16-bit, no packets yet
  for (int f = 0; f < 30; ++f) {
    Bytes luma = countingBytes(f % 10 == 0 ? 96 : 24, static_cast<uint8_t>(f));
    movie.frames.push_back({f % 10 == 0, {{}}, videoData('i', luma, Bytes(8, 0))});
  }
  if (!writeFile(argv[1], buildMovie(movie))) {
    std::fprintf(stderr, "make_demo_movie: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
