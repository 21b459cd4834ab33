#pragma once
// What screens reach of the program's main frame without holding it: the frame itself (its
// language scope), its route stack and its snack-bar host. The root registers its frame when it
// builds it and clears it when the frame goes; before that, and where screens are built alone
// (tests), there is none and every reader copes with that.
#include <QPointer>
#include <QWidget>

namespace tesmo {

class Navigator;
class SnackBarHost;

class RootFrame {
 public:
  static void set(QWidget* frame, Navigator* navigator, SnackBarHost* snackBar);
  // Forgets the frame when it is the registered one.
  static void clear(const QWidget* frame);

  static QWidget* widget();
  static Navigator* navigator();
  static SnackBarHost* snackBar();
  // Where a message of widget shows: the snack-bar host of its own window, else the frame's.
  static SnackBarHost* snackBarFor(const QWidget* widget);
};

}  // namespace tesmo
