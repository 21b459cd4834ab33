/*
 * Two small status widgets for the room. The compact status stacks an optional elapsed timer over
 * one line of text built from the participants, and rebuilds that line from its stored list when
 * the language changes. The reconnecting chip is a rounded label with a spinner that centres
 * itself near the top of its parent and follows the parent's size through an event filter.
 */
#include "tesmo_meet/src/room/stage/meet_room_status.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_spinner.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {

constexpr int kChipTop = 12;
constexpr int kChipSpinner = 14;

}  // namespace

// The first speaking participant in list order is named, even when several speak. With nobody
// speaking the line gives the number of participants, which is 0 for an empty list.
QString meetCompactStatusText(const QList<MeetRoomParticipant>& participants) {
  for (const MeetRoomParticipant& p : participants)
    if (p.speaking) return meetText("%1 is speaking").arg(p.name);
  return meetText("%1 in call", participants.size());
}

MeetCompactStatus::MeetCompactStatus(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetRoomCompactStatus"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(4);
  // This stretch and the one at the end share the spare height, keeping the timer and the line
  // centred vertically.
  column->addStretch();
  elapsed_ = new MeetElapsedTimer(this);
  elapsed_->setObjectName(QStringLiteral("meetRoomCompactElapsed"));
  QFont f = elapsed_->font();
  f.setPixelSize(16);
  f.setWeight(QFont::DemiBold);
  elapsed_->setFont(f);
  elapsed_->hide();
  column->addWidget(elapsed_, 0, Qt::AlignHCenter);
  line_ = meetPlainLabel(QString(), this, 14);
  line_->setObjectName(QStringLiteral("meetRoomCompactText"));
  line_->setAlignment(Qt::AlignCenter);
  column->addWidget(line_);
  column->addStretch();
}

void MeetCompactStatus::setStatus(const std::optional<MeetEvent>& timer, const QList<MeetRoomParticipant>& participants,
                                  const MeetColors& colors) {
  if (timer) elapsed_->setEvent(*timer);
  elapsed_->setVisible(timer.has_value());
  // Kept so that changeEvent can build the line again in the new language without another
  // setStatus call.
  participants_ = participants;
  line_->setText(meetCompactStatusText(participants_));
  // The room rebuilds on every change of who speaks: the colours are set only when they change.
  if (colors.text == textColor_) return;
  // Everything below depends on the colour alone. Anything that must follow each status change
  // belongs above the early return.
  textColor_ = colors.text;
  const QString text = QColor::fromRgba(colors.text).name(QColor::HexArgb);
  elapsed_->setStyleSheet(QStringLiteral("color: %1;").arg(text));
  QPalette pal = elapsed_->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(colors.text));
  elapsed_->setPalette(pal);
  line_->setStyleSheet(QStringLiteral("color: %1;").arg(text));
}

QString MeetCompactStatus::text() const { return line_->text(); }

void MeetCompactStatus::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) line_->setText(meetCompactStatusText(participants_));
}

MeetReconnectingChip::MeetReconnectingChip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetRoomReconnecting"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 14, 6);
  row->setSpacing(8);
  // A small turning arc (stroke 2) in the text's colour.
  spinner_ = new MeetSpinner(kChipSpinner, 2, 1, {40, 12}, this);
  spinner_->setObjectName(QStringLiteral("meetRoomReconnectingSpinner"));
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  label_ = meetPlainLabel(QString(), this, 13, true);
  label_->setObjectName(QStringLiteral("meetRoomReconnectingText"));
  label_->setWordWrap(false);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  // A translated text can differ in width, so the chip is sized and centred again whenever its
  // text is set.
  followMeetTexts(label_, [this] {
    label_->setText(meetText("Reconnecting\u2026"));
    place();
  });
  // Needs the label and the spinner, so it comes after both are created. The dark colours hold
  // until setColors is called again.
  setColors(MeetColors::dark());
  if (parent) parent->installEventFilter(this);
  // The chip starts hidden; showing it is left to its owner.
  hide();
}

void MeetReconnectingChip::setColors(const MeetColors& colors) {
  fill_ = colors.surfaceRaised;
  const QColor text = QColor::fromRgba(colors.text);
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(text.name(QColor::HexArgb)));
  spinner_->setColor(text);
  update();
}

QString MeetReconnectingChip::text() const { return label_->text(); }

void MeetReconnectingChip::place() {
  QWidget* room = parentWidget();
  if (!room) return;
  // The size must be settled before the move, because centring uses the chip's own width: a chip
  // 140 wide in a room of 800 goes to x = 330.
  adjustSize();
  move((room->width() - width()) / 2, kChipTop);
  raise();
}

void MeetReconnectingChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(fill_));
  // A radius of half the height makes the ends full half circles, whatever height the text gives
  // the chip.
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

bool MeetReconnectingChip::eventFilter(QObject* watched, QEvent* event) {
  // The room already has its new size when its resize event arrives, so place() reads the right
  // width. The event is passed on, leaving the room's own handling untouched.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo::meet
