/*
 * Paints the round tile buttons and the tile menu's rows by hand, and turns a picked row into the
 * id of its action. A button keeps one opacity, which its fade animation writes and its painting
 * reads, and the widget is hidden once a fade to nothing ends. The menu builds one action per
 * entry, with the entry's id as the action's data and a row widget as its face. A click closes the
 * menu first and triggers the action afterwards; the menu's triggered signal then passes the id on
 * as chosen.
 */
#include "tesmo_meet/src/room/stage/meet_tile_controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidgetAction>
#include <cmath>

namespace tesmo::meet {

namespace {
constexpr int kFadeMs = 120;
const QColor kDestructive = QColor::fromRgba(0xFFEF4444);

// The glyph of a corner control in white, in a square box.
void drawGlyph(QPainter& p, const QRectF& box, MeetTileButton::Glyph glyph) {
  // Both axes are scaled by the width and the height is not read, so the box has to be square. In
  // a 16 px box, at(0.5, 0.5) lies 8 px from the left and 8 px from the top.
  const double w = box.width();
  // The stroke grows with the glyph, 2 px for an 18 px box, and stays at 1.4 px for boxes under
  // 12.6 px so that small glyphs keep visible lines.
  QPen pen(Qt::white, std::max(1.4, w / 9));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double l = box.left(), t = box.top();
  auto at = [&](double x, double y) { return QPointF(l + x * w, t + y * w); };
  switch (glyph) {
    case MeetTileButton::Glyph::pin:
    case MeetTileButton::Glyph::pinFilled: {
      // A push pin: a head, a collar and a needle.
      QPainterPath head;
      head.moveTo(at(0.32, 0.1));
      head.lineTo(at(0.68, 0.1));
      head.lineTo(at(0.62, 0.45));
      head.lineTo(at(0.78, 0.6));
      head.lineTo(at(0.22, 0.6));
      head.lineTo(at(0.38, 0.45));
      head.closeSubpath();
      if (glyph == MeetTileButton::Glyph::pinFilled) p.setBrush(Qt::white);
      p.drawPath(head);
      p.drawLine(at(0.5, 0.6), at(0.5, 0.92));
      break;
    }
    case MeetTileButton::Glyph::fullView:
      // Four corners pointing out.
      p.drawPolyline(QList<QPointF>{at(0.1, 0.38), at(0.1, 0.1), at(0.38, 0.1)});
      p.drawPolyline(QList<QPointF>{at(0.62, 0.1), at(0.9, 0.1), at(0.9, 0.38)});
      p.drawPolyline(QList<QPointF>{at(0.9, 0.62), at(0.9, 0.9), at(0.62, 0.9)});
      p.drawPolyline(QList<QPointF>{at(0.38, 0.9), at(0.1, 0.9), at(0.1, 0.62)});
      break;
    case MeetTileButton::Glyph::exitFullView:
      // Four corners pointing in.
      p.drawPolyline(QList<QPointF>{at(0.1, 0.36), at(0.36, 0.36), at(0.36, 0.1)});
      p.drawPolyline(QList<QPointF>{at(0.64, 0.1), at(0.64, 0.36), at(0.9, 0.36)});
      p.drawPolyline(QList<QPointF>{at(0.9, 0.64), at(0.64, 0.64), at(0.64, 0.9)});
      p.drawPolyline(QList<QPointF>{at(0.36, 0.9), at(0.36, 0.64), at(0.1, 0.64)});
      break;
    case MeetTileButton::Glyph::more:
      // Three dots across.
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      for (double x : {0.2, 0.5, 0.8}) p.drawEllipse(at(x, 0.5), w * 0.09, w * 0.09);
      break;
  }
}
}  // namespace

MeetTileButton::MeetTileButton(Glyph glyph, QWidget* parent) : QToolButton(parent), glyph_(glyph) {
  // The room keeps the keyboard focus (Escape leaves full view there).
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(kFadeMs);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toDouble();
    update();
  });
  connect(fade_, &QVariantAnimation::finished, this, [this] {
    // Finished comes after a fade in as well, so the wanted state decides whether to hide.
    if (!revealed_) hide();
  });
  // Matches the starting opacity of 0 and the unrevealed state; an explicit hide also keeps the
  // button from appearing when its parent is shown.
  hide();
}

void MeetTileButton::setGlyph(Glyph glyph) {
  if (glyph == glyph_) return;
  glyph_ = glyph;
  update();
}

void MeetTileButton::setActive(bool active, QColor accent) {
  if (active == active_ && accent == accent_) return;
  active_ = active;
  accent_ = accent;
  update();
}

void MeetTileButton::setIconSize(double size) {
  if (size == iconSize_) return;
  iconSize_ = size;
  update();
}

void MeetTileButton::setRevealed(bool revealed) {
  if (revealed == revealed_) return;
  revealed_ = revealed;
  fade_->stop();
  // A fade that is turned round midway goes on from the opacity reached, say 0.4, instead of
  // jumping to an end first.
  fade_->setStartValue(opacity_);
  fade_->setEndValue(revealed ? 1.0 : 0.0);
  // Shown before the visibility test below, which would otherwise take every hidden button for one
  // that is off screen and skip its fade in.
  if (revealed) show();
  // A button not on screen has nothing to fade.
  if (!isVisible() || !window()->isVisible()) {
    opacity_ = revealed ? 1.0 : 0.0;
    if (!revealed) hide();
    return;
  }
  fade_->start();
}

void MeetTileButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  QColor background = active_ ? accent_ : QColor(0, 0, 0);
  background.setAlphaF(active_ ? 0.92f : 0.55f);
  if (isDown() || underMouse()) background = background.lighter(130);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  // Half a pixel is left on each side so the smoothed edge of the circle is not cut off by the
  // widget.
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  const QRectF icon(QPointF(width() / 2.0 - iconSize_ / 2, height() / 2.0 - iconSize_ / 2), QSizeF(iconSize_, iconSize_));
  drawGlyph(p, icon, glyph_);
}

namespace {
// One row of a tile menu, drawn here rather than by the style (the application's style sheet
// sizes menu rows for lists of plain commands): 48 px high, an 18 px icon 12 px from the left,
// 10 px to the label.
class MeetTileMenuRow : public QWidget {
 public:
  static constexpr int kSideMargin = 12;

  MeetTileMenuRow(QMenu* menu, QAction* action, QIcon icon, QString label, QColor text, QColor background)
      : QWidget(menu), menu_(menu), action_(action), icon_(std::move(icon)), label_(std::move(label)), text_(text),
        background_(background) {
    setObjectName(QStringLiteral("meetTileMenuRow"));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label_);
  }

  QSize sizeHint() const override {
    const int text = fontMetrics().horizontalAdvance(label_);
    // A label 100 px wide gives 12 + 18 + 10 + 100 + 24 = 164 px: one margin before the icon and
    // two after the label.
    return {kSideMargin + MeetTileMenu::kIconSize + MeetTileMenu::kIconGap + text + 2 * kSideMargin, MeetTileMenu::kRowHeight};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background_);
    // The pointer and the keyboard share one highlight, a 10% tint of the row's own text colour,
    // so a destructive row lights up in red.
    if (underMouse() || menu_->activeAction() == action_) {
      QColor hover = text_;
      hover.setAlphaF(0.1f);
      p.fillRect(rect(), hover);
    }
    const int size = MeetTileMenu::kIconSize;
    const QRect icon(kSideMargin, (height() - size) / 2, size, size);
    if (!icon_.isNull()) icon_.paint(&p, icon);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: the icon covers 12 to
    // 29 and the label starts at 40. It ends one margin before the row's right edge, and longer
    // text is elided.
    const QRect label(icon.right() + 1 + MeetTileMenu::kIconGap, 0, width() - kSideMargin - icon.right() - 1 - MeetTileMenu::kIconGap,
                      height());
    p.setPen(text_);
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fontMetrics().elidedText(label_, Qt::ElideRight, label.width()));
  }
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    menu_->setActiveAction(action_);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A press that is dragged off the row and released there chooses nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The choice runs once the menu is closed: it may rebuild the menu, and this row with it.
    QPointer<QAction> action = action_;
    menu_->hide();
    // Checked after the hide, as the action may be gone by then. A queued call is also dropped by
    // Qt if the action is deleted before it runs.
    if (action) QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  }

 private:
  QMenu* menu_;
  QPointer<QAction> action_;
  QIcon icon_;
  QString label_;
  QColor text_;
  QColor background_;
};
}  // namespace

MeetTileMenu::MeetTileMenu(QWidget* parent) : QMenu(parent) {
  setObjectName(QStringLiteral("meetTileMenu"));
  connect(this, &QMenu::triggered, this, [this](QAction* action) { Q_EMIT chosen(action->data().toString()); });
  // The keyboard's highlight moves from row to row.
  connect(this, &QMenu::hovered, this, [this] {
    // The row class declares no meta-object of its own, so this search matches every child widget
    // of the menu; the loop variable has to stay a plain QWidget pointer.
    for (QWidget* row : findChildren<MeetTileMenuRow*>()) row->update();
  });
}

void MeetTileMenu::setActions(const QList<MeetTileAction>& actions, QColor text, QColor background) {
  // Unchanged input leaves the rows alone, so repeating the same call does not replace them under
  // the pointer while the menu is open.
  if (actions == actions_ && text == text_ && background == background_) return;
  actions_ = actions;
  text_ = text;
  background_ = background;
  const QColor ink = text.isValid() ? text : palette().color(QPalette::WindowText);
  const QColor paper = background.isValid() ? background : palette().color(QPalette::Window);
  if (background.isValid()) setStyleSheet(QStringLiteral("QMenu { background: %1; }").arg(paper.name(QColor::HexArgb)));
  // The menu is the parent of its actions, so clearing deletes the old ones, and each takes its
  // row widget with it.
  clear();
  for (const MeetTileAction& a : actions) {
    const QColor color = a.destructive ? kDestructive : ink;
    const QIcon icon = meetActionIconOf(a.icon, color, kIconSize);
    auto* item = new QWidgetAction(this);
    item->setText(a.label);
    item->setIcon(icon);
    item->setData(a.id);
    item->setProperty("destructive", a.destructive);
    // The action takes ownership of the row. Colours and icon are fixed here, which is why a
    // change of colour rebuilds all rows.
    item->setDefaultWidget(new MeetTileMenuRow(this, item, icon, a.label, color, paper));
    addAction(item);
  }
}

}  // namespace tesmo::meet
