// Draws the player's logo (224x252, one frame) and encodes it as a movie:
// revision 'i', 10 frames per second, no sound.  With --cpp the movie is
// written as the C++ source that embeds it in the player
// (src/player/logo_movie.cpp); scripts/make_logo.sh runs this.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"

namespace {

using vexa::Picture;

void paint(Picture& p, int x, int y, double cover, uint8_t luma, uint8_t cb, uint8_t cr) {
  if (x < 0 || y < 0 || x >= int(p.width) || y >= int(p.height) || cover <= 0) return;
  cover = std::min(cover, 1.0);
  uint8_t& l = p.y[size_t(y) * p.width + x];
  l = uint8_t(std::lround(l + (luma - l) * cover));
  if ((x & 1) == 0 && (y & 1) == 0) {
    size_t c = size_t(y / 2) * p.chromaWidth() + x / 2;
    p.cb[c] = uint8_t(std::lround(p.cb[c] + (cb - p.cb[c]) * cover));
    p.cr[c] = uint8_t(std::lround(p.cr[c] + (cr - p.cr[c]) * cover));
  }
}

Picture drawLogo() {
  const int w = 224, h = 252;
  Picture p;
  p.allocate(w, h);
  // Night-blue gradient background.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.y[size_t(y) * w + x] = uint8_t(24 + 30 * y / h);
      if (!(x & 1) && !(y & 1)) {
        p.cb[size_t(y / 2) * p.chromaWidth() + x / 2] = uint8_t(150 - 10 * y / h);
        p.cr[size_t(y / 2) * p.chromaWidth() + x / 2] = 118;
      }
    }
  // An amber disc with a soft rim, and a white play triangle in it.
  const double cx = 112, cy = 96, r = 66;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      paint(p, x, y, r + 0.5 - d, uint8_t(150 + 40 * (cy - y) / r), 70, 180);
      // Triangle pointing right: vertices (cx-22, cy-30), (cx-22, cy+30), (cx+34, cy).
      double px = x + 0.5, py = y + 0.5;
      double left = px - (cx - 22);
      double upper = (py - (cy - 30)) * 56 - (px - (cx - 22)) * 30;  // above the upper edge when < 0
      double lower = ((cy + 30) - py) * 56 - (px - (cx - 22)) * 30;
      double edge = std::min({left, upper / 63.5, lower / 63.5});
      paint(p, x, y, edge + 0.5, 235, 128, 128);
    }
  vexa::drawText(p, "VEXA", 112 - (4 * 36 - 6) / 2, 180, 6, 235, 128, 128);
  vexa::drawText(p, "PLAYER", 112 - (6 * 12 - 2) / 2, 232, 2, 170, 160, 110);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  bool cpp = argc == 3 && !std::strcmp(argv[1], "--cpp");
  if (argc != 2 && !cpp) {
    std::fprintf(stderr, "usage: make_logo_movie [--cpp] OUT\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  vexa::MovieEncodeOptions options;
  options.quality = 82;
  vexa::MovieEncoder encoder(224, 252, 10, 1, options);
  encoder.addFrame(drawLogo());
  std::vector<uint8_t> movie = encoder.finish();
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::fprintf(stderr, "make_logo_movie: cannot write %s\n", path);
    return 1;
  }
  if (cpp) {
    std::fprintf(out,
                 "// The player's built-in logo movie, made by tools/logo/make_logo_movie.cpp\n"
                 "// (scripts/make_logo.sh regenerates this file; do not edit it by hand).\n"
                 "#include \"player/logo_movie.h\"\n\nnamespace vexa {\n\n"
                 "const size_t kLogoMovieSize = %zu;\n\nalignas(4) const uint8_t kLogoMovie[%zu] = {",
                 movie.size(), movie.size());
    for (size_t i = 0; i < movie.size(); ++i) std::fprintf(out, "%s%u,", i % 20 ? "" : "\n    ", movie[i]);
    std::fprintf(out, "\n};\n\n}  // namespace vexa\n");
  } else {
    std::fwrite(movie.data(), 1, movie.size(), out);
  }
  if (std::fclose(out) != 0) return 1;
  std::fprintf(stderr, "logo movie: %zu bytes\n", movie.size());
  return 0;
}
