/*
 * Fetches and clears the tenant's call history over HTTP. Both requests pass the same stages,
 * tenant address, transport, status and the result field of the JSON body, and the first one that
 * fails is logged and ends the request. Callers get only an empty optional or false, never the
 * reason.
 */
#include "tesmo_desktop/features/call_logs/services/call_logs_service.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("CallLogsService"));

}  // namespace

// The host is taken by value so that it lives in the coroutine's frame across the wait.
QCoro::Task<std::optional<CallLogResponse>> CallLogsService::fetchCallLogsFrom(QString host, int page, int type) {
  // Type comes before page: page 3 of the missed calls (type 2) is /desktop/calllogs/2/3.
  const std::optional<QUrl> url =
      tenantUrl(host, QStringLiteral("/desktop/calllogs/%1/%2").arg(type).arg(page));
  if (!url) {
    log(QStringLiteral("Exception in fetchCallLogs: invalid tenant host"));
    co_return std::nullopt;
  }
  const HttpResponse response = co_await ApiClient::get(*url);
  if (response.failed()) {
    log(QStringLiteral("Exception in fetchCallLogs: ") + response.error);
    co_return std::nullopt;
  }
  if (response.status == 200 || response.status == 302) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (!doc.isObject()) {
      log(QStringLiteral("Exception in fetchCallLogs: the answer is not a JSON object"));
      co_return std::nullopt;
    }
    const QJsonObject body = doc.object();
    // A missing or non-text result reads as an empty string and so counts as a failure.
    if (body.value(QLatin1String("result")).toString() != QLatin1String("success")) {
      // Going through a variant also gives text for a message that is a number, where a plain
      // toString() would give an empty one.
      log(QStringLiteral("Error fetching call logs: ") + body.value(QLatin1String("message")).toVariant().toString());
      co_return std::nullopt;
    }
    QString error;
    std::optional<CallLogResponse> page = CallLogResponse::fromJson(body, &error);
    // A page of the wrong shape is logged here and returned as the empty optional it already is.
    if (!page) log(QStringLiteral("Exception in fetchCallLogs: ") + error);
    co_return page;
  }
  if (response.status == 401) {
    log(QStringLiteral("Unauthorized: Session may have expired."));
  } else {
    log(QStringLiteral("Failed to load call logs. Status: %1").arg(response.status));
  }
  co_return std::nullopt;
}

// True means that the tenant confirmed the clearing; the screen empties its lists on that alone.
QCoro::Task<bool> CallLogsService::clearCallLogsOn(QString host) {
  const std::optional<QUrl> url = tenantUrl(host, QStringLiteral("/desktop/clearlogs"));
  if (!url) {
    log(QStringLiteral("Exception in clearCallLogs: invalid tenant host"));
    co_return false;
  }
  const HttpResponse response = co_await ApiClient::get(*url);
  if (response.failed()) {
    log(QStringLiteral("Exception in clearCallLogs: ") + response.error);
    co_return false;
  }
  if (response.status != 200 && response.status != 302) {
    log(QStringLiteral("Failed to clear call logs. Status: %1").arg(response.status));
    co_return false;
  }
  // The status alone does not tell: the tenant answers 200 with an error result too.
  const QJsonDocument doc = QJsonDocument::fromJson(response.body);
  // A body that is not a JSON object leaves the result empty, so it fails the same test as an
  // error answer.
  const QString result = doc.isObject() ? doc.object().value(QLatin1String("result")).toString() : QString();
  if (result != QLatin1String("success")) {
    log(QStringLiteral("Failed to clear call logs: ") +
        (doc.isObject() ? doc.object().value(QLatin1String("message")).toVariant().toString()
                        : QStringLiteral("the answer is not a JSON object")));
    co_return false;
  }
  co_return true;
}

}  // namespace tesmo
