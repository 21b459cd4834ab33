/*
 * Carries a caller's data into the wrap-up window as JSON text and decides which calls belong to
 * the same window. fromRequest builds the data from call landing's request; toArguments writes it
 * out, marked with the business id, and tryParse accepts only text with that mark before fromJson
 * reads the fields. Both ways in depend on the lookup being readable and give nothing otherwise.
 */
#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"

#include <QJsonDocument>
#include <QStringList>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/features/wrapup_call/models/local_contact_request.h"

namespace tesmo {

std::optional<WrapupCallData> WrapupCallData::fromRequest(const LocalContactRequest& request, const QString& domain) {
  auto lookup = WrapupCallLookup::fromJson(request.lookup);
  if (!lookup) return std::nullopt;
  WrapupCallData data;
  data.callId = request.callId;
  data.domain = domain;
  data.phoneNumber = request.phoneNumber;
  data.queueExtension = request.queueExtension;
  data.lookup = std::move(*lookup);
  data.showWrapUp = request.showWrapUp;
  data.showQueueScript = request.showQueueScript;
  data.queueScript = request.queueScript;
  data.hideContactNumber = request.hideContactNumber;
  return data;
}

// Empty parts are left out together with their separator: call "a1", number "5550100" and queue
// "200" give "a1|5550100|200", and without a call id "5550100|200".
QString WrapupCallData::windowKey() const {
  QStringList parts;
  for (const QString& part : {callId, phoneNumber, queueExtension}) {
    if (!part.isEmpty()) parts << part;
  }
  return parts.join(QLatin1Char('|'));
}

// Two known call ids decide alone, even if number or queue differ. If either is empty, number and
// queue must both match. The relation does not chain: calls "a1" and "a2" from one number and
// queue each match an entry without an id, but not each other.
bool WrapupCallData::servesSameCaller(const WrapupCallData& other) const {
  if (!callId.isEmpty() && !other.callId.isEmpty()) return callId == other.callId;
  return phoneNumber == other.phoneNumber && queueExtension == other.queueExtension;
}

std::optional<WrapupCallWindowArguments> WrapupCallWindowArguments::tryParse(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject object = doc.object();
  const QJsonValue id = object.value(QStringLiteral("businessId"));
  // The id must be a string and match exactly, so arguments meant for another kind of window are
  // turned away here. fromJson does not repeat this check.
  if (!id.isString() || id.toString() != kBusinessId) return std::nullopt;
  return fromJson(object);
}

std::optional<WrapupCallWindowArguments> WrapupCallWindowArguments::fromJson(const QJsonObject& json) {
  // A missing "lookup" reads as an empty object and is accepted, with no contact and empty lists.
  // Only a list of the wrong kind inside it fails.
  const auto lookup = WrapupCallLookup::fromJson(json.value(QStringLiteral("lookup")).toObject());
  if (!lookup) return std::nullopt;
  WrapupCallWindowArguments args;
  args.callId = wrapupText(json.value(QStringLiteral("callId")));
  args.domain = wrapupText(json.value(QStringLiteral("domain")));
  args.phoneNumber = wrapupText(json.value(QStringLiteral("phoneNumber")));
  args.queueExtension = wrapupText(json.value(QStringLiteral("queueExtension")));
  args.lookup = *lookup;
  const QJsonValue showWrapUp = json.value(QStringLiteral("showWrapUp"));
  // Shown by default: a missing value, null or the text "false" all give true, and only the
  // boolean false hides it.
  args.showWrapUp = !(showWrapUp.isBool() && !showWrapUp.toBool());
  const QJsonValue showScript = json.value(QStringLiteral("showQueueScript"));
  // The opposite default: only the boolean true shows the script, so 1 or the text "true" gives
  // false.
  args.showQueueScript = showScript.isBool() && showScript.toBool();
  args.queueScript = wrapupText(json.value(QStringLiteral("queueScript")));
  // Masking fails closed: only an explicit false shows the numbers.
  const QJsonValue hide = json.value(QStringLiteral("hideContactNumber"));
  // The number 0 and the text "false" are not booleans, so they keep the numbers masked.
  args.hideContactNumber = !(hide.isBool() && !hide.toBool());
  return args;
}

QString WrapupCallWindowArguments::toArguments() const {
  // These keys must stay equal to those read in fromJson. A renamed flag would raise no error
  // there but silently take its default.
  const JsonFields fields = {
      {QStringLiteral("businessId"), kBusinessId},
      {QStringLiteral("callId"), callId},
      {QStringLiteral("domain"), domain},
      {QStringLiteral("phoneNumber"), phoneNumber},
      {QStringLiteral("queueExtension"), queueExtension},
      {QStringLiteral("lookup"), lookup.toJson()},
      {QStringLiteral("showWrapUp"), showWrapUp},
      {QStringLiteral("showQueueScript"), showQueueScript},
      {QStringLiteral("queueScript"), queueScript},
      {QStringLiteral("hideContactNumber"), hideContactNumber},
  };
  return QString::fromUtf8(ApiClient::encodeJson(fields));
}

}  // namespace tesmo
