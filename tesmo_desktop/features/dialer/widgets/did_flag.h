#pragma once
// The country flag of a caller ID: the country of the international number made of "+" and
// the DID's digits, drawn from the bundled flag SVGs with rounded corners.
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace tesmo {

// Two-letter ISO 3166 code in upper case, or none (no digit, or not a valid international number).
std::optional<QString> didCountryCode(const QString& did);

// Paints the flag of the DID's country into box (corner radius 3); nothing without a country.
// True when a flag was painted.
bool paintDidFlag(QPainter& painter, const QRectF& box, const QString& did);

// A box of exactly the given size holding the flag, or nothing (the box keeps its size).
class DidFlag : public QWidget {
  Q_OBJECT
 public:
  DidFlag(const QString& did, int width, int height, QWidget* parent = nullptr);
  void setDid(const QString& did);
  std::optional<QString> countryCode() const { return country_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString did_;
  std::optional<QString> country_;
};

}  // namespace tesmo
