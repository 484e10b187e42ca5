// The timed method choice with a fake cycle counter, and the drivers when the
// counter is unreadable or a method is decided.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "convert/colour_tables.h"
#include "convert/frame_copy.h"
#include "convert/timed_choice.h"

namespace vexa {
namespace {

uint64_t fakeNow = 0;
uint64_t fakeCounter() { return fakeNow; }

// A fake row-pair converter: writes 4 bytes per pixel and costs 100 counter
// ticks per call into the caller's buffer, 1000 into anything else (the
// temporary rows of ConvertAndDuplicate).
std::vector<uint8_t>* destinationBuffer = nullptr;
uint32_t conversions = 0;
void fakeConverter(ConversionCursor& c, uint32_t groups) {
  const bool own = c.dest0 >= destinationBuffer->data() &&
                   c.dest0 < destinationBuffer->data() + destinationBuffer->size();
  fakeNow += own ? 100 : 1000;
  ++conversions;
  for (uint32_t i = 0; i < 16 * groups; ++i) c.dest0[i] = c.dest1[i] = uint8_t(0x40 + i);
  c.dest0 += 16 * groups;
  c.dest1 += 16 * groups;
  c.luma0 += 4 * groups;
  c.luma1 += 4 * groups;
}
void cheapWhenCopied(ConversionCursor& c, uint32_t groups) {
  // CT costs 2 x 100 here; make the temporary rows cheap instead.
  const bool own = c.dest0 >= destinationBuffer->data() &&
                   c.dest0 < destinationBuffer->data() + destinationBuffer->size();
  fakeNow += own ? 1000 : 100;
  c.dest0 += 16 * groups;
  c.dest1 += 16 * groups;
}

FormatDescriptor fakeDescriptor(RowPairConverter convert) {
  FormatDescriptor d{};
  d.bytesPerPixel = 4;
  for (auto& e : d.converters) e = {2, convert};
  return d;
}

const CycleCounter kFakeCounter{true, fakeCounter};
const CycleCounter kUnreadableCounter{false, nullptr};

class TimedChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeNow = 1000;
    context.counter = &kFakeCounter;
    cursor.context = &context;
  }
  ConversionContext context{};
  ConversionCursor cursor{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096, 0);
  std::vector<uint8_t> luma = std::vector<uint8_t>(64, 0);
  void placeCursor() {
    ConversionCursor& c = cursor;
    c.dest0 = buffer.data();
    c.dest1 = buffer.data() + 2 * 64;
    c.luma0 = c.luma1 = luma.data();
    c.cb = c.cr = luma.data();
  }
};

constexpr uint32_t kModeDoubleLines = 1u << 28;

TEST_F(TimedChoiceTest, LineDoublingSettlesOnTheFasterMethod) {
  destinationBuffer = &buffer;
  // fakeConverter: ConvertTwice costs 2 x 100, ConvertAndDuplicate 1000, so
  // ConvertTwice wins every comparison and is chosen at the 32nd.
  // cheapWhenCopied: 2 x 1000 against 100, ConvertAndDuplicate at the 33rd.
  struct Run {
    RowPairConverter convert;
    uint32_t twiceCost;
    uint32_t decided;
    uint32_t comparisons;
  } runs[] = {{fakeConverter, 200, 1, 32}, {cheapWhenCopied, 2000, 3, 33}};
  for (const Run& run : runs) {
    FormatDescriptor d = fakeDescriptor(run.convert);
    ptrdiff_t pitch = 64;
    SelectConverters(cursor, context, kModeDoubleLines | 0x40000, pitch, 4, 2, &d);
    EXPECT_EQ(128, pitch);
    uint32_t& word = context.lineDoublingChoice[0][0];
    EXPECT_EQ(130u, word);
    ASSERT_TRUE(cursor.lineDoublingTimingActive);
    uint32_t pairs = 0;
    while (cursor.lineDoublingTimingActive && pairs < 1000) {
      placeCursor();
      convertRowPair(cursor, cursor.evenPhase, 1);
      ++pairs;
      if (pairs == 1) {
        EXPECT_EQ((run.twiceCost << 8) | 128u, word);  // ConvertTwice measured first
      }
    }
    EXPECT_EQ(run.decided, word);
    EXPECT_EQ(2 * run.comparisons, pairs);
    // Decided: the next copies use the method without timing and count rows.
    ptrdiff_t again = 64;
    SelectConverters(cursor, context, kModeDoubleLines | 0x40000, again, 4, 2, &d);
    EXPECT_FALSE(cursor.lineDoublingTimingActive);
    EXPECT_EQ(run.decided + 8, word);
    EXPECT_EQ(run.decided == 3 ? kConvertAndDuplicate : kConvertTwice, cursor.lineDoubling);
    // Past 8192 the choice is examined again.
    word = 8193 | (run.decided & 2) | 1;
    SelectConverters(cursor, context, kModeDoubleLines | 0x40000, again, 4, 2, &d);
    EXPECT_EQ(130u, word);
  }
}

TEST_F(TimedChoiceTest, ConvertTwiceAndDuplicateWriteTheSameLines) {
  destinationBuffer = &buffer;
  std::vector<uint8_t> results[2];
  for (int method = 0; method < 2; ++method) {
    std::fill(buffer.begin(), buffer.end(), 0);
    FormatDescriptor d = fakeDescriptor(fakeConverter);
    context.lineDoublingChoice[0][0] = method ? 3 : 1;  // decided
    ptrdiff_t pitch = 64;
    SelectConverters(cursor, context, kModeDoubleLines | 0x40000, pitch, 8, 2, &d);
    placeCursor();
    convertRowPair(cursor, cursor.evenPhase, 2);
    // Positions end where one run of the converter leaves them.
    EXPECT_EQ(buffer.data() + 32, cursor.dest0);
    EXPECT_EQ(buffer.data() + 128 + 32, cursor.dest1);
    results[method] = buffer;
  }
  EXPECT_EQ(results[0], results[1]);
  for (int line : {0, 1, 2, 3})
    for (int i = 0; i < 32; ++i) EXPECT_EQ(uint8_t(0x40 + i), results[0][line * 64 + i]) << line;
  EXPECT_EQ(0, results[0][32]);
}

TEST_F(TimedChoiceTest, WithoutACounterNothingChanges) {
  destinationBuffer = &buffer;
  context.counter = &kUnreadableCounter;
  FormatDescriptor d = fakeDescriptor(fakeConverter);
  ptrdiff_t pitch = 64;
  SelectConverters(cursor, context, kModeDoubleLines | 0x40000, pitch, 4, 2, &d);
  EXPECT_EQ(kConvertAndDuplicate, cursor.lineDoubling);
  EXPECT_FALSE(cursor.lineDoublingTimingActive);
  EXPECT_EQ(0u, context.lineDoublingChoice[0][0]);
  uint32_t word = 0;
  leadInPerCopy(cursor, &word, 100);
  leadInBeforePair(cursor, &word, 3, 1);
  leadInAfterPair(cursor, &word);
  EXPECT_EQ(0u, word);
  EXPECT_EQ(3u, leadInCount(cursor, word, 3, 1));
  word = 2;
  EXPECT_EQ(3u, leadInCount(cursor, word, 3, 1));
}

TEST_F(TimedChoiceTest, LeadInSettlesOnTheFasterCount) {
  for (bool pWins : {true, false}) {
    uint32_t word = 0;
    leadInPerCopy(cursor, &word, 10);
    EXPECT_EQ(128u, word);
    uint32_t comparisons = 0;
    while (!(word & 1) && comparisons < 100) {
      // L measured.
      EXPECT_EQ(3u, leadInCount(cursor, word, 3, 1));
      leadInBeforePair(cursor, &word, 3, 1);
      ASSERT_TRUE(word & 4);
      fakeNow += 50;
      leadInAfterPair(cursor, &word);
      // P measured against it.
      EXPECT_EQ(1u, leadInCount(cursor, word, 3, 1));
      leadInBeforePair(cursor, &word, 3, 1);
      fakeNow += pWins ? 30 : 70;
      leadInAfterPair(cursor, &word);
      ++comparisons;
    }
    EXPECT_EQ(pWins ? 3u : 1u, word);
    EXPECT_EQ(pWins ? 17u : 16u, comparisons);
    EXPECT_EQ(pWins ? 1u : 3u, leadInCount(cursor, word, 3, 1));
    // Decided: rows are counted, and past 8192 it starts over.
    leadInPerCopy(cursor, &word, 1000);
    EXPECT_EQ((pWins ? 3u : 1u) + 4000, word);
    leadInBeforePair(cursor, &word, 3, 1);
    leadInAfterPair(cursor, &word);
    EXPECT_EQ((pWins ? 3u : 1u) + 4000, word);
    leadInPerCopy(cursor, &word, 1100);
    leadInPerCopy(cursor, &word, 1);
    EXPECT_EQ(128u, word);
  }
}

TEST_F(TimedChoiceTest, EqualLeadInsTimeNothing) {
  uint32_t word = 128;
  leadInBeforePair(cursor, &word, 2, 2);
  EXPECT_EQ(128u, word);
}

}  // namespace
}  // namespace vexa
