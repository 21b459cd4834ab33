#pragma once
// The room's small questions ("Remove Bo?", "Clear whiteboard?") as windows of their own: wide
// enough that the window manager's title bar shows the whole title after the program's name, and
// as tall as their wrapped text needs, no more (a wrapped label left to choose its own width
// makes the window narrow and leaves an empty band under the buttons).
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <algorithm>

namespace tesmo::meet {

// The width the title bar needs for `title`: the title, the " — " and the program name the
// window manager adds, and room for its buttons.
inline int meetDialogTitleWidth(const QString& title) {
  const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
  const QString shown = title + QStringLiteral(" \u2014 ") + QApplication::applicationDisplayName();
  return metrics.horizontalAdvance(shown) + 160;
}

// Fixes the dialog's width to what its title and contents need (360 at least, at most the
// screen's width less a margin) and its height to what its layout needs at that width.
inline void meetFitDialog(QDialog* dialog) {
  if (!dialog) return;
  int width = std::max({360, meetDialogTitleWidth(dialog->windowTitle()), dialog->minimumSizeHint().width()});
  if (const QScreen* screen = dialog->screen()) width = std::min(width, screen->availableGeometry().width() - 48);
  width = std::min(width, 640);
  QLayout* layout = dialog->layout();
  if (layout) layout->activate();
  const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                           : dialog->sizeHint().height();
  dialog->setFixedSize(width, std::max(height, dialog->minimumSizeHint().height()));
}

}  // namespace tesmo::meet
