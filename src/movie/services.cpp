#include "movie/services.h"

#include <mutex>

namespace vexa {
namespace {

std::mutex g_threadsLock;
ServiceThread* g_readerThread = nullptr;
ServiceThread* g_soundThread = nullptr;

ServiceThread* obtain(ServiceThread** slot, uint32_t rate) {
  std::lock_guard<std::mutex> guard(g_threadsLock);
  if (!*slot) {
    *slot = createServiceThread(rate);
    if (*slot) startServiceThread(*slot);
  }
  return *slot;
}

}  // namespace

ServiceThread* readerServiceThread() { return obtain(&g_readerThread, kReaderServiceRate); }
ServiceThread* soundServiceThread() { return obtain(&g_soundThread, kSoundServiceRate); }

ServiceThread* currentReaderServiceThread() {
  std::lock_guard<std::mutex> guard(g_threadsLock);
  return g_readerThread;
}

ServiceThread* currentSoundServiceThread() {
  std::lock_guard<std::mutex> guard(g_threadsLock);
  return g_soundThread;
}

uint32_t unregisterMovieServices(ServiceNode* readerNode, ServiceNode* soundNode) {
  std::lock_guard<std::mutex> guard(g_threadsLock);
  uint32_t destroyed = unregisterServices(readerNode ? g_readerThread : nullptr, readerNode,
                                          soundNode ? g_soundThread : nullptr, soundNode, 1);
  if (destroyed & 1) g_readerThread = nullptr;
  if (destroyed & 2) g_soundThread = nullptr;
  return destroyed;
}

}  // namespace vexa
