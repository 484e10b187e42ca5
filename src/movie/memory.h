// Memory blocks: 32-byte-aligned allocations with the offset back to the
// platform block kept in the byte before the returned address, and grouped
// allocation that places many sub-blocks after one main block.
#pragma once
#include <cstdint>

namespace vexa {

// Null for size 0 and for all-ones.
void* allocateBlock(uint32_t size);
void freeBlock(void* block);

// Grouped allocation.  The record list is process-wide (open movies one at a
// time) and is emptied by allocateGroup whether or not it succeeds.
void addSubBlock(void** slot, uint32_t size);
uint32_t groupSize();
void* allocateGroup(uint32_t mainSize);

template <typename T>
inline void addSubBlock(T** slot, uint32_t size) {
  addSubBlock(reinterpret_cast<void**>(slot), size);
}

}  // namespace vexa
