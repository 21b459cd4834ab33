/*
 * Keeps the tenant's logo URL in step between memory and the preferences, and downloads the logo
 * image on demand. load() restores the stored URL, saveFromApiIndex() replaces it with the
 * server's values through persist(), and clear() forgets everything; each of them ends with
 * changed(), so listeners can then read logoUrl() and call fetchBytes(). The about URL goes to the
 * preferences only and has no member here.
 */
#include "tesmo_desktop/core/session/branding_service.h"

#include <QUrl>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("BrandingService"));
const QString kLogoKey = QStringLiteral("wl_logo_url");
const QString kAboutKey = QStringLiteral("wl_about_url");

std::optional<QString> optionalText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return value.toString();
}

// An empty text counts as no value and removes the key, so load() does not later restore an empty
// URL.
void setOrRemove(const QString& key, const std::optional<QString>& value) {
  auto& prefs = platform::Preferences::instance();
  if (value && !value->isEmpty()) {
    prefs.setString(key, *value);
  } else {
    prefs.remove(key);
  }
}

}  // namespace

BrandingService& BrandingService::instance() {
  static BrandingService* service = new BrandingService();
  return *service;
}

QCoro::Task<void> BrandingService::load() {
  logoUrl_ = platform::Preferences::instance().getOptionalString(kLogoKey);
  Q_EMIT changed();
  co_return;
}

QCoro::Task<void> BrandingService::saveFromApiIndex(QVariantMap data) {
  const auto logo = optionalText(data.value(QStringLiteral("whiteLabelLogo")));
  const auto about = optionalText(data.value(QStringLiteral("whiteLabelAbout")));
  log(QStringLiteral("parsed white-label (logo=%1, about=%2)")
          .arg(logo.value_or(QStringLiteral("null")), about.value_or(QStringLiteral("null"))));
  persist(about, logo);
  co_return;
}

void BrandingService::persist(const std::optional<QString>& about, const std::optional<QString>& logo) {
  logoUrl_ = logo;
  // Dropped even when the URL stays the same, so an image replaced under an unchanged address is
  // downloaded again.
  cache_.clear();
  setOrRemove(kLogoKey, logo);
  setOrRemove(kAboutKey, about);
  // Emitted last: a listener that reads logoUrl() or the preferences from its slot sees the new
  // values.
  Q_EMIT changed();
}

QCoro::Task<void> BrandingService::clear() {
  logoUrl_.reset();
  cache_.clear();
  auto& prefs = platform::Preferences::instance();
  prefs.remove(kLogoKey);
  prefs.remove(kAboutKey);
  Q_EMIT changed();
  co_return;
}

std::optional<QString> BrandingService::logoUrl() const {
  if (!logoUrl_ || logoUrl_->isEmpty()) return std::nullopt;
  return logoUrl_;
}

std::optional<QByteArray> BrandingService::cachedBytes(const QString& url) const {
  const auto it = cache_.constFind(url);
  if (it == cache_.constEnd()) return std::nullopt;
  return *it;
}

// The URL is taken by value because it is still needed after co_await, when a caller's string may
// be gone. A transport error, a status outside 200-299 or an empty body gives none and is not
// cached, so a later call tries again.
QCoro::Task<std::optional<QByteArray>> BrandingService::fetchBytes(QString url) {
  if (url.isEmpty()) co_return std::nullopt;
  if (const auto hit = cachedBytes(url)) co_return hit;
  // The logo usually lives outside the tenant's REST interface: it is fetched without the
  // session cookie.
  const HttpResponse response = co_await ApiClient::getPublic(QUrl(url));
  if (response.failed()) {
    log(QStringLiteral("logo fetch error for %1: %2").arg(url, response.error));
    co_return std::nullopt;
  }
  if (response.status >= 200 && response.status <= 299 && !response.body.isEmpty()) {
    cache_.insert(url, response.body);
    co_return response.body;
  }
  log(QStringLiteral("logo fetch failed (HTTP %1) for %2").arg(response.status).arg(url));
  co_return std::nullopt;
}

}  // namespace tesmo
