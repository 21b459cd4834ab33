/*
 * Builds the links people share for a meeting, finds a meeting code in typed or pasted text, and
 * reads the control plane's capability document into a value that can be asked what is offered.
 * Parsing is lenient about the text around an address but strict about the address itself. In the
 * capabilities, a missing or oddly typed flag counts as off, and each feature question depends on
 * the whole document being compatible first.
 */
#include "tesmo_meet/src/core/meet_config.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

QString MeetConfig::meetLinkPrefix() const {
  QString base = publicBase_;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QStringLiteral("/m/");
}

QString MeetConfig::meetLink(const QString& meetingCode) const { return meetLinkPrefix() + meetingCode; }

namespace {

constexpr int kMeetingCodeMost = 64;

// The code in a meeting address's path: the run after "/m/", when it is not longer than a code.
std::optional<QString> codeInPath(const QString& path) {
  static const QRegularExpression inPath(QStringLiteral("/m/([A-Za-z0-9-]+)"));
  const QRegularExpressionMatch match = inPath.match(path);
  // The run is matched in full and then measured, so one of 70 characters is refused, not cut to
  // 64. The lower bound of six for a bare code does not apply here.
  if (!match.hasMatch() || match.capturedLength(1) > kMeetingCodeMost) return std::nullopt;
  return match.captured(1);
}

}  // namespace

std::optional<QString> MeetConfig::parseMeetingInput(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  static const QRegularExpression whole(QStringLiteral("^[A-Za-z0-9-]{6,64}$"));
  // A bare code holds no slash, so this test cannot take an address by mistake.
  if (whole.match(trimmed).hasMatch()) return trimmed;
  const qsizetype at = trimmed.indexOf(QLatin1String("/m/"));
  if (at < 0) return std::nullopt;
  // The address around the first "/m/": from the white space before it to the white space after.
  qsizetype start = at;
  while (start > 0 && !trimmed.at(start - 1).isSpace()) --start;
  qsizetype end = at;
  while (end < trimmed.size() && !trimmed.at(end).isSpace()) ++end;
  const QUrl address(trimmed.mid(start, end - start), QUrl::StrictMode);
  // Text such as "host/m/abc-123" has no scheme, so it parses as a path without a host and is
  // refused.
  if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty()) return std::nullopt;
  const QString scheme = address.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("tesmo")) {
    return std::nullopt;
  }
  return codeInPath(address.path());
}

MeetCapabilities MeetCapabilities::fromJson(const QJsonObject& json) {
  MeetCapabilities caps;
  // Features come as a list of names or as a map of name to flag. In a map only a literal true
  // counts: {"video": true, "audio": "true"} offers just video.
  const QJsonValue features = json.value(QStringLiteral("features"));
  if (features.isArray()) {
    for (const QJsonValue& v : features.toArray()) caps.features.insert(meetTextForm(v));
  } else if (features.isObject()) {
    const QJsonObject map = features.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it.value().isBool() && it.value().toBool()) caps.features.insert(it.key());
    }
  }
  const auto isTrue = [&json](const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isBool() && v.toBool();
  };
  // Either key is enough, so a false "available" beside a true "enabled" still counts as
  // available.
  caps.available = isTrue("available") || isTrue("enabled");
  const auto present = [&json](const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
  };
  // A null "apiVersion" is treated as missing and "version" is read instead; with neither, the
  // version stays empty and the compatibility test fails.
  if (present("apiVersion")) {
    caps.apiVersion = meetTextForm(json.value(QStringLiteral("apiVersion")));
  } else if (present("version")) {
    caps.apiVersion = meetTextForm(json.value(QStringLiteral("version")));
  }
  caps.gatewayHealthy = isTrue("gatewayHealthy");
  return caps;
}

bool MeetCapabilities::isCompatibleV1() const {
  if (!available || !gatewayHealthy || apiVersion != QLatin1String("v1")) return false;
  for (const char* base : {"audio", "video", "screenShare", "waitingRoom", "moderation"}) {
    if (!features.contains(QLatin1String(base))) return false;
  }
  return true;
}

// A feature that is listed still answers false while the gateway is unhealthy or a base feature is
// missing.
bool MeetCapabilities::supports(const QString& feature) const { return isCompatibleV1() && features.contains(feature); }

}  // namespace tesmo::meet
