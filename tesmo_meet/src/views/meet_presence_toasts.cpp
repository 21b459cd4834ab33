/*
 * Shows the room's notices as a column of pill-shaped toasts, matched to the wanted list by notice
 * id. setNotices compares the list with what is shown, drops toasts whose id is gone, makes toasts
 * for new ids and puts the column in the wanted order. Only new toasts slide in and are announced
 * to assistive technology, and only after the column has been placed and laid out, because the
 * slide ends at the position the layout gave them. The icon and the accent colour come from the
 * notice itself.
 */
#include "tesmo_meet/src/views/meet_presence_toasts.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSet>
#include <QVBoxLayout>

namespace tesmo::meet {
namespace {

constexpr int kMaxWidth = 280;

// The three notice icons, drawn in the accent colour: a person with a plus or a minus, a chat
// bubble.
class NoticeIcon : public QWidget {
 public:
  NoticeIcon(QString icon, QColor color, int size, QWidget* parent) : QWidget(parent), icon_(std::move(icon)), color_(color) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = width();
    // A tenth of the side: 1.4 at 14 px, 1.6 at 16; the floor of 1.2 takes over below 12 px.
    QPen pen(color_, std::max<qreal>(1.2, s / 10.0));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (icon_ == QLatin1String("chat_bubble_outline")) {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(s * 0.1, s * 0.12, s * 0.8, s * 0.6), s * 0.12, s * 0.12);
      bubble.moveTo(s * 0.3, s * 0.72);
      bubble.lineTo(s * 0.22, s * 0.92);
      bubble.lineTo(s * 0.48, s * 0.72);
      p.drawPath(bubble);
      return;
    }
    p.drawEllipse(QPointF(s * 0.36, s * 0.3), s * 0.17, s * 0.17);
    // Angles are in sixteenths of a degree: the upper half of an ellipse makes the shoulders, and
    // its lower half, which would run past the bottom edge, is left out.
    p.drawArc(QRectF(s * 0.08, s * 0.55, s * 0.56, s * 0.6), 0, 180 * 16);
    p.drawLine(QPointF(s * 0.7, s * 0.42), QPointF(s * 0.95, s * 0.42));
    // The level stroke above is the minus; this upright one turns it into a plus.
    if (icon_ == QLatin1String("person_add_alt")) p.drawLine(QPointF(s * 0.825, s * 0.3), QPointF(s * 0.825, s * 0.55));
  }

 private:
  QString icon_;
  QColor color_;
};

}  // namespace

QString MeetPresenceNotice::displayIcon() const {
  if (icon) return QStringLiteral("chat_bubble_outline");
  return kind == MeetPresenceKind::joined ? QStringLiteral("person_add_alt") : QStringLiteral("person_remove");
}

QColor MeetPresenceNotice::displayAccent(const MeetColors& colors) const {
  if (kind == MeetPresenceKind::joined) return QColor::fromRgba(0xFF4CAF50);
  return QColor::fromRgba(colors.textMuted);
}

class MeetPresenceToast : public QWidget {
 public:
  MeetPresenceToast(const MeetPresenceNotice& notice, bool compact, const MeetColors& colors, QWidget* parent)
      : QWidget(parent), accent_(notice.displayAccent(colors)), fill_(QColor::fromRgba(colors.surfaceRaised)) {
    setObjectName(QStringLiteral("meetPresenceToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 10 : 14, compact ? 6 : 10, compact ? 10 : 14, compact ? 6 : 10);
    row->setSpacing(compact ? 6 : 8);
    row->addWidget(new NoticeIcon(notice.displayIcon(), accent_, compact ? 14 : 16, this));
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    QFont f = label_->font();
    f.setPixelSize(compact ? 11 : 13);
    f.setWeight(QFont::DemiBold);
    label_->setFont(f);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(colors.text));
    label_->setPalette(pal);
    // What the fixed parts leave for the text: 280 - 14 - 14 - 16 - 8 = 228 px, or compact 280 -
    // 10 - 10 - 14 - 6 = 240.
    const int room = kMaxWidth - row->contentsMargins().left() - row->contentsMargins().right() - (compact ? 14 : 16) -
                     row->spacing();
    label_->setText(label_->fontMetrics().elidedText(notice.message, Qt::ElideRight, room));
    // The full message, since the label may show it cut short.
    label_->setAccessibleName(notice.message);
    row->addWidget(label_);
    setMaximumWidth(kMaxWidth);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    setAccessibleName(notice.message);
  }

  QString text() const { return label_->text(); }

  void enter() {
    // Slides in from a quarter of its width to the left.
    auto* slide = new QPropertyAnimation(this, "pos", this);
    // The position the layout gave is where the slide ends, so the column must be laid out before
    // this is called; a toast 200 px wide starts 50 px to the left.
    const QPoint end = pos();
    slide->setStartValue(end - QPoint(width() / 4, 0));
    slide->setEndValue(end);
    slide->setDuration(220);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the 1 px border falls inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = accent_;
    border.setAlphaF(0.35);
    p.setPen(QPen(border, 1));
    p.setBrush(fill_);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }

 private:
  QColor accent_;
  QColor fill_;
  QLabel* label_ = nullptr;
};

MeetPresenceToasts::MeetPresenceToasts(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetPresenceToasts"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The column takes its size from the layout, growing and shrinking with its toasts.
  column->setSizeConstraint(QLayout::SetFixedSize);
}

void MeetPresenceToasts::setNotices(const QList<MeetPresenceNotice>& notices, bool compact, const MeetColors& colors) {
  const QList<MeetPresenceNotice> wanted = compact ? notices.mid(0, 1) : notices;
  if (wanted == shown_ && compact == compact_) return;
  compact_ = compact;
  auto* column = static_cast<QVBoxLayout*>(layout());
  QSet<int> keep;
  for (const MeetPresenceNotice& n : wanted) keep.insert(n.id);
  for (auto it = toasts_.begin(); it != toasts_.end();) {
    // A toast destroyed elsewhere leaves a null pointer; its entry goes too, and the loop below
    // makes a new one if the notice is still wanted.
    if (!keep.contains(it.key()) || !it.value()) {
      if (it.value()) it.value()->deleteLater();
      if (it.value()) column->removeWidget(it.value());
      it = toasts_.erase(it);
    } else {
      ++it;
    }
  }
  QList<MeetPresenceToast*> fresh;
  for (int i = 0; i < wanted.size(); ++i) {
    const MeetPresenceNotice& n = wanted.at(i);
    MeetPresenceToast* toast = toasts_.value(n.id);
    if (!toast) {
      toast = new MeetPresenceToast(n, compact, colors, this);
      toasts_.insert(n.id, toast);
      fresh.append(toast);
    }
    // Taken out and put back at its index, so a kept toast moves down when a newer one comes
    // before it.
    column->removeWidget(toast);
    column->insertWidget(i, toast, 0, Qt::AlignLeft);
    toast->show();
  }
  shown_ = wanted;
  setVisible(!wanted.isEmpty());
  place();
  // Lays the column out now instead of at a later event, so that enter() reads final positions.
  column->activate();
  for (MeetPresenceToast* toast : fresh) toast->enter();
}

void MeetPresenceToasts::place() {
  if (!parentWidget()) return;
  move(compact_ ? QPoint(8, 44) : QPoint(16, 76));
  raise();
}

}  // namespace tesmo::meet
