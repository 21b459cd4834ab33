/*
 * Holds the selected prefix and the list in memory and mirrors both to the preferences.
 * Construction loads them; every later change is saved before changed() is emitted, so listeners
 * find the new values already stored.
 */
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "platform/preferences.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

DialPrefixService::DialPrefixService(QObject* parent) : QObject(parent) { load(); }

void DialPrefixService::load() {
  auto& prefs = platform::Preferences::instance();
  prefix_ = prefs.getString(kPrefixKey);
  if (const auto stored = prefs.getOptionalString(kListKey)) {
    // Text that does not parse as a JSON array yields an empty list.
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    QStringList list;
    for (const QJsonValue& item : doc.array()) list << asText(item);
    customPrefixes_ = list;
  }
  // A stored selection survives loading only if the list contains it.
  if (!prefix_.isEmpty() && !customPrefixes_.contains(prefix_)) prefix_.clear();
  Q_EMIT changed();
}

QString DialPrefixService::apply(const QString& number) const {
  if (prefix_.isEmpty()) return number;
  QString rest = number;
  // With prefix 9, +4930 becomes 94930: the plus would otherwise land in the middle of the number.
  if (!prefix_.startsWith(QLatin1Char('+')) && rest.startsWith(QLatin1Char('+'))) rest.remove(0, 1);
  return prefix_ + rest;
}

void DialPrefixService::setPrefix(const QString& prefix) {
  prefix_ = prefix;
  save();
  Q_EMIT changed();
}

bool DialPrefixService::addCustomPrefix(const QString& prefix) {
  const QString trimmed = prefix.trimmed();
  // Duplicates are compared after trimming, so " 9 " is refused when 9 is listed. A refusal
  // changes and emits nothing.
  if (trimmed.isEmpty() || customPrefixes_.size() >= kMaxPrefixes || customPrefixes_.contains(trimmed)) return false;
  customPrefixes_.append(trimmed);
  prefix_ = trimmed;
  save();
  Q_EMIT changed();
  return true;
}

void DialPrefixService::removeCustomPrefix(const QString& prefix) {
  customPrefixes_.removeOne(prefix);
  // Removing the selected prefix also deselects it.
  if (prefix_ == prefix) prefix_.clear();
  save();
  Q_EMIT changed();
}

void DialPrefixService::save() {
  auto& prefs = platform::Preferences::instance();
  prefs.setString(kPrefixKey, prefix_);
  prefs.setString(kListKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(customPrefixes_)).toJson(QJsonDocument::Compact)));
}

}  // namespace tesmo
