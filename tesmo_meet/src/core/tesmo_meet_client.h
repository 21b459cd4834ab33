#pragma once
// The meeting control-plane client of one base address: every request goes through send(),
// which fixes the headers, the bearer token (one retry with a fresh token after 401), the
// 20-second limit on the answer's head, the cache buster and the failure model: a failed
// call first emits one failure event on the client's stream, then returns the failure. The
// endpoint methods below are thin wrappers over send(). The client keeps the credentials and
// the attachment delegate alive but never disposes them.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "tesmo_meet/src/core/meet_config.h"
#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/models/meet_history_records.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_room_records.h"

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate;
class HttpMeetTransport;

// How one request is sent (see TesmoMeetClient::send).
struct MeetSendOptions {
  QList<std::pair<QString, QString>> queryParameters;
  QList<std::pair<QByteArray, QByteArray>> headers;
  std::optional<QJsonObject> body;
  bool authenticated = false;
  bool bypassCache = false;
};

class TesmoMeetClient : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRequestTimeoutMs = 20000;

  explicit TesmoMeetClient(TesmoMeetConfig config, std::shared_ptr<MeetCredentialProvider> credentials = {},
                           std::shared_ptr<TesmoMeetAttachmentDelegate> attachmentDelegate = {});
  ~TesmoMeetClient() override;

  const TesmoMeetConfig& config() const { return config_; }
  MeetCredentialProvider* credentials() const { return credentials_.get(); }
  TesmoMeetAttachmentDelegate* attachmentDelegate() const { return delegate_.get(); }
  bool isDisposed() const { return disposed_; }
  QUrl meetingUri() const { return config_.meetingUri(); }

  // The limit on the answer's head (tests shorten it).
  void setRequestTimeoutMs(int ms) { requestTimeoutMs_ = ms; }

  // Adds the event to the stream (delivered before this returns); nothing once disposed.
  void emitEvent(const MeetEvent& event);

  // Marks the client disposed, closes its transport and its event stream; a second call does
  // nothing. Later calls fail as network failures without an event.
  QCoro::Task<void> dispose();

  // The request routine: the JSON object of a 2xx answer; otherwise one failure event and
  // the failure. A 2xx answer whose body is not JSON is malformed (no event).
  QCoro::Task<MeetResult<QJsonObject>> send(QByteArray method, QString path, MeetSendOptions options = {});

  // An id as a path segment: UTF-8, everything percent-encoded but letters, digits and - _ . ! ~ * ' ( ).
  static QString encodeComponent(const QString& id);
  // Whether a link handed out by the control plane (recordings, files) may be opened or
  // fetched: https, or the control plane's own origin.
  bool isSafeLink(const QUrl& url) const;

  // Capability document (no credentials).
  QCoro::Task<MeetResult<MeetCapabilities>> capabilities();

  // Rooms, join and admission. An optional guest token replaces the provider's token.
  QCoro::Task<MeetResult<CreatedMeeting>> createRoom(std::optional<QString> title, QString meetType,
                                                     std::optional<QString> externalReference,
                                                     std::optional<MeetMediaPolicy> policy);
  QCoro::Task<MeetResult<QList<ActiveMeeting>>> activeMeetings();
  QCoro::Task<MeetResult<RoomLookup>> lookupRoom(QString meetingId);
  QCoro::Task<MeetResult<MeetToken>> hostToken(QString meetingId);
  QCoro::Task<MeetResult<JoinRequestResult>> requestJoin(QString meetingId, QString displayName, QString email);
  QCoro::Task<MeetResult<MeetToken>> guestToken(QString meetingId, QString guestToken);
  QCoro::Task<MeetResult<MeetDone>> cancelJoin(QString meetingId, QString guestToken);
  QCoro::Task<MeetResult<QList<WaitingGuest>>> waitingList(QString meetingId);
  QCoro::Task<MeetResult<QList<WaitingGuest>>> waitingListAs(QString meetingId, std::optional<QString> guestToken);
  QCoro::Task<MeetResult<AdmissionOutcome>> admit(QString meetingId, QString participantId, bool admit,
                                                  std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetDone>> kick(QString meetingId, QString participantId,
                                         std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetDone>> setParticipantRole(QString meetingId, QString participantId,
                                                       MeetParticipantRole role);
  QCoro::Task<MeetResult<MeetDone>> endMeeting(QString meetingId);
  // The address of a webinar lobby image ("photo" or "banner"); nothing is sent.
  QUrl lobbyAssetUri(const QString& meetingId, const QString& kind, const QString& sha256) const;

  // Room policy, roster and media requests.
  QCoro::Task<MeetResult<MeetPolicyView>> roomPolicy(QString meetingId, std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetPolicyUpdate>> updateRoomPolicy(QString meetingId, QJsonObject patch, int expectedVersion,
                                                             std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<QList<MeetRosterEntry>>> participantRoster(QString meetingId,
                                                                    std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetMediaLocks>> setParticipantMediaGrant(QString meetingId, QString participantId,
                                                                   MeetMediaSourceKind source, bool allowed,
                                                                   std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetMediaEnableRequest>> requestParticipantMedia(
      QString meetingId, QString participantId, MeetMediaSource source, std::optional<QString> guestToken = std::nullopt);
  // False only when the answer says nothing changed (the device was already off).
  QCoro::Task<MeetResult<bool>> muteParticipantMedia(QString meetingId, QString participantId, MeetMediaSource source,
                                                     std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<QList<MeetMediaAccessRequest>>> mediaAccessRequests(
      QString meetingId, std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetMediaAccessRequest>> requestMediaAccess(QString meetingId, MeetMediaSourceKind source,
                                                                     std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetDone>> respondMediaAccess(QString meetingId, QString requestId, bool approve,
                                                       std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<QList<MeetMediaEnableRequest>>> pendingMediaRequests(
      QString meetingId, std::optional<QString> guestToken = std::nullopt);
  // decision: "accepted", "rejected" or "failed", sent as given.
  QCoro::Task<MeetResult<MeetDone>> respondMediaRequest(QString meetingId, QString requestId, QString decision,
                                                        std::optional<QString> guestToken = std::nullopt);

  // History, recordings, summaries and reviews.
  QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> collaborationHistory();
  QCoro::Task<MeetResult<QList<MeetRecording>>> recordings(QString meetingId);
  // The download link of a recording (relative links resolved against the base); only
  // https links (or the control plane's own origin) are accepted.
  QCoro::Task<MeetResult<QUrl>> recordingLink(QString meetingId, QString recordingId);
  QCoro::Task<MeetResult<MeetSummary>> meetingSummary(QString meetingId);
  QCoro::Task<MeetResult<QList<MeetReview>>> reviews(QString meetingId);
  // Authorised by the review token of the participant's media credentials (never retried).
  QCoro::Task<MeetResult<MeetReview>> saveReview(QString meetingId, QString reviewToken, std::optional<QString> comment,
                                                 int rating);

 Q_SIGNALS:
  // The event stream (connect directly: events are delivered while emitEvent runs).
  void events(const tesmo::meet::MeetEvent& event);

 private:
  QString roomPath(const QString& meetingId, const QString& rest = {}) const;
  void emitFailure(const MeetFailure& failure);

  TesmoMeetConfig config_;
  std::shared_ptr<MeetCredentialProvider> credentials_;
  std::shared_ptr<TesmoMeetAttachmentDelegate> delegate_;
  std::shared_ptr<HttpMeetTransport> transport_;
  int requestTimeoutMs_ = kRequestTimeoutMs;
  bool disposed_ = false;
};

}  // namespace tesmo::meet
