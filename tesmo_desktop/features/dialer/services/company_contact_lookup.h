#pragma once
// The dialer's look-up of the typed number in the company directory. While the user types,
// the directory is searched only after 300 ms without a new key (the typed digits, a leading
// "+" ignored), never twice for a key whose answer is kept, and only its first page is used.
// Until the answer for the new key lands, the answer of the longest shorter key keeps the
// match line filled. Answers are matched against the number typed when they are shown, so an
// answer that lands late never shows a contact the current number does not reach.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/dialer/models/dialed_match.h"

namespace tesmo {

class CompanyContactLookup : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDebounce{300};
  // Page 1 of the company directory searched for the key on the tenant host; none on failure.
  using Fetch = std::function<QCoro::Task<std::optional<QList<DirectoryContact>>>(QString host, QString key)>;

  // host: the tenant host now (empty: no look-up is made). fetch: none asks the tenant.
  CompanyContactLookup(std::function<QString()> host, Fetch fetch = {}, socketio::Scheduler* scheduler = nullptr,
                       QObject* parent = nullptr);

  // The contact match of the typed number; may start (or restart) the 300 ms wait.
  std::optional<DialedMatch> match(const QString& typed);
  // The key a number is searched by: its digits.
  static QString keyOf(const QString& typed);
  bool isWaiting() const { return timer_.isActive(); }
  bool isCached(const QString& key) const { return cache_.contains(key); }
  int requestsMade() const { return requests_; }

  // The company directory request: GET /desktop/contacts/1?type=company&search=key.
  static QCoro::Task<std::optional<QList<DirectoryContact>>> fetchFromTenant(QString host, QString key);

 Q_SIGNALS:
  // An answer was kept: the match line should be built again.
  void resultsChanged();

 private:
  void lookUp(const QString& key);
  QCoro::Task<void> runLookUp(QString host, QString key);

  std::function<QString()> host_;
  Fetch fetch_;
  socketio::OneShotTimer timer_;
  QHash<QString, QList<DirectoryContact>> cache_;
  QString lastKey_;
  int requests_ = 0;
};

}  // namespace tesmo
