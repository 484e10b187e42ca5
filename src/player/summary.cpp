/*
 * Builds the /S summary text and duration phrases. A printf-style helper measures its output and
 * then writes it. Rates and percentages are worked out as integer tenths in 64 bits and printed
 * with one decimal place. A zero divisor is replaced by one, or the value is reported as 0.
 */
#include "player/summary.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace vexa {

const char kSummaryTitle[] = "Vexa Playback Summary";

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // The measuring call consumes its va_list, so it uses a copy and leaves args for the second
  // call. A negative result (a formatting error) yields an empty string.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size limit counts the terminator; std::string keeps room for one beyond size().
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

// A tenths value q as "<q / 10>.<q mod 10>".  Products are formed in 64 bits
// so long playbacks and large counts do not wrap.
std::string tenths(uint64_t q) { return format("%" PRIu64 ".%01" PRIu64, q / 10, q % 10); }

std::string plural(uint32_t n, const char* unit) {
  // "1 second" but "0 seconds" and "2 seconds": only exactly 1 takes the singular.
  return format("%u %s%s", n, unit, n == 1 ? "" : "s");
}

}  // namespace

// Lower units are dropped rather than rounded: 61500 ms gives "1 minute 1 second", and 3600000
// gives "1 hour 0 minutes".
std::string durationText(uint32_t ms) {
  if (ms < 1000) return plural(ms, "millisecond");
  if (ms < 60000) return plural(ms / 1000, "second");
  if (ms < 3600000) return plural(ms / 60000, "minute") + " " + plural((ms % 60000) / 1000, "second");
  return plural(ms / 3600000, "hour") + " " + plural((ms % 3600000) / 60000, "minute");
}

std::string summaryText(const MovieSummary& s, const DisplaySummary& display) {
  // The empty result tells the caller to show no summary box.
  if (s.framesPlayed == 0) return {};
  // A playback that took no measurable time still divides by one.
  uint64_t total = s.totalTime ? s.totalTime : 1;
  // A time in tenths of a percent, for example videoTime 250 of a total of 1000 gives 250, shown
  // as "25.0".
  auto percent = [&](uint64_t t) { return tenths(t * 1000 / total); };
  // A frame's time in ms is turned into frames/sec tenths, for example 40 ms gives 10000/40 = 250,
  // shown as "25.0". A time of 0 is treated as 1.
  auto speed = [](uint32_t t) { return tenths(10000 / uint64_t{t ? t : 1u}); };

  // A zero denominator is reported as "0.0" rather than divided by.
  std::string fileRate = tenths(s.fileRateDen ? uint64_t{s.fileRateNum} * 10 / s.fileRateDen : 0);
  std::string playedRate = (s.frameRateNum && s.frameRateDen)
                               ? tenths(uint64_t{s.frameRateNum} * 10 / s.frameRateDen) + " frames/sec"
                               : std::string("As fast as possible");
  // 300 frames played over 10000 ms give 300 tenths, shown as "30.0".
  std::string obtainedRate = tenths(uint64_t{s.framesPlayed} * 10000 / total);
  std::string secondSlowest =
      s.framesPlayed > 1
          ? format("Second slowest frame: %u (%s frames/sec)\n", s.secondSlowestFrame,
                   speed(s.secondSlowestTime).c_str())
          : std::string();

  std::string t;
  t += format("Video: %u x %u at %s frames/sec\n", s.width, s.height, fileRate.c_str());
  t += format("Total frames: %u\n", s.frameCount);
  t += "\n";
  t += format("Total frames played: %u\n", s.framesPlayed);
  t += format("Frame rate played: %s\n", playedRate.c_str());
  t += format("Frame rate obtained: %s frames/sec\n", obtainedRate.c_str());
  t += format("Skipped frames: %u\n", s.skippedFrames);
  t += format("Skipped blits: %u\n", s.skippedBlits);
  t += format("Sound skips: %u\n", s.soundSkips);
  t += "\n";
  t += format("Percentage spent decompressing video: %s\n", percent(s.videoTime).c_str());
  t += format("Percentage spent decompressing audio: %s\n", percent(s.audioTime).c_str());
  t += format("Percentage spent blitting: %s\n", percent(s.blitTime).c_str());
  t += format("Percentage spent reading: %s\n", percent(s.readTime).c_str());
  t += format("Percentage spent reading while idle: %s\n", percent(s.idleReadTime).c_str());
  t += format("Percentage spent reading in background: %s\n", percent(s.backgroundReadTime).c_str());
  t += format("Speed of playback device: %u bytes/sec\n", s.deviceSpeed);
  t += "\n";
  t += format("Total playback time: %s\n", durationText(s.totalTime).c_str());
  t += format("Total open time: %s\n", durationText(s.openTime).c_str());
  t += format("Slowest frame: %u (%s frames/sec)\n", s.slowestFrame, speed(s.slowestTime).c_str());
  t += secondSlowest + "\n";
  t += format("Average data rate: %u\n", s.averageDataRate);
  t += format("Average frame size: %u\n", s.averageFrameSize);
  t += format("Peak data rate: %u bytes/sec (frame: %u)\n", s.peakDataRate, s.peakDataFrame);
  t += "\n";
  t += format("Total memory used: %u\n", s.memoryUsed);
  t += format("Total input memory: %u\n", s.readBufferSize);
  t += format("Highest input memory used: %u\n", s.highestBuffered);
  t += "\n";
  t += format("Blitting style: %s\n", display.styleName.c_str());
  t += format("Video mode: %u x %u at %u bits\n", display.screenWidth, display.screenHeight, display.screenBits);
  return t;
}

}  // namespace vexa
