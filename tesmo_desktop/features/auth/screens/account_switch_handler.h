#pragma once
// What a signed-in layout does with a sign-in link: hands it to the account switch, shows the
// switch's notice for 4 s, rebuilds the shell for the new account or, when the old account is
// already signed out and the new one could not be stored, returns to the login screen. Lives
// as long as the layout it belongs to (its parent).
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "tesmo_desktop/features/app_services.h"

class QWidget;

namespace tesmo {

class AccountSwitchController;
class CallEventSource;
class SipEngineControl;
struct AccountSwitchOutcome;

class AccountSwitchHandler : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNoticeMs = 4000;

  // layout: the mounted layout (parent of the handler). calls: where a current call shows (the
  // softphone when none is given). onSwitched: rebuilds the shell (by default the whole
  // navigation stack is replaced with a fresh AppShell).
  AccountSwitchHandler(const AppServices& services, QWidget* layout, CallEventSource* calls = nullptr,
                       std::function<void()> onSwitched = nullptr);
  ~AccountSwitchHandler() override;

  AccountSwitchController* controller() const { return controller_; }

 Q_SIGNALS:
  void handled(const tesmo::AccountSwitchOutcome& outcome);

 private:
  void onFinished(const AccountSwitchOutcome& outcome);
  void navigateToLogin();

  AppServices services_;
  QPointer<QWidget> layout_;
  std::unique_ptr<SipEngineControl> engineControl_;
  AccountSwitchController* controller_ = nullptr;
  std::function<void()> onSwitched_;
};

}  // namespace tesmo
