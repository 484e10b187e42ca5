// vexa info: what a movie's header, tables and index say, read through the
// library's container checks and IoReader (no decoding).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "movie/container.h"
#include "movie/reader.h"
#include "platform/open_failure.h"
#include "vexa/flags.h"

namespace vexa::tool {
namespace {

// Printed to standard output for --help and to standard error when no file is named.
const char kInfoHelp[] =
    "Usage: vexa info FILE [--json]\n"
    "\n"
    "Shows a movie's revision, size, dimensions, frame rate and duration, frame\n"
    "and key-frame counts, largest frame, peak and average data rates, flags and\n"
    "audio tracks.\n"
    "  --json   the same as one JSON object\n";

// Filled by readMovieInfo. index holds indexFrameCount + 1 words, and the extra last entry marks
// where the packets end. available stays kUnknownSize when the reader cannot tell the file's
// length.
struct MovieInfo {
  MovieHeader header{};
  char revision = 0;
  uint64_t available = kUnknownSize;
  std::vector<uint32_t> bufferSizes, formats, ids, index;
  uint32_t roundedRate = 1, peakSpan = 0, peakStart = 0, keyFrames = 0;
  double averageRate = 0;  // bytes per second
  double seconds = 0;      // 0 when the frame rate is 0
};

// Reads and checks the container; returns null or the error text.
const char* readMovieInfo(const char* path, MovieInfo* info) {
  IoReader reader;
  // Every error returned here is turned into the printed text by openFailureText in runInfo.
  if (!openReader(&reader, path, 0)) return "Error opening file.";
  const char* error = nullptr;
  uint8_t bytes[kHeaderSize] = {};
  // The header buffer is zero-filled and parsed even after a short read; validateHeader then
  // judges it using got and the available size.
  uint32_t got = reader.readHeader(&reader, 0, bytes, kHeaderSize);
  MovieHeader& h = info->header;
  parseHeader(bytes, &h);
  info->available = readerAvailableBytes(&reader);
  error = validateHeader(h, got, info->available);
  if (!error) {
    // Sizes are safe now: the tables and the index fit in the file.
    uint32_t tracks = h.audioTrackCount;
    info->bufferSizes.resize(tracks);
    info->formats.resize(tracks);
    info->ids.resize(tracks);
    // Widened so that a count at the 32-bit maximum does not wrap to 0 when 1 is added.
    info->index.resize(uint64_t{h.indexFrameCount} + 1);
    // Reads one table of little words as a block at kNoOffset. The || chain below reads the four
    // tables in a fixed order and stops at the first short read. A table of zero words reads
    // nothing and succeeds.
    auto readWords = [&](std::vector<uint32_t>& words) {
      std::vector<uint8_t> raw(words.size() * 4);
      if (raw.empty()) return true;
      if (reader.readHeader(&reader, kNoOffset, raw.data(), uint32_t(raw.size())) != raw.size())
        return false;
      for (size_t i = 0; i < words.size(); ++i) words[i] = readWord(raw.data() + 4 * i);
      return true;
    };
    if (!readWords(info->bufferSizes) || !readWords(info->formats) || !readWords(info->ids) ||
        !readWords(info->index))
      error = kDamagedTablesText;
  }
  // The index is checked only once all tables were read whole.
  if (!error) error = validateIndex(h, info->index.data());
  // The reader is closed on every path past a successful open, error or not.
  reader.closeReader(&reader);
  if (error) return error;

  info->revision = revisionLetter(h.magic);
  info->roundedRate = roundedFrameRate(h.frameRateNum, h.frameRateDen);
  // The peak is measured over spans set by the frame rate rounded by roundedFrameRate.
  peakDataSpan(info->index.data(), h.frameCount, info->roundedRate, &info->peakSpan, &info->peakStart);
  // Only the first frameCount index entries are frames; the key-frame bit marks each key frame.
  for (uint32_t i = 0; i < h.frameCount; ++i)
    if (info->index[i] & kKeyFrameBit) ++info->keyFrames;
  // The packet bytes span from the first frame's offset to the end entry's offset.
  uint64_t packetBytes = indexOffset(info->index[h.frameCount]) - indexOffset(info->index[0]);
  // The average is bytes * num / (frames * den). For example, 1,000,000 bytes over 300 frames at
  // 30/1 give 100,000 bytes/s.
  info->averageRate = double(packetBytes) * h.frameRateNum / (double(h.frameCount) * h.frameRateDen);
  // seconds stays 0 with a zero numerator rather than dividing by it.
  if (h.frameRateNum) info->seconds = double(h.frameCount) * h.frameRateDen / h.frameRateNum;
  return nullptr;
}

// Extracts the copy-mode field from the header's video flags, shifted down to a small number.
uint32_t copyModeOf(const MovieHeader& h) {
  return (h.videoFlags & videoflags::copyModeMask) >> flags::copyModeShift;
}

void printText(const char* path, const MovieInfo& info) {
  const MovieHeader& h = info.header;
  // Computed in 64 bits so that the largest stored value plus 8 does not wrap.
  uint64_t size = uint64_t{h.sizeMinus8} + 8;
  std::printf("File:              %s\n", path);
  std::printf("Revision:          %c\n", info.revision);
  std::printf("Size:              %" PRIu64 " bytes", size);
  // A note is added only when the file's length is known and falls short of the size the header
  // claims.
  if (info.available != kUnknownSize && info.available < size)
    std::printf(" (cut short: the file holds %" PRIu64 ")", info.available);
  std::printf("\n");
  std::printf("Dimensions:        %u x %u\n", h.width, h.height);
  if (h.frameRateNum)
    std::printf("Frame rate:        %u/%u (%.3f fps)\n", h.frameRateNum, h.frameRateDen,
                double(h.frameRateNum) / h.frameRateDen);
  else
    std::printf("Frame rate:        %u/%u\n", h.frameRateNum, h.frameRateDen);
  if (h.frameRateNum) std::printf("Duration:          %.3f s\n", info.seconds);
  std::printf("Frames:            %u\n", h.frameCount);
  std::printf("Key frames:        %u%s\n", info.keyFrames,
              info.keyFrames == h.frameCount ? " (all)" : "");
  std::printf("Largest frame:     %u bytes\n", h.largestFrameSize);
  // peakStart counts from 0 and is printed as a frame number counting from 1.
  std::printf("Peak data rate:    %u bytes/s (from frame %u)\n", info.peakSpan, info.peakStart + 1);
  std::printf("Average data rate: %.0f bytes/s\n", info.averageRate);
  std::printf("Alpha:             %s\n", (h.videoFlags & videoflags::hasAlpha) ? "yes" : "no");
  std::printf("Grayscale:         %s\n", (h.videoFlags & videoflags::grayscale) ? "yes" : "no");
  std::printf("Copy mode:         %u\n", copyModeOf(h));
  std::printf("Tracks:            %u\n", h.audioTrackCount);
  for (uint32_t t = 0; t < h.audioTrackCount; ++t) {
    uint32_t format = info.formats[t];
    // Each format word packs the sample rate (its masked bits) with the stereo, 16-bit and
    // has-audio flags.
    std::printf("  track %u: id %u, %u Hz, %u channel%s, %u bits, %s, buffer %u bytes\n", t,
                info.ids[t], format & trackformat::sampleRateMask,
                (format & trackformat::stereo) ? 2 : 1, (format & trackformat::stereo) ? "s" : "",
                (format & trackformat::sixteenBit) ? 16 : 8,
                (format & trackformat::hasAudio) ? "audio" : "no audio", info.bufferSizes[t]);
  }
}

// Prints the same facts as printText, as one JSON object on one line, without the path. duration
// is 0 when the frame rate is 0.
void printJson(const MovieInfo& info) {
  const MovieHeader& h = info.header;
  std::printf("{\"revision\": \"%c\", \"width\": %u, \"height\": %u, \"frame_count\": %u, ",
              info.revision, h.width, h.height, h.frameCount);
  std::printf("\"frame_rate\": {\"num\": %u, \"den\": %u}, \"duration\": %.3f, \"key_frames\": %u, ",
              h.frameRateNum, h.frameRateDen, info.seconds, info.keyFrames);
  std::printf("\"largest_frame_size\": %u, \"alpha\": %s, \"grayscale\": %s, \"copy_mode\": %u, ",
              h.largestFrameSize, (h.videoFlags & videoflags::hasAlpha) ? "true" : "false",
              (h.videoFlags & videoflags::grayscale) ? "true" : "false", copyModeOf(h));
  std::printf("\"size_bytes\": %" PRIu64 ", \"peak_data_rate\": %u, \"average_data_rate\": %.0f, \"tracks\": [",
              uint64_t{h.sizeMinus8} + 8, info.peakSpan, info.averageRate);
  for (uint32_t t = 0; t < h.audioTrackCount; ++t) {
    uint32_t format = info.formats[t];
    // Every track after the first is preceded by ", " so the array stays valid JSON.
    std::printf("%s{\"index\": %u, \"id\": %u, \"sample_rate\": %u, \"channels\": %u, \"bits\": %u, "
                "\"has_audio\": %s, \"buffer_size\": %u}",
                t ? ", " : "", t, info.ids[t], format & trackformat::sampleRateMask,
                (format & trackformat::stereo) ? 2 : 1, (format & trackformat::sixteenBit) ? 16 : 8,
                (format & trackformat::hasAudio) ? "true" : "false", info.bufferSizes[t]);
  }
  std::printf("]}\n");
}

}  // namespace

// Returns 0 after printing, 1 when the movie cannot be read or fails its checks, and 2 for usage
// errors.
int runInfo(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kInfoHelp, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--json")) {
      json = true;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      std::fprintf(stderr, "vexa info: unknown option '%s'\n", argv[i]);
      return 2;
    } else if (!path) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "vexa info: one movie at a time\n");
      return 2;
    }
  }
  if (!path) {
    std::fputs(kInfoHelp, stderr);
    return 2;
  }
  MovieInfo info;
  if (const char* error = readMovieInfo(path, &info)) {
    std::fprintf(stderr, "%s\n", openFailureText(error, path).c_str());
    return 1;
  }
  if (json)
    printJson(info);
  else
    printText(path, info);
  return 0;
}

}  // namespace vexa::tool
