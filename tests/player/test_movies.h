// Real movies for the player tests, made by `vexa encode` from a generated
// Y4M: by default 64x48 at 10 frames per second, a moving gradient.
#pragma once
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace vexa::testing {

inline std::string vexaTool() { return std::string(VEXA_BINARY_DIR) + "/vexa"; }
inline std::string vexaPlayer() { return std::string(VEXA_BINARY_DIR) + "/vexaplay"; }

// What the generated pictures look like: a gradient that moves 8 steps a
// frame (or stands still), tinted by the chroma values (128, 128: grey).
struct TestPictures {
  int width = 64, height = 48;
  int frames = 12;
  bool moving = true;
  int cb = 128, cr = 128;
  int rateNum = 10;  // frames per second
};

// Returns the movie's path, or an empty path when encoding failed.
inline std::filesystem::path encodeTestMovie(const std::filesystem::path& dir, const std::string& name,
                                             const TestPictures& pictures) {
  std::filesystem::path y4m = dir / (name + ".y4m"), movie = dir / (name + ".vxa");
  {
    std::ofstream out(y4m, std::ios::binary);
    const int w = pictures.width, h = pictures.height;
    const int chroma = ((w + 1) / 2) * ((h + 1) / 2);
    out << "YUV4MPEG2 W" << w << " H" << h << " F" << pictures.rateNum << ":1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < pictures.frames; ++f) {
      out << "FRAME\n";
      const int shift = pictures.moving ? f * 8 : 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.put(static_cast<char>((x + y + shift) & 255));
      out << std::string(chroma, static_cast<char>(pictures.cb)) << std::string(chroma, static_cast<char>(pictures.cr));
    }
  }
  std::string tool = vexaTool(), in = y4m.string(), out = movie.string();
  std::string args[] = {tool, "encode", in, "-o", out, "--quiet"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                  args[4].data(), args[5].data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return movie;
}

// 64x48 at 10 frames per second, the grey gradient moving.
inline std::filesystem::path encodeTestMovie(const std::filesystem::path& dir, const std::string& name,
                                             int frames) {
  TestPictures pictures;
  pictures.frames = frames;
  return encodeTestMovie(dir, name, pictures);
}

}  // namespace vexa::testing
