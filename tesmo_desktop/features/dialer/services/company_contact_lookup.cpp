/*
 * Answers which company contact a typed number belongs to, from a cache that is filled by delayed
 * directory searches. match replies at once and never waits for the network: a key without a kept
 * answer starts the timer, whose end runs lookUp and then runLookUp. That stores the answer and
 * emits resultsChanged, and the caller has to call match again to see it. Kept answers stay for
 * the life of the object.
 */
#include "tesmo_desktop/features/dialer/services/company_contact_lookup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("CompanyContactLookup"));

}  // namespace

CompanyContactLookup::CompanyContactLookup(std::function<QString()> host, Fetch fetch, socketio::Scheduler* scheduler,
                                           QObject* parent)
    : QObject(parent), host_(std::move(host)), fetch_(fetch ? std::move(fetch) : Fetch(&fetchFromTenant)), timer_(scheduler) {}

QString CompanyContactLookup::keyOf(const QString& typed) { return dialedDigits(typed); }

std::optional<DialedMatch> CompanyContactLookup::match(const QString& typed) {
  const QString key = keyOf(typed);
  if (key.size() < 3 || typed.contains(QLatin1Char('*')) || typed.contains(QLatin1Char('#'))) {
    // Forgetting the last key lets the same number start a new wait when it is typed again after
    // being shortened.
    timer_.stop();
    lastKey_.clear();
    return std::nullopt;
  }
  // An empty list is a kept answer too, so a key without contacts is not searched again.
  if (const auto it = cache_.constFind(key); it != cache_.constEnd()) return matchCompanyContact(typed, *it);
  // Repeated calls for an unchanged key, such as a redraw, must not restart the wait.
  if (key != lastKey_) {
    lastKey_ = key;
    timer_.start(kDebounce, [this, key] { lookUp(key); });
  }
  // Meanwhile the answer of the longest shorter key that is kept (down to three digits).
  for (qsizetype length = key.size() - 1; length >= 3; --length) {
    // With 12345 typed and only 123 kept, 1234 is tried first, then 123; its contacts are still
    // matched against the full typed text.
    if (const auto it = cache_.constFind(key.left(length)); it != cache_.constEnd()) return matchCompanyContact(typed, *it);
  }
  return std::nullopt;
}

void CompanyContactLookup::lookUp(const QString& key) {
  const QString host = host_ ? host_() : QString();
  if (host.isEmpty()) return;
  QCoro::connect(runLookUp(host, key), this, [] {});
}

// host and key are taken by value, because references could dangle once the coroutine suspends.
QCoro::Task<void> CompanyContactLookup::runLookUp(QString host, QString key) {
  QPointer<CompanyContactLookup> self(this);
  ++requests_;
  const std::optional<QList<DirectoryContact>> contacts = co_await fetch_(host, key);
  // A dialer that went away meanwhile drops the answer; a failed search keeps nothing, so the
  // key is searched again once another key was typed in between.
  if (!self || !contacts) co_return;
  cache_.insert(key, *contacts);
  Q_EMIT resultsChanged();
}

QCoro::Task<std::optional<QList<DirectoryContact>>> CompanyContactLookup::fetchFromTenant(QString host, QString key) {
  std::optional<QUrl> url = tenantUrl(host, QStringLiteral("/desktop/contacts/1"));
  if (!url) co_return std::nullopt;
  url->setQuery(QStringLiteral("type=company&search=") + QString::fromLatin1(QUrl::toPercentEncoding(key)), QUrl::StrictMode);
  const HttpResponse response = co_await ApiClient::get(*url);
  if (response.failed()) {
    log(QStringLiteral("company search failed: ") + response.error);
    co_return std::nullopt;
  }
  if (response.status != 200 && response.status != 302) {
    log(QStringLiteral("company search answered HTTP %1").arg(response.status));
    co_return std::nullopt;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(response.body);
  // The HTTP status alone does not decide: an accepted 302 must also carry a JSON success body.
  if (!doc.isObject() || doc.object().value(QStringLiteral("result")) != QJsonValue(QStringLiteral("success"))) {
    log(QStringLiteral("company search was not a success"));
    co_return std::nullopt;
  }
  co_return TeamPage::fromJson(doc.object()).content;
}

}  // namespace tesmo
