/*
 * Fetches pictures over the network, caches the outcome per address and picks the image an avatar
 * shows. request() answers from the cache or passes a new, permitted address to fetch(); the
 * read's outcome goes to settle(), which stores it, drops the oldest entries and emits finished().
 * An address moves from loading_ to either images_ or failed_. MeetAvatarPicture does not listen
 * for finished(), so its owner has to call follow() again to pick up a picture that was still
 * loading.
 */
#include "tesmo_meet/src/views/meet_photo_loader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "platform/log.h"
#include "tesmo_meet/src/views/meet_picture_read.h"

namespace tesmo::meet {
namespace {

// Qt counts this as time without any bytes moving, so a slow but steady download is not cut off.
constexpr int kTimeoutMs = 20000;

void log(const QString& message) { platform::logLine(QStringLiteral("MeetPhotoLoader"), message); }

}  // namespace

MeetPhotoRefusal meetPhotoRefusal(const QUrl& url, const QStringList& tenantHosts) {
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || !url.userInfo().isEmpty() ||
      url.host().isEmpty())
    return MeetPhotoRefusal::notHttps;
  const QString host = url.host().toLower();
  // Hosts must match in full: with "tenant.example" allowed, "img.tenant.example" is refused.
  // Empty entries, which meetTenantHostName() gives for a blank or unparsable setting, are
  // skipped.
  for (const QString& allowed : tenantHosts)
    if (!allowed.isEmpty() && allowed.toLower() == host) return MeetPhotoRefusal::none;
  return MeetPhotoRefusal::otherHost;
}

QString meetTenantHostName(const QString& hostSetting) {
  const QString trimmed = hostSetting.trimmed();
  if (trimmed.isEmpty()) return {};
  // Without a scheme, "tenant.example:8443" would not parse as host and port. With the prefix it
  // does, and host() gives "tenant.example".
  const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed);
  return url.isValid() ? url.host().toLower() : QString();
}

MeetPhotoLoader& MeetPhotoLoader::instance() {
  // Never deleted, so it can outlive the application object.
  static MeetPhotoLoader* loader = new MeetPhotoLoader(nullptr);
  return *loader;
}

MeetPhotoLoader::MeetPhotoLoader(QObject* parent) : QObject(parent) {}

// Until a source is set the host list is empty and every new address is refused. Refusals are not
// stored, so setting it later is enough.
void MeetPhotoLoader::setTenantHosts(std::function<QStringList()> hosts) { hosts_ = std::move(hosts); }

QStringList MeetPhotoLoader::tenantHosts() const { return hosts_ ? hosts_() : QStringList{}; }

MeetPhotoLoader::Status MeetPhotoLoader::request(const QString& address) {
  if (images_.contains(address)) return Status::ready;
  if (failed_.contains(address)) return Status::failed;
  if (loading_.contains(address)) return Status::loading;
  const QUrl url(address, QUrl::StrictMode);
  if (address.isEmpty() || meetPhotoRefusal(url, tenantHosts()) != MeetPhotoRefusal::none) {
    // Not remembered: the tenant's hosts may be others later. Nothing is sent.
    return Status::failed;
  }
  // Marked before the fetch starts, so a repeated request finds the address here and no second
  // download begins.
  loading_.insert(address);
  fetch(address, url);
  return Status::loading;
}

QImage MeetPhotoLoader::image(const QString& address) const { return images_.value(address); }

MeetPhotoLoader::Failure MeetPhotoLoader::failure(const QString& address) const {
  if (const auto it = failed_.constFind(address); it != failed_.constEnd()) return *it;
  if (images_.contains(address) || loading_.contains(address)) return Failure::none;
  // A refusal is never stored in failed_, so it is worked out again against the current hosts.
  const QUrl url(address, QUrl::StrictMode);
  return address.isEmpty() || meetPhotoRefusal(url, tenantHosts()) != MeetPhotoRefusal::none ? Failure::refused
                                                                                             : Failure::none;
}

// loading_ is left alone, so a request for an address still on its way does not download it twice.
void MeetPhotoLoader::clear() {
  images_.clear();
  failed_.clear();
  order_.clear();
  // Downloads on their way still land (and are kept).
}

void MeetPhotoLoader::fetch(const QString& address, const QUrl& url) {
  // The network goes with the application (its thread may not outlive it); the loader stays.
  if (!network_) network_ = new QNetworkAccessManager(QCoreApplication::instance());
  QNetworkRequest request(url);
  // A plain fetch: no cookies or stored credentials go with it, and no redirect leaves the host.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  // The host check saw only the first address; this policy holds redirects to the same scheme,
  // host and port.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  request.setTransferTimeout(kTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  meetReadPicture(reply, {kMaxBytes, kMaxPixels, kKeptSide}, this, [this, address](const MeetPictureRead& read) {
    // Every outcome must reach settle(): a branch without it would leave the address in loading_,
    // and request() would answer loading from then on.
    switch (read.outcome) {
      case MeetPictureRead::Outcome::image:
        settle(address, read.image, Failure::none);
        return;
      case MeetPictureRead::Outcome::tooManyBytes:
        log(QStringLiteral("a picture is larger than %1 bytes; not shown").arg(kMaxBytes));
        settle(address, {}, Failure::tooLarge);
        return;
      case MeetPictureRead::Outcome::tooManyPixels:
        settle(address, {}, Failure::tooLarge);
        return;
      case MeetPictureRead::Outcome::failed:
        log(QStringLiteral("a picture could not be loaded (status %1)").arg(read.status));
        settle(address, {}, Failure::download);
        return;
      case MeetPictureRead::Outcome::notImage:
        settle(address, {}, Failure::notImage);
        return;
    }
  });
}

void MeetPhotoLoader::settle(const QString& address, const QImage& image, Failure failure) {
  loading_.remove(address);
  if (image.isNull()) {
    if (failure == Failure::notImage) log(QStringLiteral("a picture could not be decoded; not shown"));
    // A null image always counts as a failure, even if the caller passed none.
    failed_.insert(address, failure == Failure::none ? Failure::notImage : failure);
  } else {
    images_.insert(address, image);
  }
  order_.append(address);
  // Age is the order of settling, not of last use: the 513th settled address pushes out the first,
  // which is downloaded again if requested.
  while (order_.size() > kKeptAddresses) {
    const QString oldest = order_.takeFirst();
    images_.remove(oldest);
    failed_.remove(oldest);
  }
  // Emitted last, so a slot that calls request() already gets ready or failed.
  Q_EMIT finished(address);
}

bool MeetAvatarPicture::follow(const QString& address) {
  address_ = address;
  QImage next = shown_;
  if (address.isEmpty()) {
    next = QImage();
  } else {
    MeetPhotoLoader& loader = MeetPhotoLoader::instance();
    switch (loader.request(address)) {
      case MeetPhotoLoader::Status::ready:
        next = loader.image(address);
        break;
      case MeetPhotoLoader::Status::failed:
        next = QImage();
        break;
      case MeetPhotoLoader::Status::loading:
        break;  // the previous picture stays meanwhile
    }
  }
  // Copies of one QImage share a cache key and null images have key 0, so following an unchanged
  // address again returns false.
  const bool changed = next.cacheKey() != shown_.cacheKey();
  shown_ = next;
  return changed;
}

}  // namespace tesmo::meet
