#include "movie/memory.h"

#include <cstdlib>
#include <cstring>

namespace vexa {
namespace {

// Room before the aligned address for the offset byte and its zero guard,
// plus the slack needed to reach the next 32-byte boundary.
constexpr uint64_t kBlockOverhead = 64;
constexpr uint64_t kLargestBlock = 0xFFFFFFFFull - kBlockOverhead;

uint64_t roundUp32(uint64_t size) { return (size + 31) & ~uint64_t{31}; }

// The grouped-allocation record list.  Sizes are kept in 64 bits so that a
// request built from hostile header fields cannot wrap into a small block;
// such a group simply fails.
struct SubBlock {
  void** slot;
  uint64_t length;
};

struct GroupList {
  SubBlock* entries = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint64_t total = 0;
  bool failed = false;  // an entry could not be recorded or the sizes overflowed
};

GroupList g_group;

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

void addSubBlock(void** slot, uint32_t size) {
  if (g_group.count == g_group.capacity) {
    uint32_t capacity = g_group.capacity ? g_group.capacity * 2 : 32;
    auto* grown = static_cast<SubBlock*>(std::realloc(g_group.entries, capacity * sizeof(SubBlock)));
    if (!grown) {
      g_group.failed = true;
      return;
    }
    g_group.entries = grown;
    g_group.capacity = capacity;
  }
  uint64_t rounded = roundUp32(size);
  // Successive sub-blocks start at 32 different 32-byte positions so that
  // buffers used together do not all map onto the same cache sets: padding
  // after this block makes the next one start one position (mod 32) after
  // this one.
  uint32_t position = static_cast<uint32_t>(g_group.total / 32);
  uint32_t end = position + static_cast<uint32_t>(rounded / 32);
  uint32_t stagger = (position + 1 - end) % 32;
  uint64_t length = rounded + 32ull * stagger;
  g_group.entries[g_group.count++] = {slot, length};
  g_group.total += length;
  if (g_group.total > kLargestBlock) g_group.failed = true;
}

uint32_t groupSize() {
  return g_group.total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(g_group.total);
}

void* allocateGroup(uint32_t mainSize) {
  uint64_t main = roundUp32(mainSize);
  uint64_t total = main + g_group.total;
  bool failed = g_group.failed || total > kLargestBlock;
  uint32_t count = g_group.count;
  g_group.total = 0;
  g_group.count = 0;
  g_group.failed = false;

  auto* block = failed ? nullptr : static_cast<uint8_t*>(allocateBlock(static_cast<uint32_t>(total)));
  if (!block) return nullptr;
  uint8_t* next = block + main;
  for (uint32_t i = 0; i < count; ++i) {
    *g_group.entries[i].slot = next;
    next += g_group.entries[i].length;
  }
  return block;
}

}  // namespace vexa
