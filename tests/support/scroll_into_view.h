#pragma once
// Brings a widget of a scrolling page into view the way a user does before pressing it: the
// mouse wheel turned over each scrolling page around it, notch by notch, until the whole widget
// shows.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include "tests/support/test_env.h"

namespace testenv {

// Whether the whole widget is shown: visible, and nothing of it cut off by the pages around it.
inline bool wholeInView(QWidget* target) {
  return target && target->isVisible() && !target->visibleRegion().isEmpty() &&
         target->visibleRegion().boundingRect() == target->rect();
}

// One wheel notch over the page's viewport: down (towards the end) or up.
inline void wheelNotch(QAbstractScrollArea* page, bool down) {
  QWidget* viewport = page->viewport();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
}

// Turns the wheel over the pages around the widget until it is wholly in view; whether it got
// there (a widget taller than its page never does).
inline bool scrollIntoView(QWidget* target) {
  QPointer<QWidget> watched(target);
  return waitUntil([&] {
    if (!watched || !watched->isVisible()) return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (wholeInView(watched)) return true;
    // The innermost page whose viewport does not show the widget whole is turned one notch
    // towards it.
    for (QWidget* w = watched->parentWidget(); w; w = w->parentWidget()) {
      auto* page = qobject_cast<QAbstractScrollArea*>(w);
      if (!page) continue;
      QWidget* viewport = page->viewport();
      const QRect inPage(watched->mapTo(viewport, QPoint(0, 0)), watched->size());
      if (viewport->rect().contains(inPage)) continue;
      QScrollBar* bar = page->verticalScrollBar();
      const bool down = inPage.bottom() > viewport->rect().bottom();
      if ((down && bar->value() >= bar->maximum()) || (!down && bar->value() <= bar->minimum())) continue;
      wheelNotch(page, down);
      break;
    }
    return wholeInView(watched);
  });
}

}  // namespace testenv
