/*
 * Builds a one-row search box from an icon, a line edit and a clear button, and reports edits
 * through the callbacks in its options. Typing and clearing take separate paths to onChanged, and
 * both refresh the button's visibility. The line edit holds the keyboard focus while the outer
 * widget paints the frame, so an event filter carries the focus state from one to the other.
 */
#include "tesmo_desktop/core/widgets/glass_search_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/placeholder_tip.h"

namespace tesmo {

GlassSearchField::GlassSearchField(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setFixedHeight(options_.height);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignCenter);
  icon_->setMinimumSize(40, 40);
  row->addWidget(icon_);
  editor_ = new QLineEdit(this);
  editor_->setPlaceholderText(options_.hintText);
  editor_->setFrame(false);
  editor_->installEventFilter(this);
  showCutPlaceholderAsTooltip(editor_);
  row->addWidget(editor_, 1);
  clear_ = new QToolButton(this);
  clear_->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  clear_->setIconSize(QSize(16, 16));
  clear_->setToolTip(options_.clearTooltip);
  clear_->setAccessibleName(options_.clearTooltip);
  clear_->setAutoRaise(true);
  clear_->setMinimumSize(36, 36);
  clear_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
  row->addWidget(clear_);
  applyColors();
  onThemeApplied(this, [this] { applyColors(); });

  // textChanged also fires when code sets the text, so onChanged hears of those edits as well as
  // typed ones.
  connect(editor_, &QLineEdit::textChanged, this, [this](const QString& text) {
    updateClear();
    if (options_.onChanged) options_.onChanged(text);
  });
  connect(editor_, &QLineEdit::returnPressed, this, [this] {
    if (options_.onSubmitted) options_.onSubmitted(editor_->text());
  });
  connect(clear_, &QToolButton::clicked, this, [this] {
    // Clearing announces the empty text once, then the clear itself.
    QSignalBlocker block(editor_);
    // With signals blocked, the textChanged handler above does not run, so its two steps are
    // repeated by hand below. Unblocking before the callbacks lets text they set be announced
    // normally. With alwaysShowClear, a click on an empty field still calls both callbacks.
    editor_->clear();
    block.unblock();
    updateClear();
    if (options_.onChanged) options_.onChanged(QString());
    if (options_.onCleared) options_.onCleared();
  });
  // Comes last because it needs the editor and the button, and it gives the button its first
  // visibility.
  setInputEnabled(options_.inputEnabled);
}

void GlassSearchField::applyColors() {
  // A pixmap keeps the colours it was drawn with, so it is made anew each time the theme is
  // applied.
  icon_->setPixmap(appIcon(QStringLiteral("search"), ColorRole::textMuted).pixmap(18, 18));
  editor_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1;"
                                        " font-size: %3pt; padding: 11px 0px; selection-background-color: %2; }")
                             .arg(AppColors::textPrimaryOf().name(QColor::HexArgb), AppColors::brand().name())
                             .arg(14 * AppTheme::textScale()));
}

void GlassSearchField::setInputEnabled(bool enabled) {
  options_.inputEnabled = enabled;
  // Disabling keeps the text but hides the clear button, even with alwaysShowClear.
  editor_->setEnabled(enabled);
  updateClear();
}

// Asks for the button's own hidden flag, so the answer holds even while the field or its window is
// not on screen.
bool GlassSearchField::isClearShown() const { return !clear_->isHidden(); }

void GlassSearchField::updateClear() {
  const bool show = options_.inputEnabled && (!editor_->text().isEmpty() || options_.alwaysShowClear);
  clear_->setVisible(show);
}

void GlassSearchField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs at every show, not just the first, so an autofocus field takes the keyboard again when it
  // reappears.
  if (options_.autofocus) editor_->setFocus(Qt::OtherFocusReason);
}

bool GlassSearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focused_ = event->type() == QEvent::FocusIn;
    update();
  }
  return QWidget::eventFilter(watched, event);
}

void GlassSearchField::paintEvent(QPaintEvent*) {
  const bool dark = AppColors::isDark();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The inset is half the 1.5-wide focus pen, so the thicker border just fits: at height 40 the
  // path spans 0.75 to 39.25 and the stroke 0 to 40.
  path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
  p.fillPath(path, dark ? AppColors::withOpacity(Qt::white, 0.06) : AppColors::withOpacity(Qt::black, 0.04));
  if (focused_) {
    p.setPen(QPen(AppColors::withOpacity(AppColors::brand(), 0.8), 1.5));
  } else {
    p.setPen(QPen(AppColors::withOpacity(dark ? Qt::white : Qt::black, 0.10), 1));
  }
  p.drawPath(path);
}

}  // namespace tesmo
