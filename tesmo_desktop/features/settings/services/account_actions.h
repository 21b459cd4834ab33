#pragma once
// The two account actions of the settings page: signing out (the account's keys go, the
// user's own preferences stay) and resetting everything (every preference, the stored
// credentials and the key bindings go, then the program quits).
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/app_services.h"

namespace tesmo {

class AccountActions {
 public:
  // The account keys that signing out removes (from the credential store for the secrets
  // kept there, else from the preferences).
  static QStringList signOutKeys();

  // Disconnects the softphone, signs out of the REST interface, clears the account data of
  // the services (clearAccountData) and removes signOutKeys() and the stored sign-in.
  static QCoro::Task<void> signOut(AppServices services);

  // What the account leaves in the running services and the stored branding: presence, queue
  // statistics, scripts, supervisor boards, chat and branding. Every way the account goes
  // (signing out, resetting, switching account by a sign-in link) clears it.
  static QCoro::Task<void> clearAccountData(AppServices services);

  // As signing out, and also clears the key bindings (back to the defaults), every preference
  // and every secret the program keeps in the credential store; then quit runs.
  static QCoro::Task<void> resetAll(AppServices services, std::function<void()> quit);
};

}  // namespace tesmo
