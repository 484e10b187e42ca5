#include "movie/service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <new>
#include <thread>

namespace vexa {
namespace {

enum : uint32_t {
  kCreated = 0,   // the thread waits to be resumed
  kRunning = 1,
  kHeld = 2,      // the controller owns the thread's mutex
  kStopping = 3,
  kBeingHeld = 4, // the controller waits for the thread's mutex
};

// How many of the most urgent services one zero-time wait looks at.
constexpr int kServicesPerWait = 16;

// An auto-reset event: signalling wakes one wait and clears itself.
class Event {
 public:
  void signal() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
    wake_.notify_one();
  }
  // True when the event was signalled within the time (and clears it).
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!wake_.wait_for(guard, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
  }
  void wait() {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool signalled_ = false;
};

}  // namespace

struct ServiceThread {
  std::atomic<uint32_t> state{kCreated};
  uint32_t periodMs = 0;
  Event stopEvent;
  Event resumeEvent;  // std::thread cannot start suspended: it waits for this
  bool resumed = false;
  std::thread thread;
  std::mutex mutex;  // held by the thread for a whole wake-up
  ServiceNode* services = nullptr;
  uint32_t tick = 1;
  uint32_t serviceCount = 0;
};

namespace {

// Inserts node into the pass's urgency order (falling unsigned priority).
void insertByPriority(ServiceNode** order, ServiceNode* node) {
  ServiceNode* first = *order;
  if (!first || node->priority >= first->priority) {
    node->sortLink = first;
    *order = node;
    return;
  }
  ServiceNode* before = first;
  while (before->sortLink && before->sortLink->priority > node->priority) before = before->sortLink;
  node->sortLink = before->sortLink;
  before->sortLink = node;
}

// Runs the first of the most urgent services whose mutex is free; the thread
// never waits for a service the caller is busy with.  False when all were
// busy.
bool runFirstFree(ServiceNode* order, uint32_t tick) {
  int tried = 0;
  for (ServiceNode* node = order; node && tried < kServicesPerWait; node = node->sortLink, ++tried) {
    if (!node->mutex) {
      node->runOp(node, tick);
      return true;
    }
    if (node->mutex->try_lock()) {
      node->runOp(node, tick);
      node->mutex->unlock();
      return true;
    }
  }
  return false;
}

void serviceLoop(ServiceThread* t) {
  t->resumeEvent.wait();
  const auto period = std::chrono::milliseconds(t->periodMs);
  for (;;) {
    if (t->stopEvent.waitFor(period)) return;
    t->mutex.lock();
    uint32_t state = t->state.load();
    if (state == kStopping) {
      t->mutex.unlock();
      return;
    }
    if (state != kRunning || !t->services) {
      t->mutex.unlock();
      continue;
    }
    uint32_t tick = ++t->tick;
    for (;;) {
      ServiceNode* order = nullptr;
      bool interrupted = false;
      for (ServiceNode* node = t->services; node; node = node->next) {
        // The controller wants the thread: leave the pass between nodes.
        if (t->state.load() != kRunning) {
          interrupted = true;
          break;
        }
        node->priority = node->priorityOp(node, tick);
        if (node->priority) insertByPriority(&order, node);
      }
      if (interrupted || !order) break;
      // Every service with work is busy in the caller's thread: pause
      // briefly before trying again rather than spin on a core the caller
      // may need.
      if (!runFirstFree(order, tick)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t->mutex.unlock();
  }
}

void resume(ServiceThread* t) {
  if (t->resumed) return;
  t->resumed = true;
  t->resumeEvent.signal();
}

// Takes the thread's mutex so that its list can change: the thread leaves
// its pass at the next node, or after the run step in progress.
void hold(ServiceThread* t) {
  t->state.store(kBeingHeld);
  t->mutex.lock();
  t->state.store(kHeld);
}

void unlink(ServiceThread* t, ServiceNode* node, bool* removed) {
  *removed = false;
  if (!t || !node) return;
  for (ServiceNode** link = &t->services; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->next = nullptr;
      t->serviceCount -= 1;
      *removed = true;
      return;
    }
  }
}

void closeNodeMutex(ServiceNode* node) {
  node->mutex.reset();
}

}  // namespace

ServiceThread* createServiceThread(uint32_t rate) {
  if (rate == 0) return nullptr;
  // Out of memory or out of threads: no service thread, and the callers'
  // own calls do the work.
  try {
    auto t = std::make_unique<ServiceThread>();
    t->periodMs = 1000 / rate;
    t->thread = std::thread(serviceLoop, t.get());
    return t.release();  // until stopServiceThread
  } catch (...) {
    return nullptr;
  }
}

void startServiceThread(ServiceThread* t) {
  if (!t) return;
  uint32_t old = t->state.exchange(kRunning);
  if (old == kHeld) t->mutex.unlock();
  resume(t);
}

void stopServiceThread(ServiceThread* t) {
  if (!t) return;
  t->stopEvent.signal();
  uint32_t old = t->state.exchange(kStopping);
  if (old == kHeld) t->mutex.unlock();
  // A thread never started ends as soon as it is resumed: the stop event is
  // already signalled.
  resume(t);
  t->thread.join();
  std::unique_ptr<ServiceThread> ended(t);
}

void registerService(ServiceThread* t, ServiceNode* node, ServicePriorityOp priorityOp,
                     ServiceRunOp runOp) {
  // Without a thread (it could not be created) the node stays unregistered
  // and without a mutex: its locks succeed at once and all the work happens
  // in the caller's calls, as with noReadThread.
  if (!t) return;
  node->priorityOp = priorityOp;
  node->runOp = runOp;
  node->sortLink = nullptr;
  node->priority = 0;
  if (!node->mutex) node->mutex = std::make_unique<std::recursive_timed_mutex>();
  // A running thread walks its list; hold it while the list changes.
  bool running = t->state.load() == kRunning;
  if (running) hold(t);
  node->next = t->services;
  t->services = node;
  t->serviceCount += 1;
  if (running) startServiceThread(t);
}

uint32_t unregisterServices(ServiceThread* threadA, ServiceNode* nodeA, ServiceThread* threadB,
                            ServiceNode* nodeB, uint32_t flags) {
  bool same = threadA && threadA == threadB;
  ServiceThread* threads[2] = {threadA, same ? nullptr : threadB};
  // Hold both threads first so that neither walks a list while it changes.
  bool held[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    // A thread that was never started walks no list and must stay unstarted.
    if (threads[i] && threads[i]->state.load() == kRunning) {
      hold(threads[i]);
      held[i] = true;
    }
  }
  bool removedA = false, removedB = false;
  unlink(threadA, nodeA, &removedA);
  unlink(threadB, nodeB, &removedB);
  bool lost[2] = {removedA || (same && removedB), !same && removedB};

  uint32_t destroyed = 0;
  for (int i = 0; i < 2; ++i) {
    ServiceThread* t = threads[i];
    if (!t) continue;
    if (lost[i] && (flags & kStopEmptyThreads) && !t->services) {
      stopServiceThread(t);
      destroyed |= same ? kThreadADestroyed | kThreadBDestroyed : i == 0 ? kThreadADestroyed : kThreadBDestroyed;
    } else if (held[i]) {
      startServiceThread(t);
    }
  }
  if (removedA) closeNodeMutex(nodeA);
  if (removedB) closeNodeMutex(nodeB);
  return destroyed;
}

void lockService(ServiceNode* node) {
  if (node->mutex) node->mutex->lock();
}

bool tryLockService(ServiceNode* node) { return !node->mutex || node->mutex->try_lock(); }

void unlockService(ServiceNode* node) {
  if (node->mutex) node->mutex->unlock();
}

void lockTwoServices(ServiceNode* a, ServiceNode* b) {
  // Whichever comes free first is taken, then the other is waited for.  The
  // service threads only ever try these mutexes, so this cannot deadlock
  // with them.
  for (;;) {
    if (tryLockService(a)) {
      lockService(b);
      return;
    }
    if (tryLockService(b)) {
      lockService(a);
      return;
    }
    if (a->mutex->try_lock_for(std::chrono::milliseconds(1))) {
      lockService(b);
      return;
    }
  }
}

}  // namespace vexa
