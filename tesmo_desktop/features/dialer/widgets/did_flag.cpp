#include "tesmo_desktop/features/dialer/widgets/did_flag.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <memory>
#include <string>

namespace tesmo {
namespace {

QSvgRenderer* flagRenderer(const QString& country) {
  // One renderer per country, kept for the life of the program (a few dozen at most).
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  auto it = cache.find(country);
  if (it == cache.end()) {
    const QString path = QStringLiteral(":/flags/%1.svg").arg(country.toLower());
    std::shared_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
      renderer = std::make_shared<QSvgRenderer>(path);
      renderer->setAspectRatioMode(Qt::IgnoreAspectRatio);
      if (!renderer->isValid()) renderer.reset();
    }
    it = cache.insert(country, renderer);
  }
  return it->get();
}

}  // namespace

std::optional<QString> didCountryCode(const QString& did) {
  std::string digits;
  for (const QChar c : did) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.push_back(char(c.unicode()));
  }
  if (digits.empty()) return std::nullopt;
  using i18n::phonenumbers::PhoneNumber;
  using i18n::phonenumbers::PhoneNumberUtil;
  const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
  PhoneNumber number;
  if (util->Parse("+" + digits, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return std::nullopt;
  std::string region;
  util->GetRegionCodeForNumber(number, &region);
  // "ZZ" is the unknown region; "001" the non-geographic entities (no flag).
  if (region.size() != 2 || region == "ZZ") return std::nullopt;
  return QString::fromStdString(region).toUpper();
}

bool paintDidFlag(QPainter& painter, const QRectF& box, const QString& did) {
  const std::optional<QString> country = didCountryCode(did);
  if (!country) return false;
  QSvgRenderer* renderer = flagRenderer(*country);
  if (!renderer) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(box, 3, 3);
  painter.setClipPath(clip, Qt::IntersectClip);
  renderer->render(&painter, box);
  painter.restore();
  return true;
}

DidFlag::DidFlag(const QString& did, int width, int height, QWidget* parent) : QWidget(parent) {
  setFixedSize(width, height);
  setAttribute(Qt::WA_TranslucentBackground);
  setDid(did);
}

void DidFlag::setDid(const QString& did) {
  did_ = did;
  country_ = didCountryCode(did);
  update();
}

void DidFlag::paintEvent(QPaintEvent*) {
  if (!country_) return;
  QPainter p(this);
  paintDidFlag(p, QRectF(rect()), did_);
}

}  // namespace tesmo
