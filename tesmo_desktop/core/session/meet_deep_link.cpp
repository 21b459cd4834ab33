/*
 * Turns a meeting page address or a tesmo: link into checked values, or none when a rule is
 * broken. A deep link has its code and origin checked first; the page address built from them must
 * then pass fromMeetingUri, so both ways in hold to the same code and scheme rules.
 */
#include "tesmo_desktop/core/session/meet_deep_link.h"

#include "tesmo_desktop/core/session/link_uri.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"

namespace tesmo::meet {

bool isValidMeetingCode(const QString& code) {
  if (code.size() < 6 || code.size() > 64) return false;
  for (const QChar c : code) {
    const ushort u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<MeetJoinTarget> MeetJoinTarget::fromMeetingUri(const QUrl& uri) {
  if (!uri.isValid() || uri.host().isEmpty() || !uri.userInfo().isEmpty()) return std::nullopt;
  const QString scheme = uri.scheme().toLower();
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(uri.host()))) {
    return std::nullopt;
  }
  const QString path = uri.path();
  if (!path.startsWith(QLatin1String("/meet/m/"))) return std::nullopt;
  // The prefix is 8 characters long, so "/meet/m/abc-123" gives "abc-123". A trailing or further
  // "/" stays in the code and fails the check below.
  const QString code = path.mid(8);
  if (!isValidMeetingCode(code)) return std::nullopt;
  QString host = uri.host();
  // QUrl gives an IPv6 host without brackets; they go back so that a port can follow: "::1" with
  // port 8443 becomes "[::1]:8443".
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  if (uri.port() != -1) host += QLatin1Char(':') + QString::number(uri.port());
  return MeetJoinTarget{host, code};
}

std::optional<MeetDeepLink> MeetDeepLink::tryParse(const QString& link) {
  const auto uri = LinkUri::parse(link);
  if (!uri || uri->scheme.toLower() != QLatin1String("tesmo")) return std::nullopt;
  if (!uri->hasAuthority || uri->host.toLower() != QLatin1String("meet")) return std::nullopt;
  if (uri->hasUserInfo || uri->hasPort) return std::nullopt;
  const QStringList segments = uri->pathSegments();
  if (segments.size() != 1 || !isValidMeetingCode(segments.first())) return std::nullopt;
  const QStringList origins = uri->queryValues(QStringLiteral("origin"));
  // A repeated origin is refused like a missing one, as either leaves the meeting server
  // undecided.
  if (origins.size() != 1) return std::nullopt;
  const QUrl origin(origins.first(), QUrl::StrictMode);
  if (!origin.isValid() || origin.scheme().isEmpty() || origin.host().isEmpty()) return std::nullopt;
  if (!origin.userInfo().isEmpty() || origin.hasQuery() || origin.hasFragment()) return std::nullopt;
  // setPath below replaces the whole path, so an origin with a path of its own would lose it
  // silently.
  if (!origin.path().isEmpty() && origin.path() != QLatin1String("/")) return std::nullopt;
  const QString scheme = origin.scheme().toLower();
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(origin.host()))) {
    return std::nullopt;
  }
  QUrl page = origin;
  page.setPath(QStringLiteral("/meet/m/") + segments.first());
  if (!MeetJoinTarget::fromMeetingUri(page)) return std::nullopt;
  return MeetDeepLink{segments.first(), origin, page};
}

}  // namespace tesmo::meet
