#pragma once
// The signed-in application: the compact dialer window or the navigation window, chosen by
// the window mode. (Placeholder until the layouts are built.)
#include <QWidget>

#include "tesmo_desktop/app/app_services.h"

namespace tesmo {

class AppShell : public QWidget {
  Q_OBJECT
 public:
  explicit AppShell(const AppServices& services, QWidget* parent = nullptr);

 private:
  AppServices services_;
};

}  // namespace tesmo
