#pragma once
// What the meetings home asks of the control plane and of the program around it. The backend is
// the control plane (the API service in the running program); the host is the program: it opens
// the room and the waiting room over the home, shows transient messages, asks the user to
// confirm ending a meeting and writes to the clipboard.
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/models/meet_history_records.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

class MeetHomeBackend {
 public:
  virtual ~MeetHomeBackend() = default;
  virtual QCoro::Task<MeetResult<CreatedMeeting>> createRoom(std::optional<QString> title, QString meetType,
                                                             std::optional<QString> externalReference,
                                                             std::optional<MeetMediaPolicy> policy) = 0;
  virtual QCoro::Task<MeetResult<MeetToken>> hostToken(QString meetingId) = 0;
  virtual QCoro::Task<MeetResult<RoomLookup>> lookupRoom(QString meetingId) = 0;
  virtual QCoro::Task<MeetResult<JoinRequestResult>> requestJoin(QString meetingId, QString name, QString email) = 0;
  virtual QCoro::Task<MeetResult<QList<ActiveMeeting>>> activeMeetings() = 0;
  virtual QCoro::Task<MeetResult<MeetDone>> endMeeting(QString meetingId) = 0;
  virtual QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> collaborationHistory() = 0;
  virtual QCoro::Task<MeetResult<QList<WaitingGuest>>> waitingList(MeetHostAuth auth, QString meetingId) = 0;
  // The link people share for a meeting id.
  virtual QString meetLink(const QString& meetingId) const = 0;
};

// The backend over the API service of a meeting client.
class MeetApiHomeBackend : public MeetHomeBackend {
 public:
  explicit MeetApiHomeBackend(MeetApiService api) : api_(std::move(api)) {}
  const MeetApiService& api() const { return api_; }

  QCoro::Task<MeetResult<CreatedMeeting>> createRoom(std::optional<QString> title, QString meetType,
                                                     std::optional<QString> externalReference,
                                                     std::optional<MeetMediaPolicy> policy) override;
  QCoro::Task<MeetResult<MeetToken>> hostToken(QString meetingId) override;
  QCoro::Task<MeetResult<RoomLookup>> lookupRoom(QString meetingId) override;
  QCoro::Task<MeetResult<JoinRequestResult>> requestJoin(QString meetingId, QString name, QString email) override;
  QCoro::Task<MeetResult<QList<ActiveMeeting>>> activeMeetings() override;
  QCoro::Task<MeetResult<MeetDone>> endMeeting(QString meetingId) override;
  QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> collaborationHistory() override;
  QCoro::Task<MeetResult<QList<WaitingGuest>>> waitingList(MeetHostAuth auth, QString meetingId) override;
  QString meetLink(const QString& meetingId) const override { return api_.config().meetLink(meetingId); }

 private:
  MeetApiService api_;
};

// What the home opens a meeting room with (a start or a rejoin).
struct MeetHomeRoomRequest {
  QString meetingId;
  std::optional<QString> title;
  MeetToken token;
  MeetHostAuth hostAuth;
  bool microphoneOn = true;
  bool cameraOn = false;
};

// What the home opens the waiting room with (a guest join request was accepted).
struct MeetHomeWaitingRequest {
  QString meetingId;
  std::optional<QString> title;
  QString guestToken;
  QString displayName;
  // The user's avatar: its colour seed and the address of their picture (empty for none).
  QString avatarSeed;
  QString avatarUrl;
  bool microphoneOn = true;
  bool cameraOn = false;
  // The webinar the meeting is announced as (none for a plain meeting), the meeting code its
  // pictures are asked by, and how far the server's clock ran ahead of the device's at the
  // look-up (negative: behind).
  std::optional<MeetWebinarLobby> lobby;
  QString lobbyCode;
  qint64 serverSkewMs = 0;
};

class MeetHomeHost {
 public:
  virtual ~MeetHomeHost() = default;
  // Opens the page over the home; finishes when it is closed again.
  virtual QCoro::Task<void> openRoom(MeetHomeRoomRequest request) = 0;
  virtual QCoro::Task<void> openWaitingRoom(MeetHomeWaitingRequest request) = 0;
  virtual void toast(const QString& text) = 0;
  // Writes the text to the clipboard; true once it is there.
  virtual QCoro::Task<bool> writeClipboard(QString text) = 0;
  // Asks before a meeting is ended for everyone: true to end, false or none to keep it.
  virtual QCoro::Task<std::optional<bool>> confirmEnd(QString title, QString text) = 0;
};

}  // namespace tesmo::meet
