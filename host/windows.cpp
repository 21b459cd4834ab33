/*
 * Gathers the program's windows from Qt's top-level widgets and from the parents of the engines,
 * and shows them all if none is visible.
 */
#include "host/windows.h"

#include <QApplication>
#include <QWidget>

#include "platform/method_channel.h"

namespace host {

QList<QWidget*> programWindows() {
  QList<QWidget*> windows;
  // The main window first, then the window of every further engine in creation order.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->property("tesmoWindow").toBool() && !widget->parentWidget()) windows.append(widget);
  }
  for (platform::Engine* engine : platform::Engine::all()) {
    auto* window = qobject_cast<QWidget*>(engine->parent());
    // An engine without a widget as parent adds nothing, and a window already found is not listed
    // twice.
    if (window && window->isWindow() && !windows.contains(window)) windows.append(window);
  }
  return windows;
}

int reopenWindows() {
  const QList<QWidget*> windows = programWindows();
  for (QWidget* window : windows) {
    // Qt counts a minimised window as visible too.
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
