#pragma once
// Pictures of people for the meeting avatars: each address is downloaded once and kept. Only
// https addresses on the tenant's own hosts are fetched, without credentials and without
// following a redirect to another host; a body over the byte limit is cut off; the picture is
// decoded on a worker thread and kept small. An address that failed is remembered and not
// fetched again.
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace tesmo::meet {

// Why an address is not fetched at all: none when it may be.
enum class MeetPhotoRefusal { none, notHttps, otherHost };
// https without user info, on one of the hosts (compared without port and letter case).
MeetPhotoRefusal meetPhotoRefusal(const QUrl& url, const QStringList& tenantHosts);
// The host of a tenant host setting such as "tenant.example" or "tenant.example:8443".
QString meetTenantHostName(const QString& hostSetting);

class MeetPhotoLoader : public QObject {
  Q_OBJECT
 public:
  // A picture file is read up to this size.
  static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
  // Decoded only up to this many pixels.
  static constexpr qint64 kMaxPixels = 4096 * 4096;
  // Kept at most this many pixels across (an avatar is at most 88 px; twice that for sharp screens).
  static constexpr int kKeptSide = 256;
  // Pictures and failures remembered (the oldest go first).
  static constexpr int kKeptAddresses = 512;

  enum class Status { loading, ready, failed };
  // Why an address failed.
  enum class Failure { none, refused, tooLarge, download, notImage };

  static MeetPhotoLoader& instance();

  // Where the tenant's host names come from (asked at each new address).
  void setTenantHosts(std::function<QStringList()> hosts);
  QStringList tenantHosts() const;

  // Starts loading an address it does not know yet; its status now. An empty or refused address
  // is failed at once (nothing is sent).
  Status request(const QString& address);
  // The picture of a loaded address (null otherwise).
  QImage image(const QString& address) const;
  Failure failure(const QString& address) const;

  // Forgets every picture and failure (tests).
  void clear();

 Q_SIGNALS:
  // An address finished loading (ready or failed).
  void finished(const QString& address);

 private:
  explicit MeetPhotoLoader(QObject* parent);
  void fetch(const QString& address, const QUrl& url);
  void settle(const QString& address, const QImage& image, Failure failure);

  std::function<QStringList()> hosts_;
  QPointer<QNetworkAccessManager> network_;
  QHash<QString, QImage> images_;
  QHash<QString, Failure> failed_;
  QSet<QString> loading_;
  QList<QString> order_;  // settled addresses, oldest first
};

// What one avatar shows of its address: the picture once it is there; while another address
// loads, the previous picture stays; nothing before the first picture and after a failure (the
// initials show then).
class MeetAvatarPicture {
 public:
  // Follows an address (empty for none); true when what is shown changed.
  bool follow(const QString& address);
  const QString& address() const { return address_; }
  const QImage& shown() const { return shown_; }

 private:
  QString address_;
  QImage shown_;
};

}  // namespace tesmo::meet
