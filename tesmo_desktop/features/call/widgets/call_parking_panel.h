#pragma once
// The five shared park slots, P1 to P5, in one row. The slots' state comes from the real-time
// channel ("parkStatus"); the panel keeps none of its own and rebuilds whenever the channel
// reports a change. A free slot parks the call given to the panel; an occupied slot brings the
// parked call back, which the exchange does by calling this user: that is offered only while
// no call is current (the softphone turns a second call away, and the parked call would be lost).
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace tesmo {

class SocketService;

class ParkSlot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 36;
  ParkSlot(int number, QWidget* parent = nullptr);
  void setState(bool occupied, bool canPark, bool canRetrieve);
  int number() const { return number_; }
  bool occupied() const { return occupied_; }
  bool isInteractive() const { return canPark_ || canRetrieve_; }
  bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
  // The label's opacity now (0.6 to 1.0 while pulsing, 1 otherwise).
  double labelOpacity() const;

 Q_SIGNALS:
  void tapped(int number);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int number_;
  bool occupied_ = false;
  bool canPark_ = false;
  bool canRetrieve_ = false;
  bool hovered_ = false;
  QVariantAnimation pulse_;
};

class CallParkingPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlots = 5;
  static constexpr int kGap = 4;
  // callerNumber: the number of the call to park, empty when there is none; callIsCurrent:
  // whether a call is current now (no retrieve then).
  CallParkingPanel(SocketService* socket, QString callerNumber, std::function<bool()> callIsCurrent,
                   QWidget* parent = nullptr);
  void setCallerNumber(const QString& number);
  // Reads the slots and the call again.
  void rebuild();
  ParkSlot* slotButton(int number) const;

 private:
  void onTap(int number);
  QPointer<SocketService> socket_;
  QString callerNumber_;
  std::function<bool()> callIsCurrent_;
  QList<ParkSlot*> slots_;
};

}  // namespace tesmo
