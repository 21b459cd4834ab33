/*
 * Turns the JSON answers about rooms, joining and admission into plain records. Most readers take
 * a MeetRecordReader that notes failures while reading goes on, so a record comes back even from a
 * bad answer and the caller has to ask the reader whether it is malformed. The lobby readers take
 * a bare object and return none instead, so a poor lobby is lost without spoiling the lookup
 * around it. Waiting guests pass from an array or a map into one list sorted by request time.
 */
#include "tesmo_meet/src/models/meet_room_records.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// The pattern is tied only to the end of the text, so the date before it is not checked.
// "2024-05-01T10:00:00-05:30" gives 5 * 60 + 30 = 330, and the sign is applied to the whole sum,
// giving -330. A result of 0 means UTC was written, while none means no offset was found.
std::optional<int> meetParseUtcOffset(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  if (t.endsWith(QLatin1Char('Z')) || t.endsWith(QLatin1Char('z'))) return 0;
  static const QRegularExpression offset(QStringLiteral("([+-])(\\d{2}):(\\d{2})$"));
  const QRegularExpressionMatch m = offset.match(t);
  if (!m.hasMatch()) return std::nullopt;
  const int minutes = m.captured(2).toInt() * 60 + m.captured(3).toInt();
  return m.captured(1) == QLatin1String("-") ? -minutes : minutes;
}

std::optional<MeetLobbyImage> MeetLobbyImage::read(const QJsonObject& json) {
  const QString sha = meetTextForm(json.value(QStringLiteral("sha256"))).trimmed();
  if (sha.isEmpty()) return std::nullopt;
  return MeetLobbyImage{sha};
}

// "kind" only decides whether there is a lobby and its value is not kept. After that each field
// stands alone: one that cannot be used stays unset and the others are still read.
std::optional<MeetWebinarLobby> MeetWebinarLobby::read(const QJsonObject& json) {
  if (meetTextForm(json.value(QStringLiteral("kind"))).trimmed().isEmpty()) return std::nullopt;
  // Missing and blank texts both become none, so later code has one case to test.
  const auto trimmedOrNone = [&json](const char* key) -> std::optional<QString> {
    const QString t = meetTextForm(json.value(QLatin1String(key))).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
  };
  MeetWebinarLobby lobby;
  if (const auto name = trimmedOrNone("presenterName")) {
    // The cleaned name can be empty even when the raw one was not. It then stays none, as
    // hasContent would count an empty string as content.
    if (const QString safe = meetSafeName(*name); !safe.isEmpty()) lobby.presenterName = safe;
  }
  if (const auto starts = trimmedOrNone("startsAt")) {
    // toUTC drops the written offset, so it is kept separately: "2024-05-01T10:00:00+02:00" is
    // stored as 08:00 UTC and 120 minutes.
    if (const auto parsed = meetParseInstant(*starts)) lobby.startsAt = parsed->toUTC();
    lobby.startsAtOffsetMinutes = meetParseUtcOffset(*starts);
  }
  lobby.timezone = trimmedOrNone("timezone");
  const QJsonValue socials = json.value(QStringLiteral("socials"));
  if (socials.isArray()) {
    for (const QJsonValue& element : socials.toArray()) {
      if (!element.isObject()) continue;
      const QJsonObject o = element.toObject();
      const QUrl url(meetTextForm(o.value(QStringLiteral("url"))).trimmed(), QUrl::StrictMode);
      // A link without a scheme, or with one other than http and https, is skipped alone and its
      // neighbours are kept.
      if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) continue;
      lobby.socials.append(MeetLobbySocial{url.toString(), meetTextForm(o.value(QStringLiteral("key"))).trimmed(),
                                           meetTextForm(o.value(QStringLiteral("label"))).trimmed()});
    }
  }
  // This reader is local and its failures are not passed on, so a banner or photo of the wrong
  // type cannot make the lookup malformed.
  const MeetRecordReader r(json);
  if (const auto banner = r.objectOrIgnored(QStringLiteral("banner"))) lobby.banner = MeetLobbyImage::read(*banner);
  if (const auto photo = r.objectOrIgnored(QStringLiteral("photo"))) lobby.photo = MeetLobbyImage::read(*photo);
  return lobby;
}

// The time zone and the offset do not count, since they only qualify a start time.
bool MeetWebinarLobby::hasContent() const {
  return presenterName || startsAt || !socials.isEmpty() || banner || photo;
}

RoomLookup RoomLookup::read(MeetRecordReader& r) {
  RoomLookup lookup;
  const QJsonValue exists = r.object().value(QStringLiteral("exists"));
  // Missing or null leaves the default false. A value of another type, such as 1 or "true", fails
  // the record instead of being read as a flag.
  if (exists.isBool()) {
    lookup.exists = exists.toBool();
  } else if (!exists.isUndefined() && !exists.isNull()) {
    r.fail(QStringLiteral("\"exists\" is not a flag"));
  }
  lookup.meetingId = r.optionalText(QStringLiteral("meetingId"));
  lookup.status = r.optionalText(QStringLiteral("status"));
  lookup.title = r.optionalText(QStringLiteral("title"));
  lookup.startedAt = r.instant(QStringLiteral("startedAt"));
  lookup.serverTime = r.instant(QStringLiteral("serverTime"));
  if (const auto lobby = r.objectOrIgnored(QStringLiteral("lobby"))) lookup.lobby = MeetWebinarLobby::read(*lobby);
  r.optionalText(QStringLiteral("meetType"));
  return lookup;
}

// An unset status differs from both texts, so an existing room with no status, or with an unknown
// one, can be joined. An ended room is neither joinable nor awaiting its host.
bool RoomLookup::joinable() const {
  return exists && status != QStringLiteral("ended") && status != QStringLiteral("not_started");
}

bool RoomLookup::awaitingHost() const { return exists && status == QStringLiteral("not_started"); }

// Strict mode refuses a faulty address instead of repairing it. Plain ws is left to loopback hosts
// because the connection is not encrypted, and an address carrying a user name or password is
// refused.
bool meetIsAcceptableMediaServerUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("wss") || (scheme == QLatin1String("ws") && isLoopbackHost(url.host()));
}

MeetToken MeetToken::read(MeetRecordReader& r) {
  MeetToken t;
  t.token = r.requiredText(QStringLiteral("token"));
  // "serverUrl" wins when both names are present; "url" is required only in its absence.
  t.serverUrl = r.requiredText(r.has(QStringLiteral("serverUrl")) ? QStringLiteral("serverUrl") : QStringLiteral("url"));
  // Skipped after an earlier failure, so a missing token or address is not reported as an insecure
  // one.
  if (!r.malformed() && !meetIsAcceptableMediaServerUrl(t.serverUrl)) {
    r.fail(QStringLiteral("the media server address is not a secure WebSocket address"));
  }
  t.participantId = r.optionalText(QStringLiteral("participantId")).value_or(QString());
  t.reviewToken = r.optionalText(QStringLiteral("reviewToken"));
  if (const auto policy = r.objectOrIgnored(QStringLiteral("policy"))) t.policy = MeetMediaPolicy::fromJson(*policy);
  t.mediaLocks = MeetMediaLocks::fromJson(r.object(QStringLiteral("mediaLocks")));
  return t;
}

CreatedMeeting CreatedMeeting::read(MeetRecordReader& r) {
  CreatedMeeting m;
  m.meetingId = r.requiredText(QStringLiteral("meetingId"));
  m.joinUrl = r.optionalText(QStringLiteral("joinUrl")).value_or(QString());
  r.optionalText(QStringLiteral("ownerKey"));
  return m;
}

ActiveMeeting ActiveMeeting::read(MeetRecordReader& r) {
  ActiveMeeting m;
  m.meetingId = r.requiredText(QStringLiteral("meetingId"));
  m.title = r.text(QStringLiteral("title"));
  m.joinUrl = r.text(QStringLiteral("joinUrl"));
  bool ok = false;
  const qint64 count = r.text(QStringLiteral("participantCount")).trimmed().toLongLong(&ok);
  // The range is checked before the cast, which could not hold more than INT_MAX. "12" gives 12,
  // while "-3" or text that is no whole number gives 0.
  m.participantCount = ok && count >= 0 && count <= INT_MAX ? static_cast<int>(count) : 0;
  m.hostPresent = r.flagTrue(QStringLiteral("hostPresent"));
  m.startedAt = r.instant(QStringLiteral("startedAt"));
  m.serverTime = r.instant(QStringLiteral("serverTime"));
  r.text(QStringLiteral("status"));
  // The id is the fallback and a usable join link replaces it. The path "/meet/abc/" splits into
  // "meet" and "abc", as empty parts are skipped, so the code is "abc" with or without the closing
  // slash.
  m.meetingCode = m.meetingId;
  const QUrl join(m.joinUrl, QUrl::StrictMode);
  if (!m.joinUrl.isEmpty() && join.isValid()) {
    const QStringList segments = join.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty()) m.meetingCode = segments.last();
  }
  return m;
}

WaitingGuest WaitingGuest::read(MeetRecordReader& r, QString participantId) {
  WaitingGuest g;
  g.participantId = std::move(participantId);
  g.name = r.optionalName(QStringLiteral("name"), meetText("Guest")).value_or(meetText("Guest"));
  g.email = r.optionalText(QStringLiteral("email")).value_or(QString());
  g.requestedAt = r.integer(QStringLiteral("requestedAt"), 0);
  return g;
}

// An array that is not allowed gives an empty list without a failure, just as a missing "waiting"
// does.
QList<WaitingGuest> meetReadWaitingList(MeetRecordReader& r, bool acceptArray) {
  QList<WaitingGuest> guests;
  const QJsonValue waiting = r.object().value(QStringLiteral("waiting"));
  if (waiting.isArray() && acceptArray) {
    for (const QJsonValue& element : waiting.toArray()) {
      if (!element.isObject()) continue;
      MeetRecordReader sub(element.toObject(), QStringLiteral("waiting guest"));
      const QString id = sub.requiredText(QStringLiteral("participantId"));
      guests.append(WaitingGuest::read(sub, id));
      // Each guest has its own reader, so its error must be copied to the outer one. The guest
      // stays in the list, but the answer as a whole is malformed.
      if (sub.malformed()) r.fail(sub.error());
    }
  } else if (waiting.isObject()) {
    const QJsonObject map = waiting.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (!it.value().isObject()) {
        r.fail(QStringLiteral("waiting guest \"%1\" is not an object").arg(it.key()));
        continue;
      }
      MeetRecordReader sub(it.value().toObject(), QStringLiteral("waiting guest"));
      guests.append(WaitingGuest::read(sub, it.key()));
      if (sub.malformed()) r.fail(sub.error());
    }
  }
  // A stable sort keeps guests with equal times in the order read: times 50, 20, 50 become 20,
  // first 50, second 50.
  std::stable_sort(guests.begin(), guests.end(),
                   [](const WaitingGuest& a, const WaitingGuest& b) { return a.requestedAt < b.requestedAt; });
  return guests;
}

JoinRequestResult JoinRequestResult::read(MeetRecordReader& r) {
  JoinRequestResult result;
  result.guestToken = r.requiredText(QStringLiteral("guestToken"));
  // Not stored, but still required of the answer.
  r.requiredText(QStringLiteral("participantId"));
  return result;
}

AdmissionOutcome AdmissionOutcome::read(MeetRecordReader& r) {
  AdmissionOutcome outcome;
  outcome.applied = !r.flagTrue(QStringLiteral("already"));
  if (r.has(QStringLiteral("decision"))) outcome.decision = r.text(QStringLiteral("decision"));
  return outcome;
}

QString meetRoleWireValue(MeetParticipantRole role) {
  return role == MeetParticipantRole::cohost ? QStringLiteral("cohost") : QStringLiteral("participant");
}

// None and an empty text hash alike here although operator== tells them apart; that costs a
// collision at most. A field hashed here must also be part of the comparison, or equal requests
// could get different hashes.
size_t qHash(const MeetLaunchRequest& q, size_t seed) {
  return qHashMulti(seed, static_cast<int>(q.kind), q.link.value_or(QString()), q.title.value_or(QString()),
                    q.externalReference.value_or(QString()), q.meetType,
                    q.policy ? qHash(*q.policy) : size_t(0), q.autoRun);
}

}  // namespace tesmo::meet
