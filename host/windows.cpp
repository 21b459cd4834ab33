#include "host/windows.h"

#include <QApplication>
#include <QWidget>

namespace host {

QList<QWidget*> programWindows() {
  QList<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowType() != Qt::Window || widget->parentWidget()) continue;
    if (widget->testAttribute(Qt::WA_DontShowOnScreen)) continue;
    if (!widget->property("tesmoWindow").toBool()) continue;
    windows.append(widget);
  }
  return windows;
}

int reopenWindows() {
  const QList<QWidget*> windows = programWindows();
  for (QWidget* window : windows) {
    if (window->isVisible()) return 0;
  }
  for (QWidget* window : windows) {
    window->show();
    window->raise();
    window->activateWindow();
  }
  return static_cast<int>(windows.size());
}

}  // namespace host
