// Draws the application icon's SVG at every size the App gives its windows and writes the pixels
// to the file the App reads at start (tesmo_desktop/core/widgets/app_icon_pixels.h).
// Usage: tesmo-app-icon-gen <icon.svg> <output file>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

#include "tesmo_desktop/core/widgets/app_icon_pixels.h"

using namespace tesmo;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <icon.svg> <output file>\n", argv[0]);
    return 2;
  }
  // No window is made: the off-screen platform needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "%s: not a drawable SVG\n", argv[1]);
    return 1;
  }
  QList<QImage> images;
  for (const int size : app_icon_pixels::kSizes) images << app_icon_pixels::draw(renderer, QSize(size, size), std::nullopt);
  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(app_icon_pixels::encode(images)) < 0 || !out.commit()) {
    std::fprintf(stderr, "%s: cannot write: %s\n", argv[2], qPrintable(out.errorString()));
    return 1;
  }
  return 0;
}
