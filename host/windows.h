#pragma once
// The program's windows, as the reopen of a running instance sees them.
#include <QList>

class QWidget;

namespace host {

// The top-level windows of the process (the main window and extra windows such as the
// wrap-up window), in creation order; dialogs, menus and tool tips are not windows here.
QList<QWidget*> programWindows();

// Another launch of a running program: with a visible window nothing happens; with none,
// every window is shown and brought to the front (the last one ends up active). Returns how
// many windows were shown.
int reopenWindows();

}  // namespace host
