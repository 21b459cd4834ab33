/*
 * Shows one message at a time over the lower edge of its parent and hides it when a single-shot
 * timer runs out. show() restyles the bar for the present theme, places it and starts the timer;
 * an event filter on the parent places it again when the parent is resized while the bar is
 * visible.
 */
#include "tesmo_desktop/core/widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {

SnackBarHost::SnackBarHost(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("snackBar"));
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  row->addWidget(label_);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
  parent->installEventFilter(this);
  QWidget::hide();
}

QString SnackBarHost::text() const { return label_->text(); }

void SnackBarHost::show(const QString& text, int durationMs, bool floating) {
  floating_ = floating;
  duration_ = durationMs;
  label_->setText(text);
  const bool dark = AppColors::isDark();
  setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; } QLabel { color: %3; }")
                    .arg(dark ? QStringLiteral("#E6EAF2") : QStringLiteral("#1E293B"))
                    .arg(floating ? 8 : 0)
                    .arg(dark ? QStringLiteral("#0F172A") : QStringLiteral("#FFFFFF")));
  place();
  QWidget::show();
  raise();
  // Starting a running timer restarts it, so a message that replaces another gets its full time.
  timer_.start(durationMs);
  Q_EMIT shown(text, durationMs);
}

void SnackBarHost::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  const int margin = floating_ ? 12 : 0;
  const int width = host->width() - 2 * margin;
  // 32 is the sum of the row's side margins, 24 that of its top and bottom ones: text 40 high
  // gives 64, text 17 high is raised to 48.
  const int height = std::max(48, label_->heightForWidth(width - 32) + 24);
  setGeometry(margin, host->height() - height - margin, width, height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
