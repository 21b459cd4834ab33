/*
 * Slides a borrowed widget in over the room and returns it to its layout afterwards. open() notes
 * where the content lived and its width limits, moves it into the panel and starts the animation,
 * whose values drive place() and the strength of the scrim. close() stops the slide, hides the
 * drawer, hands the content back and then announces it. Escape and scrim clicks only ask for
 * dismissal; the owner has to call close().
 */
#include "tesmo_meet/src/room/panels/meet_room_drawer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/room/stage/meet_room_geometry.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {
namespace {

constexpr int kSlideMs = 200;
constexpr int kBottomMaxWidth = 560;

// The box layout under `layout` that holds `widget` directly, with its index.
QBoxLayout* layoutHolding(QLayout* layout, QWidget* widget, int& index) {
  // Items that hold a widget or a spacer have no layout of their own, so the recursion ends here
  // for them.
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) {
      index = i;
      return qobject_cast<QBoxLayout*>(layout);
    }
    if (QBoxLayout* inner = layoutHolding(item->layout(), widget, index)) return inner;
  }
  return nullptr;
}

}  // namespace

MeetRoomDrawer::MeetRoomDrawer(QWidget* room, Edge edge) : QWidget(room), room_(room), edge_(edge) {
  setObjectName(edge == Edge::end ? QStringLiteral("meetSideDrawer") : QStringLiteral("meetBottomDrawer"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  panel_ = new QFrame(this);
  panel_->setObjectName(edge == Edge::end ? QStringLiteral("meetSideDrawerPanel") : QStringLiteral("meetBottomDrawerPanel"));
  panel_->setAutoFillBackground(true);
  panelLayout_ = new QVBoxLayout(panel_);
  panelLayout_->setContentsMargins(0, 0, 0, 0);
  slide_ = new QVariantAnimation(this);
  slide_->setDuration(kSlideMs);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shown_ = v.toDouble();
    place();
  });
  room->installEventFilter(this);
  hide();
}

// For the bottom edge, a room 1000 wide gives a panel 560 wide at x = 220. With shown_ at 0.5 and
// a height of 200, its top lies 100 above the room's lower edge.
QRect MeetRoomDrawer::panelRect() const {
  if (!room_) return {};
  const QRect r = room_->rect();
  if (edge_ == Edge::end) {
    const int w = int(meetSideDrawerWidth(r.width()));
    const int x = r.width() - int(std::lround(w * shown_));
    return QRect(x, 0, w, r.height());
  }
  const int w = std::min(r.width(), kBottomMaxWidth);
  const int h = std::min(r.height(), panel_->sizeHint().height());
  const int y = r.height() - int(std::lround(h * shown_));
  return QRect((r.width() - w) / 2, y, w, h);
}

void MeetRoomDrawer::place() {
  if (!room_) return;
  setGeometry(room_->rect());
  panel_->setGeometry(panelRect());
  update();
}

void MeetRoomDrawer::open(QWidget* content) {
  // Opening again with the same content must skip this block: the home and width limits noted here
  // would otherwise be replaced by those it has inside the drawer.
  if (content != content_) {
    giveBack();
    content_ = content;
    if (content) {
      int index = -1;
      home_ = content->parentWidget() ? layoutHolding(content->parentWidget()->layout(), content, index) : nullptr;
      homeIndex_ = index;
      // Place and stretch are read before removeWidget(), which loses both.
      homeStretch_ = home_ ? home_->stretch(index) : 0;
      homeMinimumWidth_ = content->minimumWidth();
      homeMaximumWidth_ = content->maximumWidth();
      if (home_) home_->removeWidget(content);
      // The drawer decides the width in a small room.
      content->setMinimumWidth(0);
      content->setMaximumWidth(QWIDGETSIZE_MAX);
      panelLayout_->addWidget(content);
    }
  }
  const MeetColors colors = MeetTheme::colors(room_);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(colors.surface));
  panel_->setPalette(pal);
  if (content_) content_->show();
  // Read before show(), or the drawer would count as open already and the slide would not run.
  const bool wasOpen = isVisible();
  place();
  show();
  raise();
  if (!wasOpen) {
    slide_->stop();
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    slide_->start();
  }
  // The keyboard goes to the drawer: its first control, or the drawer itself.
  const QList<QWidget*> controls = focusables();
  if (!controls.isEmpty()) controls.first()->setFocus(Qt::TabFocusReason);
  else setFocus(Qt::OtherFocusReason);
}

QList<QWidget*> MeetRoomDrawer::focusables() const {
  // The content's controls in the order Tab visits them.
  QList<QWidget*> out;
  if (!content_) return out;
  auto takes = [this](QWidget* w) {
    return w->isVisibleTo(panel_) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
  };
  if (takes(content_)) out.append(content_);
  // Follows the focus chain only while it stays inside the content, and stops at the first widget
  // outside it or back at the start.
  for (QWidget* w = content_->nextInFocusChain(); w && w != content_ && content_->isAncestorOf(w);
       w = w->nextInFocusChain())
    if (takes(w)) out.append(w);
  return out;
}

void MeetRoomDrawer::giveBack() {
  if (!content_) return;
  QWidget* content = content_;
  content_ = nullptr;
  panelLayout_->removeWidget(content);
  content->hide();
  content->setMinimumWidth(homeMinimumWidth_);
  content->setMaximumWidth(homeMaximumWidth_);
  // The home layout may have shrunk meanwhile: index 5 in a layout of 3 items becomes 3. If that
  // layout is gone, the content stays hidden under the panel.
  if (home_) home_->insertWidget(std::clamp(homeIndex_, 0, home_->count()), content, homeStretch_);
  home_ = nullptr;
}

void MeetRoomDrawer::close() {
  // A second call finds nothing shown and nothing lent, so closed() is not sent again.
  if (!isVisible() && !content_) return;
  slide_->stop();
  hide();
  giveBack();
  // Sent last, so that listeners find the content back in its layout.
  Q_EMIT closed();
}

bool MeetRoomDrawer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == room_ && event->type() == QEvent::Resize && isVisible()) place();
  return QWidget::eventFilter(watched, event);
}

void MeetRoomDrawer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor scrim(0, 0, 0);
  scrim.setAlphaF(0.45 * shown_);
  p.fillRect(rect(), scrim);
}

void MeetRoomDrawer::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // A click on the panel's own background stays there; one on the scrim dismisses.
  if (!panel_->geometry().contains(event->position().toPoint())) Q_EMIT dismissRequested();
}

void MeetRoomDrawer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    Q_EMIT dismissRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool MeetRoomDrawer::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab go round the drawer's controls, never to the room behind it.
  const QList<QWidget*> ordered = focusables();
  // Returning true even without controls keeps Qt from moving the focus on into the room.
  if (ordered.isEmpty()) return true;
  const int at = int(ordered.indexOf(QApplication::focusWidget()));
  const int n = int(ordered.size());
  // Adding n keeps the step back from going negative: with 3 controls, Shift+Tab on the first
  // gives (0 - 1 + 3) % 3 = 2, the last. If the focus is on none of them, Tab starts at the first
  // and Shift+Tab at the last.
  const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
  ordered.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace tesmo::meet
