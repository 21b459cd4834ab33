/*
 * Parses a profile colour from text and falls back to the default colour for anything but six or
 * eight hex digits.
 */
#include "tesmo_desktop/features/call_profile/models/call_profile.h"

#include <QRegularExpression>

namespace tesmo {

QColor parseCallProfileColor(const QString& text) {
  static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
  QString digits = text.trimmed();
  digits.remove(QLatin1Char('#'));
  if (!hex.match(digits).hasMatch()) return defaultCallProfileColor();
  // Adds full alpha: 607D8B becomes FF607D8B.
  if (digits.size() == 6) digits.prepend(QStringLiteral("FF"));
  return QColor::fromRgba(QRgb(digits.toUInt(nullptr, 16)));
}

}  // namespace tesmo
