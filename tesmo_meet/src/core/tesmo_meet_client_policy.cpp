// Room policy, roster and media requests. Every GET carries the cache buster.
#include "tesmo_meet/src/core/meet_record_results.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {

// The optional guest token goes straight to meetReadOptions, as in the other GETs of this group;
// the writes hand theirs to meetWriteOptions together with the body. No method here picks the
// credentials itself.
QCoro::Task<MeetResult<MeetPolicyView>> TesmoMeetClient::roomPolicy(QString meetingId,
                                                                    std::optional<QString> guestToken) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("policy")), meetReadOptions(guestToken));
  co_return meetReadAnswer<MeetPolicyView>(answer, QStringLiteral("policy"),
                                           [](MeetRecordReader& r) { return MeetPolicyView::read(r); });
}

// Neither reads the current policy first nor retries, so the caller must supply the version its
// patch is based on and deal with a refusal itself.
QCoro::Task<MeetResult<MeetPolicyUpdate>> TesmoMeetClient::updateRoomPolicy(QString meetingId, QJsonObject patch,
                                                                            int expectedVersion,
                                                                            std::optional<QString> guestToken) {
  // The patch is nested unchanged and the version sits beside it, not inside: version 4 gives a
  // body with "policy" holding the patch and "expectedVersion" holding 4.
  const auto answer = co_await send(
      "PATCH", roomPath(meetingId, QStringLiteral("policy")),
      meetWriteOptions(guestToken, QJsonObject{{QStringLiteral("policy"), patch}, {QStringLiteral("expectedVersion"), expectedVersion}}));
  co_return meetReadAnswer<MeetPolicyUpdate>(answer, QStringLiteral("policy update"),
                                             [](MeetRecordReader& r) { return MeetPolicyUpdate::read(r); });
}

QCoro::Task<MeetResult<QList<MeetRosterEntry>>> TesmoMeetClient::participantRoster(QString meetingId,
                                                                                   std::optional<QString> guestToken) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("participants")), meetReadOptions(guestToken));
  co_return meetReadList<MeetRosterEntry>(answer, QStringLiteral("participants"),
                                          [](MeetRecordReader& r) { return MeetRosterEntry::read(r); });
}

// One route serves both directions: the allowed flag in the body tells a grant from its
// withdrawal, so false is a real request and not a missing value.
QCoro::Task<MeetResult<MeetMediaLocks>> TesmoMeetClient::setParticipantMediaGrant(QString meetingId,
                                                                                  QString participantId,
                                                                                  MeetMediaSourceKind source,
                                                                                  bool allowed,
                                                                                  std::optional<QString> guestToken) {
  // Only the id goes through encodeComponent. The slashes in the literals around it separate path
  // segments and have to stay outside that call.
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("participants/") + encodeComponent(participantId) + QStringLiteral("/media/grant")),
      meetWriteOptions(guestToken,
                QJsonObject{{QStringLiteral("source"), meetMediaSourceName(source)}, {QStringLiteral("allowed"), allowed}}));
  co_return meetReadAnswer<MeetMediaLocks>(answer, QStringLiteral("media grant"), [](MeetRecordReader& r) {
    // The locks sit one level down, under "mediaLocks", and are built by fromJson from that
    // object; the other readers here hand the record reader itself to the type.
    return MeetMediaLocks::fromJson(r.object(QStringLiteral("mediaLocks")));
  });
}

// Takes a MeetMediaSource where setParticipantMediaGrant takes a MeetMediaSourceKind; both reach
// the body through meetMediaSourceName. The result is the same record type that
// pendingMediaRequests lists.
QCoro::Task<MeetResult<MeetMediaEnableRequest>> TesmoMeetClient::requestParticipantMedia(
    QString meetingId, QString participantId, MeetMediaSource source, std::optional<QString> guestToken) {
  const auto answer = co_await send(
      "POST",
      roomPath(meetingId, QStringLiteral("participants/") + encodeComponent(participantId) +
                              QStringLiteral("/media/enable-requests")),
      meetWriteOptions(guestToken, QJsonObject{{QStringLiteral("source"), meetMediaSourceName(source)}}));
  co_return meetReadRequiredObject<MeetMediaEnableRequest>(
      answer, QStringLiteral("request"), [](MeetRecordReader& r) { return MeetMediaEnableRequest::read(r); });
}

// Returns a bool instead of MeetDone so the caller can learn that the server reported no change.
// False means exactly that; a failed request comes back as an error and not as false.
QCoro::Task<MeetResult<bool>> TesmoMeetClient::muteParticipantMedia(QString meetingId, QString participantId,
                                                                    MeetMediaSource source,
                                                                    std::optional<QString> guestToken) {
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("participants/") + encodeComponent(participantId) + QStringLiteral("/media/mute")),
      meetWriteOptions(guestToken, QJsonObject{{QStringLiteral("source"), meetMediaSourceName(source)}}));
  // The error has to leave here, before the body is read through value().
  if (!answer.ok()) co_return answer.error<bool>();
  const QJsonValue changed = answer.value().value(QStringLiteral("changed"));
  // Only an explicit JSON false yields false. A missing key, null, 0 or the string "false" all
  // yield true. The isBool test is needed because toBool() gives false for any value that isn't a
  // bool, which would turn a missing key into "not changed".
  co_return !(changed.isBool() && !changed.toBool());
}

QCoro::Task<MeetResult<QList<MeetMediaAccessRequest>>> TesmoMeetClient::mediaAccessRequests(
    QString meetingId, std::optional<QString> guestToken) {
  const auto answer =
      co_await send("GET", roomPath(meetingId, QStringLiteral("media/access-requests")), meetReadOptions(guestToken));
  co_return meetReadList<MeetMediaAccessRequest>(answer, QStringLiteral("requests"),
                                                 [](MeetRecordReader& r) { return MeetMediaAccessRequest::read(r); });
}

// Neither the path nor the body names a participant, unlike requestParticipantMedia: only the
// room, the source and the credentials go out.
QCoro::Task<MeetResult<MeetMediaAccessRequest>> TesmoMeetClient::requestMediaAccess(QString meetingId,
                                                                                   MeetMediaSourceKind source,
                                                                                   std::optional<QString> guestToken) {
  const auto answer =
      co_await send("POST", roomPath(meetingId, QStringLiteral("media/access-requests")),
                    meetWriteOptions(guestToken, QJsonObject{{QStringLiteral("source"), meetMediaSourceName(source)}}));
  co_return meetReadRequiredObject<MeetMediaAccessRequest>(
      answer, QStringLiteral("request"), [](MeetRecordReader& r) { return MeetMediaAccessRequest::read(r); });
}

// Answers an entry of mediaAccessRequests. The bool limits the decision to two words: true sends
// "approved" and false sends "denied".
QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::respondMediaAccess(QString meetingId, QString requestId,
                                                                      bool approve, std::optional<QString> guestToken) {
  const auto answer = co_await send(
      "POST",
      roomPath(meetingId, QStringLiteral("media/access-requests/") + encodeComponent(requestId) + QStringLiteral("/respond")),
      meetWriteOptions(guestToken,
                QJsonObject{{QStringLiteral("decision"), approve ? QStringLiteral("approved") : QStringLiteral("denied")}}));
  co_return meetDoneOf(answer);
}

// Passes the same list name, "requests", as mediaAccessRequests; only the route and the record
// type tell the two lists apart, so change them together.
QCoro::Task<MeetResult<QList<MeetMediaEnableRequest>>> TesmoMeetClient::pendingMediaRequests(
    QString meetingId, std::optional<QString> guestToken) {
  const auto answer =
      co_await send("GET", roomPath(meetingId, QStringLiteral("media/enable-requests")), meetReadOptions(guestToken));
  co_return meetReadList<MeetMediaEnableRequest>(answer, QStringLiteral("requests"),
                                                 [](MeetRecordReader& r) { return MeetMediaEnableRequest::read(r); });
}

// Takes ids from the enable-requests route; an id from mediaAccessRequests belongs to
// respondMediaAccess. The decision is a free string sent exactly as given, so the caller must pass
// a word the server accepts.
QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::respondMediaRequest(QString meetingId, QString requestId,
                                                                       QString decision,
                                                                       std::optional<QString> guestToken) {
  const auto answer = co_await send(
      "POST",
      roomPath(meetingId, QStringLiteral("media/enable-requests/") + encodeComponent(requestId) + QStringLiteral("/respond")),
      meetWriteOptions(guestToken, QJsonObject{{QStringLiteral("decision"), decision}}));
  co_return meetDoneOf(answer);
}

}  // namespace tesmo::meet
