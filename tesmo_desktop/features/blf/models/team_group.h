#pragma once
// A named group of extensions in the team directory.
#include <QString>
#include <QStringList>

namespace tesmo {

struct TeamGroup {
  QString name;
  QStringList extensions;

  bool operator==(const TeamGroup&) const = default;
};

}  // namespace tesmo
