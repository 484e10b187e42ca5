/*
 * Turns the vexa decode command line into DecodeOptions and checks which options may be combined.
 * It then runs the output parts in a fixed order: Y4M video or alpha, WAV audio, the raw converted
 * surface, then PNG frames. A part that stops at damage in the movie sets the exit code to 1, and
 * the later parts still run. Any other failing part ends the command with that part's code.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "decode_parts.h"

namespace vexa::tool {
namespace {

const char kDecodeHelp[] =
    "Usage: vexa decode FILE [-o VIDEO.y4m | -o -] [--alpha ALPHA.y4m] [--gray]\n"
    "                        [--audio OUT.wav] [--track-index T]\n"
    "                        [--surface NAME] [--copy-mode M] [--no-simd] [--raw OUT.bin]\n"
    "                        [--snapshot N -o FRAME.png] [--png DIR]\n"
    "\n"
    "Decodes every frame in order and writes the outputs asked for:\n"
    "  -o FILE          video as Y4M (\"-\" for standard output); with --snapshot, a PNG\n"
    "  --alpha FILE     the alpha planes as monochrome Y4M\n"
    "  --gray           decode as grayscale (chroma planes written as 128)\n"
    "  --audio FILE     the audio track as 16-bit PCM WAV\n"
    "  --track-index T  which track of the file's table (default 0)\n"
    "  --surface NAME   pixel layout for --raw: bgr24 rgb24 bgrx32 rgbx32 bgra32 rgba32\n"
    "                   argb4444 argb1555 xrgb1555 rgb565 rgb655 rgb664 yuy2 uyvy yv12\n"
    "  --copy-mode M    copy mode 0-7 passed to open (0 takes the movie's)\n"
    "  --no-simd        use the plain converters\n"
    "  --raw FILE       every converted frame appended to FILE\n"
    "  --snapshot N     frame N (1-based) as a PNG written to -o\n"
    "  --png DIR        every frame as DIR/frame-NNNNNN.png\n";

// Accepts only a base-10 integer with no trailing text, within [min, max]. Empty text fails
// because of the *text check. With a range of 0 to 7, "7" passes, while "8" and "7x" fail.
bool parseNumber(const char* text, int64_t min, int64_t max, int64_t* out) {
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (!*text || *end || value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace

// argv holds only the words after "decode".
int runDecode(int argc, char** argv) {
  DecodeOptions options;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // Returns the next word and moves i past it. When the value is missing, the process exits with
    // code 2 right away.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vexa decode: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    int64_t number = 0;
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::fputs(kDecodeHelp, stdout);
      return 0;
    } else if (!std::strcmp(arg, "-o")) {
      options.output = value(arg);
    } else if (!std::strcmp(arg, "--alpha")) {
      options.alphaOutput = value(arg);
    } else if (!std::strcmp(arg, "--gray")) {
      options.gray = true;
    } else if (!std::strcmp(arg, "--audio")) {
      options.audioOutput = value(arg);
    } else if (!std::strcmp(arg, "--track-index")) {
      if (!parseNumber(value(arg), 0, 0xFFFFFFFFll, &number)) {
        std::fprintf(stderr, "vexa decode: --track-index needs a number\n");
        return 2;
      }
      options.trackIndex = static_cast<uint32_t>(number);
    } else if (!std::strcmp(arg, "--surface")) {
      options.surface = value(arg);
    } else if (!std::strcmp(arg, "--copy-mode")) {
      if (!parseNumber(value(arg), 0, 7, &number)) {
        std::fprintf(stderr, "vexa decode: --copy-mode needs a number from 0 to 7\n");
        return 2;
      }
      options.copyMode = static_cast<uint32_t>(number);
    } else if (!std::strcmp(arg, "--no-simd")) {
      options.noSimd = true;
    } else if (!std::strcmp(arg, "--raw")) {
      options.rawOutput = value(arg);
    } else if (!std::strcmp(arg, "--snapshot")) {
      if (!parseNumber(value(arg), 1, 0xFFFFFFFFll, &number)) {
        std::fprintf(stderr, "vexa decode: --snapshot needs a frame number from 1\n");
        return 2;
      }
      options.snapshotFrame = number;
    } else if (!std::strcmp(arg, "--png")) {
      options.pngDir = value(arg);
    } else if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "vexa decode: unknown option '%s'\n%s", arg, kDecodeHelp);
      return 2;
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      std::fprintf(stderr, "vexa decode: more than one input file\n");
      return 2;
    }
  }
  if (options.input.empty()) {
    std::fputs(kDecodeHelp, stderr);
    return 2;
  }
  // Only a stored frame number, which is at least 1, counts as a snapshot. Any negative value
  // means no snapshot was asked for.
  const bool snapshot = options.snapshotFrame >= 0;
  // With --snapshot, -o names the PNG, so it no longer asks for Y4M video. --alpha still does.
  const bool wantsVideo = (!options.output.empty() && !snapshot) || !options.alphaOutput.empty();
  const bool wantsRaw = !options.surface.empty() || !options.rawOutput.empty();
  const bool wantsPng = snapshot || !options.pngDir.empty();
  // Either --surface or --raw switches raw output on, but both must be given.
  if (wantsRaw && (options.surface.empty() || options.rawOutput.empty())) {
    std::fprintf(stderr, "vexa decode: --surface and --raw go together\n");
    return 2;
  }
  if (snapshot && options.output.empty()) {
    std::fprintf(stderr, "vexa decode: --snapshot needs -o FRAME.png\n");
    return 2;
  }
  if (!wantsVideo && !wantsRaw && !wantsPng && options.audioOutput.empty()) {
    std::fprintf(stderr, "vexa decode: nothing to write (give -o, --alpha, --audio, --raw or --png)\n");
    return 2;
  }
  // A movie cut short ends each output at its damage (exit code 1), and the
  // outputs after it are still written as far as the movie goes.  Any other
  // failure ends the command.
  int status = 0;
  // A result of kStoppedAtDamage sets status to 1 and lets the next part run. Any other nonzero
  // result becomes the status and stops the run. A success leaves an earlier status in place, so
  // damaged video followed by good audio still exits with 1.
  auto part = [&status](int rc) {
    if (rc == kStoppedAtDamage) status = 1;
    else if (rc != 0) status = rc;
    return rc == 0 || rc == kStoppedAtDamage;
  };
  if (wantsVideo && !part(decodeVideoY4m(options))) return status;
  if (!options.audioOutput.empty() && !part(decodeAudioWav(options))) return status;
  if (wantsRaw && !part(decodeRawSurface(options))) return status;
  if (wantsPng && !part(decodePngFrames(options))) return status;
  return status;
}

}  // namespace vexa::tool
