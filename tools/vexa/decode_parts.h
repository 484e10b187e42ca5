// `vexa decode` is one command with several independent outputs; each output
// is produced by its own part, which opens the movie itself.
#pragma once
#include <cstdint>
#include <string>

namespace vexa::tool {

struct DecodeOptions {
  std::string input;
  std::string output;       // -o: Y4M video ("-" = standard output), or the PNG of --snapshot
  std::string alphaOutput;  // --alpha
  bool gray = false;        // --gray
  std::string audioOutput;  // --audio
  uint32_t trackIndex = 0;  // --track-index
  std::string surface;      // --surface NAME
  uint32_t copyMode = 0;    // --copy-mode M (0 = the header's)
  bool noSimd = false;      // --no-simd
  std::string rawOutput;    // --raw
  int64_t snapshotFrame = -1;  // --snapshot N
  std::string pngDir;       // --png DIR
};

// Each returns the process exit code and prints its own errors, or
// kStoppedAtDamage when a damaged or cut-short movie ended the output early
// after it was written up to the damage: the other outputs are then still
// written from what can be read.
constexpr int kStoppedAtDamage = -1;

int decodeVideoY4m(const DecodeOptions& options);     // -o / --alpha / --gray
int decodeAudioWav(const DecodeOptions& options);     // --audio
int decodeRawSurface(const DecodeOptions& options);   // --surface/--raw
int decodePngFrames(const DecodeOptions& options);    // --snapshot/--png

}  // namespace vexa::tool
