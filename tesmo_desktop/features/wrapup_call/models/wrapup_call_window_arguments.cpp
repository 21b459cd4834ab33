#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"

#include <QJsonDocument>
#include <QStringList>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/wrapup_call/models/local_contact_request.h"

namespace tesmo {

namespace {

// Absent or null gives empty text, any other value its text form; the text "null" is empty too.
QString textOf(const QJsonValue& value) {
  const QString text = value.isString() ? value.toString() : asText(value);
  return text == QLatin1String("null") ? QString() : text;
}

}  // namespace

WrapupCallWindowArguments WrapupCallWindowArguments::fromRequest(const LocalContactRequest& request, const QString& domain) {
  WrapupCallWindowArguments args;
  args.callId = request.callId;
  args.domain = domain;
  args.phoneNumber = request.phoneNumber;
  args.queueExtension = request.queueExtension;
  args.lookup = request.lookup;
  args.showWrapUp = request.showWrapUp;
  args.showQueueScript = request.showQueueScript;
  args.queueScript = request.queueScript;
  args.hideContactNumber = request.hideContactNumber;
  return args;
}

std::optional<WrapupCallWindowArguments> WrapupCallWindowArguments::tryParse(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject object = doc.object();
  const QJsonValue id = object.value(QStringLiteral("businessId"));
  if (!id.isString() || id.toString() != kBusinessId) return std::nullopt;
  return fromJson(object);
}

WrapupCallWindowArguments WrapupCallWindowArguments::fromJson(const QJsonObject& json) {
  WrapupCallWindowArguments args;
  args.callId = textOf(json.value(QStringLiteral("callId")));
  args.domain = textOf(json.value(QStringLiteral("domain")));
  args.phoneNumber = textOf(json.value(QStringLiteral("phoneNumber")));
  args.queueExtension = textOf(json.value(QStringLiteral("queueExtension")));
  args.lookup = json.value(QStringLiteral("lookup")).toObject();
  const QJsonValue showWrapUp = json.value(QStringLiteral("showWrapUp"));
  args.showWrapUp = !(showWrapUp.isBool() && !showWrapUp.toBool());
  const QJsonValue showScript = json.value(QStringLiteral("showQueueScript"));
  args.showQueueScript = showScript.isBool() && showScript.toBool();
  args.queueScript = textOf(json.value(QStringLiteral("queueScript")));
  const QJsonValue hide = json.value(QStringLiteral("hideContactNumber"));
  args.hideContactNumber = hide.isBool() && hide.toBool();
  return args;
}

QString WrapupCallWindowArguments::toArguments() const {
  const JsonFields fields = {
      {QStringLiteral("businessId"), kBusinessId},
      {QStringLiteral("callId"), callId},
      {QStringLiteral("domain"), domain},
      {QStringLiteral("phoneNumber"), phoneNumber},
      {QStringLiteral("queueExtension"), queueExtension},
      {QStringLiteral("lookup"), lookup},
      {QStringLiteral("showWrapUp"), showWrapUp},
      {QStringLiteral("showQueueScript"), showQueueScript},
      {QStringLiteral("queueScript"), queueScript},
      {QStringLiteral("hideContactNumber"), hideContactNumber},
  };
  return QString::fromUtf8(ApiClient::encodeJson(fields));
}

QString WrapupCallWindowArguments::windowKey() const {
  QStringList parts;
  for (const QString& part : {callId, phoneNumber, queueExtension}) {
    if (!part.isEmpty()) parts << part;
  }
  return parts.join(QLatin1Char('|'));
}

bool WrapupCallWindowArguments::servesSameCaller(const WrapupCallWindowArguments& other) const {
  if (!callId.isEmpty() && callId == other.callId) return true;
  return phoneNumber == other.phoneNumber && queueExtension == other.queueExtension;
}

}  // namespace tesmo
