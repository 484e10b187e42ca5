// Timed method choice: where two methods write the same pixels at different
// speeds (line doubling, and the lead-in before the bulk of a row pair), the
// copy drivers time both with the cycle counter, keep a running score in a
// 32-bit TimedChoice word, settle on the faster and look again now and then.
#pragma once
#include <cstdint>

#include "convert/conversion_state.h"

namespace vexa {

// Probed once by the first PrepareColourTables.
void probeCycleCounter();
bool cycleCounterReadable();
uint32_t readCycleCounter();  // low 32 bits

// Tests replace the counter: readable = false makes it unreadable; a null
// counter with readable = true restores the real one.
using CycleCounterSource = uint64_t (*)();
void setCycleCounterForTesting(bool readable, CycleCounterSource counter);

// Line doubling, at SelectConverters for modes 1 and 4: sets the method of
// the copy, or starts timing (every row pair then goes through
// lineDoublingTimingStep).
void chooseLineDoubling(uint32_t* word, uint32_t height);
// Runs the method under test for one row pair between two counter readings
// and scores it.
void lineDoublingTimingStep(RowPairConverter convert, uint32_t groups);

// Lead-in, per copy of the full-frame driver.
void leadInPerCopy(uint32_t* word, uint32_t height);
// The count to convert before the bulk: leadL aligns the destination,
// leadP the source column.
uint32_t leadInCount(uint32_t word, uint32_t leadL, uint32_t leadP);
void leadInBeforePair(uint32_t* word, uint32_t leadL, uint32_t leadP);
void leadInAfterPair(uint32_t* word);

}  // namespace vexa
