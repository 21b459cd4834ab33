/*
 * Sends the conference commands to the tenant's REST endpoints and turns each answer into a value.
 * Every request takes the same path: tenantUrl() builds the address, the status is checked,
 * objectOf() parses the body and isSuccess() decides on the result field. host_ is read before the
 * first wait and afterwards the methods use only locals and their by-value parameters, so an
 * answer may arrive after the service object is gone.
 */
#include "tesmo_desktop/features/call/services/conference_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ConferenceService"));

// The body of an answer as a JSON object; an error text when it is none.
std::optional<QJsonObject> objectOf(const HttpResponse& response, QString* error) {
  // A failed request is told apart first, so that the caller gets its own error and not a parse
  // error of whatever body came with it.
  if (response.failed()) {
    *error = response.error;
    return std::nullopt;
  }
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parse);
  if (parse.error != QJsonParseError::NoError) {
    *error = QStringLiteral("the answer is not JSON (%1)").arg(parse.errorString());
    return std::nullopt;
  }
  if (!doc.isObject()) {
    *error = QStringLiteral("the answer is not a JSON object");
    return std::nullopt;
  }
  return doc.object();
}

// 302 passes as well because redirects are not followed; the body still has to be JSON with the
// success result.
bool statusOk(int status) { return status == 200 || status == 302; }

// A missing key and an explicit null both give none, so callers need not tell them apart.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
  const QJsonValue v = object.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return asText(v);
}

}  // namespace

ConferenceCreateResponse ConferenceCreateResponse::fromJson(const QJsonObject& object) {
  return {asText(object.value(QStringLiteral("conference_id"))), optionalText(object, QStringLiteral("conference_extension"))};
}

ConferenceParticipant conferenceParticipantFromJson(const QJsonObject& object) {
  ConferenceParticipant p;
  p.extension = asText(object.value(QStringLiteral("extension")));
  p.displayName = optionalText(object, QStringLiteral("display_name")).value_or(QString());
  p.uuid = optionalText(object, QStringLiteral("uuid"));
  // Only a JSON true counts: the string "true" or the number 1 does not make an initiator.
  p.isInitiator = object.value(QStringLiteral("is_initiator")) == QJsonValue(true);
  // The exchange's own words, exactly: anything else (another case, none) is a connected leg.
  const QString status = asText(object.value(QStringLiteral("status")));
  if (status == QLatin1String("ringing")) p.status = ConferenceParticipantStatus::ringing;
  else if (status == QLatin1String("left")) p.status = ConferenceParticipantStatus::left;
  else p.status = ConferenceParticipantStatus::connected;
  return p;
}

// Both halves are needed: a 200 with another result, or with none, is a refusal. The comparison is
// exact, so "Success" does not pass.
bool ConferenceService::isSuccess(int status, const QJsonObject& body) {
  return statusOk(status) && body.value(QStringLiteral("result")) == QJsonValue(QStringLiteral("success"));
}

QCoro::Task<std::optional<ConferenceCreateResponse>> ConferenceService::initiate3Way(QString ownExtension,
                                                                                     QString target) const {
  const std::optional<QUrl> url = tenantUrl(host_, QStringLiteral("/desktop/conferenceInitiate"));
  if (!url) co_return std::nullopt;
  const HttpResponse response = co_await ApiClient::post(
      *url, {{QStringLiteral("extension"), ownExtension}, {QStringLiteral("target"), target}});
  QString error;
  // The status is looked at only when the request itself went through; a failed one skips both
  // checks and gets its error text from objectOf(). 401 comes before the general check to get a
  // log line of its own.
  if (!response.failed() && response.status == 401) {
    log(QStringLiteral("Unauthorized: Session might have expired."));
    co_return std::nullopt;
  }
  if (!response.failed() && !statusOk(response.status)) {
    log(QStringLiteral("Failed to initiate conference. Status: %1").arg(response.status));
    co_return std::nullopt;
  }
  const std::optional<QJsonObject> body = objectOf(response, &error);
  if (!body) {
    log(QStringLiteral("Exception in initiate3Way: ") + error);
    co_return std::nullopt;
  }
  if (!isSuccess(response.status, *body)) {
    log(QStringLiteral("Error initiating conference: ") + asText(body->value(QStringLiteral("message"))));
    co_return std::nullopt;
  }
  co_return ConferenceCreateResponse::fromJson(*body);
}

// Unlike in initiate3Way(), a bad status or a refusal returns none without a log line; only a
// failed request or an unreadable body is logged.
QCoro::Task<std::optional<ConferenceCreateResponse>> ConferenceService::escalateToRoom(QString conferenceId,
                                                                                       QString ownExtension) const {
  const std::optional<QUrl> url = tenantUrl(host_, QStringLiteral("/desktop/conferenceEscalate"));
  if (!url) co_return std::nullopt;
  const HttpResponse response = co_await ApiClient::post(
      *url, {{QStringLiteral("conference_id"), conferenceId}, {QStringLiteral("extension"), ownExtension}});
  if (!response.failed() && !statusOk(response.status)) co_return std::nullopt;
  QString error;
  const std::optional<QJsonObject> body = objectOf(response, &error);
  if (!body) {
    log(QStringLiteral("Exception in escalateToRoom: ") + error);
    co_return std::nullopt;
  }
  if (!isSuccess(response.status, *body)) co_return std::nullopt;
  co_return ConferenceCreateResponse::fromJson(*body);
}

// Takes the room's extension, such as the conferenceExtension of a create response, and not the
// conference id. False covers every failure alike.
QCoro::Task<bool> ConferenceService::inviteToRoom(QString conferenceExtension, QString target) const {
  const std::optional<QUrl> url = tenantUrl(host_, QStringLiteral("/desktop/conferenceInvite"));
  if (!url) co_return false;
  const HttpResponse response = co_await ApiClient::post(
      *url, {{QStringLiteral("conference_extension"), conferenceExtension}, {QStringLiteral("target"), target}});
  if (!response.failed() && !statusOk(response.status)) co_return false;
  QString error;
  const std::optional<QJsonObject> body = objectOf(response, &error);
  if (!body) {
    log(QStringLiteral("Exception in inviteToRoom: ") + error);
    co_return false;
  }
  co_return isSuccess(response.status, *body);
}

// None and an empty list differ: none means no usable answer, which ConferencePoller counts as a
// failure of its fetch hook, while an empty participants array gives an empty list and counts as
// an answer.
QCoro::Task<std::optional<QList<ConferenceParticipant>>> ConferenceService::getParticipants(QString conferenceId) const {
  std::optional<QUrl> url = tenantUrl(host_, QStringLiteral("/desktop/conferenceParticipants"));
  if (!url) co_return std::nullopt;
  // The id as a URI component: "&", "=", "+" and spaces never change what the query says.
  url->setQuery(QStringLiteral("conference_id=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(conferenceId)),
                QUrl::StrictMode);
  const HttpResponse response = co_await ApiClient::get(*url);
  if (!response.failed() && !statusOk(response.status)) co_return std::nullopt;
  QString error;
  const std::optional<QJsonObject> body = objectOf(response, &error);
  if (!body) {
    log(QStringLiteral("Exception in getParticipants: ") + error);
    co_return std::nullopt;
  }
  const QJsonValue list = body->value(QStringLiteral("participants"));
  // A success without a participants array is treated as no answer, so it cannot be mistaken for
  // an empty conference.
  if (!isSuccess(response.status, *body) || !list.isArray()) co_return std::nullopt;
  QList<ConferenceParticipant> out;
  // An item that is no object reads as an empty one, so it still adds a participant, with the
  // status connected.
  for (const QJsonValue& item : list.toArray()) out.append(conferenceParticipantFromJson(item.toObject()));
  co_return out;
}

QCoro::Task<bool> ConferenceService::kickParticipant(QString conferenceId, std::optional<QString> uuid) const {
  const std::optional<QUrl> url = tenantUrl(host_, QStringLiteral("/desktop/conferenceKick"));
  if (!url) co_return false;
  // The uuid key is always sent: without a uuid its value is an explicit JSON null, not a missing
  // key.
  const HttpResponse response = co_await ApiClient::post(
      *url, {{QStringLiteral("conference_id"), conferenceId},
             {QStringLiteral("uuid"), uuid ? QJsonValue(*uuid) : QJsonValue(QJsonValue::Null)}});
  if (!response.failed() && !statusOk(response.status)) co_return false;
  QString error;
  const std::optional<QJsonObject> body = objectOf(response, &error);
  if (!body) {
    log(QStringLiteral("Exception in kickParticipant: ") + error);
    co_return false;
  }
  co_return isSuccess(response.status, *body);
}

}  // namespace tesmo
