/*
 * Identifies this installation to the tenant's server and interprets what the server says about
 * it. The install id and the application version are each resolved once, kept in process-wide
 * caches, and reused by sipUserAgent() and registerDevice(). Registration posts them to /api/index
 * and reads the on/off answer through enabledFromBody(); reportSignedOut() posts to the same path
 * with the stored session cookie. Later notifications are matched by device name and extension
 * before their action is read.
 */
#include "tesmo_desktop/core/session/device_registration_service.h"


#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("DeviceRegistrationService"));

// An empty optional means "not resolved yet". Living inside a function, the cache is created on
// first use and does not depend on the order of static initialisation.
std::optional<QString>& installIdCache() {
  static std::optional<QString> cache;
  return cache;
}

std::optional<QString>& versionCache() {
  static std::optional<QString> cache;
  return cache;
}

// Both fields must match: the device name alone is the same constant for every installation of
// this program.
bool isForThisDevice(const QVariantMap& notification, const QString& ownExtension) {
  return asText(notification.value(QStringLiteral("device"))) == DeviceRegistrationService::kDeviceName &&
         asText(notification.value(QStringLiteral("extension"))) == ownExtension;
}

}  // namespace

QString DeviceRegistrationService::newUuidV4() {
  quint8 bytes[16];
  QRandomGenerator* random = QRandomGenerator::system();
  // bounded(256) excludes its limit, so each byte is 0 to 255, drawn from the operating system's
  // generator.
  for (quint8& b : bytes) b = quint8(random->bounded(256));
  // Sets the UUID version and variant bits and leaves the rest random: 0xAB becomes 0x4B in byte
  // 6, and 0xFF becomes 0xBF in byte 8.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  QString out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give the usual 8-4-4-4-12 grouping. Each byte is padded to two
    // digits, so 5 is written as "05" and the length stays at 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
    out += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
  }
  return out;
}

QCoro::Task<QString> DeviceRegistrationService::installId() {
  if (installIdCache()) co_return QString(*installIdCache());  // a copy: co_return of an lvalue moves it
  auto& prefs = platform::Preferences::instance();
  QString id = prefs.getString(kInstallIdKey);
  // The id is created on the first run and stored at once, so later runs present the same
  // installation. An empty stored value is treated like a missing one.
  if (id.isEmpty()) {
    id = newUuidV4();
    prefs.setString(kInstallIdKey, id);
  }
  installIdCache() = id;
  co_return id;
}

QCoro::Task<QString> DeviceRegistrationService::appVersion() {
  if (versionCache()) co_return QString(*versionCache());
  QString version = QCoreApplication::applicationVersion();
  if (version.isEmpty()) {
    log(QStringLiteral("application version unavailable"));
  }
  // An empty version is cached too, so the message above is logged once rather than at every call.
  // The application version must therefore be set before the first call; a later change is not
  // seen.
  versionCache() = version;
  co_return version;
}

QCoro::Task<QString> DeviceRegistrationService::sipUserAgent() {
  const QString version = co_await appVersion();
  const QString id = co_await installId();
  // Without a version the text is "Tesmo Desktop - <id>", avoiding a double space; with version
  // 1.2 it is "Tesmo Desktop 1.2 - <id>".
  if (version.isEmpty()) co_return kDeviceName + QStringLiteral(" - ") + id;
  co_return kDeviceName + QLatin1Char(' ') + version + QStringLiteral(" - ") + id;
}

// None means the answer says nothing usable, which callers must keep apart from false, "calls
// switched off". Invalid JSON, a result other than the text "success" and a missing "enabled" all
// give none.
std::optional<bool> DeviceRegistrationService::enabledFromBody(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject object = doc.object();
  if (object.value(QStringLiteral("result")).toString() != QLatin1String("success")) return std::nullopt;
  if (!object.contains(QStringLiteral("enabled"))) return std::nullopt;
  const QJsonValue enabled = object.value(QStringLiteral("enabled"));
  // Only the value "0" (as text: the number 0 or the text "0") means off.
  return asText(enabled) != QLatin1String("0");
}

QCoro::Task<std::optional<bool>> DeviceRegistrationService::registerDevice(QString host, QString deviceVersion) {
  if (host.isEmpty()) co_return std::nullopt;
  const auto url = tenantUrl(host, QStringLiteral("/api/index"));
  if (!url) {
    log(QStringLiteral("registration failed: %1").arg(invalidTenantHostMessage(host)));
    co_return std::nullopt;
  }
  const QString id = co_await installId();
  const QString version = co_await appVersion();
  FormFields fields;
  fields.append({QStringLiteral("type"), QStringLiteral("3")});
  fields.append({QStringLiteral("push_token"), QString()});
  fields.append({QStringLiteral("device_name"), kDeviceName});
  // Two different versions are sent: device_version comes from the caller, version is the
  // application's own.
  fields.append({QStringLiteral("device_version"), deviceVersion});
  fields.append({QStringLiteral("device_uuid"), id});
  fields.append({QStringLiteral("version"), version});
  fields.append({QStringLiteral("mobile_type"), QStringLiteral("web")});
  const HttpResponse response = co_await ApiClient::postForm(*url, fields);
  if (response.failed()) {
    log(QStringLiteral("registration failed: %1").arg(response.error));
    co_return std::nullopt;
  }
  // The answer is logged by status and length only.
  log(QStringLiteral("/api/index → %1 (%2 bytes)").arg(response.status).arg(response.body.size()));
  // The HTTP status is not tested here; the body decides. An HTML error page is not a JSON object
  // and so gives none.
  co_return enabledFromBody(response.body);
}

// Needs the stored domain and session cookie, so it has to be awaited before sign-out removes
// them; if either is missing it ends silently. The outcome is only logged, and the timeout of 4000
// ms limits how long a sign-out waits for an unreachable server.
QCoro::Task<void> DeviceRegistrationService::reportSignedOut() {
  const QString host = platform::Preferences::instance().getString(QStringLiteral("sip_domain")).trimmed();
  const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
  if (host.isEmpty() || !cookie || cookie->isEmpty()) co_return;
  const auto url = tenantUrl(host, QStringLiteral("/api/index"));
  if (!url) {
    log(QStringLiteral("signed-out report failed: %1").arg(invalidTenantHostMessage(host)));
    co_return;
  }
  QNetworkRequest request = HttpClient::makeRequest(*url);
  // The cookie read above is attached by hand, since this request goes directly through HttpClient
  // instead of ApiClient.
  request.setRawHeader("Cookie", cookie->toUtf8());
  request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
  const QByteArray body = HttpClient::formEncode({{QStringLiteral("device_signed_out"), QStringLiteral("1")},
                                                  {QStringLiteral("type"), QStringLiteral("3")},
                                                  {QStringLiteral("device_name"), kDeviceName}});
  const HttpResponse response = co_await HttpClient::send("POST", request, body, kSignedOutTimeoutMs);
  if (response.failed()) {
    log(QStringLiteral("signed-out report failed: %1").arg(response.error));
    co_return;
  }
  log(QStringLiteral("signed-out -> %1 (%2 bytes)").arg(response.status).arg(response.body.size()));
}

std::optional<bool> DeviceRegistrationService::receiveCallsFromEvent(const QVariantMap& notification,
                                                                     const QString& ownExtension) {
  // An empty own extension is refused first, as it could otherwise equal a blank extension in the
  // notification.
  if (ownExtension.isEmpty() || !isForThisDevice(notification, ownExtension)) return std::nullopt;
  const QString action = asText(notification.value(QStringLiteral("action")));
  if (action == QLatin1String("1")) return true;
  if (action == QLatin1String("0")) return false;
  // Other actions leave the setting as it is; "3", for example, is handled by
  // isRevocationForThisInstall().
  return std::nullopt;
}

bool DeviceRegistrationService::isRevocationForThisInstall(const QVariantMap& notification,
                                                           const QString& ownExtension) {
  return !ownExtension.isEmpty() && asText(notification.value(QStringLiteral("action"))) == QLatin1String("3") &&
         isForThisDevice(notification, ownExtension);
}

// Only memory is cleared. The id stays in the preferences, so the next installId() reads the same
// one again unless that key is removed as well.
void DeviceRegistrationService::resetCaches() {
  installIdCache().reset();
  versionCache().reset();
}

}  // namespace tesmo
