#pragma once
// The first screen of the main window. Sign-in itself is not part of this build yet: the
// screen shows the product logo and says so, and reports at once that there is no automatic
// sign-in to wait for.
#include <QWidget>
#include <functional>

#include "tesmo_desktop/app/app_services.h"

namespace tesmo {

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kUnavailableText = QStringLiteral("Sign-in is not available in this build yet.");

  LoginScreen(const AppServices& services, std::function<void()> onAutoLoginChecked, QWidget* parent = nullptr);

 public Q_SLOTS:
  // Builds the content again for the current theme.
  void rebuild();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppServices services_;
  std::function<void()> onAutoLoginChecked_;
  QWidget* content_ = nullptr;
};

}  // namespace tesmo
