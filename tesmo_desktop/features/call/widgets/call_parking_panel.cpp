/*
 * Draws a row of park slots and turns a tap into a park or retrieve request on the socket service.
 * rebuild() reads the slot list, the connection and the call, and pushes plain flags into the
 * ParkSlot widgets through setState(). A slot paints itself from those flags and emits tapped(),
 * which onTap() checks against fresh values before it calls the service. A tap changes no slot
 * directly: the display follows when the service's changed signal runs rebuild() again.
 */
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {
namespace {

const QColor kGreen = QColor::fromRgb(0x17, 0xB2, 0x6A);

}  // namespace

ParkSlot::ParkSlot(int number, QWidget* parent) : QWidget(parent), number_(number) {
  setObjectName(QStringLiteral("parkSlot%1").arg(number));
  setFixedHeight(kHeight);
  setMinimumWidth(36);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  // Forward and back without end, through an ease-in-out curve, mapped to 0.6 .. 1.0.
  pulse_.setDuration(2400);
  // The easing shapes the whole 2400 ms loop, not each half: at 600 ms the eased progress is about
  // 0.146, which gives 0.6 + 0.4 * 0.146 / 0.5, about 0.72. Equal start and end values let the
  // loop repeat without a jump.
  pulse_.setStartValue(0.6);
  pulse_.setKeyValueAt(0.5, 1.0);
  pulse_.setEndValue(0.6);
  pulse_.setEasingCurve(QEasingCurve::InOutSine);
  pulse_.setLoopCount(-1);
  connect(&pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

double ParkSlot::labelOpacity() const { return isPulsing() ? pulse_.currentValue().toDouble() : 1.0; }

void ParkSlot::setState(bool occupied, bool canPark, bool canRetrieve) {
  const bool wasOccupied = occupied_;
  occupied_ = occupied;
  canPark_ = canPark;
  canRetrieve_ = canRetrieve;
  // The pulse follows changes of occupancy, so a rebuild that repeats the same state leaves a
  // running animation alone.
  if (occupied && !wasOccupied) {
    pulse_.start();
  } else if (!occupied && wasOccupied) {
    pulse_.stop();
    pulse_.setCurrentTime(0);
  }
  if (isInteractive()) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(occupied ? QStringLiteral("Retrieve call from slot %1").arg(number_)
                        : QStringLiteral("Park call to slot %1").arg(number_));
  } else {
    unsetCursor();
    setToolTip(QString());
  }
  update();
}

void ParkSlot::enterEvent(QEnterEvent* event) {
  if (isInteractive()) hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void ParkSlot::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void ParkSlot::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that got the press even when the pointer has moved off it,
  // so dragging out before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && isInteractive() && rect().contains(event->position().toPoint())) {
    Q_EMIT tapped(number_);
  }
  QWidget::mouseReleaseEvent(event);
}

void ParkSlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = AppColors::isDark();
  // A rebuild can take the slot's action away while the pointer rests on it, so hovered_ alone
  // does not justify the highlight.
  const bool hovered = hovered_ && isInteractive();
  QColor fill;
  QColor border;
  double borderWidth = 1;
  QColor text;
  QFont f = font();
  f.setPixelSize(12);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
  f.setWeight(QFont::DemiBold);
  if (occupied_) {
    fill = AppColors::withOpacity(kGreen, hovered ? 0.22 : 0.13);
    border = AppColors::withOpacity(kGreen, hovered ? 0.80 : 0.50);
    borderWidth = 1.5;
    text = kGreen;
    f.setWeight(QFont::Bold);
  } else if (canPark_ && hovered) {
    fill = AppColors::withOpacity(AppColors::brand(), 0.12);
    border = AppColors::withOpacity(AppColors::brand(), 0.60);
    text = AppColors::brand();
  } else {
    fill = dark ? AppColors::withOpacity(Qt::white, 0.04) : AppColors::withOpacity(Qt::black, 0.03);
    border = dark ? AppColors::withOpacity(Qt::white, 0.10) : AppColors::withOpacity(Qt::black, 0.08);
    text = AppColors::withOpacity(AppColors::textMutedOf(), 0.5);
  }
  // A pen is centred on its path, so the box is inset by half the border: 0.75 on each side for a
  // width of 1.5. Otherwise the widget's edge would clip the line.
  const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
  p.setPen(QPen(border, borderWidth));
  p.setBrush(fill);
  p.drawRoundedRect(box, 8, 8);
  p.setFont(f);
  // Set after the box is drawn, so the pulse fades the label alone.
  p.setOpacity(occupied_ ? labelOpacity() : 1.0);
  p.setPen(text);
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("P%1").arg(number_));
}

CallParkingPanel::CallParkingPanel(SocketService* socket, QString callerNumber, std::function<bool()> callIsCurrent,
                                   QWidget* parent)
    : QWidget(parent), socket_(socket), callerNumber_(std::move(callerNumber)), callIsCurrent_(std::move(callIsCurrent)) {
  setObjectName(QStringLiteral("callParkingPanel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  for (int n = 1; n <= kSlots; ++n) {
    auto* slot = new ParkSlot(n, this);
    connect(slot, &ParkSlot::tapped, this, &CallParkingPanel::onTap);
    row->addWidget(slot, 1);
    slots_.append(slot);
  }
  // Besides setCallerNumber(), this signal is what refreshes the slots here. When the answer of
  // callIsCurrent_ changes, the owner has to call rebuild() for the slots to follow.
  if (socket) connect(socket, &SocketService::changed, this, &CallParkingPanel::rebuild);
  rebuild();
}

void CallParkingPanel::setCallerNumber(const QString& number) {
  callerNumber_ = number;
  rebuild();
}

ParkSlot* CallParkingPanel::slotButton(int number) const {
  return number >= 1 && number <= slots_.size() ? slots_.at(number - 1) : nullptr;
}

// A list shorter than kSlots leaves the remaining slots free. With the list {"", "201"}, a live
// connection, a caller number and a current call, P1 and P3 to P5 offer parking, while P2 shows as
// occupied without a retrieve. With no socket all slots are free and inert.
void CallParkingPanel::rebuild() {
  const QStringList values = socket_ ? socket_->parkedSlots() : QStringList();
  const bool connected = socket_ && socket_->isConnected();
  const bool hasCall = !callerNumber_.isEmpty();
  const bool current = callIsCurrent_ ? callIsCurrent_() : hasCall;
  for (int i = 0; i < kSlots; ++i) {
    const bool occupied = i < values.size() && !values.at(i).isEmpty();
    slots_[i]->setState(occupied, hasCall && !occupied && connected, occupied && connected && !current);
  }
}

void CallParkingPanel::onTap(int number) {
  if (!socket_) return;
  const int i = number - 1;
  // The slot list is read again because it may have changed since the flags were last set; its
  // indexes start at 0, slot numbers at 1.
  const QStringList values = socket_->parkedSlots();
  const bool occupied = i >= 0 && i < values.size() && !values.at(i).isEmpty();
  const bool current = callIsCurrent_ ? callIsCurrent_() : !callerNumber_.isEmpty();
  if (occupied) {
    if (!current) socket_->retrieveParkedCall(number);
  } else if (!callerNumber_.isEmpty() && socket_->isConnected()) {
    socket_->parkCall(callerNumber_, number);
  }
}

}  // namespace tesmo
