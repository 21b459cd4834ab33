#pragma once
// One release of the changelog shipped with the program.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tesmo {

struct ChangelogEntry {
  QString version;
  QString date;
  QString title;
  QString description;
  QStringList newItems;
  QStringList improvements;
  QStringList fixes;
  QStringList patches;

  bool hasAnyItems() const { return !newItems.isEmpty() || !improvements.isEmpty() || !fixes.isEmpty() || !patches.isEmpty(); }

  // None when version or date is missing or not a text, a title or description is present
  // but not a text, or a list is not an array of texts.
  static std::optional<ChangelogEntry> fromJson(const QJsonObject& json);
};

}  // namespace tesmo
