// Rooms, join and admission.
#include "tesmo_meet/src/core/meet_record_results.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {

// Only meetType is sent in each call. The optional fields are left out when they are absent, so
// the server sees a missing key and not an empty value.
QCoro::Task<MeetResult<CreatedMeeting>> TesmoMeetClient::createRoom(std::optional<QString> title, QString meetType,
                                                                    std::optional<QString> externalReference,
                                                                    std::optional<MeetMediaPolicy> policy) {
  QJsonObject body{{QStringLiteral("meetType"), meetType}};
  // A title of blanks only counts as no title, and " Standup " is sent as "Standup". The external
  // reference follows the same rule.
  if (title && !title->trimmed().isEmpty()) body.insert(QStringLiteral("title"), title->trimmed());
  if (externalReference && !externalReference->trimmed().isEmpty()) {
    body.insert(QStringLiteral("externalReference"), externalReference->trimmed());
  }
  if (policy) body.insert(QStringLiteral("policy"), policy->toPatch());
  MeetSendOptions options = meetProviderOptions();
  // The assignment copies the object, so it has to follow the last insert; a key added to body
  // later would not reach the request.
  options.body = body;
  const auto answer = co_await send("POST", QStringLiteral("rooms"), options);
  co_return meetReadAnswer<CreatedMeeting>(answer, QStringLiteral("created meeting"),
                                           [](MeetRecordReader& r) { return CreatedMeeting::read(r); });
}

QCoro::Task<MeetResult<QList<ActiveMeeting>>> TesmoMeetClient::activeMeetings() {
  // Sent without bypassCache, unlike collaborationHistory, which reads a list under the same
  // "meetings" key.
  const auto answer = co_await send("GET", QStringLiteral("rooms/active"), meetProviderOptions());
  // Checked before the array test so that a failed request stays an error and isn't reported as an
  // empty list.
  if (!answer.ok()) co_return answer.error<QList<ActiveMeeting>>();
  // Anything but an array counts as no meetings.
  if (!answer.value().value(QStringLiteral("meetings")).isArray()) co_return QList<ActiveMeeting>();
  co_return meetReadList<ActiveMeeting>(answer, QStringLiteral("meetings"),
                                        [](MeetRecordReader& r) { return ActiveMeeting::read(r); });
}

QCoro::Task<MeetResult<RoomLookup>> TesmoMeetClient::lookupRoom(QString meetingId) {
  // Starts from default options: none of the provider, bearer or authority helpers is applied, and
  // only bypassCache is set.
  MeetSendOptions options;
  options.bypassCache = true;
  const auto answer = co_await send("GET", roomPath(meetingId), options);
  co_return meetReadAnswer<RoomLookup>(answer, QStringLiteral("room lookup"),
                                       [](MeetRecordReader& r) { return RoomLookup::read(r); });
}

// Yields the same MeetToken as guestToken below, but through the "token" route with provider
// options instead of the "guest-token" route with a bearer token.
QCoro::Task<MeetResult<MeetToken>> TesmoMeetClient::hostToken(QString meetingId) {
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("token")), meetProviderOptions());
  co_return meetReadAnswer<MeetToken>(answer, QStringLiteral("media token"),
                                      [](MeetRecordReader& r) { return MeetToken::read(r); });
}

// Sends the name and email exactly as given, without the trimming createRoom does, and sends both
// keys even when a value is empty.
QCoro::Task<MeetResult<JoinRequestResult>> TesmoMeetClient::requestJoin(QString meetingId, QString displayName,
                                                                        QString email) {
  MeetSendOptions options = meetProviderOptions();
  options.body = QJsonObject{{QStringLiteral("displayName"), displayName}, {QStringLiteral("email"), email}};
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("join-request")), options);
  co_return meetReadAnswer<JoinRequestResult>(answer, QStringLiteral("join request"),
                                              [](MeetRecordReader& r) { return JoinRequestResult::read(r); });
}

// Trades the guest's token for a MeetToken. The parameter has the method's own name, so inside the
// body guestToken means the string.
QCoro::Task<MeetResult<MeetToken>> TesmoMeetClient::guestToken(QString meetingId, QString guestToken) {
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("guest-token")), meetBearerOptions(guestToken));
  co_return meetReadAnswer<MeetToken>(answer, QStringLiteral("media token"),
                                      [](MeetRecordReader& r) { return MeetToken::read(r); });
}

// The body names no guest: the bearer token is all that tells the server whose join request to
// cancel.
QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::cancelJoin(QString meetingId, QString guestToken) {
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("cancel-join")), meetBearerOptions(guestToken));
  co_return meetDoneOf(answer);
}

// Shares its route with waitingListAs, but passes true to meetReadWaitingList where the guest form
// passes false, and doesn't set bypassCache.
QCoro::Task<MeetResult<QList<WaitingGuest>>> TesmoMeetClient::waitingList(QString meetingId) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("waiting")), meetProviderOptions());
  co_return meetReadAnswer<QList<WaitingGuest>>(
      answer, QStringLiteral("waiting list"), [](MeetRecordReader& r) { return meetReadWaitingList(r, true); });
}

QCoro::Task<MeetResult<QList<WaitingGuest>>> TesmoMeetClient::waitingListAs(QString meetingId,
                                                                            std::optional<QString> guestToken) {
  // Only an absent token falls back to the provider form. A token that is present but empty still
  // takes the bearer path below.
  if (!guestToken) co_return co_await waitingList(meetingId);
  MeetSendOptions options = meetBearerOptions(*guestToken);
  options.bypassCache = true;
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("waiting")), options);
  co_return meetReadAnswer<QList<WaitingGuest>>(
      answer, QStringLiteral("waiting list"), [](MeetRecordReader& r) { return meetReadWaitingList(r, false); });
}

// Both answers to a waiting guest use this call: true sends "admitted" and false sends "declined".
// These words differ from the "approved" and "denied" of respondMediaAccess and aren't
// interchangeable.
QCoro::Task<MeetResult<AdmissionOutcome>> TesmoMeetClient::admit(QString meetingId, QString participantId, bool admit,
                                                                 std::optional<QString> guestToken) {
  MeetSendOptions options = meetAuthorityOptions(guestToken);
  options.body = QJsonObject{{QStringLiteral("participantId"), participantId},
                             {QStringLiteral("decision"), admit ? QStringLiteral("admitted") : QStringLiteral("declined")}};
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("admit")), options);
  co_return meetReadAnswer<AdmissionOutcome>(answer, QStringLiteral("admission"),
                                             [](MeetRecordReader& r) { return AdmissionOutcome::read(r); });
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::kick(QString meetingId, QString participantId,
                                                        std::optional<QString> guestToken) {
  // As in admit, the optional token goes to meetAuthorityOptions. setParticipantRole takes no
  // token and uses provider options.
  MeetSendOptions options = meetAuthorityOptions(guestToken);
  options.body = QJsonObject{{QStringLiteral("participantId"), participantId}};
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("kick")), options);
  co_return meetDoneOf(answer);
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::setParticipantRole(QString meetingId, QString participantId,
                                                                      MeetParticipantRole role) {
  MeetSendOptions options = meetProviderOptions();
  // The enum is turned into its wire text by meetRoleWireValue, so a new role needs a value there
  // too.
  options.body = QJsonObject{{QStringLiteral("participantId"), participantId},
                             {QStringLiteral("role"), meetRoleWireValue(role)}};
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("role")), options);
  co_return meetDoneOf(answer);
}

QCoro::Task<MeetResult<MeetDone>> TesmoMeetClient::endMeeting(QString meetingId) {
  const auto answer = co_await send("POST", roomPath(meetingId, QStringLiteral("end")), meetProviderOptions());
  co_return meetDoneOf(answer);
}

// Only builds the address and sends nothing. The kind is joined as it stands, so it must already
// be a valid path segment, while the hash is encoded; endpoint then puts the base path in front
// and parses the result strictly.
QUrl TesmoMeetClient::lobbyAssetUri(const QString& meetingId, const QString& kind, const QString& sha256) const {
  return config_.endpoint(roomPath(meetingId, QStringLiteral("lobby/") + kind + QLatin1Char('/') + encodeComponent(sha256)));
}

}  // namespace tesmo::meet
