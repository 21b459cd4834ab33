#pragma once
// The server-side conference the current call is part of, as the call screen drives it.
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tesmo {

enum class ConferenceParticipantStatus { ringing, connected, left };

// One participant; the softphone engine stores and republishes the list without reading it.
struct ConferenceParticipant {
  QString extension;
  QString displayName;                   // empty when the server named none
  std::optional<QString> avatar;         // never from the server: the call screen sets it
  std::optional<QString> uuid;           // the server's id of the leg, needed to remove it
  bool isInitiator = false;
  ConferenceParticipantStatus status = ConferenceParticipantStatus::connected;
  bool operator==(const ConferenceParticipant&) const = default;
};

struct ConferenceState {
  QString conferenceId;
  std::optional<QString> conferenceExtension;  // set once escalated to a conference room
  QList<ConferenceParticipant> participants;
  bool isEscalated = false;

  ConferenceState copyWith(std::optional<QString> extension = std::nullopt, std::optional<bool> escalated = std::nullopt,
                           std::optional<QList<ConferenceParticipant>> newParticipants = std::nullopt) const {
    ConferenceState s = *this;
    if (extension) s.conferenceExtension = extension;
    if (escalated) s.isEscalated = *escalated;
    if (newParticipants) s.participants = *newParticipants;
    return s;
  }
  bool operator==(const ConferenceState&) const = default;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::ConferenceState)
