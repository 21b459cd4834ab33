#pragma once
// The meeting control-plane client of one base address: every request goes through send(),
// which fixes the headers, the bearer token (one retry with a fresh token after 401), the
// 20-second limit on the whole answer, the cache buster and the failure model: a failed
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
#include "tesmo_meet/src/models/meet_capture_records.h"
#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/models/meet_history_records.h"
#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/models/meet_whiteboard_records.h"

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate;
class HttpMeetTransport;

// A 2xx answer: its object and the text it was read from.
struct MeetAnswer {
  QJsonObject json;
  QByteArray text;
};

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

  // The limit on the whole answer, head and body, of each attempt (tests shorten it).
  void setRequestTimeoutMs(int ms) { requestTimeoutMs_ = ms; }

  // Adds the event to the stream (delivered before this returns); nothing once disposed.
  void emitEvent(const MeetEvent& event);

  // Marks the client disposed, closes its transport and its event stream; a second call does
  // nothing. Later calls are logged and fail with MeetFailure::clientClosed, without an event.
  QCoro::Task<void> dispose();

  // The request routine: the JSON object of a 2xx answer; otherwise one failure event and
  // the failure. A 2xx answer whose body is not JSON is malformed (no event).
  QCoro::Task<MeetResult<QJsonObject>> send(QByteArray method, QString path, MeetSendOptions options = {});
  // The same, keeping the answer's text as well.
  QCoro::Task<MeetResult<MeetAnswer>> sendForAnswer(QByteArray method, QString path, MeetSendOptions options = {});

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
  // https links (or the control plane's own origin) are accepted, and an empty link makes the
  // answer malformed.
  QCoro::Task<MeetResult<QUrl>> recordingLink(QString meetingId, QString recordingId);
  QCoro::Task<MeetResult<MeetSummary>> meetingSummary(QString meetingId);
  QCoro::Task<MeetResult<QList<MeetReview>>> reviews(QString meetingId);
  // Authorised by the review token of the participant's media credentials (never retried).
  QCoro::Task<MeetResult<MeetReview>> saveReview(QString meetingId, QString reviewToken, std::optional<QString> comment,
                                                 int rating);

  // Meeting chat. Room calls take the guest token of an admitted guest's authority, else the
  // provider's token.
  QCoro::Task<MeetResult<MeetChatPage>> chatMessages(QString meetingId, std::optional<qint64> after,
                                                     std::optional<qint64> before,
                                                     std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetChatMessage>> sendChatMessage(QString meetingId, QStringList attachmentIds, QString body,
                                                           QString clientMessageId, std::optional<QString> replyToId,
                                                           std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetChatMessage>> editChatMessage(QString meetingId, MeetChatMessage message, QString body,
                                                           std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetChatMessage>> deleteChatMessage(QString meetingId, MeetChatMessage message,
                                                             std::optional<QString> guestToken = std::nullopt);
  // The link of an uploaded file (inline: to show it, else to download it); relative links are
  // resolved against the base. Only https links (or the control plane's own origin) are
  // accepted; an empty or other link makes the answer malformed with kMeetInvalidFileLink.
  QCoro::Task<MeetResult<QUrl>> chatAttachmentLink(QString meetingId, QString attachmentId, bool inlineLink,
                                                   std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetDone>> cancelChatAttachment(QString meetingId, QString attachmentId,
                                                         std::optional<QString> guestToken = std::nullopt);
  // Where chat and presentation files are uploaded; nothing is sent. The guest token when one
  // is given (even empty), else the provider's current token when it has a non-empty one.
  QCoro::Task<MeetAttachmentUploadRequest> attachmentUploadRequest(QString meetingId,
                                                                   std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetAttachmentUploadRequest> presentationUploadRequest(QString meetingId,
                                                                     std::optional<QString> guestToken = std::nullopt);

  // The shared whiteboard.
  QCoro::Task<MeetResult<MeetWhiteboardState>> whiteboard(QString meetingId, std::optional<qint64> after,
                                                          std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetWhiteboardBatch>> sendWhiteboardOperations(QString meetingId, QString clientBatchId,
                                                                        qint64 expectedVersion, QList<QJsonObject> operations,
                                                                        std::optional<QString> guestToken = std::nullopt);
  // locked is sent only when given (with lock).
  QCoro::Task<MeetResult<MeetWhiteboardBatch>> whiteboardAction(QString meetingId, MeetWhiteboardAction action,
                                                                QString clientBatchId, qint64 expectedVersion,
                                                                std::optional<bool> locked,
                                                                std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetWhiteboardPresentation>> setWhiteboardPresenting(
      QString meetingId, QString clientBatchId, qint64 expectedVersion, bool presenting,
      std::optional<QString> guestToken = std::nullopt);
  // The gesture object is sent unchanged.
  QCoro::Task<MeetResult<MeetDone>> sendWhiteboardPresence(QString meetingId, QJsonObject gesture,
                                                           std::optional<QString> guestToken = std::nullopt);

  // File presentations, converted assets, page annotations and attachment previews.
  QCoro::Task<MeetResult<MeetFilePresentation>> filePresentation(QString meetingId,
                                                                 std::optional<QString> guestToken = std::nullopt);
  // start carries the asset id, page the page number, mode the annotation mode.
  QCoro::Task<MeetResult<MeetFilePresentation>> filePresentationAction(
      QString meetingId, MeetPresentationAction action, QString clientActionId, qint64 expectedVersion,
      std::optional<MeetAnnotationMode> annotationMode, std::optional<QString> assetId,
      std::optional<qint64> pageNumber, std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetFileAsset>> presentationAsset(QString meetingId, QString assetId,
                                                           std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetFileAsset>> presentationAssetFromAttachment(QString meetingId, QString attachmentId,
                                                                         std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetPresentationAnnotations>> presentationAnnotations(
      QString meetingId, QString assetId, qint64 pageNumber, std::optional<QString> guestToken = std::nullopt);
  // batch posts to presentation/annotations, the others to presentation/annotations/{action};
  // operations and expectedVersion are sent only when given.
  QCoro::Task<MeetResult<MeetPresentationAnnotations>> presentationAnnotationAction(
      QString meetingId, MeetAnnotationAction action, QString assetId, QString clientBatchId, qint64 pageNumber,
      std::optional<qint64> expectedVersion, std::optional<QList<QJsonObject>> operations,
      std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetDone>> sendPresentationAnnotationPresence(QString meetingId, QJsonObject gesture,
                                                                       QString assetId, qint64 pageNumber,
                                                                       std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetFileAsset>> attachmentPreview(QString meetingId, QString attachmentId,
                                                           std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetFileAsset>> prepareAttachmentPreview(QString meetingId, QString attachmentId,
                                                                  std::optional<QString> guestToken = std::nullopt);

  // Recording and transcription. captureAction and transcript always use the provider's token.
  QCoro::Task<MeetResult<MeetCaptureState>> captureState(QString meetingId,
                                                         std::optional<QString> guestToken = std::nullopt);
  // language is sent only with transcriptionStart, and only when given.
  QCoro::Task<MeetResult<MeetCaptureState>> captureAction(QString meetingId, MeetCaptureAction action,
                                                          QString clientActionId, qint64 expectedVersion,
                                                          std::optional<QString> language);
  QCoro::Task<MeetResult<MeetDone>> acknowledgeCapture(QString meetingId, std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<QList<MeetTranscriptSegment>>> transcript(QString meetingId);

  // Hands and reactions. participantId: a moderator lowering someone else's hand.
  QCoro::Task<MeetResult<MeetInteractionState>> interactions(QString meetingId,
                                                             std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetHandOutcome>> setHand(QString meetingId, bool raised, std::optional<QString> participantId,
                                                   std::optional<QString> guestToken = std::nullopt);
  QCoro::Task<MeetResult<MeetDone>> sendReaction(QString meetingId, MeetReaction reaction,
                                                 std::optional<QString> guestToken = std::nullopt);

 Q_SIGNALS:
  // The event stream (connect directly: events are delivered while emitEvent runs).
  void events(const tesmo::meet::MeetEvent& event);

 private:
  QString roomPath(const QString& meetingId, const QString& rest = {}) const;
  void emitFailure(const MeetFailure& failure);
  QCoro::Task<MeetAttachmentUploadRequest> uploadRequest(QString path, QString accept,
                                                         std::optional<QString> guestToken);

  TesmoMeetConfig config_;
  std::shared_ptr<MeetCredentialProvider> credentials_;
  std::shared_ptr<TesmoMeetAttachmentDelegate> delegate_;
  std::shared_ptr<HttpMeetTransport> transport_;
  int requestTimeoutMs_ = kRequestTimeoutMs;
  bool disposed_ = false;
};

}  // namespace tesmo::meet
