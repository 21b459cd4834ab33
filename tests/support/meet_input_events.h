#pragma once
// Mouse drags and key presses sent straight to a widget, as the room's drawing surfaces (the
// whiteboard canvas, a presented page's annotation layer) receive them from the user.
#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QPointF>
#include <QWidget>

namespace testenv {

// A press, moves and a release of the left button on a widget through the given points (its
// local pixels), as a mouse drag delivers them.
inline void mouseDrag(QWidget* target, const QList<QPointF>& points) {
  const auto send = [target](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  };
  send(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
  for (qsizetype i = 1; i < points.size(); ++i) send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// A click of the left button at a point of a widget (its local pixels).
inline void mouseClick(QWidget* target, QPointF at) { mouseDrag(target, {at}); }

// A short stroke across a widget, row `row` of a few, starting at `left` (0..1 of its width).
inline void shortStroke(QWidget* target, int row, double left) {
  const double y = target->height() * (0.3 + 0.1 * row);
  const double x = target->width() * left;
  mouseDrag(target, {{x, y}, {x + 30, y + 4}, {x + 60, y + 2}, {x + 90, y + 8}});
}

// A key pressed and released on a widget.
inline void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

}  // namespace testenv
