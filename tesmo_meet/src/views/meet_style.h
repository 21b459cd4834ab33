#pragma once
// Style sheets set on every refresh of a view: Qt polishes a widget anew on each setStyleSheet
// call, the same sheet or not (tens of milliseconds for a row of buttons on a busy machine), so a
// sheet is set only when it changes.
#include <QString>
#include <QWidget>

namespace tesmo::meet {

inline void meetSetStyleSheet(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

}  // namespace tesmo::meet
