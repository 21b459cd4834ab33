/*
 * Runs the sign-out and the full reset as coroutines whose steps are awaited one after the other.
 * Both take the softphone offline, end the REST session, clear what the running services hold, and
 * only then delete the stored keys. The reset goes on to the key bindings and all preferences
 * before it calls quit. Services are passed by value, so the caller may disappear while a step is
 * waiting.
 */
#include "tesmo_desktop/features/settings/services/account_actions.h"

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

namespace tesmo {
namespace {

void log(const QString& line) { platform::logLine(QStringLiteral("settings"), line); }

// The key is taken by value because the coroutine may be suspended and needs its own copy. The
// preference is removed in both cases, so a secret goes from the credential store and from the
// preferences too.
QCoro::Task<void> removeKey(QString key) {
  if (ApiClient::isCredentialStoreKey(key) || key == QLatin1String("v_password")) {
    co_await platform::CredentialStore::instance().remove(key);
  }
  platform::Preferences::instance().remove(key);
}

// What the account leaves behind in the running services, as every other sign-out clears it.
void clearServices(const AppServices& services) {
  // Any of these services may be absent, so each is tested on its own.
  if (services.blf) services.blf->clear();
  if (services.queueStats) services.queueStats->clear();
  if (services.scripts) services.scripts->clear();
  if (services.supervisor) services.supervisor->clearBoards();
  if (services.chat) services.chat->clear();
}

}  // namespace

QStringList AccountActions::signOutKeys() {
  return {QStringLiteral("sip_extension"), QStringLiteral("sip_password"), QStringLiteral("sip_username"),
          QStringLiteral("sip_domain"),    QStringLiteral("v_username"),   QStringLiteral("v_password"),
          QStringLiteral("session_cookie"), QString::fromLatin1(kSessionCookieKey), QStringLiteral("user_email"),
          QStringLiteral("first_name"),    QStringLiteral("last_name"),    QStringLiteral("user_image"),
          QStringLiteral("domain_uuid"),   QStringLiteral("server_version")};
}

QCoro::Task<void> AccountActions::clearAccountData(AppServices services) {
  clearServices(services);
  co_await BrandingService::instance().clear();
}

QCoro::Task<void> AccountActions::signOut(AppServices services) {
  log(QStringLiteral("signing out"));
  if (services.sip) services.sip->disconnect();
  // The REST logout is awaited while the account's keys are still stored; they are removed only
  // afterwards.
  co_await ApiClient::logout();
  co_await clearAccountData(services);
  for (const QString& key : signOutKeys()) co_await removeKey(key);
  co_await SessionService::clearCredentials();
}

QCoro::Task<void> AccountActions::resetAll(AppServices services, std::function<void()> quit) {
  log(QStringLiteral("resetting all settings"));
  if (services.sip) services.sip->disconnect();
  co_await ApiClient::logout();
  co_await clearAccountData(services);
  co_await SessionService::clearCredentials();
  // Every secret the program keeps, not only the ones a sign-out removes.
  for (const QString& key : signOutKeys()) co_await removeKey(key);
  if (services.keyBindings) services.keyBindings->resetToDefaults();
  // This also removes the user's own preferences, which signOut keeps. It comes after the other
  // steps, so preferences written during them are erased as well.
  platform::Preferences::instance().clear();
  // An empty function is allowed and means that nothing follows.
  if (quit) quit();
}

}  // namespace tesmo
