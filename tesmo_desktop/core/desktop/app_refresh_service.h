#pragma once
// The manual data-refresh pulse: one refresh event, then 900 ms during which further
// requests are dropped.
#include <QObject>
#include <QTimer>

namespace tesmo {

class AppRefreshService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRefreshingMs = 900;

  explicit AppRefreshService(QObject* parent = nullptr);

  bool isRefreshing() const { return isRefreshing_; }
  void triggerRefresh();
  void dispose();

 Q_SIGNALS:
  // One per accepted pulse.
  void onRefresh();
  void changed();

 private:
  bool isRefreshing_ = false;
  bool disposed_ = false;
  QTimer timer_;
};

}  // namespace tesmo
