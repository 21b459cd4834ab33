#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"

#include <algorithm>

#include "platform/preferences.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

// A list, or one comma-separated text; items trimmed. Positions are kept: they are the
// profile numbers the server uses.
QStringList listOrCommaText(const QVariant& value) {
  QStringList out;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList()) out << asText(item).trimmed();
    return out;
  }
  const QString text = asText(value);
  if (text.trimmed().isEmpty()) return out;
  for (const QString& part : text.split(QLatin1Char(','))) out << part.trimmed();
  return out;
}

}  // namespace

QCoro::Task<void> CallProfileService::loadFromApiData(QVariantMap callProfiles, std::optional<int> serverIndex) {
  const QVariant names = callProfiles.value(QStringLiteral("call_profiles"));
  QStringList profileNames = listOrCommaText(names);
  if (names.typeId() != QMetaType::QVariantList && profileNames.isEmpty()) {
    profileNames = {QStringLiteral("Available"), QStringLiteral("Away"), QStringLiteral("Busy")};
  }
  const QStringList colors = listOrCommaText(callProfiles.value(QStringLiteral("call_profiles_colors")));

  QList<CallProfile> profiles;
  for (int i = 0; i < profileNames.size(); ++i) {
    profiles.append({i + 1, profileNames.at(i), i < colors.size() ? parseCallProfileColor(colors.at(i)) : defaultCallProfileColor()});
  }
  profiles_ = profiles;
  auto& prefs = platform::Preferences::instance();
  extension_ = prefs.getString(QStringLiteral("sip_extension"));

  const int count = int(profiles_.size());
  if (count == 0) {
    current_.reset();
  } else if (serverIndex && *serverIndex >= 0 && *serverIndex < count) {
    current_ = *serverIndex + 1;
    prefs.setInt(kProfileKey, *current_);
  } else {
    current_ = int(std::clamp<qint64>(prefs.getInt(kProfileKey, 1), 1, count));
  }
  Q_EMIT changed();
  co_return;
}

}  // namespace tesmo
