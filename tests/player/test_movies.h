// Real movies for the player tests, made by `vexa encode` from a generated
// Y4M: 64x48 at 10 frames per second, a moving gradient.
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

// Returns the movie's path, or an empty path when encoding failed.
inline std::filesystem::path encodeTestMovie(const std::filesystem::path& dir, const std::string& name,
                                             int frames) {
  std::filesystem::path y4m = dir / (name + ".y4m"), movie = dir / (name + ".vxa");
  {
    std::ofstream out(y4m, std::ios::binary);
    const int w = 64, h = 48;
    out << "YUV4MPEG2 W" << w << " H" << h << " F10:1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < frames; ++f) {
      out << "FRAME\n";
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.put(static_cast<char>((x + y + f * 8) & 255));
      out << std::string(w * h / 2, static_cast<char>(128));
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

}  // namespace vexa::testing
