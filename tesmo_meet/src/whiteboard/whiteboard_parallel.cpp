/*
 * Shares out a loop's indices through one atomic counter, so faster threads take more of them. The
 * caller works alongside pool workers, then waits on a semaphore for the helpers. The thread
 * setting is read once per loop.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>

namespace tesmo::meet {

namespace {

std::atomic<int> threads{0};  // 0: one per core

// The painters' own workers; the calling thread is the last of the threads.
QThreadPool& pool() {
  static QThreadPool* instance = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *instance;
}

}  // namespace

void meetBoardParallelFor(int count, const std::function<void(int)>& work) {
  if (count <= 0) return;
  // With 3 items and 8 threads, this gives 2 helpers plus the caller.
  const int helpers = std::min(count - 1, meetBoardPaintThreads() - 1);
  if (helpers <= 0) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  struct Shared {
    std::atomic<int> next{0};
    QSemaphore done;
  };
  // Jointly owned because a helper may still be inside release() when the caller returns; `work`
  // can be a reference since no helper calls it after releasing.
  auto shared = std::make_shared<Shared>();
  auto run = [shared, count, &work] {
    for (int i = shared->next.fetch_add(1); i < count; i = shared->next.fetch_add(1)) work(i);
  };
  for (int h = 0; h < helpers; ++h) {
    pool().start([shared, run] {
      run();
      shared->done.release();
    });
  }
  run();
  shared->done.acquire(helpers);
}

int meetBoardPaintThreads() {
  const int set = threads.load(std::memory_order_relaxed);
  return set > 0 ? set : std::max(1, QThread::idealThreadCount());
}

void meetBoardSetPaintThreads(int count) {
  threads.store(std::max(0, count), std::memory_order_relaxed);
  // Only grows the pool; lower settings just queue fewer helpers.
  if (count > 1 && pool().maxThreadCount() < count - 1) pool().setMaxThreadCount(count - 1);
}

}  // namespace tesmo::meet
