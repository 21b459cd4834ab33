#include "tesmo_desktop/core/desktop/app_refresh_service.h"

namespace tesmo {

AppRefreshService::AppRefreshService(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(kRefreshingMs);
  // A coarse timer may fire up to 5 % early; the window is a full 900 ms.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    isRefreshing_ = false;
    Q_EMIT changed();
  });
}

void AppRefreshService::triggerRefresh() {
  if (isRefreshing_ || disposed_) return;
  isRefreshing_ = true;
  Q_EMIT changed();
  Q_EMIT onRefresh();
  timer_.start();
}

void AppRefreshService::dispose() {
  // The pulse stream ends: no further pulses reach anyone.
  disposed_ = true;
  disconnect(this, &AppRefreshService::onRefresh, nullptr, nullptr);
}

}  // namespace tesmo
