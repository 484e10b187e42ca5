// Timed method choice: where two methods write the same pixels at different
// speeds (line doubling, and the lead-in before the bulk of a row pair), the
// copy drivers time both with the cycle counter, keep a running score in a
// 32-bit TimedChoice word, settle on the faster and look again now and then.
#pragma once
#include <cstdint>

#include "convert/conversion_state.h"

namespace vexa {

// The context's counter, or the processor's time-stamp counter (probed once
// per process) when it names none.
bool cycleCounterReadable(const ConversionCursor& cursor);
uint32_t readCycleCounter(const ConversionCursor& cursor);  // low 32 bits

// Line doubling, at SelectConverters for modes 1 and 4: sets the method of
// the copy, or starts timing (every row pair then goes through
// lineDoublingTimingStep).
void chooseLineDoubling(ConversionCursor& cursor, uint32_t* word, uint32_t height);
// Runs the method under test for one row pair between two counter readings
// and scores it.
void lineDoublingTimingStep(ConversionCursor& cursor, RowPairConverter convert, uint32_t groups);

// Lead-in, per copy of the full-frame driver.
void leadInPerCopy(const ConversionCursor& cursor, uint32_t* word, uint32_t height);
// The count to convert before the bulk: leadL aligns the destination,
// leadP the source column.
uint32_t leadInCount(const ConversionCursor& cursor, uint32_t word, uint32_t leadL, uint32_t leadP);
void leadInBeforePair(ConversionCursor& cursor, uint32_t* word, uint32_t leadL, uint32_t leadP);
void leadInAfterPair(const ConversionCursor& cursor, uint32_t* word);

}  // namespace vexa
