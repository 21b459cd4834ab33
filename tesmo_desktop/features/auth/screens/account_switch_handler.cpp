/*
 * Turns the outcome of an account switch into what the user sees. The handler wires a controller
 * to the SIP engine, the call source and the deep links, and waits for its finished signal. An
 * outcome may bring a message; a completed switch then runs the caller's callback or opens a new
 * shell, and a failure that ended signed out leads to the login screen.
 */
#include "tesmo_desktop/features/auth/screens/account_switch_handler.h"

#include <QWidget>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/telephony/sip_service_engine_control.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/auth/services/account_switch_controller.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/settings/services/account_actions.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"

namespace tesmo {
namespace {

// Gives the nearest Navigator from the widget upwards, itself included, else the root frame's.
// That one can be null too, so callers test the result.
Navigator* navigatorOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
  }
  return RootFrame::navigator();
}

}  // namespace

AccountSwitchHandler::AccountSwitchHandler(const AppServices& services, QWidget* layout, CallEventSource* calls,
                                           std::function<void()> onSwitched)
    : QObject(layout), services_(services), layout_(layout), onSwitched_(std::move(onSwitched)) {
  if (services_.sipService) engineControl_ = std::make_unique<SipServiceEngineControl>(services_.sipService);
  // The caller's call source takes precedence over the softphone. The engine control is passed as
  // a raw pointer, null when there is no SIP service.
  controller_ = new AccountSwitchController(engineControl_.get(), calls ? calls : services_.sip, this);
  // The old account goes as it goes at a sign-out: what it left in the services is cleared.
  controller_->setLocalSignOutHook([all = services_]() { return AccountActions::clearAccountData(all); });
  connect(controller_, &AccountSwitchController::finished, this, &AccountSwitchHandler::onFinished);
  controller_->attach(services_.deepLinks);
}

AccountSwitchHandler::~AccountSwitchHandler() {
  // Deleted here because ~QObject would delete it as a child only after this class's members,
  // engineControl_ among them, are gone.
  delete controller_;
  controller_ = nullptr;
}

void AccountSwitchHandler::onFinished(const AccountSwitchOutcome& outcome) {
  using Kind = AccountSwitchOutcome::Kind;
  // A layout no longer shown says nothing and opens nothing.
  if (!layout_) return;
  if (!outcome.message.isEmpty()) {
    SnackBarHost* host = RootFrame::snackBarFor(layout_);
    if (host) host->show(outcome.message, kNoticeMs);
  }
  if (outcome.kind == Kind::switched) {
    // A callback replaces the default navigation entirely; the new shell is opened only without
    // one.
    if (onSwitched_) {
      onSwitched_();
    } else if (Navigator* navigator = navigatorOf(layout_)) {
      navigator->pushAndRemoveAll(new AppShell(services_));
    }
  } else if (outcome.kind == Kind::failedSignedOut) {
    navigateToLogin();
  }
  // Navigator removes routes with deleteLater, so a handler inside a replaced route is still alive
  // to emit this.
  Q_EMIT handled(outcome);
}

void AccountSwitchHandler::navigateToLogin() {
  // The services are cleared before the layout is tested, so their data goes even when there is
  // nothing to navigate from.
  if (services_.blf) services_.blf->clear();
  if (services_.queueStats) services_.queueStats->clear();
  if (services_.scripts) services_.scripts->clear();
  if (services_.supervisor) services_.supervisor->clearBoards();
  if (services_.chat) services_.chat->clear();
  if (!layout_) return;
  if (Navigator* navigator = navigatorOf(layout_)) navigator->pushAndRemoveAll(new LoginScreen(services_, nullptr));
}

}  // namespace tesmo
