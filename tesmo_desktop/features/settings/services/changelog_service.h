#pragma once
// Reads the release notes shipped with the program (assets/changelog.json, newest first) and
// remembers the last version the user was shown (preference last_seen_version). Stateless:
// every user makes its own. A missing or malformed file is a failure (none) for every answer.
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_desktop/features/settings/models/changelog_entry.h"

namespace tesmo {

class ChangelogService {
 public:
  static inline const QString kLastSeenKey = QStringLiteral("last_seen_version");

  // path empty = the changelog.json in the program's assets (tests give their own file).
  explicit ChangelogService(QString path = {});

  static QString defaultPath();
  // The entries in file order; none when the file is missing, not JSON, not an array, or an
  // element is not a valid release.
  std::optional<QList<ChangelogEntry>> load() const;
  // The first entry's version; "" for an empty list; none on a failure.
  std::optional<QString> getLatestVersion() const;
  // True when the latest version is not empty and differs from the stored last seen one.
  std::optional<bool> hasNewVersion() const;
  void markVersionSeen(const QString& version) const;

 private:
  QString path_;
};

}  // namespace tesmo
