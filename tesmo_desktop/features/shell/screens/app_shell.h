#pragma once
// The signed-in application: the compact dialer window or the navigation window, chosen by
// the window mode and rebuilt when it changes (the new layout starts from its first state).
#include <QPointer>
#include <QWidget>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/features/home/screens/main_layout_base.h"

namespace tesmo {


class AppShell : public QWidget {
  Q_OBJECT
 public:
  explicit AppShell(const AppServices& services, QWidget* parent = nullptr);

  // The layout on screen (MainLayout or MainLayoutV2).
  MainLayoutBase* layout() const { return layout_; }

 public Q_SLOTS:
  void rebuild();

 protected:
  bool event(QEvent* event) override;

 private:
  AppServices services_;
  QPointer<MainLayoutBase> layout_;
  bool compact_ = false;
};

}  // namespace tesmo
