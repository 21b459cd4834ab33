#pragma once
// The product logo, or the tenant's white-label logo when the branding names one.
#include <QImage>
#include <QWidget>
#include <optional>

namespace tesmo {

// logo and banner: the product logo (the application icon beside the name "tesmo");
// appIcon: the application icon alone (the sidebar's 36 x 36 logo). Each shows the tenant's
// white-label logo instead when the branding names one.
enum class BrandedLogoKind { logo, banner, appIcon };

class BrandedLogo : public QWidget {
  Q_OBJECT
 public:
  BrandedLogo(BrandedLogoKind kind, std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt,
              std::optional<double> opacity = std::nullopt, QWidget* parent = nullptr);

  // Whether the white-label image is what shows now.
  bool showsWhiteLabel() const { return !whiteLabel_.isNull(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void paintProductLogo(QPainter& p, const QRectF& box) const;

  BrandedLogoKind kind_;
  std::optional<int> width_, height_;
  std::optional<double> opacity_;
  QImage whiteLabel_;
  QString requestedUrl_;
};

}  // namespace tesmo
