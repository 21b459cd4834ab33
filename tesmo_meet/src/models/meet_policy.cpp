/*
 * Turns JSON records about a room's policy, its roster and its device requests into typed values,
 * and describes the policy form as a list of rows. The read functions take their keys from a
 * MeetRecordReader and pass nested objects to the fromJson functions. Each form row carries a read
 * function, which takes its value out of a MeetMediaPolicy, and an apply function, which fills one
 * field of a MeetMediaPolicyChange and returns the result of copyWith, so the policy passed in is
 * left as it was. The rows are built once, and both the capability filter and the table of
 * defaults come from that one list.
 */
#include "tesmo_meet/src/models/meet_policy.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

QString meetNameVisibilityName(MeetNameVisibility value) {
  switch (value) {
    case MeetNameVisibility::participants: return QStringLiteral("participants");
    case MeetNameVisibility::everyone: return QStringLiteral("everyone");
    // Leaves the switch instead of returning, so a value outside the three enumerators also ends
    // up as "off".
    case MeetNameVisibility::off: break;
  }
  return QStringLiteral("off");
}

// The form uses this too: the names row passes the chosen value through here, so a choice added to
// that row without a match here would be stored as off.
MeetNameVisibility meetParseNameVisibility(const QJsonValue& value) {
  const QString text = meetTextForm(value);
  if (text == QLatin1String("participants")) return MeetNameVisibility::participants;
  if (text == QLatin1String("everyone")) return MeetNameVisibility::everyone;
  return MeetNameVisibility::off;
}

// Clamps in 64 bits and narrows afterwards. With the cast first, 4294967297 would wrap to 1; this
// way it gives 3.
int meetClampJoinRequestSoundRepeats(qint64 value) { return static_cast<int>(std::clamp<qint64>(value, 0, 3)); }

// Flags that start as false in the struct are read with flagTrue, those that start as true with
// flagUnlessFalse, so a missing key lands on the struct's own default. A new flag needs the reader
// call that fits its initializer.
MeetMediaPolicy MeetMediaPolicy::fromJson(const QJsonObject& json) {
  const MeetRecordReader r(json);
  MeetMediaPolicy p;
  // The version is a small counter; anything outside int range is taken as the default.
  const qint64 version = r.integer(QStringLiteral("version"), 1);
  // The range is compared in 64 bits before the cast: 3000000000 gives 1, where a bare cast would
  // give -1294967296.
  p.version = version >= INT_MIN && version <= INT_MAX ? static_cast<int>(version) : 1;
  p.cameraLocked = r.flagTrue(QStringLiteral("cameraLocked"));
  p.microphoneLocked = r.flagTrue(QStringLiteral("microphoneLocked"));
  p.cameraRequestsAllowed = r.flagUnlessFalse(QStringLiteral("cameraRequestsAllowed"));
  p.microphoneRequestsAllowed = r.flagUnlessFalse(QStringLiteral("microphoneRequestsAllowed"));
  p.hideParticipantNames = meetParseNameVisibility(json.value(QStringLiteral("hideParticipantNames")));
  p.cohostsMayManageMedia = r.flagUnlessFalse(QStringLiteral("cohostsMayManageMedia"));
  p.chatLocked = r.flagTrue(QStringLiteral("chatLocked"));
  p.autoAdmit = r.flagTrue(QStringLiteral("autoAdmit"));
  p.whiteboardLocked = r.flagTrue(QStringLiteral("whiteboardLocked"));
  // A missing count gives 1, and one out of range moves to the nearer end: 7 becomes 3 and -2
  // becomes 0.
  p.joinRequestSoundRepeats = meetClampJoinRequestSoundRepeats(r.integer(QStringLiteral("joinRequestSoundRepeats"), 1));
  return p;
}

// The keys are the ones fromJson reads and the form rows use as their key, so the three places
// have to change together. The visibility goes out as its text, and the sound count as it stands,
// since clamping is done in fromJson and in the sound row's apply.
QJsonObject MeetMediaPolicy::toPatch() const {
  return QJsonObject{
      {QStringLiteral("cameraLocked"), cameraLocked},
      {QStringLiteral("microphoneLocked"), microphoneLocked},
      {QStringLiteral("cameraRequestsAllowed"), cameraRequestsAllowed},
      {QStringLiteral("microphoneRequestsAllowed"), microphoneRequestsAllowed},
      {QStringLiteral("hideParticipantNames"), meetNameVisibilityName(hideParticipantNames)},
      {QStringLiteral("cohostsMayManageMedia"), cohostsMayManageMedia},
      {QStringLiteral("chatLocked"), chatLocked},
      {QStringLiteral("autoAdmit"), autoAdmit},
      {QStringLiteral("whiteboardLocked"), whiteboardLocked},
      {QStringLiteral("joinRequestSoundRepeats"), joinRequestSoundRepeats},
  };
}

// Each test asks whether the optional is filled, not what it holds, so a change that carries false
// does switch a flag off. A field added to the policy needs its line here, or changes to it are
// silently lost.
MeetMediaPolicy MeetMediaPolicy::copyWith(const MeetMediaPolicyChange& c) const {
  MeetMediaPolicy p = *this;
  if (c.cameraLocked) p.cameraLocked = *c.cameraLocked;
  if (c.microphoneLocked) p.microphoneLocked = *c.microphoneLocked;
  if (c.cameraRequestsAllowed) p.cameraRequestsAllowed = *c.cameraRequestsAllowed;
  if (c.microphoneRequestsAllowed) p.microphoneRequestsAllowed = *c.microphoneRequestsAllowed;
  if (c.hideParticipantNames) p.hideParticipantNames = *c.hideParticipantNames;
  if (c.cohostsMayManageMedia) p.cohostsMayManageMedia = *c.cohostsMayManageMedia;
  if (c.chatLocked) p.chatLocked = *c.chatLocked;
  if (c.autoAdmit) p.autoAdmit = *c.autoAdmit;
  if (c.whiteboardLocked) p.whiteboardLocked = *c.whiteboardLocked;
  if (c.joinRequestSoundRepeats) p.joinRequestSoundRepeats = *c.joinRequestSoundRepeats;
  return p;
}

// Covers the same eleven fields that operator== compares, so equal policies hash alike. The
// version is among them: two policies with the same settings but different versions are not equal.
size_t qHash(const MeetMediaPolicy& p, size_t seed) {
  return qHashMulti(seed, p.version, p.cameraLocked, p.microphoneLocked, p.cameraRequestsAllowed,
                    p.microphoneRequestsAllowed, static_cast<int>(p.hideParticipantNames), p.cohostsMayManageMedia,
                    p.chatLocked, p.autoAdmit, p.whiteboardLocked, p.joinRequestSoundRepeats);
}

// No object means no locks, or no grants, depending on the key the caller read: both flags are
// false.
MeetMediaLocks MeetMediaLocks::fromJson(const std::optional<QJsonObject>& json) {
  if (!json) return {};
  const MeetRecordReader r(*json);
  return MeetMediaLocks{r.flagTrue(QStringLiteral("microphone")), r.flagTrue(QStringLiteral("camera"))};
}

// Whether the record was well formed is kept in the reader, not in the view, so the caller has to
// ask the reader after this returns. A missing "policy" is replaced by an empty object, which
// gives the default policy.
MeetPolicyView MeetPolicyView::read(MeetRecordReader& r) {
  MeetPolicyView view;
  view.policy = MeetMediaPolicy::fromJson(r.object(QStringLiteral("policy")).value_or(QJsonObject()));
  view.mediaLocks = MeetMediaLocks::fromJson(r.object(QStringLiteral("mediaLocks")));
  r.object(QStringLiteral("grants"));  // read for its type only
  return view;
}

MeetPolicyUpdate MeetPolicyUpdate::read(MeetRecordReader& r) {
  MeetPolicyUpdate update;
  update.policy = MeetMediaPolicy::fromJson(r.object(QStringLiteral("policy")).value_or(QJsonObject()));
  r.textList(QStringLiteral("changed"));  // read for its type only
  return update;
}

MeetRosterEntry MeetRosterEntry::read(MeetRecordReader& r) {
  MeetRosterEntry e;
  e.participantId = r.text(QStringLiteral("participantId"));
  e.displayName = r.name(QStringLiteral("displayName"), meetText("Guest"));
  e.role = r.text(QStringLiteral("role"), QStringLiteral("participant"));
  // Set only when the reader has the key, so a participant without an alias keeps an empty
  // optional rather than an empty or substitute name.
  if (r.has(QStringLiteral("alias"))) e.alias = r.name(QStringLiteral("alias"));
  e.grants = MeetMediaLocks::fromJson(r.object(QStringLiteral("grants")));
  e.mediaLocks = MeetMediaLocks::fromJson(r.object(QStringLiteral("mediaLocks")));
  return e;
}

// The two overloads serve two separate enumerations with the same names, so the compiler rejects
// passing one kind of source where the other is expected.
QString meetMediaSourceName(MeetMediaSourceKind kind) {
  return kind == MeetMediaSourceKind::camera ? QStringLiteral("camera") : QStringLiteral("microphone");
}

QString meetMediaSourceName(MeetMediaSource source) {
  return source == MeetMediaSource::camera ? QStringLiteral("camera") : QStringLiteral("microphone");
}

MeetMediaAccessRequest MeetMediaAccessRequest::read(MeetRecordReader& r) {
  MeetMediaAccessRequest q;
  q.id = r.text(QStringLiteral("id"));
  q.participantId = r.text(QStringLiteral("participantId"));
  q.participantName = r.name(QStringLiteral("participantName"), meetText("Participant"));
  // The match is exact, so a missing source, or "Camera" with a capital, is taken as the
  // microphone.
  q.source = r.text(QStringLiteral("source")) == QLatin1String("camera") ? MeetMediaSourceKind::camera
                                                                          : MeetMediaSourceKind::microphone;
  // The result is dropped, as is the expiry below: this record cannot tell its holder whether the
  // request is still open.
  r.text(QStringLiteral("status"), QStringLiteral("pending"));
  r.epochMillis(QStringLiteral("expiresAt"));  // read for its range only
  return q;
}

MeetMediaEnableRequest MeetMediaEnableRequest::read(MeetRecordReader& r) {
  MeetMediaEnableRequest q;
  q.id = r.text(QStringLiteral("id"));
  q.targetId = r.text(QStringLiteral("targetId"));
  q.requesterName = r.name(QStringLiteral("requesterName"), meetText("Moderator"));
  q.source = r.text(QStringLiteral("source")) == QLatin1String("camera") ? MeetMediaSource::camera
                                                                          : MeetMediaSource::microphone;
  // Kept here, unlike in the access request, because expired() compares it with the clock. A
  // request without an expiry holds the epoch and so counts as expired at once.
  q.expiresAt = r.epochMillis(QStringLiteral("expiresAt"));
  r.text(QStringLiteral("requesterId"));
  return q;
}

// A row without a message never asks, whatever confirmOn says. The comparison respects the JSON
// type: for the camera row true asks, while false and the number 1 do not.
bool MeetPolicyField::needsConfirmation(const QJsonValue& newValue) const {
  if (!confirmMessage) return false;
  return newValue == QJsonValue(confirmOn.value_or(true));
}

namespace {

// Strict about the type: the number 1 and the text "true" both count as false, so applying either
// to a flag row switches the flag off.
bool isJsonTrue(const QJsonValue& v) { return v.isBool() && v.toBool(); }

// Builds a flag row from two member pointers, one for reading the policy and one for filling the
// change. Both must name the same setting, or the form would show one flag and alter another. The
// lambdas capture the pointers by value, so the row stays usable after this returns.
MeetPolicyField toggleRow(const char* key, const char* label, bool defaultValue, const char* help,
                          bool MeetMediaPolicy::*member, std::optional<bool> MeetMediaPolicyChange::*change) {
  MeetPolicyField f;
  f.key = QString::fromUtf8(key);
  f.label = QString::fromUtf8(label);
  f.help = QString::fromUtf8(help);
  f.control = MeetPolicyControl::toggle;
  f.defaultValue = defaultValue;
  f.read = [member](const MeetMediaPolicy& p) { return QJsonValue(p.*member); };
  f.apply = [change](const MeetMediaPolicy& p, const QJsonValue& v) {
    MeetMediaPolicyChange c;
    // Assigned for false as well, because copyWith skips an empty optional and the flag could then
    // never be switched off.
    c.*change = isJsonTrue(v);
    return p.copyWith(c);
  };
  return f;
}

// Starts from a toggle row to reuse its read and apply, then presents the flag as two labelled
// choices. The values stay booleans: false is the open choice, true the locked one.
MeetPolicyField lockChoiceRow(const char* key, const char* label, const char* open, const char* locked,
                              const char* capability, bool MeetMediaPolicy::*member,
                              std::optional<bool> MeetMediaPolicyChange::*change) {
  MeetPolicyField f = toggleRow(key, label, false, "", member, change);
  // toggleRow has filled the help with an empty text; clearing the optional makes the row one
  // without help.
  f.help.reset();
  f.control = MeetPolicyControl::choice;
  f.choices = {{false, QString::fromUtf8(open)}, {true, QString::fromUtf8(locked)}};
  f.capability = QString::fromUtf8(capability);
  return f;
}

QString soundCountLabel(int count) {
  switch (count) {
    case 0: return QStringLiteral("Off");
    case 1: return QStringLiteral("Once");
    case 2: return QStringLiteral("Twice");
    default: return QString::number(count) + QStringLiteral(" times");
  }
}

// The order of the appends is the order of the form. The list takes a copy of each row, so
// settings such as the confirmation have to be made before append.
QList<MeetPolicyField> buildPolicyFields() {
  using P = MeetMediaPolicy;
  using C = MeetMediaPolicyChange;
  QList<MeetPolicyField> rows;

  MeetPolicyField camera = toggleRow("cameraLocked", "Lock all cameras", false,
                                     "Participants join with the camera off and cannot turn it on until you allow it.",
                                     &P::cameraLocked, &C::cameraLocked);
  // Only switching the lock on asks the user; unlocking goes through without a question. The
  // microphone and automatic admission rows work the same way.
  camera.confirmOn = true;
  camera.confirmMessage = QStringLiteral(
      "Every participant\u2019s camera will be turned off, and they will not be able to turn it back on until you "
      "allow it.");
  rows.append(camera);

  MeetPolicyField microphone = toggleRow("microphoneLocked", "Lock all microphones", false,
                                         "Participants join muted and cannot unmute themselves.",
                                         &P::microphoneLocked, &C::microphoneLocked);
  microphone.confirmOn = true;
  microphone.confirmMessage =
      QStringLiteral("Every participant will be muted and will not be able to unmute until you allow it.");
  rows.append(microphone);

  rows.append(toggleRow("cameraRequestsAllowed", "Allow camera requests", true,
                        "A locked participant may ask you for camera access.", &P::cameraRequestsAllowed,
                        &C::cameraRequestsAllowed));
  rows.append(toggleRow("microphoneRequestsAllowed", "Allow microphone requests", true,
                        "A muted participant may ask you to let them speak.", &P::microphoneRequestsAllowed,
                        &C::microphoneRequestsAllowed));

  MeetPolicyField admit = toggleRow("autoAdmit", "Admit everyone automatically", false,
                                    "People who ask to join are let in without waiting for you.", &P::autoAdmit,
                                    &C::autoAdmit);
  admit.confirmOn = true;
  // The one row with a title of its own for the question; the others that ask give only a message.
  admit.confirmTitle = QStringLiteral("Let everyone in?");
  admit.confirmMessage = QStringLiteral(
      "Anyone with the link will be let in without being asked about, including anybody already waiting. Turning "
      "this off again does not remove people who have already joined.");
  rows.append(admit);

  MeetPolicyField cohosts = toggleRow("cohostsMayManageMedia", "Co-hosts may manage media", true,
                                      "Turn off to keep these controls to yourself.", &P::cohostsMayManageMedia,
                                      &C::cohostsMayManageMedia);
  // Only a mark on the row: meetPolicyFieldsFor does not look at it, so the row is still in that
  // function's result and whoever shows the form must act on it.
  cohosts.hostOnly = true;
  rows.append(cohosts);

  // Built by hand because its value is a text, while toggleRow handles flags only.
  MeetPolicyField names;
  names.key = QStringLiteral("hideParticipantNames");
  names.label = QStringLiteral("Participant names");
  names.control = MeetPolicyControl::choice;
  // These values must be the names meetNameVisibilityName returns, since read below yields one of
  // them and a choice can only be found by an equal value.
  names.choices = {{QStringLiteral("off"), QStringLiteral("Visible to everyone")},
                   {QStringLiteral("participants"), QStringLiteral("Hidden from other participants")},
                   {QStringLiteral("everyone"), QStringLiteral("Hidden from everyone")}};
  names.defaultValue = QStringLiteral("off");
  names.read = [](const P& p) { return QJsonValue(meetNameVisibilityName(p.hideParticipantNames)); };
  names.apply = [](const P& p, const QJsonValue& v) {
    C c;
    c.hideParticipantNames = meetParseNameVisibility(v);
    return p.copyWith(c);
  };
  rows.append(names);

  // Both rows name a capability, so they appear only where the caller's supports function accepts
  // "chat" or "whiteboard".
  rows.append(lockChoiceRow("chatLocked", "Chat", "Everyone can chat", "Host and co-host only", "chat", &P::chatLocked,
                            &C::chatLocked));
  rows.append(lockChoiceRow("whiteboardLocked", "Whiteboard editing", "Everyone can edit", "Host and co-host only",
                            "whiteboard", &P::whiteboardLocked, &C::whiteboardLocked));

  MeetPolicyField sound;
  sound.key = QStringLiteral("joinRequestSoundRepeats");
  sound.label = QStringLiteral("Join request sound");
  sound.help = QStringLiteral(
      "How many times the sound plays when somebody asks to be let in. It repeats about every 20 seconds while they "
      "are still waiting, and stops there whether or not anybody has answered.");
  sound.control = MeetPolicyControl::choice;
  // The counts span the same 0 to 3 as meetClampJoinRequestSoundRepeats. A higher choice added
  // here alone would be cut back to 3 when applied.
  for (int count : {0, 1, 2, 3}) sound.choices.append({count, soundCountLabel(count)});
  sound.defaultValue = 1;
  sound.read = [](const P& p) { return QJsonValue(p.joinRequestSoundRepeats); };
  sound.apply = [](const P& p, const QJsonValue& v) {
    qint64 count = 1;
    // Accepts whole numbers only; a text or 2.5 leaves the count at 1, while 2 stays 2. The finite
    // test is needed because infinity equals its own truncation and would pass the last
    // comparison.
    if (v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == std::trunc(v.toDouble())) {
      count = asJsonInt(v, 1);
    }
    C c;
    c.joinRequestSoundRepeats = meetClampJoinRequestSoundRepeats(count);
    return p.copyWith(c);
  };
  rows.append(sound);
  return rows;
}

}  // namespace

// The static local is filled on the first call, and C++ makes that initialization happen once even
// with several threads. The reference stays valid for the callers, who share this one list.
const QList<MeetPolicyField>& kMeetPolicyFields() {
  static const QList<MeetPolicyField> rows = buildPolicyFields();
  return rows;
}

QList<MeetPolicyField> meetPolicyFieldsFor(const std::function<bool(const QString&)>& supports) {
  QList<MeetPolicyField> rows;
  for (const MeetPolicyField& f : kMeetPolicyFields()) {
    // An empty supports function is tested before the call, since calling it would throw. Without
    // one, the eight rows that name no capability are returned and the chat and whiteboard rows
    // are left out.
    if (!f.capability || (supports && supports(*f.capability))) rows.append(f);
  }
  return rows;
}

// The values come from the rows, not from a default MeetMediaPolicy, so a changed default has to
// be made in both places. "version" has no row and is absent from the result.
QJsonObject meetPolicyDefaults() {
  QJsonObject defaults;
  for (const MeetPolicyField& f : kMeetPolicyFields()) defaults.insert(f.key, f.defaultValue);
  return defaults;
}

}  // namespace tesmo::meet
