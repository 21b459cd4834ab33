#pragma once
// Records of hands, reactions and room presence: the seven reactions, a reaction on screen, a
// raised hand, the interactions snapshot, and who joined or left.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

// In the order of the reaction picker; the wire text of each is its name.
enum class MeetReaction { thumbsUp, thumbsDown, clap, heart, laugh, surprise, celebrate };

const QList<MeetReaction>& meetReactions();
QString meetReactionWire(MeetReaction reaction);
// "gave a thumbs up", "applauded", …
QString meetReactionDescription(MeetReaction reaction);
// One emoji.
QString meetReactionGlyph(MeetReaction reaction);
// The reaction whose wire text equals the text exactly; none otherwise.
std::optional<MeetReaction> meetReactionFromWire(const QString& text);

// A reaction on screen.
struct MeetLiveReaction {
  qint64 id = 0;  // local, from the controller's counter; tells equal reactions apart
  QString participantId;
  QString displayName;  // "Guest" when the packet has none
  MeetReaction reaction = MeetReaction::thumbsUp;
  bool operator==(const MeetLiveReaction&) const = default;
};

struct MeetRaisedHand {
  QString participantId;
  QString displayName = QStringLiteral("Guest");
  qint64 sequence = 0;  // the server's order of raising; a value that is not a whole number gives 0

  static MeetRaisedHand read(MeetRecordReader& reader);
  static MeetRaisedHand fromJson(const QJsonObject& json);
  // Same participant and same sequence.
  bool operator==(const MeetRaisedHand& other) const {
    return participantId == other.participantId && sequence == other.sequence;
  }
};
size_t qHash(const MeetRaisedHand& hand, size_t seed = 0);

// The interactions snapshot.
struct MeetInteractionState {
  QList<MeetRaisedHand> hands;  // empty when "hands" is not a list
  static MeetInteractionState read(MeetRecordReader& reader);
};

// The answer of the hand endpoint (nothing uses it).
struct MeetHandOutcome {
  bool raised = false;
  bool changed = false;
  static MeetHandOutcome read(MeetRecordReader& reader);
};

enum class MeetPresenceKind { joined, left };

struct MeetPresenceChange {
  QString identity;
  QString name;
  MeetPresenceKind kind = MeetPresenceKind::joined;
  // The name followed by " joined" or " left".
  QString message() const;
  // "MeetPresenceChange(" + message + ")".
  QString toString() const;
  bool operator==(const MeetPresenceChange&) const = default;
};

}  // namespace tesmo::meet
