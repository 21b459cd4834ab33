#pragma once
// Records of rooms, join and admission: the public lookup with its webinar lobby, the
// media-server credentials, created and running meetings, join requests, the waiting list,
// admission outcomes, participant roles and the launch request of a host program.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/models/meet_policy.h"

namespace tesmo::meet {

// The UTC offset written at the end of a date text ("Z", or a sign, two digits, ":", two
// digits), in minutes; none otherwise.
std::optional<int> meetParseUtcOffset(const QString& text);

struct MeetLobbySocial {
  QString url;  // http or https only
  QString key;
  QString label;
  bool operator==(const MeetLobbySocial&) const = default;
};

struct MeetLobbyImage {
  QString sha256;
  // None when the hash is blank (no image at all).
  static std::optional<MeetLobbyImage> read(const QJsonObject& json);
  bool operator==(const MeetLobbyImage&) const = default;
};

// What a waiting guest sees of a webinar before it starts.
struct MeetWebinarLobby {
  std::optional<QString> presenterName;
  std::optional<QDateTime> startsAt;       // UTC
  std::optional<int> startsAtOffsetMinutes;  // the offset written in the start text
  std::optional<QString> timezone;
  QList<MeetLobbySocial> socials;
  std::optional<MeetLobbyImage> banner;
  std::optional<MeetLobbyImage> photo;

  // None when "kind" is missing or blank, whatever else the object holds.
  static std::optional<MeetWebinarLobby> read(const QJsonObject& json);
  bool hasContent() const;
  bool operator==(const MeetWebinarLobby&) const = default;
};

struct RoomLookup {
  bool exists = false;
  std::optional<QString> meetingId;
  std::optional<QString> status;  // "not_started", "ended", anything else is running
  std::optional<QString> title;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> serverTime;
  std::optional<MeetWebinarLobby> lobby;

  static RoomLookup read(MeetRecordReader& reader);
  bool joinable() const;
  bool awaitingHost() const;
};

// Credentials for the media server.
struct MeetToken {
  QString token;
  QString serverUrl;  // wss:// (ws:// only to a loopback host)
  QString participantId;
  std::optional<QString> reviewToken;
  std::optional<MeetMediaPolicy> policy;
  MeetMediaLocks mediaLocks;

  static MeetToken read(MeetRecordReader& reader);
};

// Whether a media-server address may be used: wss, or ws to a loopback host.
bool meetIsAcceptableMediaServerUrl(const QString& url);

struct CreatedMeeting {
  QString meetingId;
  QString joinUrl;
  static CreatedMeeting read(MeetRecordReader& reader);
};

struct ActiveMeeting {
  QString meetingId;
  QString title;
  QString joinUrl;
  int participantCount = 0;
  bool hostPresent = false;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> serverTime;
  // The last path segment of the join link, else the meeting id.
  QString meetingCode;
  static ActiveMeeting read(MeetRecordReader& reader);
};

struct WaitingGuest {
  QString participantId;
  QString name = QStringLiteral("Guest");
  QString email;
  qint64 requestedAt = 0;  // for ordering only
  // The fields other than the participant id.
  static WaitingGuest read(MeetRecordReader& reader, QString participantId);
  bool operator==(const WaitingGuest&) const = default;
};

// The two answer forms of the waiting list: an array of guests with their participant ids,
// or an object keyed by participant id. The array form is read only when allowed (the read
// made with the provider's token). Sorted by request time, oldest first.
QList<WaitingGuest> meetReadWaitingList(MeetRecordReader& reader, bool acceptArray);

struct JoinRequestResult {
  QString guestToken;
  static JoinRequestResult read(MeetRecordReader& reader);
};

struct AdmissionOutcome {
  bool applied = true;  // false when the guest had already been decided
  std::optional<QString> decision;
  bool isAdmitted() const { return decision == QStringLiteral("admitted"); }
  static AdmissionOutcome read(MeetRecordReader& reader);
};

enum class MeetParticipantRole { host, cohost, participant };
// The role operation's wire value: "cohost" for co-hosts, "participant" otherwise.
QString meetRoleWireValue(MeetParticipantRole role);

enum class MeetLaunchKind { home, join, start };

// What a host program asks the meetings home to do.
struct MeetLaunchRequest {
  MeetLaunchKind kind = MeetLaunchKind::home;
  std::optional<QString> link;
  std::optional<QString> title;
  std::optional<QString> externalReference;
  QString meetType = QStringLiteral("instant");  // "instant" or "scheduled"
  std::optional<MeetMediaPolicy> policy;
  bool autoRun = false;
  bool operator==(const MeetLaunchRequest&) const = default;
};

size_t qHash(const MeetLaunchRequest& request, size_t seed = 0);

}  // namespace tesmo::meet
