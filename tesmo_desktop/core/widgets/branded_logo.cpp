/*
 * Shows a tenant's image when the branding names one and its bytes decode, and the product logo
 * otherwise. refresh() runs once from the constructor and again on BrandingService::changed; it
 * takes the image from the service's cached bytes or starts a coroutine that fetches them.
 * whiteLabel_ carries the result to paintEvent, where a null image means the product logo is
 * drawn.
 */
#include "tesmo_desktop/core/widgets/branded_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"

namespace tesmo {
namespace {

// The product logo's proportions (width : height) for the two kinds.
constexpr double kLogoAspect = 3.2;
constexpr double kBannerAspect = 4.0;

}  // namespace

BrandedLogo::BrandedLogo(BrandedLogoKind kind, std::optional<int> width, std::optional<int> height,
                         std::optional<double> opacity, QWidget* parent)
    : QWidget(parent), kind_(kind), width_(width), height_(height), opacity_(opacity) {
  setAttribute(Qt::WA_TranslucentBackground);
  const QSize hint = sizeHint();
  // The size is settled here once: an image that arrives later does not resize the widget but is
  // fitted into this box by paintEvent.
  setFixedSize(hint);
  connect(&BrandingService::instance(), &BrandingService::changed, this, &BrandedLogo::refresh);
  refresh();
}

QSize BrandedLogo::sizeHint() const {
  const double aspect = kind_ == BrandedLogoKind::banner ? kBannerAspect : kind_ == BrandedLogoKind::appIcon ? 1.0 : kLogoAspect;
  // Two given sides are taken as they are. With one, the other follows from the aspect: a logo of
  // height 40 is 128 x 40, a banner of width 160 is 160 x 40.
  if (width_ && height_) return QSize(*width_, *height_);
  if (width_) return QSize(*width_, qRound(*width_ / aspect));
  if (height_) return QSize(qRound(*height_ * aspect), *height_);
  return QSize(160, qRound(160 / aspect));
}

void BrandedLogo::refresh() {
  auto& branding = BrandingService::instance();
  const auto url = branding.logoUrl();
  if (!url) {
    whiteLabel_ = QImage();
    // Forgetting the address makes a reply still under way fail the comparison in the coroutine,
    // and lets the same address be requested again later.
    requestedUrl_.clear();
    update();
    return;
  }
  if (const auto bytes = branding.cachedBytes(*url)) {
    // Bytes that do not decode leave the product logo showing.
    whiteLabel_ = QImage::fromData(*bytes);
    update();
    return;
  }
  // A repeated changed signal for an address already requested starts no second fetch.
  if (requestedUrl_ == *url) return;
  requestedUrl_ = *url;
  whiteLabel_ = QImage();
  update();
  QPointer<BrandedLogo> self(this);
  // The lambda captures nothing: its arguments are passed by value and so live in the coroutine's
  // frame, which outlasts this function.
  auto task = [](QPointer<BrandedLogo> self, QString url) -> QCoro::Task<void> {
    const auto bytes = co_await BrandingService::instance().fetchBytes(url);
    // The widget may have been destroyed during the wait, so self is tested before its member is
    // read.
    if (!self || self->requestedUrl_ != url) co_return;
    if (bytes && !bytes->isEmpty()) {
      self->whiteLabel_ = QImage::fromData(*bytes);
      self->update();
    }
  };
  QCoro::connect(task(self, *url), this, [] {});
}

void BrandedLogo::paintProductLogo(QPainter& p, const QRectF& box) const {
  if (kind_ == BrandedLogoKind::appIcon) {
    paintApplicationIcon(p, box);
    return;
  }
  // The product wordmark: the application icon and the name beside it; the name is white in
  // the dark theme and deep blue in the light one.
  const bool dark = AppColors::isDark();
  const QColor text = dark ? QColor::fromRgba(0xFFFFFFFF) : QColor::fromRgba(0xFF0F3D5E);
  // The largest height at which the wordmark fits both ways. A 160 x 40 box gives min(40, 50) =
  // 40, so the content is 128 wide and starts at x = 16.
  const double h = std::min(box.height(), box.width() / kLogoAspect);
  const QRectF content(box.center().x() - h * kLogoAspect / 2, box.center().y() - h / 2, h * kLogoAspect, h);
  const QRectF circle(content.left(), content.top() + h * 0.05, h * 0.9, h * 0.9);
  paintApplicationIcon(p, circle);
  QFont font = p.font();
  // QFont needs a pixel size above zero, which a very small box would not give.
  font.setPixelSize(std::max(1, qRound(h * 0.62)));
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::PercentageSpacing, 96);
  p.setFont(font);
  p.setPen(text);
  p.drawText(QRectF(circle.right() + h * 0.18, content.top(), content.right() - circle.right(), h),
             Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("tesmo"));
}

void BrandedLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (opacity_) p.setOpacity(*opacity_);
  const QRectF box(rect());
  if (!whiteLabel_.isNull()) {
    const QSizeF fitted = QSizeF(whiteLabel_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(),
                       fitted.height()),
                whiteLabel_);
    return;
  }
  paintProductLogo(p, box);
}

}  // namespace tesmo
