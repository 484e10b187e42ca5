// `vexa decode -o VIDEO.y4m [--alpha ALPHA.y4m] [--gray]`: every frame in
// order through openMovie / decodeFrame / nextFrame, written as Y4M.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decode_parts.h"
#include "movie/movie.h"
#include "vexa/vexa.h"

namespace vexa::tool {
namespace {

struct Output {
  FILE* file = nullptr;
  const char* name = "";
  bool isStdout = false;

  bool open(const std::string& path) {
    name = path.c_str();
    if (path == "-") {
      file = stdout;
      isStdout = true;
    } else {
      file = std::fopen(name, "wb");
    }
    if (!file) {
      std::fprintf(stderr, "vexa decode: cannot write %s: %s\n", name, std::strerror(errno));
      return false;
    }
    return true;
  }
  bool write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file) == size) return true;
    std::fprintf(stderr, "vexa decode: writing %s failed: %s\n", name, std::strerror(errno));
    return false;
  }
  bool close() {
    if (!file) return true;
    const bool ok = isStdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
    file = nullptr;
    if (!ok) std::fprintf(stderr, "vexa decode: writing %s failed: %s\n", name, std::strerror(errno));
    return ok;
  }
};

// Writes the top-left width x height of a plane.  A plane whose rows are
// exactly as wide as the picture is written in place; otherwise its rows are
// gathered in `scratch` first.
bool writePlane(Output& out, const uint8_t* plane, uint32_t stride, uint32_t width,
                uint32_t height, std::vector<uint8_t>& scratch) {
  const size_t bytes = size_t(width) * height;
  if (stride == width) return out.write(plane, bytes);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(scratch.data() + size_t(y) * width, plane + size_t(y) * stride, width);
  }
  return out.write(scratch.data(), bytes);
}

}  // namespace

int decodeVideoY4m(const DecodeOptions& options) {
  const bool snapshot = options.snapshotFrame >= 0;  // then -o names a PNG
  const std::string videoPath = snapshot ? std::string() : options.output;

  OpenFlags openFlags = flags::decodeAlpha;  // open clears it without an alpha plane
  if (options.gray) openFlags |= flags::grayscale;
  if (options.noSimd) openFlags |= flags::noMmx;
  // Decoding as fast as it can, the command gains nothing from reading ahead:
  // without a read buffer every packet is read when its frame is loaded, so a
  // file cut short plays every frame it holds whole.
  setIoBufferSize(0);
  openFlags |= flags::bufferSizeGiven | flags::noReadThread;
  Movie* movie = openMovie(options.input.c_str(), openFlags);
  if (!movie) {
    std::fprintf(stderr, "vexa decode: %s: %s\n", options.input.c_str(), getLastError());
    return 1;
  }
  if (!options.alphaOutput.empty() && !(movie->openFlags & flags::decodeAlpha)) {
    std::fprintf(stderr, "vexa decode: %s: the movie has no alpha plane\n", options.input.c_str());
    closeMovie(movie);
    return 1;
  }

  const uint32_t width = movie->fileWidth, height = movie->fileHeight;
  const uint32_t chromaW = (width + 1) / 2, chromaH = (height + 1) / 2;
  const size_t lumaBytes = size_t(width) * height, chromaBytes = size_t(chromaW) * chromaH;
  const bool gray = movie->openFlags & flags::grayscale;
  // Revisions 'f' and 'g' store Cb first; later ones store Cr first.
  const bool cbFirst = movie->openFlags & flags::oldChromaOrder;

  Output video, alpha;
  if (!videoPath.empty() && !video.open(videoPath)) {
    closeMovie(movie);
    return 1;
  }
  if (!options.alphaOutput.empty() && !alpha.open(options.alphaOutput)) {
    video.close();
    closeMovie(movie);
    return 1;
  }
  char header[128];
  int headerLength = std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n",
                                   width, height, movie->fileRateNum, movie->fileRateDen);
  bool ok = !video.file || video.write(header, size_t(headerLength));
  headerLength = std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 Cmono\n",
                               width, height, movie->fileRateNum, movie->fileRateDen);
  ok = ok && (!alpha.file || alpha.write(header, size_t(headerLength)));

  static const char kFrame[] = "FRAME\n";
  const size_t marker = sizeof kFrame - 1;
  std::vector<uint8_t> scratch(lumaBytes);
  // Grayscale pictures carry neutral chroma.
  const std::vector<uint8_t> neutral(gray ? chromaBytes : 0, 128);

  const bool progress = isatty(STDERR_FILENO);
  const uint32_t frameCount = movie->frameCount;
  uint32_t written = 0;
  bool readError = false;
  for (uint32_t f = 1; ok && f <= frameCount; ++f) {
    if (decodeFrame(movie) != 0) {
      readError = true;
      break;
    }
    const uint8_t* planes = movie->framePlanes[movie->planeToggle];
    if (video.file) {
      ok = video.write(kFrame, marker) &&
           writePlane(video, planes, movie->planeWidth, width, height, scratch);
      if (ok && gray) {
        ok = video.write(neutral.data(), chromaBytes) && video.write(neutral.data(), chromaBytes);
      } else if (ok) {
        const uint8_t* first = planes + size_t(movie->planeWidth) * movie->planeHeight;
        const uint8_t* second = first + size_t(movie->chromaWidth) * movie->chromaHeight;
        const uint8_t* cb = cbFirst ? first : second;
        const uint8_t* cr = cbFirst ? second : first;
        ok = writePlane(video, cb, movie->chromaWidth, chromaW, chromaH, scratch) &&
             writePlane(video, cr, movie->chromaWidth, chromaW, chromaH, scratch);
      }
    }
    if (ok && alpha.file) {
      ok = alpha.write(kFrame, marker) &&
           writePlane(alpha, movie->alphaPlanes[movie->planeToggle], movie->planeWidth, width,
                      height, scratch);
    }
    if (!ok) break;
    ++written;
    if (progress && (f % 16 == 0 || f == frameCount)) {
      std::fprintf(stderr, "\rvexa decode: frame %u/%u", f, frameCount);
    }
    if (f < frameCount) nextFrame(movie);  // no looping back to frame 1
  }
  if (progress && written > 0) std::fputc('\n', stderr);
  ok = video.close() && ok;
  ok = alpha.close() && ok;
  closeMovie(movie);
  if (readError) {
    std::fprintf(stderr,
                 "vexa decode: %s: read error at frame %u of %u (the file is damaged or "
                 "truncated); %u frames written\n",
                 options.input.c_str(), written + 1, frameCount, written);
    return ok ? kStoppedAtDamage : 1;
  }
  return ok ? 0 : 1;
}

}  // namespace vexa::tool
