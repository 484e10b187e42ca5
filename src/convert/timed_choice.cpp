/*
 * Chooses, by timing with a cycle counter, between ConvertTwice and ConvertAndDuplicate for line
 * doubling, and between the lead-in counts L and P. Each choice lives in a 32-bit word the caller
 * owns: bit 0 marks it decided, bit 1 names the winner or the next method to time, and higher bits
 * hold a win counter and the first time of a pair. Each timed pair steps the counter toward the
 * faster method until the counter leaves its range, which decides the choice. Decided words gather
 * 4 × height per copy and are timed again once past kRecheckAfter.
 */
#include "convert/timed_choice.h"

#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/prctl.h>
#include <x86intrin.h>
#endif

#include "convert/frame_copy.h"

namespace vexa {

namespace {

// On x86 this is the time-stamp counter, elsewhere raw monotonic nanoseconds; readings are cut to
// 32 bits, and unsigned subtraction keeps differences right across one wrap.
uint64_t hardwareCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
#endif
}

bool hardwareCounterReadable() {
#if defined(__x86_64__) || defined(__i386__)
  // The kernel can make the time-stamp counter fault for this process.
  int mode = 0;
  if (prctl(PR_GET_TSC, &mode, 0, 0, 0) == 0) return mode == PR_TSC_ENABLE;
  return true;
#else
  timespec ts;
  return clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0;
#endif
}

const CycleCounter& processorCounter() {
  static const CycleCounter counter{hardwareCounterReadable(), hardwareCounter};
  return counter;
}

const CycleCounter& counterOf(const ConversionCursor& c) {
  // When both the context and its counter are set, the context's own counter replaces the
  // processor one.
  return (c.context && c.context->counter) ? *c.context->counter : processorCounter();
}

constexpr uint32_t kDecided = 1;
constexpr uint32_t kSecondMethod = 2;  // ConvertTwice next / ConvertAndDuplicate; P
constexpr uint32_t kLeadInTiming = 4;
constexpr uint32_t kRecheckAfter = 8192;

}  // namespace

bool cycleCounterReadable(const ConversionCursor& c) { return counterOf(c).readable; }

uint32_t readCycleCounter(const ConversionCursor& c) {
  const CycleCounter& counter = counterOf(c);
  return counter.read ? static_cast<uint32_t>(counter.read()) : 0;
}

void chooseLineDoubling(ConversionCursor& c, uint32_t* word, uint32_t height) {
  c.lineDoublingTimingActive = false;
  if (!cycleCounterReadable(c)) {
    c.lineDoubling = kConvertAndDuplicate;
    return;
  }
  uint32_t s = *word;
  // Adding 4 × height leaves bits 0-1 alone; for example, from 3 with height 480 the word runs
  // 1923, 3843, 5763, 7683, 9603, and the call that sees 9603 starts timing again.
  if ((s & kDecided) && s <= kRecheckAfter) {
    *word = s + 4 * height;
    c.lineDoubling = (s & kSecondMethod) ? kConvertAndDuplicate : kConvertTwice;
    return;
  }
  *word = 130;  // counter 32, ConvertTwice measured first
  c.lineDoublingWord = word;
  c.methodUnderTest = kConvertTwice;
  c.lineDoublingTimingActive = true;
}

void lineDoublingTimingStep(ConversionCursor& c, RowPairConverter convert, uint32_t groups) {
  uint32_t* word = c.lineDoublingWord;
  uint32_t start = readCycleCounter(c);
  runLineDoubling(c, c.methodUnderTest, convert, groups);
  uint32_t t = readCycleCounter(c) - start;
  uint32_t s = *word;
  uint32_t counter = (s >> 2) & 63;
  if (s & kSecondMethod) {
    *word = (t << 8) | (s & 0xfd);
    c.methodUnderTest = kConvertAndDuplicate;
    return;
  }
  uint32_t previous = s >> 8;
  // From counter 32, 33 net wins for ConvertAndDuplicate or 32 for ConvertTwice decide it, as word
  // 3 or word 1.
  if (t < previous) {
    if (counter == 0) {
      *word = 3;
      c.lineDoubling = kConvertAndDuplicate;
      c.lineDoublingTimingActive = false;
      return;
    }
    *word = (counter - 1) * 4 | kSecondMethod;
  } else {
    if (counter == 63) {
      *word = 1;
      c.lineDoubling = kConvertTwice;
      c.lineDoublingTimingActive = false;
      return;
    }
    *word = (counter + 1) * 4 | kSecondMethod;
  }
  c.methodUnderTest = kConvertTwice;
}

void leadInPerCopy(const ConversionCursor& c, uint32_t* word, uint32_t height) {
  if (!cycleCounterReadable(c)) return;
  uint32_t s = *word;
  // The lead-in counter sits in bits 3-7, since bit 2 marks a pending timing.
  if ((s & kDecided) && s > kRecheckAfter) {
    s = 128;
  } else if (s & kDecided) {
    s += 4 * height;
  }
  if (s == 0) s = 128;  // counter 16, L measured first
  *word = s;
}

uint32_t leadInCount(const ConversionCursor& c, uint32_t word, uint32_t leadL, uint32_t leadP) {
  if (!cycleCounterReadable(c)) return leadL;
  return (word & kSecondMethod) ? leadP : leadL;
}

void leadInBeforePair(ConversionCursor& c, uint32_t* word, uint32_t leadL, uint32_t leadP) {
  // Nothing is timed when equal counts leave no choice, or while line doubling is being timed.
  if (!cycleCounterReadable(c) || (*word & kDecided) || leadL == leadP || c.lineDoublingTimingActive)
    return;
  *word |= kLeadInTiming;
  c.lastLeadInReading = readCycleCounter(c);
}

void leadInAfterPair(const ConversionCursor& c, uint32_t* word) {
  uint32_t s = *word;
  // A decided word counts rows in bits 2 and up, so its bit 2 means nothing.
  if ((s & kDecided) || !(s & kLeadInTiming)) return;
  uint32_t t = readCycleCounter(c) - c.lastLeadInReading;
  uint32_t counter = (s >> 3) & 31;
  // P was just timed, to be compared with L's time in bits 8 and up; from 16, 17 net wins for P or
  // 16 for L decide it, as word 3 or word 1.
  if (s & kSecondMethod) {
    uint32_t previous = s >> 8;
    if (t < previous) {
      *word = counter == 0 ? 3 : (counter - 1) * 8;
    } else {
      *word = counter == 31 ? 1 : (counter + 1) * 8;
    }
  } else {
    *word = (t << 8) | (s & 0xfd) | kSecondMethod;
  }
}

}  // namespace vexa
