/*
 * Keeps the list of call profiles and the number of the current one. loadFromApiData builds the
 * list and picks the current profile; afterwards either a "profile" event for the own extension or
 * a successful setProfile moves it. Each of these stores current_, and emits changed() so that
 * views can follow. Server positions count from zero while current_ counts from one, so values
 * from the server are raised by one on the way in.
 */
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "platform/log.h"

#include <algorithm>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

void logLine(const QString& line) { qDebug().noquote() << platform::logSafe(line); }

// A list, or one comma-separated text; items trimmed. Positions are kept: they are the
// profile numbers the server uses.
QStringList listOrCommaText(const QVariant& value) {
  QStringList out;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList()) out << asText(item).trimmed();
    return out;
  }
  const QString text = asText(value);
  // Splitting an empty text would yield one empty item, so a blank text returns no items at all.
  // Empty parts inside a list stay: "A,,C" gives three items, which keeps C at number 3.
  if (text.trimmed().isEmpty()) return out;
  for (const QString& part : text.split(QLatin1Char(','))) out << part.trimmed();
  return out;
}

}  // namespace

CallProfileService::CallProfileService(SipStatusSource* sip, SocketService* socket, QObject* parent)
    : QObject(parent), sip_(sip) {
  if (socket) subscription_ = connect(socket, &SocketService::profileEvent, this, &CallProfileService::onProfileEvent);
}

void CallProfileService::dispose() { disconnect(subscription_); }

QString CallProfileService::ownExtension() const {
  // The saved extension stands in while there is no SIP source or it has no extension yet.
  if (sip_ && !sip_->extension().isEmpty()) return sip_->extension();
  return platform::Preferences::instance().getString(QStringLiteral("sip_extension"));
}

QCoro::Task<void> CallProfileService::loadFromApiData(QVariantMap callProfiles, std::optional<int> serverIndex) {
  const QVariant names = callProfiles.value(QStringLiteral("call_profiles"));
  QStringList profileNames = listOrCommaText(names);
  // The default names apply only if the value is not a list. A real but empty list means that the
  // tenant has no profiles and stays empty.
  if (names.typeId() != QMetaType::QVariantList && profileNames.isEmpty()) {
    profileNames = {QStringLiteral("Available"), QStringLiteral("Away"), QStringLiteral("Busy")};
  }
  const QStringList colors = listOrCommaText(callProfiles.value(QStringLiteral("call_profiles_colors")));

  QList<CallProfile> profiles;
  for (int i = 0; i < profileNames.size(); ++i) {
    // Colours are matched to names by position; when there are fewer colours than names, the
    // remaining profiles get the default colour.
    profiles.append({i + 1, profileNames.at(i), i < colors.size() ? parseCallProfileColor(colors.at(i)) : defaultCallProfileColor()});
  }
  profiles_ = profiles;
  auto& prefs = platform::Preferences::instance();
  extension_ = ownExtension();
  loaded_ = true;

  const int count = int(profiles_.size());
  if (count == 0) {
    // No profiles: no current one (the saved choice is kept for a later list).
    current_.reset();
  } else if (serverIndex && *serverIndex >= 0 && *serverIndex < count) {
    // Zero-based to one-based: with three profiles, serverIndex 2 selects profile 3, and that
    // replaces the saved choice.
    current_ = *serverIndex + 1;
    prefs.setInt(kProfileKey, *current_);
  } else {
    // The saved number may come from a longer list: a saved 5 with three profiles selects 3. The
    // saved value itself is not rewritten.
    current_ = int(std::clamp<qint64>(prefs.getInt(kProfileKey, 1), 1, count));
  }
  Q_EMIT changed();
  co_return;
}

void CallProfileService::onProfileEvent(const QVariantMap& data) {
  // An event can arrive before the profiles are loaded; the extension is then looked up here so
  // that the event can still be matched.
  if (!loaded_ && extension_.isEmpty()) extension_ = ownExtension();
  const QVariant extension = data.value(QStringLiteral("extension"));
  if (!extension.isValid() || extension.isNull() || asText(extension) != extension_ || extension_.isEmpty()) return;
  const std::optional<qint64> status = asInt(data.value(QStringLiteral("status")));
  if (!status) return;
  const qint64 index = *status + 1;
  const int count = int(profiles_.size());
  if (count > 0 && index > count) return;
  // An event that names the profile already current neither writes the preference nor emits
  // changed().
  if (current_ && index == *current_) return;
  // A negative status ends up as profile 1. While no profiles are known the upper limit is 5,
  // because there is no count to check against.
  current_ = int(std::clamp<qint64>(index, 1, count > 0 ? count : 5));
  platform::Preferences::instance().setInt(kProfileKey, *current_);
  Q_EMIT changed();
}

QCoro::Task<bool> CallProfileService::setProfile(int index) {
  // The service may be destroyed while the request is running, so self is checked after the await
  // before a member is touched.
  QPointer<CallProfileService> self(this);
  const QString host = sip_ ? sip_->domain() : QString();
  if (host.isEmpty()) co_return false;
  const auto url = tenantUrl(host, QStringLiteral("/accounts/callprofile"));
  if (!url) co_return false;
  const HttpResponse response = co_await ApiClient::postForm(*url, {{QStringLiteral("call_profile"), QString::number(index)}});
  if (!self) co_return false;
  if (response.failed()) {
    logLine(QStringLiteral("CallProfileService.setProfile error: ") + response.error);
    co_return false;
  }
  if (response.status != 200) {
    logLine(QStringLiteral("CallProfileService.setProfile failed: %1").arg(response.status));
    co_return false;
  }
  // Reached only on status 200; each earlier exit leaves the current profile and the saved number
  // as they were.
  current_ = index;
  platform::Preferences::instance().setInt(kProfileKey, index);
  Q_EMIT changed();
  co_return true;
}

}  // namespace tesmo
