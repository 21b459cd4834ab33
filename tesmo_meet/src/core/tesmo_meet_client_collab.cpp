// Meeting chat, the shared whiteboard, recording and transcription, hands and reactions.
#include <QJsonArray>

#include "tesmo_meet/src/core/meet_record_results.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {
namespace {

// Builds the room requests for live collaboration and turns their answers into typed records. Each
// coroutine puts its arguments into a room path, query parameters or a JSON body, picks the
// options that decide whose token is used, awaits the request and hands the result to a reader.
// Most pass the result on whole, failed or not; the whiteboard read checks it itself because it
// also needs the raw text. Writes that can collide carry the version the caller last saw, so
// callers must keep the record that comes back. Parameters are taken by value because the
// coroutine still needs them after its caller's own variables may be gone.
QJsonArray arrayOf(const QList<QJsonObject>& objects) {
  QJsonArray array;
  for (const QJsonObject& o : objects) array.append(o);
  return array;
}

// Sending, editing and deleting all read their answer here, so each of them expects a full message
// record under "message". A deletion therefore also gives the caller a record to put in place of
// the old one.
MeetResult<MeetChatMessage> messageOf(const MeetResult<QJsonObject>& answer) {
  return meetReadRequiredObject<MeetChatMessage>(answer, QStringLiteral("message"),
                                                 [](MeetRecordReader& r) { return MeetChatMessage::read(r); });
}

// Shared by element operations and whole-board actions, so a caller can apply both results in the
// same way.
MeetResult<MeetWhiteboardBatch> batchOf(const MeetResult<QJsonObject>& answer) {
  return meetReadRequiredObject<MeetWhiteboardBatch>(answer, QStringLiteral("batch"),
                                                     [](MeetRecordReader& r) { return MeetWhiteboardBatch::read(r); });
}

// Shared by the plain read and by the actions. An action thus returns the resulting state, and its
// caller needs no second request to learn it.
MeetResult<MeetCaptureState> captureOf(const MeetResult<QJsonObject>& answer) {
  return meetReadRequiredObject<MeetCaptureState>(answer, QStringLiteral("state"),
                                                  [](MeetRecordReader& r) { return MeetCaptureState::read(r); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Chat

QCoro::Task<MeetResult<MeetChatPage>> TesmoMeetClient::chatMessages(QString meetingId, std::optional<qint64> after,
                                                                    std::optional<qint64> before,
                                                                    std::optional<QString> guestToken) {
  // A local copy of the options, since the paging limits are added before it is sent.
  MeetSendOptions options = meetReadOptions(guestToken);
  // The test is whether a value was given, not whether it is zero: after = 0 sends after=0, while
  // an unset value leaves the parameter out. The two limits are independent, and both are sent
  // when both are set.
  if (after) options.queryParameters.append({QStringLiteral("after"), QString::number(*after)});
  if (before) options.queryParameters.append({QStringLiteral("before"), QString::number(*before)});
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("chat/messages")), options);
  co_return meetReadAnswer<MeetChatPage>(answer, QStringLiteral("chat page"),
                                         [](MeetRecordReader& r) { return MeetChatPage::read(r); });
}

// The message id is chosen by the caller and sent as given, so calling again for the same message
// with the same id repeats that id. Nothing is generated or remembered here.
QCoro::Task<MeetResult<MeetChatMessage>> TesmoMeetClient::sendChatMessage(QString meetingId, QStringList attachmentIds,
                                                                          QString body, QString clientMessageId,
                                                                          std::optional<QString> replyToId,
                                                                          std::optional<QString> guestToken) {
  QJsonObject json{{QStringLiteral("clientMessageId"), clientMessageId}, {QStringLiteral("body"), body}};
  // Left out, not sent as null, when the message answers no other one.
  if (replyToId) json.insert(QStringLiteral("replyToId"), *replyToId);
  // Present in every message, as an empty array when there are no attachments, and in the order of
  // the list.
  json.insert(QStringLiteral("attachmentIds"), QJsonArray::fromStringList(attachmentIds));
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("chat/messages")), meetWriteOptions(guestToken, json));
  co_return messageOf(answer);
}

// Takes the id and version from the message the caller holds, and the new text from body; the text
// inside message is not used. The argument is a copy, so the caller's record stays as it was and
// has to be replaced by the returned one before the next edit.
QCoro::Task<MeetResult<MeetChatMessage>> TesmoMeetClient::editChatMessage(QString meetingId, MeetChatMessage message,
                                                                          QString body, std::optional<QString> guestToken) {
  // The version says which state of the message the edit is based on: a message held at version 3
  // sends expectedVersion 3.
  const QJsonObject json{{QStringLiteral("expectedVersion"), message.version}, {QStringLiteral("body"), body}};
  // The id has to stay one path segment, hence the encoding: an id "a/b" goes out as "a%2Fb" and
  // does not add a path level.
  const auto answer = co_await send(
      "PATCH", roomPath(meetingId, QStringLiteral("chat/messages/") + encodeComponent(message.id)), meetWriteOptions(guestToken, json));
  co_return messageOf(answer);
}

QCoro::Task<MeetResult<MeetChatMessage>> TesmoMeetClient::deleteChatMessage(QString meetingId, MeetChatMessage message,
                                                                            std::optional<QString> guestToken) {
  // This DELETE has a body, because the expected version travels there as it does for an edit.
  const QJsonObject json{{QStringLiteral("expectedVersion"), message.version}};
  const auto answer = co_await send(
      "DELETE", roomPath(meetingId, QStringLiteral("chat/messages/") + encodeComponent(message.id)), meetWriteOptions(guestToken, json));
  co_return messageOf(answer);
}

// ---------------------------------------------------------------------------------------------
// Whiteboard

QCoro::Task<MeetResult<MeetWhiteboardState>> TesmoMeetClient::whiteboard(QString meetingId, std::optional<qint64> after,
                                                                         std::optional<QString> guestToken) {
  // Without after no limit is sent; with it, the value goes out as decimal text, so 12 becomes
  // after=12.
  MeetSendOptions options = meetReadOptions(guestToken);
  if (after) options.queryParameters.append({QStringLiteral("after"), QString::number(*after)});
  // Read with its text: the document's elements are ordered.
  const auto answer = co_await sendForAnswer("GET", roomPath(meetingId, QStringLiteral("whiteboard")), options);
  // Has to come before the answer is dereferenced, as a failure holds no JSON or text. The failure
  // is carried over unchanged into the result type of this method.
  if (!answer.ok()) co_return answer.error<MeetWhiteboardState>();
  MeetRecordReader reader(answer->json, QStringLiteral("whiteboard"));
  // Both forms of the answer are needed: QJsonObject keeps its members sorted by key, so their
  // original order survives only in the text.
  MeetWhiteboardState state = MeetWhiteboardState::read(reader, answer->text);
  // The reader records a problem while read() still returns a state, so this check must follow the
  // read and precede the return. Otherwise a partly filled state would pass as a good one.
  if (reader.malformed()) co_return MeetMalformedResponse{reader.error()};
  co_return state;
}

QCoro::Task<MeetResult<MeetWhiteboardBatch>> TesmoMeetClient::sendWhiteboardOperations(
    QString meetingId, QString clientBatchId, qint64 expectedVersion, QList<QJsonObject> operations,
    std::optional<QString> guestToken) {
  // All operations go out in one request, in list order and under one batch id and one expected
  // version. An empty list is sent as an empty array.
  const QJsonObject json{{QStringLiteral("clientBatchId"), clientBatchId},
                         {QStringLiteral("expectedVersion"), expectedVersion},
                         {QStringLiteral("operations"), arrayOf(operations)}};
  const auto answer =
      co_await send("POST", roomPath(meetingId, QStringLiteral("whiteboard/operations")), meetWriteOptions(guestToken, json));
  co_return batchOf(answer);
}

QCoro::Task<MeetResult<MeetWhiteboardBatch>> TesmoMeetClient::whiteboardAction(QString meetingId,
                                                                               MeetWhiteboardAction action,
                                                                               QString clientBatchId,
                                                                               qint64 expectedVersion,
                                                                               std::optional<bool> locked,
                                                                               std::optional<QString> guestToken) {
  QJsonObject json{{QStringLiteral("clientBatchId"), clientBatchId}, {QStringLiteral("expectedVersion"), expectedVersion}};
  // Sent whenever it has a value, whatever the action is, and false counts as a value. Callers
  // leave it unset for actions that have no lock state.
  if (locked) json.insert(QStringLiteral("locked"), *locked);
  // The action selects the last path segment. It comes from an enum and not from outside text, so
  // it is not encoded like an id.
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("whiteboard/") + meetWhiteboardActionName(action)), meetWriteOptions(guestToken, json));
  co_return batchOf(answer);
}

QCoro::Task<MeetResult<MeetWhiteboardPresentation>> TesmoMeetClient::setWhiteboardPresenting(
    QString meetingId, QString clientBatchId, qint64 expectedVersion, bool presenting, std::optional<QString> guestToken) {
  // Starting and stopping use the same request; only the flag differs, and it is sent in both
  // cases.
  const QJsonObject json{{QStringLiteral("clientBatchId"), clientBatchId},
                         {QStringLiteral("expectedVersion"), expectedVersion},
                         {QStringLiteral("presenting"), presenting}};
  const auto answer =
      co_await send("POST", roomPath(meetingId, QStringLiteral("whiteboard/present")), meetWriteOptions(guestToken, json));
  // The answer describes the presentation and not a batch, so batchOf() does not fit here.
  co_return meetReadAnswer<MeetWhiteboardPresentation>(
      answer, QStringLiteral("whiteboard presentation"), [](MeetRecordReader& r) { return MeetWhiteboardPresentation::read(r); });
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::sendWhiteboardPresence(QString meetingId, QJsonObject gesture,
                                                                         std::optional<QString> guestToken) {
  // The gesture is the whole body. No version or batch id is added, so unlike operations it is not
  // tied to a state of the board.
  const auto answer =
      co_await send("POST", roomPath(meetingId, QStringLiteral("whiteboard/presence")), meetWriteOptions(guestToken, gesture));
  co_return meetDoneOf(answer);
}

// ---------------------------------------------------------------------------------------------
// Recording and transcription

QCoro::Task<MeetResult<MeetCaptureState>> TesmoMeetClient::captureState(QString meetingId,
                                                                        std::optional<QString> guestToken) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("capture")), meetReadOptions(guestToken));
  co_return captureOf(answer);
}

QCoro::Task<MeetResult<MeetCaptureState>> TesmoMeetClient::captureAction(QString meetingId, MeetCaptureAction action,
                                                                         QString clientActionId, qint64 expectedVersion,
                                                                         std::optional<QString> language) {
  QJsonObject json{{QStringLiteral("clientActionId"), clientActionId}, {QStringLiteral("expectedVersion"), expectedVersion}};
  // The language depends on both conditions: given "en", transcriptionStart sends it, while any
  // other action drops it without an error.
  if (action == MeetCaptureAction::transcriptionStart && language) json.insert(QStringLiteral("language"), *language);
  // There is no guest token to choose from here, so the options come from the provider variant.
  // That one takes no body, which is why the body is set separately.
  MeetSendOptions options = meetProviderOptions();
  options.body = json;
  const auto answer = co_await send("POST", roomPath(meetingId, meetCaptureActionPath(action)), options);
  co_return captureOf(answer);
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::acknowledgeCapture(QString meetingId,
                                                                     std::optional<QString> guestToken) {
  // The path says everything, so the request has no JSON body; the guest token still decides the
  // authority.
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("capture/acknowledge")),
                                    meetWriteOptions(guestToken, std::nullopt));
  co_return meetDoneOf(answer);
}

QCoro::Task<MeetResult<QList<MeetTranscriptSegment>>> TesmoMeetClient::transcript(QString meetingId) {
  MeetSendOptions options = meetProviderOptions();
  // Set by hand so that a repeated call is not answered with an earlier, cached transcript.
  options.bypassCache = true;
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("transcript")), options);
  co_return meetReadList<MeetTranscriptSegment>(answer, QStringLiteral("segments"),
                                                [](MeetRecordReader& r) { return MeetTranscriptSegment::read(r); });
}

// ---------------------------------------------------------------------------------------------
// Hands and reactions

QCoro::Task<MeetResult<MeetInteractionState>> TesmoMeetClient::interactions(QString meetingId,
                                                                            std::optional<QString> guestToken) {
  // Reads hands and reactions together as one record, under the guest token when one is given.
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("interactions")), meetReadOptions(guestToken));
  co_return meetReadAnswer<MeetInteractionState>(answer, QStringLiteral("interactions"),
                                                 [](MeetRecordReader& r) { return MeetInteractionState::read(r); });
}

QCoro::Task<MeetResult<MeetHandOutcome>> TesmoMeetClient::setHand(QString meetingId, bool raised,
                                                                  std::optional<QString> participantId,
                                                                  std::optional<QString> guestToken) {
  QJsonObject json{{QStringLiteral("raised"), raised}};
  // Without an id the request concerns the caller's own hand. The raised flag is sent as given in
  // either case and is not forced to false for someone else.
  if (participantId) json.insert(QStringLiteral("participantId"), *participantId);
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("hand")), meetWriteOptions(guestToken, json));
  co_return meetReadAnswer<MeetHandOutcome>(answer, QStringLiteral("hand"),
                                            [](MeetRecordReader& r) { return MeetHandOutcome::read(r); });
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::sendReaction(QString meetingId, MeetReaction reaction,
                                                               std::optional<QString> guestToken) {
  // The enum is turned into its wire text here, so callers never handle the text themselves.
  const QJsonObject json{{QStringLiteral("reaction"), meetReactionWire(reaction)}};
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("reaction")), meetWriteOptions(guestToken, json));
  co_return meetDoneOf(answer);
}

}  // namespace tesmo::meet
