#include "movie/memory.h"

#include <cstdlib>

namespace vexa {
namespace {

// Room before the aligned address for the offset byte and its zero guard,
// plus the slack needed to reach the next 32-byte boundary.
constexpr uint64_t kBlockOverhead = 64;
constexpr uint64_t kLargestBlock = 0xFFFFFFFFull - kBlockOverhead;

uint64_t roundUp32(uint64_t size) { return (size + 31) & ~uint64_t{31}; }

}  // namespace

void* allocateBlock(uint32_t size) {
  if (size == 0 || size == 0xFFFFFFFFu || size > kLargestBlock) return nullptr;
  auto* base = static_cast<uint8_t*>(std::malloc(size + kBlockOverhead));
  if (!base) return nullptr;
  // First 32-byte boundary at least 33 bytes in: the offset (33..64) goes in
  // the byte before the block and a zero in the byte before that.
  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  uintptr_t aligned = (start + 33 + 31) & ~uintptr_t{31};
  auto* block = reinterpret_cast<uint8_t*>(aligned);
  block[-1] = static_cast<uint8_t>(aligned - start);
  block[-2] = 0;
  return block;
}

void freeBlock(void* block) {
  if (!block) return;
  auto* bytes = static_cast<uint8_t*>(block);
  std::free(bytes - bytes[-1]);
}

void MemoryGroup::addSubBlock(void** slot, uint32_t size) {
  uint64_t rounded = roundUp32(size);
  // Successive sub-blocks start at 32 different 32-byte positions so that
  // buffers used together do not all map onto the same cache sets: padding
  // after this block makes the next one start one position (mod 32) after
  // this one.
  uint32_t position = static_cast<uint32_t>(total_ / 32);
  uint32_t end = position + static_cast<uint32_t>(rounded / 32);
  uint32_t stagger = (position + 1 - end) % 32;
  uint64_t length = rounded + 32ull * stagger;
  entries_.push_back({slot, length});
  total_ += length;
}

uint32_t MemoryGroup::size() const {
  return total_ > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total_);
}

void* MemoryGroup::allocate(uint32_t mainSize) {
  const uint64_t main = roundUp32(mainSize);
  const uint64_t total = main + total_;
  std::vector<SubBlock> entries;
  entries.swap(entries_);
  total_ = 0;
  if (total > kLargestBlock) return nullptr;
  auto* block = static_cast<uint8_t*>(allocateBlock(static_cast<uint32_t>(total)));
  if (!block) return nullptr;
  uint8_t* next = block + main;
  for (const SubBlock& entry : entries) {
    *entry.slot = next;
    next += entry.length;
  }
  return block;
}

}  // namespace vexa
