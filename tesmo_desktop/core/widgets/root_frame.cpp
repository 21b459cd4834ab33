/*
 * Holds one process-wide record of the main frame and its parts. The getters read it through
 * QPointers, so each gives null once its object is destroyed, even without a clear.
 */
#include "tesmo_desktop/core/widgets/root_frame.h"

#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"

namespace tesmo {
namespace {

struct Registered {
  QPointer<QWidget> frame;
  QPointer<Navigator> navigator;
  QPointer<SnackBarHost> snackBar;
};

Registered& registered() {
  static Registered parts;
  return parts;
}

}  // namespace

void RootFrame::set(QWidget* frame, Navigator* navigator, SnackBarHost* snackBar) {
  registered() = Registered{frame, navigator, snackBar};
}

void RootFrame::clear(const QWidget* frame) {
  // A late clear from an old frame must not wipe out a newer one that has registered since.
  if (registered().frame.data() == frame) registered() = Registered{};
}

QWidget* RootFrame::widget() { return registered().frame.data(); }
Navigator* RootFrame::navigator() { return registered().navigator.data(); }
SnackBarHost* RootFrame::snackBar() { return registered().snackBar.data(); }

SnackBarHost* RootFrame::snackBarFor(const QWidget* widget) {
  if (QWidget* window = widget ? widget->window() : nullptr) {
    if (auto* own = window->findChild<SnackBarHost*>()) return own;
  }
  return snackBar();
}

}  // namespace tesmo
