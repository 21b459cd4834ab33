#include "tesmo_desktop/features/blf/services/blf_service.h"

#include "platform/log.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("BlfService"));

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }

// A list of texts, or one comma-separated text: trimmed, empty ones and repeats dropped.
QStringList extensionList(const QVariant& value) {
  QStringList raw;
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList()) raw << asText(item);
  } else {
    raw = asText(value).split(QLatin1Char(','));
  }
  QStringList out;
  for (const QString& item : raw) {
    const QString t = item.trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  return out;
}

}  // namespace

std::optional<ExtensionPresence> BlfService::presenceFor(const QString& extension) const {
  const auto it = presence_.constFind(extension);
  if (it == presence_.constEnd()) return std::nullopt;
  return *it;
}

void BlfService::loadBlfConfig(const QVariantList& typeNames, const QVariantList& values) {
  QList<BlfEntry> entries;
  for (int i = 0; i < typeNames.size(); ++i) {
    const auto type = blfTypeFromName(asText(typeNames.at(i)));
    if (!type) continue;
    entries.append({*type, i < values.size() ? asText(values.at(i)) : QString()});
  }
  entries_ = entries;
  log(QStringLiteral("loaded %1 BLF entries").arg(entries_.size()));
  Q_EMIT changed();
}

void BlfService::loadExtensions(const QVariantList& rows) {
  QList<QVariantMap> directory;
  int entries = 0;
  for (const QVariant& row : rows) {
    if (!isMap(row)) continue;
    const QVariantMap map = row.toMap();
    directory.append(map);
    const QString extension = asText(map.value(QStringLiteral("extension"))).trimmed();
    if (extension.isEmpty()) continue;
    ExtensionPresence p;
    p.extension = extension;
    p.status = presenceStatusFromCode(asText(map.value(QStringLiteral("status"))));
    const QString status2 = asText(map.value(QStringLiteral("status2")));
    if (!status2.trimmed().isEmpty()) p.status2 = status2;
    p.color = asText(map.value(QStringLiteral("custom")));
    presence_.insert(extension, p);
    ++entries;
  }
  directory_ = directory;
  log(QStringLiteral("loaded %1 extensions, %2 presence entries").arg(rows.size()).arg(entries));
  Q_EMIT changed();
}

void BlfService::loadTeamDirectory(const std::optional<QVariantList>& favorites, const std::optional<QVariantList>& teams) {
  QSet<QString> favs;
  for (const QVariant& item : favorites.value_or(QVariantList())) {
    const QString t = asText(item).trimmed();
    if (!t.isEmpty()) favs.insert(t);
  }
  QList<TeamGroup> groups;
  for (const QVariant& item : teams.value_or(QVariantList())) {
    if (!isMap(item)) continue;
    const QVariantMap map = item.toMap();
    const QString name = asText(map.value(QStringLiteral("group_name"))).trimmed();
    if (name.isEmpty()) continue;
    groups.append({name, extensionList(map.value(QStringLiteral("extensions")))});
  }
  favorites_ = favs;
  teamGroups_ = groups;
  Q_EMIT changed();
}

void BlfService::clear() {
  entries_.clear();
  presence_.clear();
  directory_.clear();
  favorites_.clear();
  teamGroups_.clear();
  Q_EMIT changed();
}

}  // namespace tesmo
