/*
 * Keeps at most one picture of the user's as the meeting background, as a file in the backend's
 * backgrounds folder and a path in the preferences. pickAndSave runs the picker, then save, which
 * checks the picture, copies it and clears earlier ones; the preference is written last, so it
 * never names a copy that failed. load trusts the preference only while its file exists, and
 * remove drops both file and preference.
 */
#include "tesmo_desktop/features/meetings/services/tesmo_meet_custom_background_store.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_background_backend.h"

namespace tesmo {

namespace {
const platform::Logger log(QStringLiteral("Meet"));

std::optional<QString> dialogPicker() {
  QStringList patterns;
  // Gives the filter "*.jpg *.jpeg *.png *.webp".
  for (const QString& e : TesmoMeetCustomBackgroundStore::extensions()) patterns << QStringLiteral("*.") + e;
  const QString file = QFileDialog::getOpenFileName(nullptr, QString(), QString(), patterns.join(QLatin1Char(' ')));
  if (file.isEmpty()) return std::nullopt;
  return file;
}
}  // namespace

const QStringList& TesmoMeetCustomBackgroundStore::extensions() {
  // HEIC and HEIF pictures cannot be decoded here, so they are not offered.
  static const QStringList list{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                QStringLiteral("webp")};
  return list;
}

TesmoMeetCustomBackgroundStore::TesmoMeetCustomBackgroundStore(FilePicker picker)
    : picker_(picker ? std::move(picker) : FilePicker(dialogPicker)) {}

QCoro::Task<std::optional<meet::MeetCustomBackground>> TesmoMeetCustomBackgroundStore::load() {
  auto& prefs = platform::Preferences::instance();
  const QString path = prefs.getString(kPathKey);
  if (path.isEmpty()) co_return std::nullopt;
  // The preference holds a plain path, but callers get a file URL, the one scheme that the
  // backend's imagePathFor accepts.
  if (QFileInfo(path).isFile()) co_return meet::MeetCustomBackground{QUrl::fromLocalFile(path).toString(), true};
  // The file is gone: so is the preference.
  prefs.remove(kPathKey);
  co_return std::nullopt;
}

std::optional<QString> TesmoMeetCustomBackgroundStore::checkPicture(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return QStringLiteral("the file does not exist");
  if (info.size() > kMaxFileBytes) return QStringLiteral("the file is larger than 50 MB");
  QImageReader reader(path);
  // Four bytes per pixel: 40,000,000 * 4 / 1,048,576 is 152 after rounding down, so the limit is
  // 153 MB. The function is static, so the limit also holds for image readers used later in the
  // process.
  reader.setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 1);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return QStringLiteral("the file is not a picture");
  // Both limits apply: 16384 x 2441 is 39,993,344 pixels and passes, while 16384 x 2442 is
  // 40,009,728 and is refused.
  if (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)
    return QStringLiteral("the picture is too large");
  // Decoded at a small size: enough to know that the whole file is a picture.
  reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  // The minimum of 1 x 1 above matters for thin pictures: 10000 x 50 scales to 64 x 0, which is
  // raised to 64 x 1.
  if (reader.read().isNull()) return QStringLiteral("the picture cannot be read (") + reader.errorString() + QLatin1Char(')');
  return std::nullopt;
}

std::optional<QString> TesmoMeetCustomBackgroundStore::save(const QString& picked, QString* destination) {
  if (const auto bad = checkPicture(picked)) return bad;
  const QString folder = TesmoMeetBackgroundBackend::backgroundsFolder();
  if (!QDir().mkpath(folder)) return QStringLiteral("cannot create ") + folder;
  // Only the part after the last dot counts: "My.Photo.JPG" is stored as "custom.jpg", and a name
  // without a dot as "custom".
  const QString suffix = QFileInfo(picked).suffix().toLower();
  const QString target = folder + QStringLiteral("/custom") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
  QFile in(picked);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  // One byte more than the limit is asked for, so a file that has grown since checkPicture looked
  // at it is still noticed.
  const QByteArray bytes = in.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes) return QStringLiteral("the file is larger than 50 MB");
  // The copy goes to a temporary name and replaces the destination only when it is complete;
  // the earlier pictures are removed after that, so a failure leaves the old one in place.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) return out.errorString();
  // A new "custom.jpg" does not overwrite an old "custom.png", so the old one has to be removed
  // separately.
  clear(target);
  *destination = target;
  return std::nullopt;
}

QCoro::Task<std::optional<meet::MeetCustomBackground>> TesmoMeetCustomBackgroundStore::pickAndSave() {
  const std::optional<QString> picked = picker_();
  if (!picked || picked->isEmpty()) co_return std::nullopt;
  QString target;
  // Cancelling and failing both give the caller none; only a failure is logged, and the earlier
  // preference then stays.
  if (const auto error = save(*picked, &target)) {
    log(QStringLiteral("could not save the custom background: ") + *error);
    co_return std::nullopt;
  }
  platform::Preferences::instance().setString(kPathKey, target);
  co_return meet::MeetCustomBackground{QUrl::fromLocalFile(target).toString(), true};
}

QCoro::Task<void> TesmoMeetCustomBackgroundStore::remove() {
  clear();
  platform::Preferences::instance().remove(kPathKey);
  co_return;
}

void TesmoMeetCustomBackgroundStore::clear(const QString& keep) {
  const QDir dir(TesmoMeetBackgroundBackend::backgroundsFolder());
  if (!dir.exists()) return;
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
    // Staged built-in pictures share this folder, so their file names must not begin with
    // "custom".
    if (!f.completeBaseName().startsWith(QLatin1String("custom"))) continue;
    if (!keep.isEmpty() && f.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
    QFile::remove(f.absoluteFilePath());
  }
}

}  // namespace tesmo
