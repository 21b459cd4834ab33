#include "tesmo_meet/src/whiteboard/whiteboard_parallel.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>

namespace tesmo::meet {

namespace {

// The painters' own workers: one fewer than the cores, the calling thread being the last.
QThreadPool& pool() {
  static QThreadPool* instance = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::max(0, QThread::idealThreadCount() - 1));
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *instance;
}

}  // namespace

void meetBoardParallelFor(int count, const std::function<void(int)>& work) {
  if (count <= 0) return;
  const int helpers = std::min(count - 1, pool().maxThreadCount());
  if (helpers <= 0) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  struct Shared {
    std::atomic<int> next{0};
    QSemaphore done;
  };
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

}  // namespace tesmo::meet
