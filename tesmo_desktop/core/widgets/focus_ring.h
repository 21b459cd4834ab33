#pragma once
// Keyboard use of the kit's controls.
//
// - paintFocusRing: the ring a control draws around itself while it has the keyboard focus
//   (2 px of the brand colour, visible on the light and the dark background). Controls that
//   paint themselves call it at the end of paintEvent when hasFocus() is true.
// - makeKeyboardFocusable: Tab reaches the control, a mouse click does not move the focus
//   (so the ring shows only for keyboard use).
// - ButtonKeys: installed once on the application (AppFrame does); Enter or Return on a
//   focused button clicks it, as Space already does.
#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

namespace tesmo {

inline constexpr double kFocusRingWidth = 2.0;

void paintFocusRing(QPainter& painter, const QRectF& box, double radius);
void makeKeyboardFocusable(QWidget* widget);

class ButtonKeys : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tesmo
