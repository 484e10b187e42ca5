#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "movie/service.h"
#include "movie/services.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

// A service that reports a fixed urgency until it has run in the current
// tick, and records its runs.
struct TestService {
  ServiceNode node{};
  uint32_t urgency = 1;
  uint32_t lastTick = 0;
  std::atomic<int> runs{0};
  std::vector<int>* log = nullptr;
  std::mutex* logLock = nullptr;
  int name = 0;

  static uint32_t priority(ServiceNode* node, uint32_t tick) {
    auto* s = static_cast<TestService*>(node->owner);
    return s->lastTick == tick ? 0 : s->urgency;
  }
  static void run(ServiceNode* node, uint32_t tick) {
    auto* s = static_cast<TestService*>(node->owner);
    s->lastTick = tick;
    if (s->log) {
      std::lock_guard<std::mutex> guard(*s->logLock);
      s->log->push_back(s->name);
    }
    s->runs += 1;
  }
  void registerWith(ServiceThread* thread) {
    node.owner = this;
    registerService(thread, &node, priority, run);
  }
};

// Polls a condition for up to a few seconds (the machine may be loaded).
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

TEST(ServiceThread, RunsTheMostUrgentFirstInEveryTick) {
  std::vector<int> log;
  std::mutex logLock;
  TestService services[3];
  const uint32_t urgencies[3] = {20, 5, 300};
  ServiceThread* thread = createServiceThread(100);
  ASSERT_NE(thread, nullptr);
  for (int i = 0; i < 3; ++i) {
    services[i].urgency = urgencies[i];
    services[i].name = i;
    services[i].log = &log;
    services[i].logLock = &logLock;
    services[i].registerWith(thread);
  }
  startServiceThread(thread);
  ASSERT_TRUE(eventually([&] { return services[1].runs >= 2; }));
  EXPECT_EQ(unregisterServices(thread, &services[0].node, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(unregisterServices(thread, &services[1].node, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(unregisterServices(thread, &services[2].node, nullptr, nullptr, 1), 1u);
  std::lock_guard<std::mutex> guard(logLock);
  ASSERT_GE(log.size(), 6u);
  // Each tick runs every service once, most urgent first.
  for (size_t i = 0; i + 3 <= 6; i += 3) {
    EXPECT_EQ(log[i], 2);
    EXPECT_EQ(log[i + 1], 0);
    EXPECT_EQ(log[i + 2], 1);
  }
}

TEST(ServiceThread, PassesOverAServiceTheCallerHolds) {
  TestService busy, other;
  busy.urgency = 1000;
  other.urgency = 1;
  ServiceThread* thread = createServiceThread(200);
  startServiceThread(thread);
  busy.registerWith(thread);
  other.registerWith(thread);
  lockService(&busy.node);
  EXPECT_TRUE(eventually([&] { return other.runs >= 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(busy.runs, 0);
  // The caller's own lock is recursive, as the sound lock needs.
  EXPECT_TRUE(tryLockService(&busy.node));
  unlockService(&busy.node);
  unlockService(&busy.node);
  EXPECT_TRUE(eventually([&] { return busy.runs >= 1; }));
  EXPECT_EQ(unregisterServices(thread, &busy.node, thread, &other.node, 1), 3u);
}

TEST(ServiceThread, LastUnregisterStopsTheThreadAndClosesMutexes) {
  TestService first, second;
  ServiceThread* thread = createServiceThread(200);
  startServiceThread(thread);
  first.registerWith(thread);
  second.registerWith(thread);
  EXPECT_NE(first.node.mutex, nullptr);
  EXPECT_EQ(unregisterServices(thread, &first.node, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(first.node.mutex, nullptr);
  // The thread was held and restarted: the remaining service still runs.
  int before = second.runs;
  EXPECT_TRUE(eventually([&] { return second.runs > before; }));
  int firstRuns = first.runs;
  // A node that is not in the list is ignored.
  EXPECT_EQ(unregisterServices(thread, &first.node, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(unregisterServices(thread, &second.node, nullptr, nullptr, 1), 1u);
  EXPECT_EQ(second.node.mutex, nullptr);
  EXPECT_EQ(first.runs, firstRuns);
}

TEST(ServiceThread, WithoutStopFlagTheEmptyThreadStays) {
  TestService service;
  ServiceThread* thread = createServiceThread(200);
  startServiceThread(thread);
  service.registerWith(thread);
  EXPECT_EQ(unregisterServices(thread, &service.node, nullptr, nullptr, 0), 0u);
  service.runs = 0;
  service.registerWith(thread);
  EXPECT_TRUE(eventually([&] { return service.runs >= 1; }));
  EXPECT_EQ(unregisterServices(thread, &service.node, nullptr, nullptr, 0), 0u);
  stopServiceThread(thread);
}

TEST(ServiceThread, ThreadNeverStartedStopsAtOnce) {
  ServiceThread* thread = createServiceThread(1);  // a one-second period
  ASSERT_NE(thread, nullptr);
  auto start = std::chrono::steady_clock::now();
  stopServiceThread(thread);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);  // not a whole period

  // Registered but never started: the service never runs, and its removal
  // destroys the thread.
  TestService service;
  thread = createServiceThread(200);
  service.registerWith(thread);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(service.runs, 0);
  EXPECT_EQ(unregisterServices(thread, &service.node, nullptr, nullptr, 1), 1u);
  EXPECT_EQ(createServiceThread(0), nullptr);
}

TEST(ServiceThread, LockTwoServicesKeepsBothFromRunning) {
  TestService a, b;
  ServiceThread* thread = createServiceThread(200);
  startServiceThread(thread);
  a.registerWith(thread);
  b.registerWith(thread);
  // Another thread holds b for a while: lockTwoServices waits for it.
  std::atomic<bool> holding{false};
  std::thread other([&] {
    lockService(&b.node);
    holding = true;
    std::this_thread::sleep_for(30ms);
    unlockService(&b.node);
  });
  while (!holding) std::this_thread::yield();
  lockTwoServices(&a.node, &b.node);
  int runsA = a.runs, runsB = b.runs;
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(a.runs, runsA);
  EXPECT_EQ(b.runs, runsB);
  unlockService(&a.node);
  unlockService(&b.node);
  other.join();
  EXPECT_TRUE(eventually([&] { return a.runs > runsA && b.runs > runsB; }));
  EXPECT_EQ(unregisterServices(thread, &a.node, thread, &b.node, 1), 3u);

  // Nodes without a mutex (registered with no thread) count as taken.
  ServiceNode loose{};
  registerService(nullptr, &loose, TestService::priority, TestService::run);
  EXPECT_EQ(loose.mutex, nullptr);
  lockTwoServices(&loose, &loose);
  EXPECT_TRUE(tryLockService(&loose));
  unlockService(&loose);
}

TEST(LibraryServiceThreads, CreatedOnFirstUseAndForgottenWhenDestroyed) {
  ASSERT_EQ(currentReaderServiceThread(), nullptr);
  ASSERT_EQ(currentSoundServiceThread(), nullptr);
  TestService reader, sound, second;
  for (TestService* service : {&reader, &sound, &second}) service->node.owner = service;
  ServiceThread* readerThread = registerReaderService(&reader.node, TestService::priority, TestService::run);
  ServiceThread* soundThread = registerSoundService(&sound.node, TestService::priority, TestService::run);
  ASSERT_NE(readerThread, nullptr);
  ASSERT_NE(soundThread, nullptr);
  EXPECT_NE(readerThread, soundThread);
  EXPECT_EQ(registerReaderService(&second.node, TestService::priority, TestService::run), readerThread);
  EXPECT_EQ(currentReaderServiceThread(), readerThread);
  // The sound thread wakes every 50 ms, the reader thread every 200 ms.
  EXPECT_TRUE(eventually([&] { return sound.runs >= 2 && reader.runs >= 1; }));
  // The reader thread keeps running while it has a service.
  EXPECT_EQ(unregisterMovieServices(&second.node, nullptr), 0u);
  EXPECT_EQ(unregisterMovieServices(&reader.node, &sound.node), 3u);
  EXPECT_EQ(currentReaderServiceThread(), nullptr);
  EXPECT_EQ(currentSoundServiceThread(), nullptr);
  // Only the sound service: the reader thread is left alone.
  registerSoundService(&sound.node, TestService::priority, TestService::run);
  EXPECT_EQ(unregisterMovieServices(nullptr, &sound.node), 2u);
}

// Movies opened and closed on several threads at once register and remove
// their services at the same time: the library-wide threads come and go
// under them without losing a service or running a removed one.
TEST(LibraryServiceThreads, RegisteringAndRemovingFromManyThreadsAtOnce) {
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        TestService reader, sound;
        reader.node.owner = &reader;
        sound.node.owner = &sound;
        if (!registerReaderService(&reader.node, TestService::priority, TestService::run) ||
            !registerSoundService(&sound.node, TestService::priority, TestService::run))
          failures += 1;
        if (round % 5 == 0) std::this_thread::sleep_for(60ms);  // let the sound thread run it
        unregisterMovieServices(&reader.node, &sound.node);
        // Removed: no thread may run it any more (the nodes die here).
        EXPECT_EQ(nullptr, reader.node.mutex);
        EXPECT_EQ(nullptr, sound.node.mutex);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(currentReaderServiceThread(), nullptr) << "the thread goes with the last service";
  EXPECT_EQ(currentSoundServiceThread(), nullptr);
}

}  // namespace
}  // namespace vexa
