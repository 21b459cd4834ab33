/*
 * Splits a pasted link or code into the server and the meeting code to join. The code is read
 * first, so unreadable input is reported before a missing server. A server named in the input wins
 * over the fallback, and the result holds either a target or a problem, not both.
 */
#include "tesmo_desktop/features/meetings/models/meet_join_resolution.h"

#include <QRegularExpression>
#include <QUrl>

#include "tesmo_meet/src/core/meet_config.h"

namespace tesmo::meet {
namespace {

bool isLoopback(const QString& host) {
  const QString h = host.toLower();
  return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1");
}

// The server of a full link, or none.
std::optional<QString> hostOf(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.startsWith(QLatin1String("http://")) && !trimmed.startsWith(QLatin1String("https://"))) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  // A link that carries a user name or password is not accepted as a server.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
  QString host = url.host();
  // QUrl gives an IPv6 host without brackets; they are put back so that a port can follow, as in
  // [::1]:8080.
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  const QString port = url.port() != -1 ? QLatin1Char(':') + QString::number(url.port()) : QString();
  // Public http with port 8080 becomes the bare host and ":8080", while https and loopback http
  // keep their scheme.
  if (url.scheme() == QLatin1String("http") && !isLoopback(url.host())) return host + port;
  return url.scheme() + QStringLiteral("://") + host + port;
}

// A typed server name: letters, digits, ".", "-", "_", with a dot, and an optional port.
std::optional<QString> bareHostOf(const QString& text) {
  static const QRegularExpression kHost(QStringLiteral("^[A-Za-z0-9.\\-_]+(:\\d{1,5})?$"));
  const QString trimmed = text.trimmed();
  // The dot is required, so a single word such as "localhost" is refused here.
  if (!kHost.match(trimmed).hasMatch() || !trimmed.contains(QLatin1Char('.'))) return std::nullopt;
  return trimmed;
}

}  // namespace

MeetJoinResolution resolveMeetJoinTarget(const QString& input, const QString& fallbackHost) {
  const QString text = input.trimmed();
  if (text.isEmpty()) return {std::nullopt, MeetJoinProblem::emptyInput};
  const auto code = MeetConfig::parseMeetingInput(text);
  if (!code) return {std::nullopt, MeetJoinProblem::unreadableInput};
  std::optional<QString> host = hostOf(text);
  if (!host) host = hostOf(fallbackHost);
  if (!host) host = bareHostOf(fallbackHost);
  if (!host) {
    // A blank fallback means no server was given; other text that got this far could not be read
    // as one.
    return {std::nullopt, fallbackHost.trimmed().isEmpty() ? MeetJoinProblem::missingHost : MeetJoinProblem::unusableHost};
  }
  return {MeetJoinTarget{*host, *code}, std::nullopt};
}

}  // namespace tesmo::meet
