/*
 * Turns each schedule operation into one HTTP request to the tenant's host and its answer into a
 * ScheduleResult. The two fetches go through send and pick their list out of the answer's content;
 * create, update and remove go through write, which also uses send but keeps only the server's
 * message. send sorts failures by how far the request got: no answer, a status other than 200, or
 * an answer that does not report success. The methods are const and share only the host, so calls
 * need no order among themselves.
 */
#include "tesmo_desktop/features/meetings/scheduling/schedule_service.h"
#include "platform/log.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

// The order is by key because both QVariantMap and QJsonObject keep their keys sorted. The detour
// through QJsonObject turns nested lists and maps into JSON values as well.
JsonFields jsonFieldsOf(const QVariantMap& map) {
  JsonFields fields;
  const QJsonObject json = QJsonObject::fromVariantMap(map);
  for (auto it = json.begin(); it != json.end(); ++it) fields.append({it.key(), it.value()});
  return fields;
}

// The parameters are taken by value because the coroutine can outlive the caller's temporaries;
// references could dangle after the first co_await.
QCoro::Task<ScheduleResult<QVariantMap>> ScheduleService::send(QString method, QString path, JsonFields body) const {
  // A host that is no bare host name or address (empty, or carrying a port, path or user)
  // makes no URL: nothing is sent.
  const std::optional<QUrl> tenant = tenantUrl(host_.trimmed(), QLatin1Char('/') + path);
  if (!tenant) co_return ScheduleFailure{ScheduleFailureKind::network, std::nullopt, std::nullopt};
  const QUrl url = *tenant;
  HttpResponse response;
  if (method == QStringLiteral("GET")) {
    response = co_await ApiClient::get(url, kTimeoutMs);
  } else {
    response = co_await ApiClient::post(url, body, true, kTimeoutMs);
  }
  if (response.failed()) {
    qDebug().noquote() << "ScheduleService: request failed:" << platform::logSafe(response.error);
    co_return ScheduleFailure{ScheduleFailureKind::network, std::nullopt, std::nullopt};
  }
  // Other 2xx codes such as 204 also count as failures. The body is not read here, so the caller
  // gets the status code but no message.
  if (response.status != 200) {
    qDebug().noquote() << "ScheduleService: HTTP" << response.status;
    co_return ScheduleFailure{ScheduleFailureKind::http, std::nullopt, response.status};
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
  if (error.error != QJsonParseError::NoError) {
    qDebug().noquote() << "ScheduleService: unreadable response:" << platform::logSafe(error.errorString());
    co_return ScheduleFailure{ScheduleFailureKind::server, std::nullopt, std::nullopt};
  }
  // Valid JSON can still be an array, which has no result to look up.
  if (!doc.isObject()) co_return ScheduleFailure{ScheduleFailureKind::server, std::nullopt, std::nullopt};
  const QVariantMap answer = doc.object().toVariantMap();
  // The match is exact: a missing result or "Success" falls through to the failure below, even
  // with status 200.
  if (answer.value(QStringLiteral("result")) == QStringLiteral("success")) {
    co_return ScheduleSuccess<QVariantMap>{answer, std::nullopt};
  }
  // A blank or absent message becomes nullopt, so callers can tell that the server gave no reason.
  const QString message = scheduleText(answer.value(QStringLiteral("message")));
  co_return ScheduleFailure{ScheduleFailureKind::server,
                            message.isEmpty() ? std::nullopt : std::optional<QString>(message), std::nullopt};
}

QCoro::Task<ScheduleResult<QList<ScheduledMeeting>>> ScheduleService::fetchSchedules() const {
  const auto result = co_await send(QStringLiteral("GET"), QStringLiteral("schedule/schedule/2"), {});
  // cast reads the failure and would throw on a success, so it may only follow a failed ok()
  // check.
  if (!result.ok()) co_return result.cast<QList<ScheduledMeeting>>();
  // An answer without a content list still succeeds, with an empty list of meetings.
  co_return ScheduleSuccess<QList<ScheduledMeeting>>{
      ScheduledMeeting::listFrom(result.value().value(QStringLiteral("content"))), std::nullopt};
}

QCoro::Task<ScheduleResult<QList<ScheduleInternalUser>>> ScheduleService::fetchInternalUsers() const {
  const auto result = co_await send(QStringLiteral("GET"), QStringLiteral("accounts/schedule/1"), {});
  if (!result.ok()) co_return result.cast<QList<ScheduleInternalUser>>();
  const QVariant content = result.value().value(QStringLiteral("content"));
  QList<ScheduleInternalUser> users;
  // Here the list sits one level deeper, under users; content of another shape gives no users
  // rather than a failure.
  if (content.typeId() == QMetaType::QVariantMap) {
    users = ScheduleInternalUser::listFrom(content.toMap().value(QStringLiteral("users")));
  }
  co_return ScheduleSuccess<QList<ScheduleInternalUser>>{users, std::nullopt};
}

QCoro::Task<ScheduleDone> ScheduleService::write(QString path, JsonFields body) const {
  const auto result = co_await send(QStringLiteral("POST"), path, body);
  if (!result.ok()) co_return result.cast<std::monostate>();
  const QString message = scheduleText(result.value().value(QStringLiteral("message")));
  co_return ScheduleSuccess<std::monostate>{{}, message.isEmpty() ? std::nullopt : std::optional<QString>(message)};
}

QCoro::Task<ScheduleDone> ScheduleService::create(JsonFields body) const {
  co_return co_await write(QStringLiteral("accounts/schedule/1"), body);
}

// Sends the whole stored row with the changes applied, not just the changed fields; see
// updateBody.
QCoro::Task<ScheduleDone> ScheduleService::update(ScheduledMeeting meeting, QVariantMap changes,
                                                  QStringList remove) const {
  co_return co_await write(QStringLiteral("accounts/schedule/2"), jsonFieldsOf(meeting.updateBody(changes, remove)));
}

QCoro::Task<ScheduleDone> ScheduleService::remove(ScheduledMeeting meeting) const {
  // The date goes out as the row holds it, not as the parsed meeting.date, which may have rolled
  // over to another day and would then name the wrong occurrence.
  const JsonFields body{{QStringLiteral("type"), QStringLiteral("3")},
                        {QStringLiteral("id"), meeting.id},
                        {QStringLiteral("date"), asText(meeting.row.value(QStringLiteral("date")))}};
  co_return co_await write(QStringLiteral("schedule/schedule/3"), body);
}

}  // namespace tesmo
