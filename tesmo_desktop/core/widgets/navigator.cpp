/*
 * Keeps screens as pages of a stacked widget, the last page being the top route.
 */
#include "tesmo_desktop/core/widgets/navigator.h"

namespace tesmo {

void Navigator::push(QWidget* screen) {
  addWidget(screen);
  setCurrentWidget(screen);
  Q_EMIT routesChanged();
}

void Navigator::pushAndRemoveAll(QWidget* screen) {
  addWidget(screen);
  setCurrentWidget(screen);
  for (int i = count() - 1; i >= 0; --i) {
    QWidget* route = widget(i);
    if (route == screen) continue;
    removeWidget(route);
    // removeWidget leaves the page alive, and deleteLater lets a route call this from one of its
    // own handlers.
    route->deleteLater();
  }
  Q_EMIT routesChanged();
}

bool Navigator::pop() {
  if (count() <= 1) return false;
  QWidget* route = widget(count() - 1);
  removeWidget(route);
  route->deleteLater();
  setCurrentIndex(count() - 1);
  Q_EMIT routesChanged();
  return true;
}

}  // namespace tesmo
