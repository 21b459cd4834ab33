/*
 * Keeps the top margin of a holder's layout at one of two values, which are stored as properties
 * on the holder itself. The choice depends on a flag that setBannersShown puts on an ancestor. A
 * change of that flag and a change of the holder's place both end in apply, which looks the flag
 * up anew.
 */
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

#include <QEvent>
#include <QLayout>
#include <QVariant>
#include <QWidget>

namespace tesmo::titleBarGap {

namespace {

const char* const kShown = "tesmoBannersShown";
const char* const kClear = "tesmoTitleBarGapClear";
const char* const kUnder = "tesmoTitleBarGapUnderBanner";

void apply(QWidget* holder) {
  QLayout* layout = holder->layout();
  if (!layout) return;
  const int top = (bannersShown(holder) ? holder->property(kUnder) : holder->property(kClear)).toInt();
  QMargins margins = layout->contentsMargins();
  if (margins.top() == top) return;
  margins.setTop(top);
  layout->setContentsMargins(margins);
}

// Applies the gap again when the holder is placed somewhere else or shown.
class Follower : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A new parent can bring other ancestors, and with them another flag.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) apply(static_cast<QWidget*>(watched));
    return false;
  }
};

Follower* follower() {
  static auto* instance = new Follower;
  return instance;
}

}  // namespace

void follow(QWidget* holder, int clear, int underBanner) {
  holder->setProperty(kClear, clear);
  holder->setProperty(kUnder, underBanner);
  holder->installEventFilter(follower());
  apply(holder);
}

void setBannersShown(QWidget* root, bool shown) {
  const QVariant before = root->property(kShown);
  // An unset flag differs from false, so the first call is stored even when shown is false.
  if (before.isValid() && before.toBool() == shown) return;
  root->setProperty(kShown, shown);
  for (QWidget* holder : root->findChildren<QWidget*>())
    if (holder->property(kClear).isValid()) apply(holder);
}

bool bannersShown(const QWidget* widget) {
  // The search starts at the widget itself and the nearest flag wins; with none found, no banner
  // is assumed.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant shown = w->property(kShown);
    if (shown.isValid()) return shown.toBool();
  }
  return false;
}

}  // namespace tesmo::titleBarGap
