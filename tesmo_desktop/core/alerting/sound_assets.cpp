/*
 * Finds the assets folder from the location of the loaded library and maps "sounds/..." names into
 * it.
 */
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

#include "tesmo_desktop/core/alerting/sound_player.h"

namespace tesmo {

QString appAssetsDir() {
  static const QString dir = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&appAssetsDir), &info) && info.dli_fname) {
      return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/assets");
    }
    // Used when the library cannot be located; the static keeps whichever result the first call
    // produced.
    return QDir::currentPath() + QStringLiteral("/assets");
  }();
  return dir;
}

QString resolveSoundPath(const QString& path) {
  if (!path.startsWith(QLatin1String("sounds/"))) return path;
  const QString root = QDir::cleanPath(appAssetsDir());
  const QString file = QDir::cleanPath(root + QLatin1Char('/') + path);
  // Cleaning has already resolved "..", so "sounds/../../x.wav" fails here. The added slash also
  // rejects a sibling folder such as "assets-old".
  if (!file.startsWith(root + QLatin1Char('/'))) return {};
  return file;
}

}  // namespace tesmo
