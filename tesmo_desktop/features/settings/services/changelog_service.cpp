/*
 * Reads the release list from a JSON file and compares its first version with the last one marked
 * as seen in the preferences. Each query loads the file again, since nothing is cached. Failure
 * travels upwards as an empty optional, separate from a valid list without releases.
 */
#include "tesmo_desktop/features/settings/services/changelog_service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/alerting/sound_player.h"

namespace tesmo {

ChangelogService::ChangelogService(QString path) : path_(path.isEmpty() ? defaultPath() : std::move(path)) {}

QString ChangelogService::defaultPath() { return appAssetsDir() + QStringLiteral("/changelog.json"); }

std::optional<QList<ChangelogEntry>> ChangelogService::load() const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) {
    platform::logLine(QStringLiteral("ChangelogService"), QStringLiteral("changelog not readable: ") + file.errorString());
    return std::nullopt;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  // Valid JSON is not enough: an object at the top level is refused like a syntax error, and so is
  // an empty file.
  if (error.error != QJsonParseError::NoError || !document.isArray()) {
    platform::logLine(QStringLiteral("ChangelogService"), QStringLiteral("changelog is not a JSON array"));
    return std::nullopt;
  }
  QList<ChangelogEntry> entries;
  for (const QJsonValue& value : document.array()) {
    // Loading is all or nothing. If the third of ten entries is invalid, the two already read are
    // dropped as well.
    if (!value.isObject()) return std::nullopt;
    auto entry = ChangelogEntry::fromJson(value.toObject());
    if (!entry) {
      platform::logLine(QStringLiteral("ChangelogService"), QStringLiteral("changelog holds an invalid release"));
      return std::nullopt;
    }
    entries << *entry;
  }
  return entries;
}

std::optional<QString> ChangelogService::getLatestVersion() const {
  const auto entries = load();
  if (!entries) return std::nullopt;
  // Takes the first entry without comparing versions, so the file must list the newest release
  // first.
  return entries->isEmpty() ? QString() : entries->first().version;
}

std::optional<bool> ChangelogService::hasNewVersion() const {
  const auto latest = getLatestVersion();
  if (!latest) return std::nullopt;
  if (latest->isEmpty()) return false;
  // Tests for difference, not for order: with "2.5" seen and "2.4" in the file the answer is still
  // true.
  return *latest != platform::Preferences::instance().getString(kLastSeenKey);
}

void ChangelogService::markVersionSeen(const QString& version) const {
  platform::Preferences::instance().setString(kLastSeenKey, version);
}

}  // namespace tesmo
