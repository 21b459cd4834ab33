/*
 * Supplies the building blocks of the settings dialogs: captions, framed cards, tappable rows,
 * switches, two button styles and a scroll wrapper. A card stacks rows and paints the frame and
 * dividers behind them. A tile turns a left-button release into its clicked signal, and the switch
 * tile builds on that to report a wanted value through a callback, leaving the shown value to
 * whoever calls setValue() afterwards. Custom-painted parts register with onThemeApplied so that a
 * new theme repaints them.
 */
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/switch_look.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"

namespace tesmo {

// The text is uppercased once, here; a caller that replaces it later has to uppercase the new text
// itself.
QLabel* settingsCaption(const QString& text, bool brand, QWidget* parent) {
  QLabel* label = brand ? kitLabel(text.toUpper(), 10, QFont::Bold, AppColors::brand(), parent)
                        : kitLabel(text.toUpper(), 10, QFont::Bold, ColorRole::textHint, parent);
  QFont font = label->font();
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  label->setFont(font);
  label->setContentsMargins(4, 8, 4, 4);
  return label;
}

SettingsCard::SettingsCard(bool dividers, QWidget* parent) : QWidget(parent), dividers_(dividers) {
  column_ = new QVBoxLayout(this);
  // The 1-pixel margin keeps the rows off the normal frame line, which paintEvent() draws along
  // the card's edge.
  column_->setContentsMargins(1, 1, 1, 1);
  column_->setSpacing(0);
  onThemeApplied(this, [this] { update(); });
}

// A divider goes before each row but the first, so three rows give two dividers. The divider
// widget paints nothing: it reserves one pixel of height and marks by its name where paintEvent()
// draws the line.
void SettingsCard::addRow(QWidget* row) {
  if (dividers_ && rows_ > 0) {
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("cardDivider"));
    line->setAutoFillBackground(false);
    line->setAttribute(Qt::WA_StyledBackground, false);
    column_->addWidget(line);
  }
  column_->addWidget(row);
  ++rows_;
}

void SettingsCard::setHighlighted(bool on, double width) {
  highlighted_ = on;
  highlightWidth_ = width;
  update();
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = highlighted_ ? highlightWidth_ : 1.0;
  // A pen is centred on its path, so the box shrinks by half the pen's width on each side. With a
  // width of 2 the path lies 1 inside the edge and the stroke covers 0 to 2, without being
  // clipped.
  const QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
  p.setPen(QPen(highlighted_ ? AppColors::brand() : AppColors::borderOf(), w));
  p.setBrush(highlighted_ ? AppColors::blend(AppColors::withOpacity(AppColors::brand(), 0.06), AppColors::surfaceOf())
                          : AppColors::surfaceOf());
  p.drawRoundedRect(box, 12, 12);
  if (!dividers_) return;
  // Dividers between rows, inset from the card's edges.
  p.setPen(QPen(AppColors::dividerOf(), 1));
  // Looks at direct children only, so dividers of a card nested in a row are not drawn here as
  // well.
  for (QWidget* child : findChildren<QWidget*>(QStringLiteral("cardDivider"), Qt::FindDirectChildrenOnly)) {
    const int y = child->geometry().center().y();
    // A divider is one pixel high, so its centre is its own row; adding 0.5 lets the antialiased
    // line fill exactly that row, such as 50 to 51 for y = 50, instead of blurring over two.
    p.drawLine(QPointF(12, y + 0.5), QPointF(width() - 12, y + 0.5));
  }
}

// QAbstractButton brings the checked state and the clicks but no drawing, which paintEvent()
// supplies. The fixed size stops a layout from stretching the switch.
SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  onThemeApplied(this, [this] { update(); });
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSwitch(p, QRectF(rect()).adjusted(1, 1, -1, -1), isChecked(), isEnabled());
}

// Lays out icon, texts, badge and chevron from left to right, with the texts taking all spare
// width. The chevron must stay the last item, because setTrailing() counts back from the end to
// find its place.
SettingsTile::SettingsTile(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(14, 10, 12, 10);
  row_->setSpacing(12);
  icon_ = new QLabel(this);
  icon_->setFixedSize(22, 22);
  // Without an icon name the label is hidden and takes no room in the row, so the texts move to
  // the left edge.
  if (!icon.isEmpty()) {
    const QString name = icon;
    auto paint = [this, name] { icon_->setPixmap(appIcon(name, ColorRole::brand).pixmap(20, 20)); };
    paint();
    // The pixmap is coloured when it is made, so a theme change needs a new one; a plain repaint
    // would show the old colour.
    onThemeApplied(icon_, paint);
  } else {
    icon_->hide();
  }
  row_->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  // A title longer than the row (a language's longer words) ends with "…" instead of widening
  // the page beyond its column.
  title_ = kitElidingLabel(13, QFont::Medium, ColorRole::textPrimary, this);
  title_->setFullText(title);
  title_->setObjectName(QStringLiteral("tileTitle"));
  // So does a description: cut with "…", whole as the tooltip.
  subtitle_ = kitElidingLabel(11, QFont::Normal, ColorRole::textMuted, this);
  subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
  subtitle_->setMinimumWidth(40);
  // With Ignored, the label's preferred width has no say in the layout, so a long description
  // cannot widen the row; the minimum of 40 keeps it from shrinking to nothing.
  subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row_->addLayout(texts, 1);
  badge_ = kitLabel(QString(), 9, QFont::Bold, QColor(Qt::white), this);
  badge_->setObjectName(QStringLiteral("tileBadge"));
  badge_->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:2px 6px;}")
                            .arg(AppColors::brand().name()));
  badge_->hide();
  row_->addWidget(badge_, 0, Qt::AlignVCenter);
  chevron_ = new QLabel(this);
  chevron_->setFixedSize(18, 18);
  auto paintChevron = [this] { chevron_->setPixmap(appIcon(QStringLiteral("chevron_right"), ColorRole::textHint).pixmap(18, 18)); };
  paintChevron();
  onThemeApplied(chevron_, paintChevron);
  row_->addWidget(chevron_, 0, Qt::AlignVCenter);
  // Goes through the setter so that the full text is stored and an empty description is hidden
  // from the start.
  setSubtitle(subtitle);
}

void SettingsTile::setTitle(const QString& title) { title_->setFullText(title); }

// When wrapping, the label's own width hint counts again; when cutting, it is ignored. The text is
// handed over once more from fullSubtitle_ after the mode has changed, so the whole description is
// used and not a cut one.
void SettingsTile::setSubtitleWraps(bool wraps) {
  subtitle_->setWordWrap(wraps);
  subtitle_->setSizePolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
  static_cast<ElidingLabel*>(subtitle_)->setFullText(fullSubtitle_);
}

// Keeps the full text apart from the label, which may display it cut, and subtitle() returns that
// copy. An empty text hides the line so that the title stands alone.
void SettingsTile::setSubtitle(const QString& subtitle) {
  fullSubtitle_ = subtitle;
  subtitle_->setVisible(!subtitle.isEmpty());
  static_cast<ElidingLabel*>(subtitle_)->setFullText(subtitle);
}

void SettingsTile::setBadge(const QString& badge) {
  badge_->setText(badge);
  badge_->setVisible(!badge.isEmpty());
}

void SettingsTile::setChevron(bool shown) { chevron_->setVisible(shown); }

// The tile takes over the widget, and null just removes the old one. Deletion waits for the event
// loop, so the old widget may still be counted, yet the new one lands before the chevron either
// way: with four items it goes in at index 3.
void SettingsTile::setTrailing(QWidget* widget) {
  if (trailing_) trailing_->deleteLater();
  trailing_ = widget;
  if (widget) row_->insertWidget(row_->count() - 1, widget, 0, Qt::AlignVCenter);
}

void SettingsTile::setClickable(bool on) {
  clickable_ = on;
  setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString SettingsTile::title() const { return title_->fullText(); }
QString SettingsTile::subtitle() const { return fullSubtitle_; }
// Asks for the badge's own hidden flag, not its visibility on screen, so a badge that was set is
// reported even while the tile's page is not shown.
QString SettingsTile::badge() const { return badge_->isHidden() ? QString() : badge_->text(); }
bool SettingsTile::hasChevron() const { return !chevron_->isHidden(); }

// Fires on release and only inside the tile, so a press can be called off by dragging away before
// letting go.
void SettingsTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && clickable_ && isEnabled() && rect().contains(event->position().toPoint())) {
    Q_EMIT clicked();
  }
  QWidget::mouseReleaseEvent(event);
}

void SettingsTile::paintEvent(QPaintEvent*) {
  // The tint is a promise that a click does something, so it is left out when the tile is not
  // clickable or is disabled.
  if (!hovered_ || !clickable_ || !isEnabled()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.06));
  p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 10, 10);
}

// paintEvent() reads only hovered_, so the flag must change together with a repaint request here
// and in leaveEvent().
void SettingsTile::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void SettingsTile::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

SettingsSwitchTile::SettingsSwitchTile(const QString& icon, const QString& title, const QString& subtitle, bool value,
                                       std::function<void(bool)> onChange, QWidget* parent)
    : SettingsTile(icon, title, subtitle, parent), onChange_(std::move(onChange)) {
  setChevron(false);
  // What a switch does is read before it is turned: its description wraps instead of being cut.
  setSubtitleWraps(true);
  switch_ = new SettingsSwitch(this);
  switch_->setObjectName(QStringLiteral("tileSwitch"));
  switch_->setChecked(value);
  setTrailing(switch_);
  // The switch and the row do the same: call the change with the negated value. The shown
  // value follows the service's notification, not the click.
  connect(switch_, &QAbstractButton::clicked, this, [this] {
    // The button has already flipped itself when clicked arrives. From off, isChecked() is now
    // true, so was is false, the switch goes back to off and the callback gets true. Putting it
    // back comes before the callback, or it could overwrite a value that the callback sets at once
    // through setValue().
    const bool was = !switch_->isChecked();
    switch_->setChecked(was);
    if (onChange_) onChange_(!was);
  });
  connect(this, &SettingsTile::clicked, this, [this] {
    // A click on the row has not flipped the switch, so the wanted value is simply the opposite of
    // the shown one. A disabled switch blocks this path too.
    if (onChange_ && switch_->isEnabled()) onChange_(!switch_->isChecked());
  });
}

// setChecked() does not emit clicked, so showing a stored value never calls onChange_.
void SettingsSwitchTile::setValue(bool value) { switch_->setChecked(value); }

QPushButton* settingsOutlinedButton(const QString& icon, const QString& text, const QColor& color, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(38);
  button->setIcon(appIcon(icon, color));
  // The hover colour is nearly transparent and is written as HexArgb to keep its alpha; the
  // two-argument arg() fills both uses of %1 and the single %2 in one pass.
  button->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:1px solid %1;border-radius:10px;background:transparent;"
                                       "padding:6px 12px;font-weight:600;}"
                                       "QPushButton:hover{background:%2;}QPushButton:disabled{color:gray;border-color:gray;}")
                            .arg(color.name(), AppColors::withOpacity(color, 0.08).name(QColor::HexArgb)));
  return button;
}

QPushButton* settingsFilledButton(const QString& icon, const QString& text, const QColor& color, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(40);
  if (!icon.isEmpty()) button->setIcon(appIcon(icon, QColor(Qt::white)));
  // darker(110) divides the colour's brightness by 1.1, so a value of 220 becomes 200 under the
  // pointer.
  button->setStyleSheet(QStringLiteral("QPushButton{color:white;border:none;border-radius:10px;background:%1;"
                                       "padding:6px 12px;font-weight:700;}"
                                       "QPushButton:hover{background:%2;}QPushButton:disabled{background:gray;}")
                            .arg(color.name(), color.darker(110).name()));
  return button;
}

// Takes ownership of the content through setWidget(), so callers can create it without a parent.
// The content is resized to the viewport's width and there is no horizontal bar, which means that
// anything with a larger minimum width would be cut off at the side.
QWidget* settingsScroll(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace tesmo
