// Files in a meeting: upload targets, links of chat attachments, file presentations with their
// converted assets and page annotations, and attachment previews.
#include <QJsonArray>

#include "tesmo_meet/src/core/meet_record_results.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {
namespace {

// Prepares and performs the file requests of a meeting, and checks what comes back before callers
// use it. Most methods build a room path, await the shared request routine and read an asset or
// presentation from the answer. Page annotations keep the answer's text beside its JSON, since
// element order is lost in the parsed object. Upload targets are different: they only describe a
// request, with address, accepted types and headers, which the caller then performs. Where a
// coroutine needs the client's settings or credentials across a wait, it copies them first.
MeetResult<MeetFileAsset> assetOf(const MeetResult<QJsonObject>& answer) {
  return meetReadRequiredObject<MeetFileAsset>(answer, QStringLiteral("asset"),
                                               [](MeetRecordReader& r) { return MeetFileAsset::read(r); });
}

// Shared by the read and by the actions, so an action hands back the new presentation, whose
// version the next action needs.
MeetResult<MeetFilePresentation> presentationOf(const MeetResult<QJsonObject>& answer) {
  return meetReadRequiredObject<MeetFilePresentation>(answer, QStringLiteral("presentation"),
                                                      [](MeetRecordReader& r) { return MeetFilePresentation::read(r); });
}

// Read with its text: the page's document keeps the order of its elements.
MeetResult<MeetPresentationAnnotations> annotationsOf(const MeetResult<MeetAnswer>& answer) {
  // Must come first: a failed result has no JSON or text to look into.
  if (!answer.ok()) return answer.error<MeetPresentationAnnotations>();
  // A missing member gives an undefined value, for which isObject() is false, so one test covers a
  // missing, null or wrongly typed member.
  const QJsonValue value = answer->json.value(QStringLiteral("annotations"));
  if (!value.isObject()) return MeetMalformedResponse{QStringLiteral("\"annotations\" is missing or not an object")};
  // Finds the member's own text inside the answer. For {"annotations":{"b":1,"a":2}} this is
  // {"b":1,"a":2}, while the parsed object lists a before b. If the member is not found, the view
  // is empty. A view owns no bytes, so it may be used only while the answer is alive.
  const QByteArrayView text = meetJsonMemberText(answer->text, u"annotations").value_or(QByteArrayView());
  MeetRecordReader reader(value.toObject(), QStringLiteral("annotations"));
  MeetPresentationAnnotations annotations = MeetPresentationAnnotations::read(reader, text);
  // Checked after the read, because the reader collects the error while the record is still being
  // built.
  if (reader.malformed()) return MeetMalformedResponse{reader.error()};
  return annotations;
}

}  // namespace

// Picks the token for an upload that is made elsewhere. The result has no failure form: when no
// usable token is found, the request simply comes back without an authorization header.
QCoro::Task<MeetAttachmentUploadRequest> TesmoMeetClient::uploadRequest(QString path, QString accept,
                                                                       std::optional<QString> guestToken) {
  // The upload goes to the control plane itself, so its token may go with it.
  MeetAttachmentUploadRequest request;
  request.uri = config_.endpoint(path);
  request.accept = accept;
  std::optional<QString> token = guestToken;
  // Tests presence, not content. A guest token that is given but empty keeps the provider out, so
  // the upload never runs under the provider's authority in place of the guest's.
  if (!token) {
    // The local shared pointer keeps the provider alive until the token arrives, even if the
    // client is destroyed during the wait.
    const std::shared_ptr<MeetCredentialProvider> credentials = credentials_;
    const std::optional<QString> current = co_await credentials->accessToken(false);
    // An empty provider token counts as none; without this test the header would be "Bearer " with
    // nothing after it.
    if (current && !current->isEmpty()) token = current;
  }
  if (token) request.headers.append({QStringLiteral("authorization"), QStringLiteral("Bearer ") + *token});
  co_return request;
}

QCoro::Task<MeetAttachmentUploadRequest> TesmoMeetClient::attachmentUploadRequest(QString meetingId,
                                                                                 std::optional<QString> guestToken) {
  // Not a coroutine itself: it returns the task of uploadRequest(), which owns its arguments by
  // value, so nothing here has to outlive the call.
  return uploadRequest(roomPath(meetingId, QStringLiteral("chat/attachments")), kMeetChatAccept, std::move(guestToken));
}

QCoro::Task<MeetAttachmentUploadRequest> TesmoMeetClient::presentationUploadRequest(QString meetingId,
                                                                                   std::optional<QString> guestToken) {
  // Differs from the chat upload only in the path and in the accepted file types.
  return uploadRequest(roomPath(meetingId, QStringLiteral("presentation/assets")), kMeetPresentationAccept,
                       std::move(guestToken));
}

QCoro::Task<MeetResult<QUrl>> TesmoMeetClient::chatAttachmentLink(QString meetingId, QString attachmentId,
                                                                  bool inlineLink, std::optional<QString> guestToken) {
  // Copied before the wait, so that resolving and checking the link afterwards does not touch a
  // client that may be gone by then.
  const TesmoMeetConfig config = config_;
  // The disposition is part of the request, so a link for showing a file and one for downloading
  // it are asked for separately.
  const QJsonObject json{{QStringLiteral("disposition"), inlineLink ? QStringLiteral("inline") : QStringLiteral("attachment")}};
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("chat/attachments/") + encodeComponent(attachmentId) + QStringLiteral("/link")),
      meetWriteOptions(guestToken, json));
  if (!answer.ok()) co_return answer.error<QUrl>();
  const QString text = meetTextForm(answer.value().value(QStringLiteral("url")));
  // Strict parsing rejects a malformed address; the tolerant default would try to repair it, and
  // the result would no longer be the text that was received.
  const QUrl reference(text, QUrl::StrictMode);
  if (text.isEmpty() || !reference.isValid()) co_return MeetMalformedResponse{kMeetInvalidFileLink};
  // With a base path of /api/, "files/7" becomes /api/files/7 and "/files/7" becomes /files/7. A
  // reference without a scheme can still name another host, so the check below has to look at the
  // resolved link and not at the reference.
  const QUrl link = reference.isRelative() ? config.baseUri().resolved(reference) : reference;
  // The link is opened or fetched outside the client: only over https (or on the control
  // plane itself), so that nothing meant for the control plane goes anywhere else.
  if (!config.isSafeLink(link)) co_return MeetMalformedResponse{kMeetInvalidFileLink};
  co_return link;
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::cancelChatAttachment(QString meetingId, QString attachmentId,
                                                                       std::optional<QString> guestToken) {
  // The attachment is named by the path alone, so no body is sent.
  const auto answer = co_await send(
      "DELETE", roomPath(meetingId, QStringLiteral("chat/attachments/") + encodeComponent(attachmentId)),
      meetWriteOptions(guestToken, std::nullopt));
  co_return meetDoneOf(answer);
}

QCoro::Task<MeetResult<MeetFilePresentation>> TesmoMeetClient::filePresentation(QString meetingId,
                                                                                std::optional<QString> guestToken) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("presentation")), meetReadOptions(guestToken));
  co_return presentationOf(answer);
}

QCoro::Task<MeetResult<MeetFilePresentation>> TesmoMeetClient::filePresentationAction(
    QString meetingId, MeetPresentationAction action, QString clientActionId, qint64 expectedVersion,
    std::optional<MeetAnnotationMode> annotationMode, std::optional<QString> assetId, std::optional<qint64> pageNumber,
    std::optional<QString> guestToken) {
  QJsonObject json{{QStringLiteral("clientActionId"), clientActionId}, {QStringLiteral("expectedVersion"), expectedVersion}};
  // Each optional field is sent exactly when it is given; the action is not consulted. Turning to
  // page 5 thus sends pageNumber 5 beside the action id and version, provided the caller leaves
  // the other two unset.
  if (assetId) json.insert(QStringLiteral("assetId"), *assetId);
  if (pageNumber) json.insert(QStringLiteral("pageNumber"), *pageNumber);
  if (annotationMode) json.insert(QStringLiteral("annotationMode"), meetAnnotationModeWire(*annotationMode));
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("presentation/") + meetPresentationActionName(action)),
      meetWriteOptions(guestToken, json));
  co_return presentationOf(answer);
}

QCoro::Task<MeetResult<MeetFileAsset>> TesmoMeetClient::presentationAsset(QString meetingId, QString assetId,
                                                                         std::optional<QString> guestToken) {
  const auto answer = co_await send(
      "GET", roomPath(meetingId, QStringLiteral("presentation/assets/") + encodeComponent(assetId)), meetReadOptions(guestToken));
  co_return assetOf(answer);
}

QCoro::Task<MeetResult<MeetFileAsset>> TesmoMeetClient::presentationAssetFromAttachment(
    QString meetingId, QString attachmentId, std::optional<QString> guestToken) {
  // The attachment id travels in the body, so it is not percent-encoded as it would be in a path.
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("presentation/assets/from-attachment")),
                                    meetWriteOptions(guestToken, QJsonObject{{QStringLiteral("attachmentId"), attachmentId}}));
  co_return assetOf(answer);
}

QCoro::Task<MeetResult<MeetPresentationAnnotations>> TesmoMeetClient::presentationAnnotations(
    QString meetingId, QString assetId, qint64 pageNumber, std::optional<QString> guestToken) {
  MeetSendOptions options = meetReadOptions(guestToken);
  // Asset and page together select the annotations: each page of an asset is read on its own.
  options.queryParameters.append({QStringLiteral("assetId"), assetId});
  options.queryParameters.append({QStringLiteral("pageNumber"), QString::number(pageNumber)});
  const auto answer = co_await sendForAnswer("GET", roomPath(meetingId, QStringLiteral("presentation/annotations")), options);
  co_return annotationsOf(answer);
}

QCoro::Task<MeetResult<MeetPresentationAnnotations>> TesmoMeetClient::presentationAnnotationAction(
    QString meetingId, MeetAnnotationAction action, QString assetId, QString clientBatchId, qint64 pageNumber,
    std::optional<qint64> expectedVersion, std::optional<QList<QJsonObject>> operations,
    std::optional<QString> guestToken) {
  QJsonObject json{{QStringLiteral("clientBatchId"), clientBatchId},
                   {QStringLiteral("assetId"), assetId},
                   {QStringLiteral("pageNumber"), pageNumber}};
  // An empty list that was given is still sent, as an empty array; only an unset one is left out.
  if (operations) {
    QJsonArray array;
    for (const QJsonObject& o : *operations) array.append(o);
    json.insert(QStringLiteral("operations"), array);
  }
  // Optional here, unlike in the presentation actions, so a caller can act without naming a
  // version.
  if (expectedVersion) json.insert(QStringLiteral("expectedVersion"), *expectedVersion);
  QString path = QStringLiteral("presentation/annotations");
  // A batch goes to the plain path, the same one the read uses; another action adds a slash and
  // its name.
  if (action != MeetAnnotationAction::batch) path += QLatin1Char('/') + meetAnnotationActionName(action);
  // The text is requested too, because annotationsOf() takes the element order from it.
  const auto answer = co_await sendForAnswer("POST", roomPath(meetingId, path), meetWriteOptions(guestToken, json));
  co_return annotationsOf(answer);
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::sendPresentationAnnotationPresence(QString meetingId,
                                                                                     QJsonObject gesture,
                                                                                     QString assetId, qint64 pageNumber,
                                                                                     std::optional<QString> guestToken) {
  // Starts from a copy of the gesture and then adds the target. Inserting replaces an existing
  // member, so a gesture that carries pageNumber 2 in a call for page 5 is sent with 5.
  QJsonObject json = gesture;
  json.insert(QStringLiteral("assetId"), assetId);
  json.insert(QStringLiteral("pageNumber"), pageNumber);
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("presentation/annotations/presence")),
                                    meetWriteOptions(guestToken, json));
  co_return meetDoneOf(answer);
}

QCoro::Task<MeetResult<MeetFileAsset>> TesmoMeetClient::attachmentPreview(QString meetingId, QString attachmentId,
                                                                         std::optional<QString> guestToken) {
  // Only asks for the preview as it stands; prepareAttachmentPreview() posts to the same path.
  const auto answer = co_await send(
      "GET", roomPath(meetingId, QStringLiteral("chat/attachments/") + encodeComponent(attachmentId) + QStringLiteral("/preview")),
      meetReadOptions(guestToken));
  co_return assetOf(answer);
}

QCoro::Task<MeetResult<MeetFileAsset>> TesmoMeetClient::prepareAttachmentPreview(QString meetingId,
                                                                                QString attachmentId,
                                                                                std::optional<QString> guestToken) {
  // The method alone tells this from the read above. It also returns the asset, so the caller sees
  // its state at once.
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("chat/attachments/") + encodeComponent(attachmentId) + QStringLiteral("/preview")),
      meetWriteOptions(guestToken, std::nullopt));
  co_return assetOf(answer);
}

}  // namespace tesmo::meet
