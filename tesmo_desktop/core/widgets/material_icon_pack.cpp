/*
 * Finds an icon by its key in a sorted index and reads its bytes from a pack file at the offset
 * stored there. A pack is opened at the first request for its path and kept in a static map. One
 * mutex covers the map and also the seek and read, which share the file's position.
 */
#include "tesmo_desktop/core/widgets/material_icon_pack.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/sound_player.h"

namespace tesmo::material_icon_pack {
namespace {

const platform::Logger log(QStringLiteral("AppIcon"));

const Entry* find(const QString& key) {
  const QByteArray wanted = key.toUtf8();
  const Entry* begin = kEntries;
  const Entry* end = kEntries + kCount;
  // The binary search relies on kEntries being in strcmp order of the UTF-8 names. It gives the
  // first entry not less than the key, so equality still has to be checked.
  const Entry* it = std::lower_bound(begin, end, wanted, [](const Entry& entry, const QByteArray& name) {
    return std::strcmp(kNames + entry.name, name.constData()) < 0;
  });
  if (it == end || std::strcmp(kNames + it->name, wanted.constData()) != 0) return nullptr;
  return it;
}

// One open pack per path (the program has one; tests point at others), read under a lock.
struct Pack {
  QFile file;
  bool usable = false;
};

}  // namespace

QString defaultPackPath() { return appAssetsDir() + QStringLiteral("/material-icons.pack"); }

bool has(const QString& key) { return find(key) != nullptr; }

std::optional<QByteArray> svg(const QString& key, const QString& path) {
  const Entry* entry = find(key);
  if (!entry) return std::nullopt;
  static QMutex mutex;
  static std::map<QString, std::unique_ptr<Pack>> packs;  // open for the program's life
  const QMutexLocker lock(&mutex);
  std::unique_ptr<Pack>& pack = packs[path];
  // A pack that failed to open or has the wrong size stays in the map as unusable, so later
  // requests neither retry nor log again.
  if (!pack) {
    pack = std::make_unique<Pack>();
    pack->file.setFileName(path);
    if (!pack->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      log(QStringLiteral("cannot open the icon pack %1: %2").arg(path, pack->file.errorString()));
    } else if (std::uint64_t(pack->file.size()) != kPackSize) {
      // Another build's pack: its offsets would cut the wrong bytes.
      log(QStringLiteral("the icon pack %1 does not belong to this build (%2 bytes, %3 expected)")
              .arg(path)
              .arg(pack->file.size())
              .arg(kPackSize));
    } else {
      pack->usable = true;
    }
  }
  if (!pack->usable || !pack->file.seek(entry->offset)) return std::nullopt;
  QByteArray data = pack->file.read(entry->size);
  // A short read counts as a failure, so a truncated SVG is not returned.
  if (data.size() != qsizetype(entry->size)) return std::nullopt;
  return data;
}

}  // namespace tesmo::material_icon_pack
