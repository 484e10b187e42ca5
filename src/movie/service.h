// Library-wide service threads: each wakes at a fixed period and runs its
// registered services, most urgent first, never waiting for a busy one.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

namespace vexa {

struct ServiceNode;
using ServicePriorityOp = uint32_t (*)(ServiceNode* node, uint32_t tick);
using ServiceRunOp = void (*)(ServiceNode* node, uint32_t tick);

// Embedded in the record that owns the service (the Movie, the IoReader).
struct ServiceNode {
  ServiceNode* next;
  std::unique_ptr<std::recursive_timed_mutex> mutex;  // created at registration
  ServiceNode* sortLink;
  uint32_t priority;
  ServicePriorityOp priorityOp;
  ServiceRunOp runOp;
  void* owner;  // the record the operations work on
};

struct ServiceThread;

ServiceThread* createServiceThread(uint32_t rate);
void startServiceThread(ServiceThread* thread);
// Creates the node's mutex and adds it to the thread's list.  A null thread
// (one that could not be created) leaves the node without a mutex, so its
// locks succeed at once and the caller's own calls do all the work.
void registerService(ServiceThread* thread, ServiceNode* node, ServicePriorityOp priorityOp,
                     ServiceRunOp runOp);
// flags kStopEmptyThreads: stop and destroy a thread whose last service
// goes.  Returns kThreadADestroyed and kThreadBDestroyed for the threads
// that were.
constexpr uint32_t kStopEmptyThreads = 1;
constexpr uint32_t kThreadADestroyed = 1;
constexpr uint32_t kThreadBDestroyed = 2;
uint32_t unregisterServices(ServiceThread* threadA, ServiceNode* nodeA, ServiceThread* threadB,
                            ServiceNode* nodeB, uint32_t flags);
void stopServiceThread(ServiceThread* thread);

void lockService(ServiceNode* node);
bool tryLockService(ServiceNode* node);
void unlockService(ServiceNode* node);
void lockTwoServices(ServiceNode* a, ServiceNode* b);

}  // namespace vexa
