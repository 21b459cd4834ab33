/*
 * Reads one changelog release strictly: a missing or null optional field is accepted and stays
 * empty, but a wrong type anywhere rejects the whole entry. The helpers return false only for a
 * wrong type, and fromJson turns that into no result.
 */
#include "tesmo_desktop/features/settings/models/changelog_entry.h"

#include <QJsonArray>

namespace tesmo {
namespace {

bool readList(const QJsonObject& json, const char* key, QStringList* out) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isArray()) return false;
  for (const QJsonValue& item : value.toArray()) {
    // Items before a bad one are already in out: ["a", 5] leaves "a" there. This does no harm, as
    // fromJson drops the entry.
    if (!item.isString()) return false;
    *out << item.toString();
  }
  return true;
}

bool readOptionalText(const QJsonObject& json, const char* key, QString* out) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isString()) return false;
  *out = value.toString();
  return true;
}

}  // namespace

std::optional<ChangelogEntry> ChangelogEntry::fromJson(const QJsonObject& json) {
  const QJsonValue version = json.value(QLatin1String("version"));
  const QJsonValue date = json.value(QLatin1String("date"));
  if (!version.isString() || !date.isString()) return std::nullopt;
  ChangelogEntry entry;
  entry.version = version.toString();
  entry.date = date.toString();
  // The chain stops at the first field that fails, so later ones are not read.
  if (!readOptionalText(json, "title", &entry.title) || !readOptionalText(json, "description", &entry.description) ||
      !readList(json, "new", &entry.newItems) || !readList(json, "improvements", &entry.improvements) ||
      !readList(json, "fixes", &entry.fixes) || !readList(json, "patches", &entry.patches)) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace tesmo
