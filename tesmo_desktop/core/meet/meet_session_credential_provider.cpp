/*
 * Trades the desktop's stored session cookie for a meeting access token and keeps the token, its
 * expiry and the user's identity in memory. accessToken serves the cached token while it is fresh;
 * otherwise it runs an exchange or joins the one already running. The session is checked before
 * and after the network call, so an answer that arrives after a sign-out is dropped. Coroutines
 * here hold a copy of alive_ and test it after waiting, before they touch a member, because the
 * provider may be destroyed meanwhile.
 */
#include "tesmo_desktop/core/meet/meet_session_credential_provider.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <qcoro/qcorosignal.h>

#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

// Note: QCoro 0.8 moves from an lvalue given to co_return; members are returned as copies.

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("MeetService"));

// Accepts a JSON number or numeric text: 3600 and " 3600 " both give 3600, while 3600.5, 0 and
// "abc" give nothing.
std::optional<qint64> positiveLifetime(const QJsonValue& value) {
  if (value.isDouble()) {
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<qint64>(d))) return std::nullopt;
    const auto v = static_cast<qint64>(d);
    return v > 0 ? std::optional<qint64>(v) : std::nullopt;
  }
  if (value.isString()) {
    bool ok = false;
    const qint64 v = value.toString().trimmed().toLongLong(&ok);
    return ok && v > 0 ? std::optional<qint64>(v) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace


// Without a boundCookie the provider follows whichever session is stored for its tenant; with one
// it works only while the stored cookie is that exact text.
MeetSessionCredentialProvider::MeetSessionCredentialProvider(QString host, std::optional<QString> boundCookie)
    : host_(std::move(host)),
      boundCookie_(std::move(boundCookie)),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// The flag is shared with suspended coroutines, so it can still be read after the members are
// gone.
MeetSessionCredentialProvider::~MeetSessionCredentialProvider() { *alive_ = false; }

std::optional<QUrl> MeetSessionCredentialProvider::exchangeUrl(const QString& host) {
  const auto base = MeetService::controlPlaneUri(host);
  if (!base) return std::nullopt;
  QUrl url = *base;
  url.setPath(QStringLiteral("/meetApi/accessToken"));
  return url;
}

// Token, expiry and identity are dropped together, so an identity does not outlive the token it
// came with.
void MeetSessionCredentialProvider::forget() {
  accessToken_.reset();
  expiresAt_.reset();
  identity_.reset();
}

// Final, as nothing clears disposed_ again. An exchange still running notices it at its next
// sessionMatches and stores nothing.
void MeetSessionCredentialProvider::dispose() {
  disposed_ = true;
  forget();
}

QCoro::Task<bool> MeetSessionCredentialProvider::sessionMatches() {
  if (disposed_) co_return false;
  // The stored cookie only ever goes to the tenant it belongs to: also the shared provider
  // gives up once the signed-in tenant is no longer its host.
  const auto domain = platform::Preferences::instance().getOptionalString(QStringLiteral("sip_domain"));
  if (!domain || domain->trimmed().isEmpty() || !MeetService::isTenantMeetOrigin(*domain, host_)) co_return false;
  if (!boundCookie_) co_return true;
  const std::shared_ptr<bool> alive = alive_;
  const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
  // alive must be tested first, since disposed_ is itself a member.
  if (!*alive || disposed_) co_return false;
  co_return cookie && *cookie == *boundCookie_;
}

QCoro::Task<std::optional<QString>> MeetSessionCredentialProvider::accessToken(bool forceRefresh) {
  if (disposed_) {
    forget();
    co_return std::nullopt;
  }
  const std::shared_ptr<bool> alive = alive_;
  // Checked before the cache is used, so a bound provider does not hand out a cached token after
  // the session has changed.
  if (boundCookie_) {
    const bool matches = co_await sessionMatches();
    if (!*alive) co_return std::nullopt;
    if (!matches) {
      forget();
      co_return std::nullopt;
    }
  }
  if (!forceRefresh) {
    // A token with 31000 ms left is served; with exactly 30000 ms left a new exchange starts.
    if (accessToken_ && expiresAt_ && *expiresAt_ - clock_() > kRefreshMarginMs) co_return std::optional<QString>(accessToken_);
    if (inFlight_) {
      // The local pointer keeps the exchange object alive even if inFlight_ is replaced or the
      // provider is destroyed.
      const std::shared_ptr<MeetTokenExchange> pending = inFlight_;
      if (!pending->done) co_await qCoro(pending.get(), &MeetTokenExchange::finished);
      co_return std::optional<QString>(pending->result);
    }
  }
  auto pending = std::make_shared<MeetTokenExchange>();
  // A forced refresh replaces a running exchange here: later callers join the newer one, while
  // earlier waiters still get the result of theirs.
  inFlight_ = pending;
  const std::optional<QString> result = co_await exchange();
  // Result and done are set before the signal, because waiters read the result as soon as they
  // wake.
  pending->result = result;
  pending->done = true;
  // Clears only its own entry, as a forced refresh may have put a newer exchange there.
  if (*alive && inFlight_ == pending) inFlight_.reset();
  Q_EMIT pending->finished();
  co_return result;
}

// Each failure clears the cache, even after a forced refresh whose old token had time left; only a
// destroyed provider returns without touching it.
QCoro::Task<std::optional<QString>> MeetSessionCredentialProvider::exchange() {
  const std::shared_ptr<bool> alive = alive_;
  const bool matchesBefore = co_await sessionMatches();
  if (!*alive) co_return std::nullopt;
  const auto cookie = co_await platform::CredentialStore::instance().read(QString::fromLatin1(kSessionCookieKey));
  if (!*alive) co_return std::nullopt;
  const auto url = exchangeUrl(host_);
  if (!matchesBefore || !cookie || cookie->isEmpty() || !url) {
    forget();
    co_return std::nullopt;
  }
  QNetworkRequest request = HttpClient::makeRequest(*url);
  request.setRawHeader("accept", "application/json");
  request.setRawHeader("Cookie", cookie->toUtf8());
  const HttpResponse response =
      co_await HttpClient::send("POST", request, {}, exchangeTimeoutMs_);
  if (!*alive) co_return std::nullopt;
  // The user may have signed out or changed tenant during the request, so this comes before the
  // answer is looked at.
  const bool matchesAfter = co_await sessionMatches();
  if (!*alive) co_return std::nullopt;
  if (!matchesAfter) {
    forget();
    co_return std::nullopt;
  }
  if (response.failed()) {
    log(QStringLiteral("accessToken exchange error: ") + response.error);
    forget();
    co_return std::nullopt;
  }
  // Redirects are not followed, so a redirect answer also ends here.
  if (response.status != 200) {
    log(QStringLiteral("accessToken exchange failed (HTTP %1)").arg(response.status));
    forget();
    co_return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    log(QStringLiteral("accessToken exchange error: ") + parseError.errorString());
    forget();
    co_return std::nullopt;
  }
  const QJsonObject answer = doc.object();
  const QJsonValue result = answer.value(QStringLiteral("result"));
  // Only the boolean true counts as success; 1 or the text "true" is refused.
  if (!doc.isObject() || !result.isBool() || !result.toBool()) {
    forget();
    co_return std::nullopt;
  }
  std::optional<meet::MeetUserIdentity> identity;
  const QJsonValue identityValue = answer.value(QStringLiteral("identity"));
  if (identityValue.isObject()) {
    const QJsonObject o = identityValue.toObject();
    meet::MeetUserIdentity id{asText(o.value(QStringLiteral("displayName"))), asText(o.value(QStringLiteral("email"))),
                              asText(o.value(QStringLiteral("avatarUrl")))};
    // A name or an email is needed; an avatar alone is no identity.
    if (!id.displayName.isEmpty() || !id.email.isEmpty()) identity = id;
  }
  const QString token = asText(answer.value(QStringLiteral("accessToken")));
  const auto lifetime = positiveLifetime(answer.value(QStringLiteral("expiresIn")));
  if (token.isEmpty() || !lifetime) {
    forget();
    co_return std::nullopt;
  }
  // Written only after every check and without a wait in between, so the three values always stem
  // from one answer.
  identity_ = identity;
  accessToken_ = token;
  // Seconds to milliseconds: 3600 adds 3600000, and with the refresh margin the token is served
  // for about 3570 s.
  expiresAt_ = clock_() + *lifetime * 1000;
  co_return token;
}

QCoro::Task<std::optional<meet::MeetUserIdentity>> MeetSessionCredentialProvider::resolveIdentity() {
  const std::shared_ptr<bool> alive = alive_;
  // Called for its effect on identity_; the token itself is not used. After a failed exchange
  // identity_ is empty.
  co_await accessToken(false);
  if (!*alive) co_return std::nullopt;
  co_return std::optional<meet::MeetUserIdentity>(identity_);
}

}  // namespace tesmo

