#pragma once
// The room's moderation of the people in it: what the viewer may do with each participant (by
// the viewer's rights and the room policy), the moderation requests with their toasts, the
// waiting guests' admission (one at a time, or all after a confirmation), the answers to locked
// participants' requests to use a device, and lowering raised hands. The participants panel
// (meet_roster_panel.h) and the join-request card show it.
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

class MeetRoomState;

// The moderation actions, in the order a menu lists them. The name of an action is its
// identifier in the tiles' menus.
enum class MeetRosterAction {
  muteMicrophone,
  requestMicrophone,
  stopCamera,
  requestCamera,
  allowMicrophone,
  lockMicrophone,
  allowCamera,
  lockCamera,
  promote,
  demote,
  remove,
};
QString meetRosterActionName(MeetRosterAction action);
std::optional<MeetRosterAction> meetRosterActionFromName(const QString& name);
QString meetRosterActionLabel(MeetRosterAction action);

class MeetRoomRoster : public QObject {
  Q_OBJECT
 public:
  enum class Admission { applied, alreadyDecided, failed, unavailable };
  struct AdmissionResult {
    Admission kind = Admission::unavailable;
    std::optional<QString> message;
  };
  // A question with a confirming button: yes or no (dismissed counts as no).
  using Confirm = std::function<QCoro::Task<bool>(QString title, QString text, QString confirmLabel)>;

  MeetRoomRoster(MeetRoomState* state, QObject* parent = nullptr);

  // The viewer's rights.
  bool canModerateWaitingRoom() const;
  bool canAnswerAccessRequests() const;
  // Lowering this hand is allowed (anyone's for the host and co-hosts, else only one's own).
  bool canLowerHand(const MeetRaisedHand& hand) const;

  // What the viewer may do with this participant, in menu order (empty: nothing).
  QList<MeetRosterAction> actionsFor(const MeetRoomParticipant& participant) const;
  // The role label and, for policy managers, the participant's locks; none for a plain
  // participant without locks.
  std::optional<QString> subtitleFor(const MeetRoomParticipant& participant) const;

  // Runs one action in the background; removing somebody asks first.
  void apply(MeetRosterAction action, const MeetRoomParticipant& participant);
  QCoro::Task<void> run(MeetRosterAction action, MeetRoomParticipant participant);

  // Admission of one guest: the guest leaves the list at once and comes back when it fails.
  QCoro::Task<AdmissionResult> decide(WaitingGuest guest, bool admit);
  // decide, then its message as a toast.
  void admit(const WaitingGuest& guest, bool admit);
  // Every waiting guest, after a confirmation, then one summary toast.
  QCoro::Task<void> admitAll();
  bool admittingAll() const { return admittingAll_; }

  void answerAccessRequest(const MeetMediaAccessRequest& request, bool approve);
  void lowerHand(const MeetRaisedHand& hand);

  // Replaces the confirmation question (the screen's dialog by default; tests).
  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  const Confirm& confirm() const { return confirm_; }

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> answer(MeetMediaAccessRequest request, bool approve);
  QCoro::Task<void> lower(MeetRaisedHand hand);
  QString grantName(const MeetRoomParticipant& participant) const;
  // The room still offers that action for the participant of that identity, as it is now.
  bool stillOffered(MeetRosterAction action, const QString& identity) const;

  QPointer<MeetRoomState> state_;
  Confirm confirm_;
  bool admittingAll_ = false;
};

}  // namespace tesmo::meet
