/*
 * Decides whether the welcome counts as seen: a stored flag settles it, and without one a
 * non-empty session cookie does and sets the flag, so later loads skip the credential store.
 */
#include "tesmo_desktop/features/tutorial/services/tutorial_service.h"

#include <QPointer>

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"

namespace tesmo {

QCoro::Task<void> TutorialService::load() {
  QPointer<TutorialService> self(this);
  auto& prefs = platform::Preferences::instance();
  bool seen = prefs.getBool(kWelcomeSeenKey, false);
  if (!seen) {
    // The session cookie lives in the credential store.
    const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
    // The service may have been deleted while the read was awaited.
    if (!self) co_return;
    if (cookie && !cookie->isEmpty()) {
      seen = true;
      prefs.setBool(kWelcomeSeenKey, true);
    }
  }
  welcomeSeen_ = seen;
  Q_EMIT changed();
}

}  // namespace tesmo
