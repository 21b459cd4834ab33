#pragma once
// The root navigator: a stack of screens, the top one shown.
#include <QStackedWidget>

namespace tesmo {

class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  using QStackedWidget::QStackedWidget;

  void push(QWidget* screen);
  // Pushes the screen and removes every other route.
  void pushAndRemoveAll(QWidget* screen);
  // Removes the top route (not the last one).
  bool pop();
  int routeCount() const { return count(); }
  QWidget* top() const { return currentWidget(); }

 Q_SIGNALS:
  void routesChanged();
};

}  // namespace tesmo
