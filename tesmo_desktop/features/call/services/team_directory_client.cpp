/*
 * Fetches one page of a tenant's team directory and turns the JSON answer into plain values.
 * fetchTeam builds the address, awaits the GET and then checks transport, HTTP status and the
 * result field in that order. Only an answer that passes all three reaches TeamPage::fromJson,
 * which hands each member object on to TeamMember::fromJson.
 */
#include "tesmo_desktop/features/call/services/team_directory_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <climits>

#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("TeamDirectoryClient"));

// An absent key and a JSON null both give nullopt; whatever else is there goes through asText and
// counts as set.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
  const QJsonValue v = object.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return asText(v);
}

}  // namespace

TeamMember TeamMember::fromJson(const QJsonObject& object) {
  TeamMember m;
  m.firstname = asText(object.value(QStringLiteral("firstname")));
  m.lastname = asText(object.value(QStringLiteral("lastname")));
  m.companyname = optionalText(object, QStringLiteral("companyname"));
  m.phone = asText(object.value(QStringLiteral("phone")));
  m.phone2 = optionalText(object, QStringLiteral("phone2"));
  m.officePhone = optionalText(object, QStringLiteral("office_phone"));
  m.status2 = optionalText(object, QStringLiteral("status2"));
  m.image = optionalText(object, QStringLiteral("image"));
  return m;
}

QString TeamMember::fullName() const { return (firstname + QLatin1Char(' ') + lastname).trimmed(); }

bool TeamMember::isOnCall() const {
  if (!status2) return false;
  const QString s = status2->toLower();
  return s == QLatin1String("busy") || s == QLatin1String("on call");
}

TeamPage TeamPage::fromJson(const QJsonObject& object) {
  TeamPage page;
  for (const QJsonValue& item : object.value(QStringLiteral("content")).toArray()) {
    // Entries that are not objects are skipped, so content can be shorter than the array received.
    if (item.isObject()) page.content.append(TeamMember::fromJson(item.toObject()));
  }
  // Clamped in 64 bits before narrowing: -5 becomes 0, 3000000000 becomes 2147483647, and a value
  // asInt cannot read becomes 0.
  page.count = int(qBound<qint64>(0, asInt(object.value(QStringLiteral("count")).toVariant()).value_or(0), qint64(INT_MAX)));
  return page;
}

// host_ is read only before the co_await, and page and search are copies held by the coroutine.
QCoro::Task<std::optional<TeamPage>> TeamDirectoryClient::fetchTeam(int page, QString search) const {
  std::optional<QUrl> url = tenantUrl(host_, QStringLiteral("/desktop/contacts/%1").arg(qMax(1, page)));
  if (!url) co_return std::nullopt;
  QString query = QStringLiteral("type=team");
  // Encoding keeps a typed "a&b" inside the search value as "a%26b"; unencoded, the ampersand
  // would begin another parameter.
  if (!search.isEmpty()) query += QStringLiteral("&search=") + QString::fromLatin1(QUrl::toPercentEncoding(search));
  url->setQuery(query, QUrl::StrictMode);
  const HttpResponse response = co_await ApiClient::get(*url);
  if (response.failed()) {
    log(QStringLiteral("team page %1 failed: %2").arg(page).arg(response.error));
    co_return std::nullopt;
  }
  if (response.status != 200 && response.status != 302) {
    log(QStringLiteral("team page %1 answered HTTP %2").arg(page).arg(response.status));
    co_return std::nullopt;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(response.body);
  // A body that does not parse yields a null document, so it fails isObject here as well.
  if (!doc.isObject() || doc.object().value(QStringLiteral("result")) != QJsonValue(QStringLiteral("success"))) {
    log(QStringLiteral("team page %1 was not a success").arg(page));
    co_return std::nullopt;
  }
  co_return TeamPage::fromJson(doc.object());
}

}  // namespace tesmo
