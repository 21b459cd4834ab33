#pragma once
// The REST client of the server-side conference: a call becomes a three-way conference when
// the exchange dials a third party into it; a larger one is a conference room with an
// extension of its own, into which the exchange moves the call (escalation) and then invites
// further parties. One instance per call view, for the tenant host the softphone signed in to.
// Every failure comes back as a value (none or false), with at most one log line.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/http_response.h"
#include "tesmo_desktop/core/telephony/conference_state.h"

namespace tesmo {

struct ConferenceCreateResponse {
  QString conferenceId;
  std::optional<QString> conferenceExtension;  // the conference room's extension
  // conference_id (empty when absent) and conference_extension (absent when absent).
  static ConferenceCreateResponse fromJson(const QJsonObject& object);
  bool operator==(const ConferenceCreateResponse&) const = default;
};

// One participant of a participants answer; any status but ringing, connected and left (in
// any letter case) counts as connected.
ConferenceParticipant conferenceParticipantFromJson(const QJsonObject& object);

class ConferenceService {
 public:
  explicit ConferenceService(QString host) : host_(std::move(host)) {}
  const QString& host() const { return host_; }

  // A success is HTTP 200 or 302 (redirects are never followed) with result "success".
  static bool isSuccess(int status, const QJsonObject& body);

  QCoro::Task<std::optional<ConferenceCreateResponse>> initiate3Way(QString ownExtension, QString target) const;
  QCoro::Task<std::optional<ConferenceCreateResponse>> escalateToRoom(QString conferenceId, QString ownExtension) const;
  QCoro::Task<bool> inviteToRoom(QString conferenceExtension, QString target) const;
  QCoro::Task<std::optional<QList<ConferenceParticipant>>> getParticipants(QString conferenceId) const;
  QCoro::Task<bool> kickParticipant(QString conferenceId, std::optional<QString> uuid) const;

 private:
  QString host_;
};

}  // namespace tesmo
