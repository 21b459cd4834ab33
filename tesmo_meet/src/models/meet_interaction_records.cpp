/*
 * Maps reactions to their wire text, description and emoji, and reads raised hands and hand
 * outcomes from JSON. The list in meetReactions and the switch in meetReactionWire together drive
 * the way back from wire text, so a new reaction has to be added to the enum, the list and all
 * three switches. Reading hands is lenient: bad elements are skipped and nothing here marks a
 * reader malformed.
 */
#include "tesmo_meet/src/models/meet_interaction_records.h"

#include <QHashFunctions>

#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// Built on the first call and shared by reference afterwards. A reaction left out of this list
// could not be recognised by meetReactionFromWire.
const QList<MeetReaction>& meetReactions() {
  static const QList<MeetReaction> all{MeetReaction::thumbsUp, MeetReaction::thumbsDown, MeetReaction::clap,
                                       MeetReaction::heart,    MeetReaction::laugh,      MeetReaction::surprise,
                                       MeetReaction::celebrate};
  return all;
}

// The single source of the wire texts, used in both directions. The switch has no default label,
// so a compiler that checks switches can report an unhandled enumerator; the return after it
// serves values outside the enum.
QString meetReactionWire(MeetReaction reaction) {
  switch (reaction) {
    case MeetReaction::thumbsUp: return QStringLiteral("thumbsUp");
    case MeetReaction::thumbsDown: return QStringLiteral("thumbsDown");
    case MeetReaction::clap: return QStringLiteral("clap");
    case MeetReaction::heart: return QStringLiteral("heart");
    case MeetReaction::laugh: return QStringLiteral("laugh");
    case MeetReaction::surprise: return QStringLiteral("surprise");
    case MeetReaction::celebrate: return QStringLiteral("celebrate");
  }
  return QStringLiteral("thumbsUp");
}

// Each text is a verb phrase without a subject, passed through meetText; a value outside the enum
// gives an empty text.
QString meetReactionDescription(MeetReaction reaction) {
  switch (reaction) {
    case MeetReaction::thumbsUp: return meetText("gave a thumbs up");
    case MeetReaction::thumbsDown: return meetText("gave a thumbs down");
    case MeetReaction::clap: return meetText("applauded");
    case MeetReaction::heart: return meetText("sent a heart");
    case MeetReaction::laugh: return meetText("laughed");
    case MeetReaction::surprise: return meetText("is surprised");
    case MeetReaction::celebrate: return meetText("is celebrating");
  }
  return {};
}

QString meetReactionGlyph(MeetReaction reaction) {
  switch (reaction) {
    case MeetReaction::thumbsUp: return QStringLiteral("\U0001F44D");
    case MeetReaction::thumbsDown: return QStringLiteral("\U0001F44E");
    case MeetReaction::clap: return QStringLiteral("\U0001F44F");
    // The second code point, U+FE0F, asks for the coloured emoji form of a character that may
    // otherwise be drawn as plain text. Every glyph here takes two UTF-16 units, so none fits in
    // one QChar.
    case MeetReaction::heart: return QStringLiteral("\u2764\uFE0F");
    case MeetReaction::laugh: return QStringLiteral("\U0001F604");
    case MeetReaction::surprise: return QStringLiteral("\U0001F62E");
    case MeetReaction::celebrate: return QStringLiteral("\U0001F389");
  }
  return {};
}

// Compares case-sensitively: "clap" is found, "Clap" gives none.
std::optional<MeetReaction> meetReactionFromWire(const QString& text) {
  for (MeetReaction reaction : meetReactions()) {
    if (meetReactionWire(reaction) == text) return reaction;
  }
  return std::nullopt;
}

MeetRaisedHand MeetRaisedHand::read(MeetRecordReader& r) {
  MeetRaisedHand hand;
  hand.participantId = r.text(QStringLiteral("participantId"));
  hand.displayName = r.name(QStringLiteral("displayName"), meetText("Guest"));
  hand.sequence = meetStrictInteger(r.object().value(QStringLiteral("sequence"))).value_or(0);
  return hand;
}

MeetRaisedHand MeetRaisedHand::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json);
  return read(reader);
}

// Hashes exactly the fields operator== compares. Adding displayName would give equal hands
// different hashes and break lookups in hashed containers.
size_t qHash(const MeetRaisedHand& hand, size_t seed) { return qHashMulti(seed, hand.participantId, hand.sequence); }

MeetInteractionState MeetInteractionState::read(MeetRecordReader& r) {
  MeetInteractionState state;
  const QJsonValue hands = r.object().value(QStringLiteral("hands"));
  if (!hands.isArray()) return state;
  for (const QJsonValue& element : hands.toArray()) {
    // Elements that are not objects are skipped; the rest keep the order of the list.
    if (element.isObject()) state.hands.append(MeetRaisedHand::fromJson(element.toObject()));
  }
  return state;
}

MeetHandOutcome MeetHandOutcome::read(MeetRecordReader& r) {
  MeetHandOutcome outcome;
  outcome.raised = r.flagTrue(QStringLiteral("raised"));
  outcome.changed = r.flagTrue(QStringLiteral("changed"));
  return outcome;
}

QString MeetPresenceChange::message() const {
  return name + (kind == MeetPresenceKind::joined ? QStringLiteral(" joined") : QStringLiteral(" left"));
}

// The identity is not printed, so two changes that operator== tells apart can look the same here.
QString MeetPresenceChange::toString() const { return QStringLiteral("MeetPresenceChange(") + message() + QLatin1Char(')'); }

}  // namespace tesmo::meet
