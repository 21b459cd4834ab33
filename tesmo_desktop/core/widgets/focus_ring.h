#pragma once
// Keyboard use of the kit's controls.
//
// - paintFocusRing: the ring a control draws around itself while it has the focus from the
//   keyboard (2 px of the brand colour, visible on the light and the dark background).
//   Controls that paint themselves call it at the end of paintEvent when
//   hasKeyboardFocus(this) is true.
// - makeKeyboardFocusable: Tab reaches the control, a mouse click does not move the focus.
// - ButtonKeys: installed once on the application (AppFrame does); Enter or Return on a
//   focused button clicks it, as Space already does, and it notes whether a widget's focus
//   came from the keyboard (Tab, Backtab, a shortcut), which is when the ring shows.
#include <QElapsedTimer>
#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

namespace tesmo {

inline constexpr double kFocusRingWidth = 2.0;

void paintFocusRing(QPainter& painter, const QRectF& box, double radius);
void makeKeyboardFocusable(QWidget* widget);
// The widget has the focus, and it came from the keyboard.
bool hasKeyboardFocus(const QWidget* widget);

class ButtonKeys : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr qint64 kTabWindowMs = 200;
  QElapsedTimer tabPressed_;
};

}  // namespace tesmo
