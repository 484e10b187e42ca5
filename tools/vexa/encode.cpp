/*
 * Implements `vexa encode`: it parses the arguments, refuses an output that is one of the inputs,
 * and opens the Y4M video, the optional alpha Y4M and the optional WAV. It then feeds each
 * picture, with its alpha picture when given, to MovieEncoder::addFrame. finish() returns the
 * whole movie in memory, and only then is the output file created and written in one go, so a
 * failed encode never opens the output. A progress line is redrawn through the encoder's progress
 * callback, and a summary (plus --stats tables) follows the write.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "encoder/media_input.h"
#include "encoder/movie_encoder.h"

namespace vexa::tool {
namespace {

// Printed to standard output for --help and to standard error when the input or -o is missing.
const char kEncodeHelp[] =
    "Usage: vexa encode INPUT.y4m [--audio INPUT.wav] [--alpha ALPHA.y4m] -o OUT.vxa [options]\n"
    "\n"
    "Writes a movie from Y4M video (4:2:0; 4:2:2, 4:4:4 and mono are converted) and a\n"
    "16-bit PCM WAV (mono or stereo, any rate).  \"-\" reads the video from standard input.\n"
    "  -o FILE            the movie to write\n"
    "  --audio FILE       sound for one audio track\n"
    "  --alpha FILE       alpha planes from a Y4M (its luma plane; Cmono is usual)\n"
    "  --quality Q        0 (smallest) to 100 (best), default 40\n"
    "  --bitrate BPS      aim at this many bits per second instead (video and sound)\n"
    "  --keyint N         a key frame at least every N frames (default: every 5 seconds;\n"
    "                     0: only at scene cuts)\n"
    "  --no-scene-cuts    no extra key frames where the picture changes completely\n"
    "  --revision R       format revision f, g, h or i (default i)\n"
    "  --gray             grayscale movie (no colour planes); implied by a mono input\n"
    "  --track-id N       the audio track's identifier (default 0)\n"
    "  --audio-quality Q  0 to 100 for the sound (default 50; with --bitrate, a fifth of it)\n"
    "  --slow             try more candidates per block (full motion search, more\n"
    "                     quantisers and scans): smaller files, slower\n"
    "  --threads N        threads for the block searches (default: one per processor)\n"
    "  --stats            print the luma PSNR (mean of the frames', and overall) and\n"
    "                     where the bits went: per block type the blocks, bits and\n"
    "                     squared error, and per value stream (motion offsets,\n"
    "                     block types, coefficients and the rest) the bits written\n"
    "  --quiet            no progress line\n";

// Seeks decode forward from the key frame before their target.
constexpr double kKeyIntervalSeconds = 5;

// Accepts only a whole base-10 number in [min, max]. "40" passes, while "", "40x" and "-1" for a
// minimum of 0 fail. An overflowing value clamps to LLONG_MAX in strtoll and so fails the max
// test.
bool parseNumber(const char* text, int64_t min, int64_t max, int64_t* out) {
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (!*text || *end || value < min || value > max) return false;
  *out = value;
  return true;
}

// Below 10240 bytes it prints exact bytes; from 10240 up to 10 MiB, whole kB; above that, MB to
// one decimal. For example, 10240 gives "10 kB" and 10485760 gives "10.0 MB".
std::string formatBytes(uint64_t bytes) {
  char buf[32];
  if (bytes >= 10u << 20)
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1048576.0);
  else if (bytes < 10u << 10)  // a small movie would show as "0 kB"
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(buf, sizeof buf, "%.0f kB", bytes / 1024.0);
  return buf;
}

// One line on standard error, redrawn in place: a bar when the frame count
// is known, frames done, speed and size so far.
class Progress {
 public:
  // last_ starts at the clock's epoch, so the first update always draws.
  explicit Progress(uint32_t total) : total_(total), start_(std::chrono::steady_clock::now()) {}
  void update(uint32_t done, uint64_t bytes, bool final = false) {
    auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms; the final call always draws and ends the line.
    if (!final && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double fps = seconds > 0 ? done / seconds : 0;
    std::string bar;
    if (total_) {
      // done is clamped to total_, so the bar never overflows its 30 cells. For example, 45 of 120
      // frames gives int(11.25) = 11 '#'.
      int filled = int(30.0 * std::min(done, total_) / total_);
      bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(30 - filled), ' ') + "] ";
    }
    char text[160];
    if (total_)
      std::snprintf(text, sizeof text, "%sframe %u/%u  %.1f fps  %s", bar.c_str(), done, total_, fps, formatBytes(bytes).c_str());
    else
      std::snprintf(text, sizeof text, "frame %u  %.1f fps  %s", done, fps, formatBytes(bytes).c_str());
    // \r returns to the line's start and \033[K erases whatever a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\033[K", text);
    if (final) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  // 0 when the frame count is unknown: then no bar and no "/total" are shown.
  uint32_t total_;
  std::chrono::steady_clock::time_point start_, last_{};
};

// Where the bits went, per block type over every plane.
void printStats(const MovieEncodeStats& s, uint32_t width, uint32_t height, double fps) {
  // Indexed by the tally's block-type slot 0 to 9, so the order here must match the tally's.
  static const char* const kNames[10] = {"skip", "scaled", "motion", "run", "residue",
                                         "intra", "fill", "inter", "pattern", "raw"};
  uint64_t blocks = 0;
  double priced = 0;
  for (int t = 0; t < 10; ++t) {
    blocks += s.tally.count[t];
    priced += s.tally.bits[t];
  }
  // The luma PSNR both ways: the mean of the frames', and that of the
  // whole movie's squared error, which its worst frames rule.
  const double frames = std::max(1u, s.frames);
  const double meanError = s.lumaErrorSum / frames;
  // Rates are bytes * 8 * fps / frames / 1000. For example, 1,250,000 video bytes over 300 frames
  // at 30 fps give 1000 kbit/s.
  std::printf("%u frames (%u key), pictures %.1f kbit/s, sound %.1f kbit/s, "
              "mean luma PSNR %.2f dB (overall %.2f dB)\n",
              s.frames, s.keyFrames, s.videoBytes * 8.0 * fps / frames / 1000.0,
              s.audioBytes * 8.0 * fps / frames / 1000.0, s.lumaPsnrSum / frames,
              meanError > 0 ? 10 * std::log10(255.0 * 255.0 / meanError) : 100.0);
  std::printf("%-8s %10s %7s %12s %7s %9s %9s\n", "type", "blocks", "share", "bits", "share", "bits/blk", "mse");
  for (int t = 0; t < 10; ++t) {
    const double n = double(s.tally.count[t]);
    if (n == 0) continue;
    std::printf("%-8s %10.0f %6.1f%% %12.0f %6.1f%% %9.2f %9.2f\n", kNames[t], n, 100.0 * n / double(blocks),
                s.tally.bits[t], 100.0 * s.tally.bits[t] / double(s.tally.planeBits), s.tally.bits[t] / n,
                s.tally.distortion[t] / (n * 64));
  }
  // The bits the block prices do not account for. They can come out smaller than the real headers
  // when prices overstate, as the row's note says.
  const double rest = double(s.tally.planeBits) - priced;
  std::printf("%-8s %10s %7s %12.0f %6.1f%%   (trees, chunk lengths, padding, less what block prices overstate)\n",
              "headers", "", "", rest, 100.0 * rest / double(s.tally.planeBits));
  // The same bits as written, by the value stream that carries them: the
  // motion offsets, for one, are coded once per block that moves, with no
  // prediction from its neighbours.
  static const char* const kBundles[enc::kBundleKinds] = {"block types", "sub-block types", "colours",
                                                          "patterns",    "x offsets",       "y offsets",
                                                          "intra DC",    "inter DC",        "runs"};
  const enc::PlaneBitCounts& w = s.tally.written;
  std::printf("%-16s %12s %7s\n", "written as", "bits", "share");
  // The share is printed as 0 when no plane bits were written, avoiding a division by zero.
  auto line = [&](const char* name, uint64_t bits) {
    std::printf("%-16s %12llu %6.1f%%\n", name, static_cast<unsigned long long>(bits),
                s.tally.planeBits ? 100.0 * double(bits) / double(s.tally.planeBits) : 0.0);
  };
  for (int k = 0; k < enc::kBundleKinds; ++k) line(kBundles[k], w.bundles[k]);
  line("in-block fields", w.fields);
  line("tree headers", w.trees);
  line("padding", w.padding);
  (void)width;
  (void)height;
}

// Whether `output` names the same file as `input` ("-": standard input),
// by device and inode, so that links and other spellings of a path count.
bool sameFile(const std::string& input, const std::string& output) {
  // Both structs start zeroed; only a successful stat of both paths can make them match.
  struct stat in {}, out {};
  if (stat(output.c_str(), &out) != 0) return false;  // not there yet: nothing to overwrite
  // "-" is checked through standard input's descriptor, so `< out.vxa` with -o out.vxa is caught
  // as the same file.
  const int status = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
  return status == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// Prints the message after the command's prefix and returns exit code 1, so callers can return
// fail(...) directly.
int fail(const std::string& message) {
  std::fprintf(stderr, "vexa encode: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Returns 0 on success, 1 when reading, encoding or writing fails, and 2 for usage errors. A
// missing or malformed option value exits the process with 2 from inside the lambdas below.
int runEncode(int argc, char** argv) {
  std::string input, output, audioPath, alphaPath;
  MovieEncodeOptions options;
  bool quiet = false, grayAsked = false, stats = false, keyIntervalGiven = false;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // Advances i past the consumed value, so the loop never takes an option's value for the input.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vexa encode: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    int64_t number = 0;
    // Only the returned value is used at each call site; number is the scratch that parseNumber
    // writes into.
    auto numberOption = [&](const char* name, int64_t min, int64_t max) {
      if (!parseNumber(value(name), min, max, &number)) {
        std::fprintf(stderr, "vexa encode: %s needs a number from %lld to %lld\n", name, (long long)min, (long long)max);
        std::exit(2);
      }
      return number;
    };
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      std::fputs(kEncodeHelp, stdout);
      return 0;
    } else if (!std::strcmp(arg, "-o")) {
      output = value(arg);
    } else if (!std::strcmp(arg, "--audio")) {
      audioPath = value(arg);
    } else if (!std::strcmp(arg, "--alpha")) {
      alphaPath = value(arg);
    } else if (!std::strcmp(arg, "--quality")) {
      options.quality = double(numberOption(arg, 0, 100));
    } else if (!std::strcmp(arg, "--bitrate")) {
      options.bitrate = uint64_t(numberOption(arg, 1000, 1000000000));
    } else if (!std::strcmp(arg, "--keyint")) {
      options.keyInterval = uint32_t(numberOption(arg, 0, 1000000));
      keyIntervalGiven = true;
    } else if (!std::strcmp(arg, "--no-scene-cuts")) {
      options.sceneCuts = false;
    } else if (!std::strcmp(arg, "--revision")) {
      const char* r = value(arg);
      if (std::strlen(r) != 1 || r[0] < 'f' || r[0] > 'i') {
        std::fprintf(stderr, "vexa encode: --revision needs f, g, h or i\n");
        return 2;
      }
      options.revision = r[0];
    } else if (!std::strcmp(arg, "--gray")) {
      grayAsked = true;
    } else if (!std::strcmp(arg, "--track-id")) {
      options.trackId = uint32_t(numberOption(arg, 0, 0xFFFFFFFFll));
    } else if (!std::strcmp(arg, "--audio-quality")) {
      options.audioQuality = int(numberOption(arg, 0, 100));
    } else if (!std::strcmp(arg, "--slow")) {
      options.fast = false;
    } else if (!std::strcmp(arg, "--threads")) {
      options.threads = int(numberOption(arg, 1, 64));
    } else if (!std::strcmp(arg, "--stats")) {
      stats = true;
    } else if (!std::strcmp(arg, "--quiet")) {
      quiet = true;
    } else if (arg[0] == '-' && arg[1]) {
      std::fprintf(stderr, "vexa encode: unknown option %s\n", arg);
      return 2;
    } else if (input.empty()) {
      input = arg;
    } else {
      std::fprintf(stderr, "vexa encode: more than one input (%s)\n", arg);
      return 2;
    }
  }
  if (input.empty() || output.empty()) {
    std::fputs(kEncodeHelp, stderr);
    return 2;
  }

  // Writing over an input would destroy it: refuse before reading anything.
  for (const std::string* in : {&input, &audioPath, &alphaPath})
    if (!in->empty() && sameFile(*in, output))
      return fail("the output " + output + " is the same file as the input " + (*in == "-" ? "(standard input)" : *in));

  std::string error;
  Y4mReader video;
  // Readers report failure through error, which already names the problem.
  if (!video.open(input, error)) return fail(error);
  Y4mReader alpha;
  if (!alphaPath.empty()) {
    if (!alpha.open(alphaPath, error)) return fail(error);
    // The alpha planes must match the video's dimensions exactly.
    if (alpha.width() != video.width() || alpha.height() != video.height())
      return fail("the alpha input is " + std::to_string(alpha.width()) + "x" + std::to_string(alpha.height()) +
                  ", the video " + std::to_string(video.width()) + "x" + std::to_string(video.height()));
    options.alpha = true;
  }
  // A mono Y4M forces a grayscale movie even without --gray.
  options.gray = grayAsked || video.mono();
  WavAudio audio;
  if (!audioPath.empty() && !readWav(audioPath, audio, error)) return fail(error);

  // The same hint sizes the progress bar; a hint of 0 leaves the bar out.
  options.expectedFrames = video.frameCountHint();
  // Five seconds' worth of frames, rounded. At 30000/1001 this is round(149.85) = 150; at 1/20 fps
  // round(0.25) = 0 is raised to 1.
  if (!keyIntervalGiven)
    options.keyInterval = uint32_t(std::max(1.0, std::round(kKeyIntervalSeconds * video.rateNum() / video.rateDen())));
  MovieEncoder encoder(video.width(), video.height(), video.rateNum(), video.rateDen(), options);
  if (!audioPath.empty()) encoder.setAudio(audio);
  const bool showProgress = !quiet && isatty(STDERR_FILENO);
  Progress progress(video.frameCountHint());
  // The encoder may hold frames back to plan its bits: the bar shows the
  // frames coded.
  if (showProgress) encoder.setProgress([&](uint32_t coded) { progress.update(coded, encoder.bytesSoFar()); });
  Picture picture, alphaPicture;
  uint32_t frames = 0;
  for (;;) {
    // A false return with an empty error is the end of the video; with text, it is a read failure.
    if (!video.read(picture, error)) {
      if (!error.empty()) return fail(input + ": " + error);
      break;
    }
    // The alpha input may run longer than the video (its extra frames are never read) but not
    // shorter.
    if (options.alpha && !alpha.read(alphaPicture, error))
      return fail(error.empty() ? "the alpha input has fewer frames than the video" : alphaPath + ": " + error);
    encoder.addFrame(picture, options.alpha ? &alphaPicture : nullptr);
    ++frames;
  }
  // An input that parses but has no frames still fails, before finish() is called.
  if (frames == 0) return fail(input + " holds no frames");
  std::vector<uint8_t> movie = encoder.finish();
  // finish() returns an empty vector when the movie would exceed 4 GiB.
  if (movie.empty()) return fail("the movie would exceed 4 GiB");
  // The final update forces a last redraw with the movie's true size and ends the line.
  if (showProgress) progress.update(frames, movie.size(), true);
  FILE* f = std::fopen(output.c_str(), "wb");
  if (!f) return fail("cannot create " + output + ": " + std::strerror(errno));
  bool ok = std::fwrite(movie.data(), 1, movie.size(), f) == movie.size();
  // fclose runs even after a short fwrite, and either failure makes the whole write fail.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return fail("cannot write " + output);
  if (!quiet) {
    const MovieEncodeStats& s = encoder.stats();
    // Duration is frames * den / num; for example, 300 frames at 30000/1001 last about 10.01 s.
    // The 1e-9 floor keeps the rate finite.
    double seconds = double(frames) * video.rateDen() / video.rateNum();
    std::fprintf(stderr, "%s: %u frames (%u key), %s, %.0f kbit/s\n", output.c_str(), frames, s.keyFrames,
                 formatBytes(movie.size()).c_str(), movie.size() * 8.0 / std::max(seconds, 1e-9) / 1000.0);
  }
  // Statistics go to standard output, while the summary and progress go to standard error.
  if (stats) printStats(encoder.stats(), video.width(), video.height(), double(video.rateNum()) / video.rateDen());
  return 0;
}

}  // namespace vexa::tool
