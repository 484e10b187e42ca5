// Memory blocks: 32-byte-aligned allocations with the offset back to the
// platform block kept in the byte before the returned address, and grouped
// allocation that places many sub-blocks after one main block.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace vexa {

// Null for size 0 and for all-ones.
void* allocateBlock(uint32_t size);
void freeBlock(void* block);

// A block that frees itself: the owner of a buffer inside the library.
struct BlockFree {
  void operator()(void* block) const { freeBlock(block); }
};
using OwnedBytes = std::unique_ptr<uint8_t, BlockFree>;
inline OwnedBytes allocateBytes(uint32_t size) { return OwnedBytes(static_cast<uint8_t*>(allocateBlock(size))); }

// A grouped allocation in the making: each open keeps its own, so movies may
// be opened on several threads at once.  Sizes are kept in 64 bits so that
// a request built from hostile header fields cannot wrap into a small block;
// such a group simply fails.
class MemoryGroup {
 public:
  MemoryGroup() { entries_.reserve(32); }

  // Records that *slot wants a block of size bytes.
  void addSubBlock(void** slot, uint32_t size);
  template <typename T>
  void addSubBlock(T** slot, uint32_t size) {
    addSubBlock(reinterpret_cast<void**>(slot), size);
  }
  // Bytes recorded so far (all ones when they do not fit in 32 bits).
  uint32_t size() const;
  // One allocateBlock for the main block and every recorded sub-block; each
  // slot gets its sub-block's address.  The record list is emptied whether
  // or not it succeeds; on failure no slot is written.
  void* allocate(uint32_t mainSize);

 private:
  struct SubBlock {
    void** slot;
    uint64_t length;
  };
  std::vector<SubBlock> entries_;
  uint64_t total_ = 0;
};

}  // namespace vexa
