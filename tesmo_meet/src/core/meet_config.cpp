#include "tesmo_meet/src/core/meet_config.h"

#include <QJsonArray>
#include <QRegularExpression>

#include "tesmo_meet/src/core/meet_json.h"

namespace tesmo::meet {

QString MeetConfig::meetLinkPrefix() const {
  QString base = publicBase_;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QStringLiteral("/m/");
}

QString MeetConfig::meetLink(const QString& meetingCode) const { return meetLinkPrefix() + meetingCode; }

std::optional<QString> MeetConfig::parseMeetingInput(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  static const QRegularExpression inLink(QStringLiteral("/m/([A-Za-z0-9-]+)"));
  static const QRegularExpression whole(QStringLiteral("^[A-Za-z0-9-]{6,64}$"));
  const QRegularExpressionMatch match = inLink.match(trimmed);
  if (match.hasMatch()) return match.captured(1);
  if (whole.match(trimmed).hasMatch()) return trimmed;
  return std::nullopt;
}

MeetCapabilities MeetCapabilities::fromJson(const QJsonObject& json) {
  MeetCapabilities caps;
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
  caps.available = isTrue("available") || isTrue("enabled");
  const auto present = [&json](const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
  };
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

bool MeetCapabilities::supports(const QString& feature) const { return isCompatibleV1() && features.contains(feature); }

}  // namespace tesmo::meet
