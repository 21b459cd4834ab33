#pragma once
// The application icon's pixels, drawn from its SVG at build time (tools/app-icon) into
// assets/app-icon.pixels beside the App library. Drawing the SVG's gradients at eight sizes on
// the main thread was a few per cent of every start; the file is read in one go instead. The build
// tool and the App draw with the same function, so the file holds exactly what the App would draw.
//
// The file: "TESMOICN", then for each size of kApplicationIconSizes its side as a 32-bit number
// and side x side pixels of QImage::Format_ARGB32_Premultiplied, row after row (the machine's byte
// order: the file is made by the build for the machine it runs on).
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tesmo::app_icon_pixels {

// The sizes trays, task bars and window lists ask for. The X window icon carries every size, twice
// while the first window is made (on the platform window and on the widget): a 512-pixel one was
// three quarters of that megabyte and of the drawing, and no window list shows one (larger views
// take the desktop entry's SVG).
inline constexpr std::array<int, 8> kSizes = {16, 22, 24, 32, 48, 64, 128, 256};

inline constexpr char kMagic[8] = {'T', 'E', 'S', 'M', 'O', 'I', 'C', 'N'};

// The SVG drawn at a pixel size, kept square and centred; with a colour, every drawn pixel takes it
// (alpha kept).
inline QImage draw(QSvgRenderer& renderer, QSize pixels, const std::optional<QColor>& tint) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QSizeF fitted = QSizeF(renderer.defaultSize()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
  renderer.render(&p, QRectF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2,
                             fitted.width(), fitted.height()));
  if (tint) {
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), *tint);
  }
  p.end();
  return image;
}

// The file's bytes for one image per size of kSizes, in that order.
inline QByteArray encode(const QList<QImage>& images) {
  QByteArray out(kMagic, sizeof kMagic);
  for (const QImage& given : images) {
    const QImage image = given.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto side = std::uint32_t(image.width());
    out.append(reinterpret_cast<const char*>(&side), sizeof side);
    for (int y = 0; y < image.height(); ++y) {
      out.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(side) * 4);
    }
  }
  return out;
}

// The images of the file's bytes, one per size of kSizes; none when the bytes are not such a file
// (another format, other sizes, cut short or too long).
inline QList<QImage> decode(const QByteArray& bytes) {
  if (bytes.size() < qsizetype(sizeof kMagic) || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0) return {};
  QList<QImage> images;
  qsizetype at = sizeof kMagic;
  for (const int size : kSizes) {
    std::uint32_t side = 0;
    if (bytes.size() - at < qsizetype(sizeof side)) return {};
    std::memcpy(&side, bytes.constData() + at, sizeof side);
    at += sizeof side;
    const qsizetype rowBytes = qsizetype(size) * 4;
    if (side != std::uint32_t(size) || bytes.size() - at < rowBytes * size) return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) std::memcpy(image.scanLine(y), bytes.constData() + at + y * rowBytes, rowBytes);
    at += rowBytes * size;
    images << image;
  }
  if (at != bytes.size()) return {};
  return images;
}

}  // namespace tesmo::app_icon_pixels
