#pragma once
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vexa::enc {

// Runs fn(i) for every i in [0, count) on `threads` threads (the calling
// thread one of them), each taking the next item when it is free: items of
// uneven cost keep every thread busy to the end.  For items that do not
// depend on each other or on which thread runs them.
// The first exception an item throws stops the handing out of items and is
// rethrown on the calling thread once all have stopped.
template <typename Fn>
void parallelItems(int count, int threads, Fn&& fn) {
  threads = std::max(1, std::min(threads, count));
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    try {
      for (int i = next++; i < count; i = next++) fn(i);
    } catch (...) {
      next = count;
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(size_t(threads - 1));
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vexa::enc
