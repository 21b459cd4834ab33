#pragma once
// The program's windows, as the reopen of a running instance sees them.
#include <QList>

class QWidget;

namespace host {

// The windows of the program: the main window (marked with the property "tesmoWindow") and
// the window of every further engine (such as the wrap-up window, which owns its engine), in
// creation order. Dialogs, menus and tool tips are not among them.
QList<QWidget*> programWindows();

// Another launch of a running program: with a visible window nothing happens; with none,
// every window is shown and brought to the front (the last one ends up active). Returns how
// many windows were shown.
int reopenWindows();

}  // namespace host
