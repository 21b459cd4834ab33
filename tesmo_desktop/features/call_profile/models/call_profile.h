#pragma once
// One of the tenant's call profiles: its 1-based number, its name and its colour.
#include <QColor>
#include <QString>

namespace tesmo {

struct CallProfile {
  int index = 1;
  QString name;
  QColor color;

  bool operator==(const CallProfile&) const = default;
};

// The colour of a profile whose colour is missing or unreadable (blue-grey).
inline QColor defaultCallProfileColor() { return QColor::fromRgba(0xFF607D8B); }

// "#" optional; six hex digits are opaque, eight carry the alpha first. Anything else gives
// the default colour.
QColor parseCallProfileColor(const QString& text);

}  // namespace tesmo
