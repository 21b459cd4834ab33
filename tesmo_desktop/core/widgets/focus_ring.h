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
//   came from the keyboard (Tab, Backtab, a shortcut), which is when the ring shows. Controls
//   that do not paint a ring themselves (styled buttons, check boxes, the meetings' own
//   buttons) get one drawn over them on their window: it follows the control when it moves,
//   scrolls or resizes, is cut where a scrolled page cuts the control, and goes away with the
//   first mouse press.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

class QPainter;
class QWidget;

namespace tesmo {

inline constexpr double kFocusRingWidth = 2.0;

void paintFocusRing(QPainter& painter, const QRectF& box, double radius);
// Tab reaches the control, a mouse click does not move the focus; the control paints its own
// ring.
void makeKeyboardFocusable(QWidget* widget);
// The control paints its own ring (paintFocusRing) and gets none drawn over it.
void drawsOwnFocusRing(QWidget* widget);
// Text fields, lists and combo boxes show their focus themselves, as do the controls above.
bool showsOwnFocus(const QWidget* widget);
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
  void follow(QWidget* target);
  void placeRing();
  void hideRing();
  QElapsedTimer tabPressed_;
  // The control the drawn ring is around, its ancestors (any of them moving moves it), and the
  // ring itself (a child of the control's window).
  QPointer<QWidget> ringTarget_;
  QList<QPointer<QWidget>> ringWatched_;
  QPointer<QWidget> ring_;
};

}  // namespace tesmo
