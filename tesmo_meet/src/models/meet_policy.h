#pragma once
// A meeting room's policy (locks, request permissions, name visibility, chat and whiteboard
// locks, automatic admission, join-request sound), the rows of the policy form, the roster
// and the records of the media-request flows.
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

enum class MeetNameVisibility { off, participants, everyone };

QString meetNameVisibilityName(MeetNameVisibility value);
// "participants" and "everyone" (exactly); anything else is off.
MeetNameVisibility meetParseNameVisibility(const QJsonValue& value);

// The join-request sound count limited to 0..3 (the last choice of the form).
int meetClampJoinRequestSoundRepeats(qint64 value);

// Changes for MeetMediaPolicy::copyWith; fields left empty keep their value.
struct MeetMediaPolicyChange {
  std::optional<bool> cameraLocked;
  std::optional<bool> microphoneLocked;
  std::optional<bool> cameraRequestsAllowed;
  std::optional<bool> microphoneRequestsAllowed;
  std::optional<MeetNameVisibility> hideParticipantNames;
  std::optional<bool> cohostsMayManageMedia;
  std::optional<bool> chatLocked;
  std::optional<bool> autoAdmit;
  std::optional<bool> whiteboardLocked;
  std::optional<int> joinRequestSoundRepeats;
};

struct MeetMediaPolicy {
  int version = 1;
  bool cameraLocked = false;
  bool microphoneLocked = false;
  bool cameraRequestsAllowed = true;
  bool microphoneRequestsAllowed = true;
  MeetNameVisibility hideParticipantNames = MeetNameVisibility::off;
  bool cohostsMayManageMedia = true;
  bool chatLocked = false;
  bool autoAdmit = false;
  bool whiteboardLocked = false;
  int joinRequestSoundRepeats = 1;

  // Lenient: an empty object gives the defaults above.
  static MeetMediaPolicy fromJson(const QJsonObject& json);
  // The ten settable keys (not "version") with their values.
  QJsonObject toPatch() const;
  // A copy with the given fields replaced; the version is kept and nothing is clamped.
  MeetMediaPolicy copyWith(const MeetMediaPolicyChange& change) const;
  bool operator==(const MeetMediaPolicy&) const = default;
};

size_t qHash(const MeetMediaPolicy& policy, size_t seed = 0);

// Locks (the participant may not use the device) or grants (may use it although the room is
// locked), depending on the key they came from.
struct MeetMediaLocks {
  bool microphone = false;
  bool camera = false;
  static MeetMediaLocks fromJson(const std::optional<QJsonObject>& json);
  bool operator==(const MeetMediaLocks&) const = default;
};

// The answer of the policy read.
struct MeetPolicyView {
  MeetMediaPolicy policy;
  MeetMediaLocks mediaLocks;  // the caller's own
  static MeetPolicyView read(MeetRecordReader& reader);
};

// The answer of a policy update.
struct MeetPolicyUpdate {
  MeetMediaPolicy policy;
  static MeetPolicyUpdate read(MeetRecordReader& reader);
};

struct MeetRosterEntry {
  QString participantId;
  QString displayName = QStringLiteral("Guest");
  QString role = QStringLiteral("participant");  // "host", "cohost" or anything else
  std::optional<QString> alias;
  MeetMediaLocks grants;
  MeetMediaLocks mediaLocks;
  static MeetRosterEntry read(MeetRecordReader& reader);
  bool operator==(const MeetRosterEntry&) const = default;
};

// Access requests and grants name the device with the first, enable requests and muting
// with the second; both are "camera" or "microphone" on the wire.
enum class MeetMediaSourceKind { camera, microphone };
enum class MeetMediaSource { camera, microphone };
QString meetMediaSourceName(MeetMediaSourceKind kind);
QString meetMediaSourceName(MeetMediaSource source);

// A locked participant's request to use a device.
struct MeetMediaAccessRequest {
  QString id;
  QString participantId;
  QString participantName = QStringLiteral("Participant");
  MeetMediaSourceKind source = MeetMediaSourceKind::microphone;
  static MeetMediaAccessRequest read(MeetRecordReader& reader);
  bool operator==(const MeetMediaAccessRequest&) const = default;
};

// A moderator's request that this participant turn a device on.
struct MeetMediaEnableRequest {
  QString id;
  QString targetId;
  QString requesterName = QStringLiteral("Moderator");
  MeetMediaSource source = MeetMediaSource::microphone;
  QDateTime expiresAt;  // the epoch when the answer had none
  static MeetMediaEnableRequest read(MeetRecordReader& reader);
  // The expiry is not after now.
  bool expired(const QDateTime& now = QDateTime::currentDateTime()) const { return !(expiresAt > now); }
  bool operator==(const MeetMediaEnableRequest&) const = default;
};

// The rows of the policy form.
enum class MeetPolicyControl { toggle, choice };

struct MeetPolicyChoice {
  QJsonValue value;  // a flag, a text or an integer, like the row's values
  QString label;
};

struct MeetPolicyField {
  QString key;
  QString label;
  std::optional<QString> help;
  MeetPolicyControl control = MeetPolicyControl::toggle;
  QList<MeetPolicyChoice> choices;
  QJsonValue defaultValue;
  std::function<QJsonValue(const MeetMediaPolicy&)> read;
  std::function<MeetMediaPolicy(const MeetMediaPolicy&, const QJsonValue&)> apply;
  std::optional<bool> confirmOn;  // none means true when there is a confirmation message
  std::optional<QString> confirmMessage;
  std::optional<QString> confirmTitle;
  bool hostOnly = false;
  std::optional<QString> capability;

  // Whether switching the row to this value asks the user first.
  bool needsConfirmation(const QJsonValue& newValue) const;
};

// The ten rows, in form order.
const QList<MeetPolicyField>& kMeetPolicyFields();
// The rows whose capability is none or accepted.
QList<MeetPolicyField> meetPolicyFieldsFor(const std::function<bool(const QString&)>& supports);
// Every row's key with its default value (the policy of a new meeting).
QJsonObject meetPolicyDefaults();

}  // namespace tesmo::meet
