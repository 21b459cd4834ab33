/*
 * Builds the address of one directory page, fetches it and turns the JSON answer into a
 * ContactResponse. fetchFrom serves both directories, which differ in the query's type and the
 * wording of the logs. The answer passes checks in turn, from the host and the transport to the
 * status, the JSON and its result field; the first that fails is logged and ends the request
 * without a value.
 */
#include "tesmo_desktop/features/contacts/services/contacts_service.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ContactsService"));

}  // namespace

QString ContactsService::pageQuery(Directory directory, int page, const QString& search) {
  // Page 0 or less asks for page 1. The search text is appended after the arg() calls, because a
  // %20 in it would be taken for a place marker.
  QString q = QStringLiteral("/desktop/contacts/%1?type=%2")
                  .arg(qMax(1, page))
                  .arg(directory == Directory::team ? QStringLiteral("team") : QStringLiteral("company"));
  // A query component: a space is %20, "&", "=", "+" and "#" are encoded too.
  if (!search.isEmpty()) q += QStringLiteral("&search=") + QString::fromLatin1(QUrl::toPercentEncoding(search));
  return q;
}

// Host and search are taken by value, as references to the caller's strings could be dangling
// after the await.
QCoro::Task<std::optional<ContactResponse>> ContactsService::fetchFrom(QString host, Directory directory, int page,
                                                                       QString search) {
  const bool team = directory == Directory::team;
  const QString exception = team ? QStringLiteral("Exception in fetchTeam: ") : QStringLiteral("Exception in fetchContacts: ");
  const QString path = QStringLiteral("/desktop/contacts/%1").arg(qMax(1, page));
  std::optional<QUrl> url = tenantUrl(host, path);
  if (!url) {
    log(exception + QStringLiteral("invalid tenant host"));
    co_return std::nullopt;
  }
  const QString full = pageQuery(directory, page, search);
  // The first question mark parts path and query. StrictMode, because the query is percent-encoded
  // already.
  url->setQuery(full.mid(full.indexOf(QLatin1Char('?')) + 1), QUrl::StrictMode);
  // The search text is what the user typed about someone: the log names the page only.
  log((team ? QStringLiteral("Fetching team from ") : QStringLiteral("Fetching contacts from ")) + path);
  const HttpResponse response = co_await ApiClient::get(*url);
  if (response.failed()) {
    log(exception + response.error);
    co_return std::nullopt;
  }
  log(QStringLiteral("HTTP Status: %1").arg(response.status));
  // A 302 is read like a 200: its body has to pass the same checks.
  if (response.status == 200 || response.status == 302) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    // Valid JSON such as an array fails here too; parseError then holds no error, so the log needs
    // its own words.
    if (!doc.isObject()) {
      log(exception + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                    : QStringLiteral("the answer is not a JSON object")));
      co_return std::nullopt;
    }
    const QJsonObject body = doc.object();
    // A missing result field is undefined, so it counts as a failure as well.
    if (body.value(QLatin1String("result")) != QJsonValue(QStringLiteral("success"))) {
      log((team ? QStringLiteral("Error fetching team: ") : QStringLiteral("Error fetching contacts: ")) +
          body.value(QLatin1String("message")).toVariant().toString());
      co_return std::nullopt;
    }
    QString error;
    std::optional<ContactResponse> result = ContactResponse::fromJson(body, &error);
    if (!result) {
      log(exception + error);
      co_return std::nullopt;
    }
    log(QStringLiteral("Successfully fetched %1%2").arg(result->content.size()).arg(team ? QStringLiteral(" team members") : QStringLiteral(" contacts")));
    co_return result;
  }
  // Only the log tells a 401 apart; the caller gets no value, as with other failures.
  if (response.status == 401) {
    log(QStringLiteral("Unauthorized: Session might have expired."));
  } else {
    log((team ? QStringLiteral("Failed to load team. Status Code: ") : QStringLiteral("Failed to load contacts. Status Code: ")) +
        QString::number(response.status));
  }
  co_return std::nullopt;
}

}  // namespace tesmo
