/*
 * Hands the meeting calls of the screens to one shared client and returns the client's task
 * unchanged, so results, failures and timing are the client's. A caller gets the object from
 * forClient, or builds it from a config and a client, and then reaches rooms, admission, chat,
 * whiteboard, presentations, capture and reactions through it. Calls that take an authority turn
 * it into the client's guest-token argument with meetGuestTokenOf while forwarding. No meeting
 * state is kept here: ids, versions and tokens come from the caller with each call.
 */
#pragma once
// The facade the meeting screens hold: the client paired with the public meeting-link base.
// Moderator calls take the room authority: an admitted guest's authority sends its guest
// token, the host's bearer authority the credential provider's token.
#include <QUrl>
#include <memory>

#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {

// No forwarding method is a coroutine: it calls the client at once and passes the task back,
// without adding a step of its own after the answer. Methods with a room authority take it first,
// while the client takes the guest token last. A new wrapper has to pass that token on, since it
// is what carries the authority to the client.
class MeetApiService {
 public:
  // The client must not be null, because the forwarding calls dereference it without a check. The
  // config is not compared with the client's address either, so whoever pairs them by hand has to
  // choose the matching base; forClient gets it by deriving one from the other.
  MeetApiService(MeetConfig config, std::shared_ptr<TesmoMeetClient> client)
      : config_(std::move(config)), client_(std::move(client)) {}
  // The facade for a client, with the public base derived from it.
  static MeetApiService forClient(std::shared_ptr<TesmoMeetClient> client);

  // The client's meeting address without its last two path segments: scheme, host, port
  // and the path up to the segment "meet" (only scheme, host and port without one).
  static QString publicMeetBase(const TesmoMeetClient& client);

  // Refers to the member, so the reference ends with this object.
  const MeetConfig& config() const { return config_; }
  // Refers to the pointer held here; copy it to keep the client alive beyond this object.
  const std::shared_ptr<TesmoMeetClient>& client() const { return client_; }

  // The methods are const because the facade's own members stay as they are; the client behind the
  // pointer is not const and may still change its own state.
  QCoro::Task<MeetResult<MeetCapabilities>> capabilities() const { return client_->capabilities(); }

  // With the provider's token.
  QCoro::Task<MeetResult<CreatedMeeting>> createRoom(std::optional<QString> title, QString meetType,
                                                     std::optional<QString> externalReference,
                                                     std::optional<MeetMediaPolicy> policy) const {
    // The by-value arguments are moved because this is their last use, so a step added around this
    // call must read them before it. A missing title, reference or policy goes on as nullopt; no
    // default is filled in here.
    return client_->createRoom(std::move(title), std::move(meetType), std::move(externalReference), std::move(policy));
  }
  QCoro::Task<MeetResult<QList<ActiveMeeting>>> activeMeetings() const { return client_->activeMeetings(); }
  // The host's way to a MeetToken. A guest gets the same type from guestToken, so code that
  // continues from the token can serve both.
  QCoro::Task<MeetResult<MeetToken>> hostToken(const QString& meetingId) const { return client_->hostToken(meetingId); }
  // The first step for a guest: the answer brings the guest token that guestToken and cancelJoin
  // need afterwards. This object does not remember it, so the caller has to keep it between those
  // calls.
  QCoro::Task<MeetResult<JoinRequestResult>> requestJoin(const QString& meetingId, const QString& displayName,
                                                         const QString& email) const {
    return client_->requestJoin(meetingId, displayName, email);
  }
  // Takes no MeetHostAuth, unlike kick and admit, so a screen that holds a guest's authority
  // cannot send it with a role change. The same holds for endMeeting.
  QCoro::Task<MeetResult<MeetDone>> setParticipantRole(const QString& meetingId, const QString& participantId,
                                                       MeetParticipantRole role) const {
    return client_->setParticipantRole(meetingId, participantId, role);
  }
  QCoro::Task<MeetResult<MeetDone>> endMeeting(const QString& meetingId) const { return client_->endMeeting(meetingId); }
  // Takes no meeting id, unlike the reads below, which are each bound to one meeting.
  QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> collaborationHistory() const {
    return client_->collaborationHistory();
  }
  QCoro::Task<MeetResult<QList<MeetRecording>>> recordings(const QString& meetingId) const {
    return client_->recordings(meetingId);
  }
  // Both ids are plain strings, so the compiler does not notice when they are swapped; the meeting
  // comes first, as in the other calls that take one.
  QCoro::Task<MeetResult<QUrl>> recordingLink(const QString& meetingId, const QString& recordingId) const {
    return client_->recordingLink(meetingId, recordingId);
  }
  QCoro::Task<MeetResult<MeetSummary>> meetingSummary(const QString& meetingId) const {
    return client_->meetingSummary(meetingId);
  }
  QCoro::Task<MeetResult<QList<MeetReview>>> reviews(const QString& meetingId) const { return client_->reviews(meetingId); }

  // With the guest token that the join request returned.
  QCoro::Task<MeetResult<MeetToken>> guestToken(const QString& meetingId, const QString& guestToken) const {
    // Inside this body the name guestToken means the parameter, which hides the method. The token
    // passed in is the one from the join request, not the MeetToken that this call answers with.
    return client_->guestToken(meetingId, guestToken);
  }
  QCoro::Task<MeetResult<MeetDone>> cancelJoin(const QString& meetingId, const QString& guestToken) const {
    return client_->cancelJoin(meetingId, guestToken);
  }
  // With the review token of the participant's media credentials.
  QCoro::Task<MeetResult<MeetReview>> saveReview(const QString& meetingId, const QString& reviewToken,
                                                 std::optional<QString> comment, int rating) const {
    // The rating is passed on as given: no range is checked here, so the form that collects it has
    // to keep to the allowed values. A missing comment stays nullopt, which is distinct from an
    // empty text.
    return client_->saveReview(meetingId, reviewToken, std::move(comment), rating);
  }
  // Without credentials.
  QCoro::Task<MeetResult<RoomLookup>> lookupRoom(const QString& meetingId) const { return client_->lookupRoom(meetingId); }

  // With the room authority.
  QCoro::Task<MeetResult<QList<WaitingGuest>>> waitingList(const MeetHostAuth& auth, const QString& meetingId) const {
    // The client's name for this call differs from the facade's: waitingListAs is the form that
    // takes a guest token.
    return client_->waitingListAs(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<AdmissionOutcome>> admit(const MeetHostAuth& auth, const QString& meetingId,
                                                  const QString& participantId, bool admit) const {
    // One call serves both decisions: true lets the participant in, false turns the request down.
    // The flag hides the method's name in this body and comes before the token in the client's
    // order.
    return client_->admit(meetingId, participantId, admit, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> kick(const MeetHostAuth& auth, const QString& meetingId,
                                         const QString& participantId) const {
    return client_->kick(meetingId, participantId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetPolicyView>> roomPolicy(const MeetHostAuth& auth, const QString& meetingId) const {
    return client_->roomPolicy(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetPolicyUpdate>> updateRoomPolicy(const MeetHostAuth& auth, const QString& meetingId,
                                                             const QJsonObject& patch, int expectedVersion) const {
    // The expected version is an int here, while the whiteboard, presentation and capture calls
    // use qint64. A version held in 64 bits would be narrowed on its way in, so keep policy
    // versions as int on the caller's side.
    return client_->updateRoomPolicy(meetingId, patch, expectedVersion, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<QList<MeetRosterEntry>>> participantRoster(const MeetHostAuth& auth,
                                                                    const QString& meetingId) const {
    return client_->participantRoster(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetMediaLocks>> setParticipantMediaGrant(const MeetHostAuth& auth, const QString& meetingId,
                                                                   const QString& participantId,
                                                                   MeetMediaSourceKind source, bool allowed) const {
    // Uses MeetMediaSourceKind, as requestMediaAccess does, whereas requestParticipantMedia and
    // muteParticipantMedia use MeetMediaSource. They are two separate types, so a value from one
    // group needs a conversion before it fits the other.
    return client_->setParticipantMediaGrant(meetingId, participantId, source, allowed, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetMediaEnableRequest>> requestParticipantMedia(const MeetHostAuth& auth,
                                                                          const QString& meetingId,
                                                                          const QString& participantId,
                                                                          MeetMediaSource source) const {
    // Starts the exchange that a moderator opens towards a participant. Its MeetMediaEnableRequest
    // is the type that pendingMediaRequests lists and respondMediaRequest answers by id.
    return client_->requestParticipantMedia(meetingId, participantId, source, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<bool>> muteParticipantMedia(const MeetHostAuth& auth, const QString& meetingId,
                                                     const QString& participantId, MeetMediaSource source) const {
    // The bool lies inside the MeetResult, so a caller has to look at the value as well as at
    // whether the call succeeded.
    return client_->muteParticipantMedia(meetingId, participantId, source, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<QList<MeetMediaAccessRequest>>> mediaAccessRequests(const MeetHostAuth& auth,
                                                                             const QString& meetingId) const {
    // Lists the requests of the other exchange, which requestMediaAccess opens and
    // respondMediaAccess closes. Request ids of the two exchanges are both plain strings and must
    // not be mixed.
    return client_->mediaAccessRequests(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetMediaAccessRequest>> requestMediaAccess(const MeetHostAuth& auth,
                                                                     const QString& meetingId,
                                                                     MeetMediaSourceKind source) const {
    // Names no participant, unlike the grant and mute calls: the authority alone tells who is
    // asking.
    return client_->requestMediaAccess(meetingId, source, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> respondMediaAccess(const MeetHostAuth& auth, const QString& meetingId,
                                                       const QString& requestId, bool approve) const {
    return client_->respondMediaAccess(meetingId, requestId, approve, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<QList<MeetMediaEnableRequest>>> pendingMediaRequests(const MeetHostAuth& auth,
                                                                              const QString& meetingId) const {
    return client_->pendingMediaRequests(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> respondMediaRequest(const MeetHostAuth& auth, const QString& meetingId,
                                                        const QString& requestId, const QString& decision) const {
    // The decision is a free string handed on unchanged, while respondMediaAccess takes a bool. A
    // misspelt word therefore compiles and is not caught here.
    return client_->respondMediaRequest(meetingId, requestId, decision, meetGuestTokenOf(auth));
  }

  // Meeting chat.
  QCoro::Task<MeetResult<MeetChatPage>> chatMessages(const MeetHostAuth& auth, const QString& meetingId,
                                                     std::optional<qint64> after = std::nullopt,
                                                     std::optional<qint64> before = std::nullopt) const {
    // Both bounds are optional numbers of the same type, so position decides: chatMessages(auth,
    // id, 40) sets after to 40 and leaves before empty. To give only before, pass std::nullopt for
    // after.
    return client_->chatMessages(meetingId, after, before, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetChatMessage>> sendChatMessage(const MeetHostAuth& auth, const QString& meetingId,
                                                           const QStringList& attachmentIds, const QString& body,
                                                           const QString& clientMessageId,
                                                           std::optional<QString> replyToId) const {
    // The caller supplies clientMessageId; none is created here, so repeating a call with the same
    // arguments sends the same id again. The body and that id are neighbouring strings, which
    // makes their order easy to confuse.
    return client_->sendChatMessage(meetingId, attachmentIds, body, clientMessageId, std::move(replyToId),
                                    meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetChatMessage>> editChatMessage(const MeetHostAuth& auth, const QString& meetingId,
                                                           const MeetChatMessage& message, const QString& body) const {
    // Takes the whole message rather than its id, as deleteChatMessage does, so the client can
    // draw on more than the id. Pass the message as currently held, not a stub made from an id.
    return client_->editChatMessage(meetingId, message, body, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetChatMessage>> deleteChatMessage(const MeetHostAuth& auth, const QString& meetingId,
                                                             const MeetChatMessage& message) const {
    return client_->deleteChatMessage(meetingId, message, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<QUrl>> chatAttachmentLink(const MeetHostAuth& auth, const QString& meetingId,
                                                   const QString& attachmentId, bool inlineLink) const {
    return client_->chatAttachmentLink(meetingId, attachmentId, inlineLink, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> cancelChatAttachment(const MeetHostAuth& auth, const QString& meetingId,
                                                         const QString& attachmentId) const {
    return client_->cancelChatAttachment(meetingId, attachmentId, meetGuestTokenOf(auth));
  }

  // The shared whiteboard.
  QCoro::Task<MeetResult<MeetWhiteboardState>> whiteboard(const MeetHostAuth& auth, const QString& meetingId,
                                                          std::optional<qint64> after = std::nullopt) const {
    // Without after the whole board is read, which is how MeetWhiteboardSync resets; with it, the
    // snapshot follows the sequence the caller holds. Nullopt and 0 are different arguments and
    // both go on as they are.
    return client_->whiteboard(meetingId, after, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetWhiteboardBatch>> sendWhiteboardOperations(const MeetHostAuth& auth,
                                                                        const QString& meetingId,
                                                                        const QString& clientBatchId,
                                                                        qint64 expectedVersion,
                                                                        const QList<QJsonObject>& operations) const {
    // The batch in the answer can go straight to MeetWhiteboardController::applyBatch. That method
    // ignores a sequence not above the held one: with 7 held, batch 8 is applied and a second copy
    // of 8 is dropped. The operations must not be empty, a rule that MeetWhiteboardSync::submit
    // states for its callers and that is not checked here.
    return client_->sendWhiteboardOperations(meetingId, clientBatchId, expectedVersion, operations, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetWhiteboardBatch>> whiteboardAction(const MeetHostAuth& auth, const QString& meetingId,
                                                                MeetWhiteboardAction action, const QString& clientBatchId,
                                                                qint64 expectedVersion,
                                                                std::optional<bool> locked = std::nullopt) const {
    // The locked flag has three states: nullopt for actions that do not concern the lock, true to
    // lock and false to unlock. Passing false where nothing is meant would thus say something else
    // than leaving it out.
    return client_->whiteboardAction(meetingId, action, clientBatchId, expectedVersion, locked, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetWhiteboardPresentation>> setWhiteboardPresenting(const MeetHostAuth& auth,
                                                                              const QString& meetingId,
                                                                              const QString& clientBatchId,
                                                                              qint64 expectedVersion,
                                                                              bool presenting) const {
    // The flag is the wanted state, not a toggle. MeetWhiteboardSync::togglePresenting works out
    // the opposite of the held state before it gets here, so this call needs no knowledge of who
    // presents.
    return client_->setWhiteboardPresenting(meetingId, clientBatchId, expectedVersion, presenting, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> sendWhiteboardPresence(const MeetHostAuth& auth, const QString& meetingId,
                                                           const QJsonObject& gesture) const {
    // Carries neither a batch id nor an expected version, since a live pen point is not part of
    // the document. MeetWhiteboardSync ignores a failure of this call and does not retry it.
    return client_->sendWhiteboardPresence(meetingId, gesture, meetGuestTokenOf(auth));
  }

  // File presentations, assets, annotations and attachment previews.
  QCoro::Task<MeetResult<MeetFilePresentation>> filePresentation(const MeetHostAuth& auth,
                                                                 const QString& meetingId) const {
    return client_->filePresentation(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetFilePresentation>> filePresentationAction(
      const MeetHostAuth& auth, const QString& meetingId, MeetPresentationAction action, const QString& clientActionId,
      qint64 expectedVersion, std::optional<MeetAnnotationMode> annotationMode = std::nullopt,
      std::optional<QString> assetId = std::nullopt, std::optional<qint64> pageNumber = std::nullopt) const {
    // The three optional values are forwarded whatever the action is; nothing here checks that an
    // action has the ones it needs. As they all have defaults, a forgotten asset id or page number
    // compiles, so check each call against its action.
    return client_->filePresentationAction(meetingId, action, clientActionId, expectedVersion, annotationMode,
                                           std::move(assetId), pageNumber, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetFileAsset>> presentationAsset(const MeetHostAuth& auth, const QString& meetingId,
                                                           const QString& assetId) const {
    return client_->presentationAsset(meetingId, assetId, meetGuestTokenOf(auth));
  }
  // Leads from a chat attachment to a presentation asset. The attachment id belongs to the chat;
  // the asset calls around this one take an asset id, and as both are strings the compiler does
  // not tell them apart.
  QCoro::Task<MeetResult<MeetFileAsset>> presentationAssetFromAttachment(const MeetHostAuth& auth,
                                                                         const QString& meetingId,
                                                                         const QString& attachmentId) const {
    return client_->presentationAssetFromAttachment(meetingId, attachmentId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetPresentationAnnotations>> presentationAnnotations(const MeetHostAuth& auth,
                                                                               const QString& meetingId,
                                                                               const QString& assetId,
                                                                               qint64 pageNumber) const {
    // Annotations are read for one page of one asset, so a page change needs another call. The
    // page number is passed on without a range check.
    return client_->presentationAnnotations(meetingId, assetId, pageNumber, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetPresentationAnnotations>> presentationAnnotationAction(
      const MeetHostAuth& auth, const QString& meetingId, MeetAnnotationAction action, const QString& assetId,
      const QString& clientBatchId, qint64 pageNumber, std::optional<qint64> expectedVersion = std::nullopt,
      std::optional<QList<QJsonObject>> operations = std::nullopt) const {
    // Unlike the whiteboard calls, the expected version is optional and follows the page number,
    // so two neighbouring integers have to be kept in order. Absent operations differ from an
    // empty list, and the list is moved, which leaves the parameter unusable after this line.
    return client_->presentationAnnotationAction(meetingId, action, assetId, clientBatchId, pageNumber, expectedVersion,
                                                 std::move(operations), meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> sendPresentationAnnotationPresence(const MeetHostAuth& auth,
                                                                       const QString& meetingId,
                                                                       const QJsonObject& gesture,
                                                                       const QString& assetId, qint64 pageNumber) const {
    // The counterpart of sendWhiteboardPresence for a page: asset and page are added to the
    // gesture to say where the pen is, again without a batch id or version.
    return client_->sendPresentationAnnotationPresence(meetingId, gesture, assetId, pageNumber, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetFileAsset>> attachmentPreview(const MeetHostAuth& auth, const QString& meetingId,
                                                           const QString& attachmentId) const {
    return client_->attachmentPreview(meetingId, attachmentId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetFileAsset>> prepareAttachmentPreview(const MeetHostAuth& auth, const QString& meetingId,
                                                                  const QString& attachmentId) const {
    return client_->prepareAttachmentPreview(meetingId, attachmentId, meetGuestTokenOf(auth));
  }

  // Recording and transcription; captureAction and transcript with the provider's token.
  QCoro::Task<MeetResult<MeetCaptureState>> captureState(const MeetHostAuth& auth, const QString& meetingId) const {
    return client_->captureState(meetingId, meetGuestTokenOf(auth));
  }
  // Has no authority parameter, although captureState and acknowledgeCapture beside it do. A
  // screen with a guest's authority can thus read the state and acknowledge it through this
  // object, but cannot hand that authority to this action.
  QCoro::Task<MeetResult<MeetCaptureState>> captureAction(const QString& meetingId, MeetCaptureAction action,
                                                          const QString& clientActionId, qint64 expectedVersion,
                                                          std::optional<QString> language = std::nullopt) const {
    return client_->captureAction(meetingId, action, clientActionId, expectedVersion, std::move(language));
  }
  QCoro::Task<MeetResult<MeetDone>> acknowledgeCapture(const MeetHostAuth& auth, const QString& meetingId) const {
    return client_->acknowledgeCapture(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<QList<MeetTranscriptSegment>>> transcript(const QString& meetingId) const {
    return client_->transcript(meetingId);
  }

  // Hands and reactions.
  QCoro::Task<MeetResult<MeetInteractionState>> interactions(const MeetHostAuth& auth, const QString& meetingId) const {
    return client_->interactions(meetingId, meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetHandOutcome>> setHand(const MeetHostAuth& auth, const QString& meetingId, bool raised,
                                                   std::optional<QString> participantId = std::nullopt) const {
    // The wanted position is stated outright, so repeating the call with the same value asks for
    // the same state rather than flipping the hand. A missing participant goes on as nullopt; no
    // own id is filled in here.
    return client_->setHand(meetingId, raised, std::move(participantId), meetGuestTokenOf(auth));
  }
  QCoro::Task<MeetResult<MeetDone>> sendReaction(const MeetHostAuth& auth, const QString& meetingId,
                                                 MeetReaction reaction) const {
    return client_->sendReaction(meetingId, reaction, meetGuestTokenOf(auth));
  }

  // Webinar lobby images; nothing is sent.
  QUrl lobbyPhotoUri(const QString& meetingId, const QString& sha256) const {
    // Answers a plain QUrl at once, not a task, so there is no failure to handle. The word "photo"
    // selects the image and is the only difference from the banner method; the hash is not checked
    // here.
    return client_->lobbyAssetUri(meetingId, QStringLiteral("photo"), sha256);
  }
  QUrl lobbyBannerUri(const QString& meetingId, const QString& sha256) const {
    return client_->lobbyAssetUri(meetingId, QStringLiteral("banner"), sha256);
  }
  // The public meeting base as a URI (page links of converted files are resolved against it).
  QUrl publicMeetBaseUri() const { return QUrl(config_.publicBase()); }

 private:
  // Set once by the constructor and not changed by the methods here; it supplies the base for
  // public links, while requests go through the client.
  MeetConfig config_;
  // Shared ownership: copies of this object use the same client, and it lives as long as any
  // holder keeps it.
  std::shared_ptr<TesmoMeetClient> client_;
};

}  // namespace tesmo::meet
