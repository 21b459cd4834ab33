/*
 * Turns icon names into SVG resource paths and draws them, either through a QIcon or straight into
 * a painter's box. Both ways end in render, which asks QPixmapCache first and otherwise draws with
 * a parsed SVG kept per resource. Named icons carry an engine that looks up its colour at each
 * drawing, so a change of theme needs no new icons. The application icon shares that cache, filled
 * beforehand from a pixels file. Drawing relies on unlocked statics and the pixmap cache, so it
 * belongs on the GUI thread.
 */
#include "tesmo_desktop/core/widgets/app_icon.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>
#include <memory>
#include <optional>
#include <variant>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/sound_player.h"
#include "tesmo_desktop/core/widgets/app_icon_pixels.h"
#include "tesmo_desktop/core/widgets/material_icon_pack.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("AppIcon"));

using IconColor = std::variant<QColor, ColorRole>;

QColor resolve(const IconColor& color) {
  if (const auto* role = std::get_if<ColorRole>(&color)) return AppColors::of(*role);
  return std::get<QColor>(color);
}

const QLatin1String kMaterialPrefix(":/material/");
const QLatin1String kSvgSuffix(".svg");

// One parsed SVG per resource, kept for the program's life (a few hundred at most). The Material
// icons come from their pack, the rest from the compiled-in resources.
QSvgRenderer* rendererFor(const QString& resource) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto it = renderers.find(resource);
  if (it == renderers.end()) {
    std::shared_ptr<QSvgRenderer> renderer;
    if (resource.startsWith(kMaterialPrefix) && resource.endsWith(kSvgSuffix)) {
      // ":/material/outlined/phone.svg" gives the pack key "outlined/phone".
      const QString key = resource.mid(kMaterialPrefix.size(), resource.size() - kMaterialPrefix.size() - kSvgSuffix.size());
      if (const std::optional<QByteArray> svg = material_icon_pack::svg(key)) renderer = std::make_shared<QSvgRenderer>(*svg);
    } else {
      renderer = std::make_shared<QSvgRenderer>(resource);
    }
    // A failure is stored as a null pointer, so a missing or broken SVG is not loaded again at
    // each repaint. The shared pointer keeps a renderer's address fixed while the hash grows.
    it = renderers.insert(resource, renderer && renderer->isValid() ? renderer : nullptr);
  }
  return it.value().get();
}

void warnUnknown(const QString& name) {
  // paintAppIcon comes here on every repaint with an unknown name; without this set each one would
  // add a log line.
  static QSet<QString> warned;
  if (warned.contains(name)) return;
  warned.insert(name);
  log(QStringLiteral("no icon named \"%1\"").arg(name));
}

// Whatever changes the pixels has to be part of the key. Opaque red at 16 pixels ends in
// "16x16|ffff0000"; "own" is not a hexadecimal number, so an untinted drawing never shares an
// entry with a tinted one. applicationIcon builds the same keys to fill the cache in advance.
QString cacheKey(const QString& resource, QSize pixels, const std::optional<QColor>& tint) {
  return QStringLiteral("appicon|%1|%2x%3|%4")
      .arg(resource)
      .arg(pixels.width())
      .arg(pixels.height())
      .arg(tint ? QString::number(tint->rgba(), 16) : QStringLiteral("own"));
}

// The SVG drawn at a pixel size; with a colour, every drawn pixel takes it (alpha kept).
QPixmap render(const QString& resource, QSize pixels, const std::optional<QColor>& tint) {
  if (pixels.isEmpty()) return {};
  const QString key = cacheKey(resource, pixels, tint);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;
  QSvgRenderer* renderer = rendererFor(resource);
  if (!renderer) return {};
  QPixmap pixmap = QPixmap::fromImage(app_icon_pixels::draw(*renderer, pixels, tint));
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

void drawCentred(QPainter& painter, const QRectF& box, const QString& resource, const std::optional<QColor>& tint,
                 double opacity) {
  const double side = std::min(box.width(), box.height());
  if (side <= 0) return;
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Drawn at the device's resolution to stay sharp: a side of 18 at a ratio of 1.5 gives 27
  // pixels. The lower limit of 1 keeps a side that rounds to 0 from giving an empty size.
  const int pixels = std::max(1, qRound(side * dpr));
  QPixmap pixmap = render(resource, QSize(pixels, pixels), tint);
  if (pixmap.isNull()) return;
  // Changes only this copy; the cached pixmap keeps its ratio of 1 and can serve screens with
  // other ratios.
  pixmap.setDevicePixelRatio(dpr);
  const double saved = painter.opacity();
  // Multiplied so that a fade already set on the painter still counts: 0.5 with a disabled icon's
  // 0.38 gives 0.19.
  painter.setOpacity(saved * opacity);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), pixmap,
                     QRectF(pixmap.rect()));
  painter.setOpacity(saved);
}

// A QIcon whose colour is looked up each time it is drawn.
class TintedIconEngine : public QIconEngine {
 public:
  TintedIconEngine(QString resource, IconColor color) : resource_(std::move(resource)), color_(std::move(color)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // The fade is applied as painter opacity, so enabled and disabled icons of one colour share a
    // cached pixmap.
    drawCentred(*painter, rect, resource_, resolve(color_), mode == QIcon::Disabled ? kDisabledIconOpacity : 1.0);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    const QSize pixels = size * scale;
    QColor colour = resolve(color_);
    // There is no painter to fade here, so the fade goes into the colour's alpha, which also gives
    // the disabled pixmap its own cache key.
    if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * kDisabledIconOpacity);
    QPixmap pixmap = render(resource_, pixels, colour);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // Copies the role rather than the colour it currently stands for, so the clone follows the theme
  // too.
  QIconEngine* clone() const override { return new TintedIconEngine(resource_, color_); }
  QString key() const override { return QStringLiteral("tesmo-tinted"); }
  QString iconName() override { return resource_; }

 private:
  QString resource_;
  IconColor color_;
};

QIcon makeIcon(const QString& name, IconColor color) {
  const QString resource = appIconResource(name);
  if (resource.isEmpty()) {
    warnUnknown(name);
    return {};
  }
  // The QIcon takes ownership of the engine.
  return QIcon(new TintedIconEngine(resource, std::move(color)));
}

}  // namespace

QString appIconResource(const QString& name) {
  static const std::pair<QLatin1String, QLatin1String> styles[] = {
      {QLatin1String("_outlined"), QLatin1String("outlined")},
      {QLatin1String("_rounded"), QLatin1String("round")},
      {QLatin1String("_sharp"), QLatin1String("sharp")},
  };
  // "push_pin_outlined" becomes base "push_pin" in folder "outlined"; a name without a known
  // suffix stays whole and is looked up in "filled".
  QString base = name;
  QLatin1String style("filled");
  for (const auto& [suffix, folder] : styles) {
    if (name.endsWith(suffix)) {
      base = name.left(name.size() - suffix.size());
      style = folder;
      break;
    }
  }
  // An empty path is how hasAppIcon, makeIcon and paintAppIcon learn that a name is unknown.
  if (!material_icon_pack::has(style + QLatin1Char('/') + base)) return {};
  return QStringLiteral(":/material/%1/%2.svg").arg(style, base);
}

bool hasAppIcon(const QString& name) { return !appIconResource(name).isEmpty(); }

QIcon appIcon(const QString& name, ColorRole role) { return makeIcon(name, role); }
QIcon appIcon(const QString& name, const QColor& color) { return makeIcon(name, color); }

void paintAppIcon(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, double opacity) {
  const QString resource = appIconResource(name);
  if (resource.isEmpty()) {
    warnUnknown(name);
    return;
  }
  drawCentred(painter, box, resource, color, opacity);
}

QList<QImage> readApplicationIconPixels(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    log(QStringLiteral("cannot open the application icon's pixels %1: %2").arg(path, file.errorString()));
    return {};
  }
  // decode gives all sizes or none, so a damaged file never puts a partial set into the cache.
  QList<QImage> images = app_icon_pixels::decode(file.readAll());
  if (images.isEmpty()) log(QStringLiteral("%1 is not the application icon's pixels").arg(path));
  return images;
}

QString applicationIconPixelsPath() { return appAssetsDir() + QStringLiteral("/app-icon.pixels"); }

QIcon applicationIcon() {
  // The pixels drawn at build time go into the pixmap cache the first time, where drawing the SVG
  // would have put them; a size missing there (no file, or evicted since) is drawn from the SVG.
  static bool read = false;
  if (!read) {
    // Set before the reading, so a missing file is tried and logged only once.
    read = true;
    for (const QImage& image : readApplicationIconPixels(applicationIconPixelsPath())) {
      // The key must equal the one render builds for this size without a tint, or the entry would
      // never be found.
      QPixmapCache::insert(cacheKey(kApplicationIconResource, image.size(), std::nullopt), QPixmap::fromImage(image));
    }
  }
  QIcon icon;
  for (const int size : app_icon_pixels::kSizes) {
    // A size found in the cache costs no drawing; any other is drawn from the SVG and cached by
    // render.
    icon.addPixmap(render(kApplicationIconResource, QSize(size, size), std::nullopt));
  }
  return icon;
}

void paintApplicationIcon(QPainter& painter, const QRectF& box) {
  // No tint keeps the SVG's own colours. A box whose pixel side is one of kSizes, such as 24 at a
  // ratio of 2, shares the cache entry of the 48-pixel window icon.
  drawCentred(painter, box, kApplicationIconResource, std::nullopt, 1.0);
}

}  // namespace tesmo
