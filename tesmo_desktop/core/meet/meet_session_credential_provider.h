#pragma once
// Meeting access tokens exchanged from the desktop's REST session at /meetApi/accessToken,
// cached until 30 s before they expire. A provider made for a join is bound to the session
// cookie of that moment and gives no token once the session has changed.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "tesmo_meet/src/core/meet_credential_provider.h"

namespace tesmo {

// One running token exchange that several callers wait for.
class MeetTokenExchange : public QObject {
  Q_OBJECT
 public:
  bool done = false;
  std::optional<QString> result;
 Q_SIGNALS:
  void finished();
};

class MeetSessionCredentialProvider : public meet::MeetCredentialProvider, public meet::MeetIdentityResolver {
 public:
  // Milliseconds since the epoch (tests move time with it).
  using Clock = std::function<qint64()>;

  static constexpr qint64 kRefreshMarginMs = 30000;
  // Every exchange, the shared client's too, ends after this long: the callers of one
  // provider wait for the same exchange, so one that hangs would hold them all.
  static constexpr int kExchangeTimeoutMs = 10000;

  MeetSessionCredentialProvider(QString host, std::optional<QString> boundCookie);
  ~MeetSessionCredentialProvider() override;

  void setClock(Clock clock) { clock_ = std::move(clock); }
  // Tests shorten the exchange's time limit.
  void setExchangeTimeoutMs(int ms) { exchangeTimeoutMs_ = ms > 0 ? ms : kExchangeTimeoutMs; }
  int exchangeTimeoutMs() const { return exchangeTimeoutMs_; }

  QCoro::Task<std::optional<QString>> accessToken(bool forceRefresh = false) override;
  QCoro::Task<std::optional<meet::MeetUserIdentity>> resolveIdentity() override;
  void dispose();

  const QString& host() const { return host_; }
  bool isDisposed() const { return disposed_; }
  const std::optional<QString>& boundCookie() const { return boundCookie_; }

  // The exchange address: scheme, host and port of the meeting control plane of host.
  static std::optional<QUrl> exchangeUrl(const QString& host);

 private:
  QCoro::Task<std::optional<QString>> exchange();
  QCoro::Task<bool> sessionMatches();
  void forget();

  QString host_;
  std::optional<QString> boundCookie_;
  bool disposed_ = false;
  std::optional<QString> accessToken_;
  std::optional<qint64> expiresAt_;
  std::optional<meet::MeetUserIdentity> identity_;
  std::shared_ptr<MeetTokenExchange> inFlight_;
  Clock clock_;
  int exchangeTimeoutMs_ = kExchangeTimeoutMs;
  // Lets running coroutines notice that the provider is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tesmo
