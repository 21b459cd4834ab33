#pragma once
// Helpers of the pre-join pages' widgets (the lobby page's and the room's pre-join views): a
// colour at an opacity as a style sheet writes it, and an alert for assistive technology.
#include <QAccessible>
#include <QRgb>
#include <QString>
#include <QWidget>

namespace tesmo::meet {

inline QString meetLobbyRgba(QRgb color, double alpha) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(color)).arg(qGreen(color)).arg(qBlue(color)).arg(int(alpha * 255));
}

// Has a screen reader read the widget out now (when one is listening).
inline void meetLobbyAnnounce(QWidget* widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(widget, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

}  // namespace tesmo::meet
