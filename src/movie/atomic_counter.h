// The reader's ring counters are plain words inside records that are cleared
// with memset; they are changed only through these atomic operations.
#pragma once
#include <atomic>
#include <cstdint>

namespace vexa {

inline void atomicAdd(uint32_t& word, uint32_t delta) {
  std::atomic_ref<uint32_t>(word).fetch_add(delta, std::memory_order_acq_rel);
}
inline void atomicSub(uint32_t& word, uint32_t delta) {
  std::atomic_ref<uint32_t>(word).fetch_sub(delta, std::memory_order_acq_rel);
}
inline void atomicStore(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}
inline uint32_t atomicLoad(const uint32_t& word) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
}

}  // namespace vexa
