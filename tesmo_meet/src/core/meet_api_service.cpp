/*
 * Derives the public meeting-link base from a client's meeting address and pairs both into the
 * facade.
 */
#include "tesmo_meet/src/core/meet_api_service.h"

namespace tesmo::meet {

MeetApiService MeetApiService::forClient(std::shared_ptr<TesmoMeetClient> client) {
  // Read before the client is moved away below; it must not be null.
  MeetConfig config(publicMeetBase(*client));
  return MeetApiService(std::move(config), std::move(client));
}

QString MeetApiService::publicMeetBase(const TesmoMeetClient& client) {
  const QUrl meeting = client.meetingUri();
  QStringList segments = meeting.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // /a/meet/x/y keeps /a/meet; with fewer than two segments the floor of zero leaves none.
  segments = segments.mid(0, std::max<qsizetype>(0, segments.size() - 2));
  QUrl base = meeting.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  if (!segments.isEmpty()) base.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')));
  return base.toString();
}

}  // namespace tesmo::meet
