#pragma once
// The transfer sheet of a call: pick a colleague (blind or attended), type a number on the
// dial pad (blind or attended), or park the call on one of the five slots. It closes itself
// before a transfer starts; parking leaves it open.
#include <QPointer>

#include "tesmo_desktop/features/call/widgets/team_pick_sheet.h"

class QPushButton;

namespace tesmo {

class CallParkingPanel;
class SipService;
class SocketService;

class TransferSheet : public TeamPickSheet {
  Q_OBJECT
 public:
  // fetcher: the directory (none: the team directory of the softphone's tenant host).
  TransferSheet(SipService* sip, AudioService* audio, bool ultraCompact, SocketService* socket, QString callerNumber,
                TransferDirectoryModel::Fetcher fetcher = {}, socketio::Scheduler* scheduler = nullptr,
                QWidget* parent = nullptr);
  CallParkingPanel* parkingPanel() const { return parking_; }
  QPushButton* dialBlindButton() const { return dialBlind_; }
  QPushButton* dialAttendedButton() const { return dialAttended_; }

  void blindTransfer(const QString& number);
  void attendedTransfer(const QString& number, const QString& name = {});

 protected:
  void onAction(const TeamMember& member, TeamMemberDelegate::Action action) override;
  void onDialledNumberChanged() override;

 private:
  QPointer<SipService> sip_;
  CallParkingPanel* parking_;
  QPushButton* dialBlind_;
  QPushButton* dialAttended_;
  QString unavailableText_;
};

}  // namespace tesmo
