#include "tesmo_desktop/app/app_frame.h"

#include <QApplication>
#include <QPainter>

#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"

namespace tesmo {

AppFrame::AppFrame(ThemeService* theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  setObjectName(QStringLiteral("appFrame"));
  navigator_ = new Navigator(this);
  navigator_->setObjectName(QStringLiteral("rootNavigator"));
  navigator_->setAutoFillBackground(false);
  // The title bar's controls (status pill, toolbar) live in this strip.
  titleBar_ = new QWidget(this);
  titleBar_->setObjectName(QStringLiteral("titleBar"));
  titleBar_->setFixedHeight(kTitleBarHeight);
  titleBar_->setAttribute(Qt::WA_TranslucentBackground);
  snackBar_ = new SnackBarHost(this);
  // Enter and Return click the focused button everywhere in the program's windows.
  qApp->installEventFilter(new ButtonKeys(this));
  connect(theme_, &ThemeService::changed, this, qOverload<>(&QWidget::update));
}

void AppFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  navigator_->setGeometry(rect());
  titleBar_->setGeometry(0, 0, width(), kTitleBarHeight);
  titleBar_->raise();
  snackBar_->raise();
}

void AppFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The page background, and over it the backdrop: the scaffold colour at the glass opacity.
  // Nothing lies behind the window's own surface, so the blur has nothing to soften and the
  // backdrop is the tinted fill alone.
  const QColor scaffold = AppColors::backgroundOf();
  p.fillRect(rect(), scaffold);
  p.fillRect(rect(), AppColors::withOpacity(scaffold, std::clamp(theme_->glassOpacity(), 0.0, 1.0)));
}

}  // namespace tesmo
