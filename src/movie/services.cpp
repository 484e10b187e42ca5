/*
 * Keeps one reader thread and one sound thread for the process in two slots, and g_threadsLock
 * guards every read and write of them. registerWith creates and starts a slot's thread on its
 * first registration. unregisterMovieServices clears a slot when unregisterServices reports that
 * its thread was destroyed, so the next registration builds a fresh thread. Creation, registration
 * and teardown all happen under the one lock, so movies opened and closed on several threads at
 * once cannot create a slot's thread twice or use one being destroyed.
 */
#include "movie/services.h"

#include <mutex>

namespace vexa {
namespace {

std::mutex g_threadsLock;
ServiceThread* g_readerThread = nullptr;
ServiceThread* g_soundThread = nullptr;

// The caller holds g_threadsLock.
ServiceThread* obtain(ServiceThread** slot, uint32_t rate) {
  if (!*slot) {
    *slot = createServiceThread(rate);
    // A failed create leaves the slot null, so the next registration tries again.
    if (*slot) startServiceThread(*slot);
  }
  return *slot;
}

ServiceThread* registerWith(ServiceThread** slot, uint32_t rate, ServiceNode* node,
                            ServicePriorityOp priority, ServiceRunOp run) {
  std::lock_guard<std::mutex> guard(g_threadsLock);
  ServiceThread* thread = obtain(slot, rate);
  // A null thread leaves the node unregistered, and the caller gets null back.
  if (thread) registerService(thread, node, priority, run);
  return thread;
}

}  // namespace

ServiceThread* registerReaderService(ServiceNode* node, ServicePriorityOp priority, ServiceRunOp run) {
  return registerWith(&g_readerThread, kReaderServiceRate, node, priority, run);
}

ServiceThread* registerSoundService(ServiceNode* node, ServicePriorityOp priority, ServiceRunOp run) {
  return registerWith(&g_soundThread, kSoundServiceRate, node, priority, run);
}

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
  // A null node passes a null thread for its side, so only a thread that held a node can be
  // destroyed; e.g. readerNode null with soundNode set can return only 0 or kThreadBDestroyed.
  uint32_t destroyed = unregisterServices(readerNode ? g_readerThread : nullptr, readerNode,
                                          soundNode ? g_soundThread : nullptr, soundNode, kStopEmptyThreads);
  if (destroyed & kThreadADestroyed) g_readerThread = nullptr;
  if (destroyed & kThreadBDestroyed) g_soundThread = nullptr;
  return destroyed;
}

}  // namespace vexa
