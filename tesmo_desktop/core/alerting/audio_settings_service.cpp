/*
 * Holds the user's sound choices in memory and mirrors them to the preferences: ringtone, ringer
 * volume, ringtone output and the list of custom tones. A setter changes the member, emits changed
 * and then writes the stored value. Imported tones are copied into a folder of the program's own
 * and identified by their path in the list; a hash of the content recognises a sound that was
 * added before. Removing a tone deletes its file only if it lies directly in that folder. The
 * device lists are not stored but read from GStreamer on request.
 */
#include "tesmo_desktop/core/alerting/audio_settings_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/gstreamer_start.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/sound_player.h"

namespace tesmo {

namespace {
const platform::Logger log{QStringLiteral("AudioSettingsService")};
}

QJsonObject CustomTone::toJson() const {
  return QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("path"), path}};
}

// Both fields must be present as strings; a missing one fails the same test, as its value is
// undefined.
std::optional<CustomTone> CustomTone::fromJson(const QJsonObject& json) {
  const auto label = json.value(QStringLiteral("label"));
  const auto path = json.value(QStringLiteral("path"));
  if (!label.isString() || !path.isString()) return std::nullopt;
  return CustomTone{label.toString(), path.toString()};
}

AudioSettingsService::AudioSettingsService(QObject* parent) : QObject(parent) { loadFromPrefs(); }

void AudioSettingsService::loadFromPrefs() {
  auto& prefs = platform::Preferences::instance();
  ringtoneOutputId_ = prefs.getOptionalString(kRingtoneOutputKey);
  ringtoneAsset_ = prefs.getOptionalString(kRingtoneAssetKey).value_or(kDefaultRingtone);
  ringerVolume_ = prefs.getOptionalDouble(kRingerVolumeKey).value_or(1.0);
  // Without a stored list, customTones_ stays as it is. Each entry is a JSON text of its own,
  // which is what lets a damaged one be skipped alone.
  if (prefs.contains(kCustomTonesKey)) {
    QList<CustomTone> tones;
    for (const QString& entry : prefs.getStringList(kCustomTonesKey)) {
      const QJsonDocument doc = QJsonDocument::fromJson(entry.toUtf8());
      const auto tone = doc.isObject() ? CustomTone::fromJson(doc.object()) : std::nullopt;
      if (!tone) {
        // One damaged entry costs only itself, not the user's other tones.
        log(QStringLiteral("skipping a stored custom tone that is not a label and a path"));
        continue;
      }
      // The path identifies a tone, so of two entries with the same path the first one and its
      // label are kept.
      const bool duplicate = std::any_of(tones.cbegin(), tones.cend(),
                                         [&](const CustomTone& t) { return t.path == tone->path; });
      if (!duplicate) tones.append(*tone);
    }
    customTones_ = tones;
  }
  Q_EMIT changed();
}

// Rewrites the whole list from memory. Entries skipped as damaged during loading are therefore
// gone from the preferences after the next store.
void AudioSettingsService::storeTones() {
  QStringList entries;
  for (const CustomTone& tone : customTones_) {
    entries.append(QString::fromUtf8(QJsonDocument(tone.toJson()).toJson(QJsonDocument::Compact)));
  }
  platform::Preferences::instance().setStringList(kCustomTonesKey, entries);
}

QCoro::Task<void> AudioSettingsService::setRingtoneAsset(QString path) {
  ringtoneAsset_ = path;
  // Listeners run before the preference is written, so they must read the new value from this
  // service, not from the preferences.
  Q_EMIT changed();
  platform::Preferences::instance().setString(kRingtoneAssetKey, path);
  co_return;
}

QCoro::Task<void> AudioSettingsService::setRingerVolume(double volume) {
  ringerVolume_ = volume;
  Q_EMIT changed();
  platform::Preferences::instance().setDouble(kRingerVolumeKey, volume);
  co_return;
}

QCoro::Task<void> AudioSettingsService::setRingtoneOutputId(std::optional<QString> deviceId) {
  ringtoneOutputId_ = deviceId;
  Q_EMIT changed();
  auto& prefs = platform::Preferences::instance();
  if (deviceId) {
    prefs.setString(kRingtoneOutputKey, *deviceId);
  } else {
    // No device is stored as an absent key, which loadFromPrefs reads back as no value.
    prefs.remove(kRingtoneOutputKey);
  }
  co_return;
}

// Adding a path that is already listed changes nothing: the old label stays and no signal goes
// out.
QCoro::Task<void> AudioSettingsService::addCustomTone(QString path, QString label) {
  for (const CustomTone& tone : customTones_) {
    if (tone.path == path) co_return;
  }
  customTones_.append(CustomTone{label, path});
  Q_EMIT changed();
  storeTones();
}

// The path is held by value, so it stays usable after the list entry it may have come from is
// erased. The list and the selected ringtone are updated first, so neither refers to the file when
// it is deleted.
QCoro::Task<void> AudioSettingsService::removeCustomTone(QString path) {
  const auto it = std::find_if(customTones_.begin(), customTones_.end(),
                               [&](const CustomTone& tone) { return tone.path == path; });
  if (it == customTones_.end()) co_return;
  customTones_.erase(it);
  Q_EMIT changed();
  storeTones();
  if (ringtoneAsset_ == path) co_await setRingtoneAsset(kDefaultRingtone);

  const QFileInfo info(path);
  // exists() follows links and is false for a link whose target is gone; the second test keeps
  // such a link from being left behind.
  if (!info.exists() && !info.isSymLink()) co_return;
  if (!isInTonesDir(path)) {
    // Only copies this program made are ever deleted; anything else stays where it is.
    log(QStringLiteral("not deleting a tone file outside the tones folder"));
    co_return;
  }
  QFile file(path);
  if (!file.remove()) log(QStringLiteral("Error deleting file: ") + file.errorString());
}

// Resets ringtone and volume only; the output device and the custom tones are kept.
QCoro::Task<void> AudioSettingsService::resetToDefaults() {
  ringtoneAsset_ = kDefaultRingtone;
  ringerVolume_ = 1.0;
  Q_EMIT changed();
  auto& prefs = platform::Preferences::instance();
  prefs.setString(kRingtoneAssetKey, ringtoneAsset_);
  prefs.setDouble(kRingerVolumeKey, ringerVolume_);
  co_return;
}

QCoro::Task<void> AudioSettingsService::refreshDeviceLists() {
  // The lists come from GStreamer, which may still be starting (a first launch).
  QPointer<AudioSettingsService> self(this);
  co_await platform::gstreamerReady();
  if (!self) co_return;
  QList<MediaDeviceInfo> inputs;
  QList<MediaDeviceInfo> outputs;
  // The same device ids the players take (see SoundPlayer::setOutputDevice).
  for (const auto& [id, label] : platform::SoundPlayer::inputDevices()) {
    inputs.append({id, label, QStringLiteral("audioinput")});
  }
  for (const auto& [id, label] : platform::SoundPlayer::outputDevices()) {
    outputs.append({id, label, QStringLiteral("audiooutput")});
  }
  // Both lists are built aside and replaced together, so a listener to changed sees one consistent
  // state.
  inputDevices_ = inputs;
  outputDevices_ = outputs;
  Q_EMIT changed();
  co_return;
}

QString AudioSettingsService::tonesDir() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ringtones");
}

// Decides whether a file may be deleted or compared as one of the program's copies. Directly in
// the folder, ringtones/a.wav passes, while ringtones/sub/a.wav and ringtones/../a.wav do not. The
// last part of the path is not resolved, so a link lying in the folder counts by where it lies,
// not by its target.
bool AudioSettingsService::isInTonesDir(const QString& path) {
  const QString dir = QFileInfo(tonesDir()).canonicalFilePath();
  // canonicalFilePath is empty for a folder that does not exist. Without this test, two missing
  // folders would compare as equal below.
  if (dir.isEmpty() || path.isEmpty()) return false;
  const QFileInfo info(path);
  // A trailing slash, "." or ".." names a folder rather than an entry in one.
  if (info.fileName().isEmpty() || info.fileName() == QLatin1String("..") || info.fileName() == QLatin1String(".")) {
    return false;
  }
  // The folder that holds the entry, with every symlink and ".." resolved, must be the
  // tones folder itself (tones are kept flat, never in sub-folders).
  const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
  return parent == dir;
}

namespace {

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray digestOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  // Even an empty file hashes to 32 bytes, so an empty result stands only for a failed read.
  return hash.result();
}

}  // namespace

// Returns the listed tone, new or already known, or nothing after logging the reason.
QCoro::Task<std::optional<CustomTone>> AudioSettingsService::importCustomTone(QString sourceFile) {
  const QFileInfo source(sourceFile);
  // Lower case lets Ring.MP3 pass, and the copy then gets the suffix mp3.
  const QString suffix = source.suffix().toLower();
  if (!source.isFile() || (suffix != QLatin1String("mp3") && suffix != QLatin1String("wav"))) {
    log(QStringLiteral("Error uploading tone: not an mp3 or wav file"));
    co_return std::nullopt;
  }
  const QByteArray digest = digestOf(sourceFile);
  if (digest.isEmpty()) {
    log(QStringLiteral("Error uploading tone: the file cannot be read"));
    co_return std::nullopt;
  }
  // The same sound uploaded again is the tone already in the list: one row, one copy.
  for (const CustomTone& tone : std::as_const(customTones_)) {
    const QFileInfo copy(tone.path);
    // Sizes are compared first, so only files that could be equal are read and hashed.
    if (!isInTonesDir(tone.path) || !copy.isFile() || copy.size() != source.size()) continue;
    if (digestOf(tone.path) == digest) {
      log(QStringLiteral("tone already added: ") + tone.label);
      const CustomTone listed = tone;
      co_return listed;
    }
  }
  const QString dir = tonesDir();
  if (!QDir().mkpath(dir)) {
    log(QStringLiteral("Error uploading tone: cannot create the tones folder"));
    co_return std::nullopt;
  }
  // A name of our own: the picked name cut down to safe characters plus a tag made from the
  // sound itself, so two different tones with the same file name never overwrite each other.
  QString stem = source.completeBaseName();
  // "Été 1.wav" has the stem "Été 1", which becomes "_t_ 1"; the tag and suffix are added below.
  stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._ -]")), QStringLiteral("_"));
  stem = stem.left(60).trimmed();
  // Prevents an empty stem and a leading dot, which would hide the file on Unix: ".ring" becomes
  // "tone.ring".
  if (stem.isEmpty() || stem.startsWith(QLatin1Char('.'))) stem.prepend(QStringLiteral("tone"));
  QString target = dir + QLatin1Char('/') + stem + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(16)) +
                   QLatin1Char('.') + suffix;
  const QFileInfo existing(target);
  // A matching copy may still lie in the folder without being listed; it is used again instead of
  // copied. A link is not accepted as such a copy.
  const bool sameCopyThere = existing.isFile() && !existing.isSymLink() && digestOf(target) == digest;
  if (!sameCopyThere) {
    // Something else under that name (or a link): a random tag instead.
    for (int attempt = 0; attempt < 16 && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()); ++attempt) {
      // Padded to 8 digits, so a random value of 0x1f gives "0000001f".
      const QString tag = QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
      target = dir + QLatin1Char('/') + stem + QLatin1Char('-') + tag + QLatin1Char('.') + suffix;
    }
    // QFile::copy does not overwrite. If all 16 random names were taken as well, the import fails
    // here and the existing file stays intact.
    if (!QFile::copy(sourceFile, target)) {
      log(QStringLiteral("Error uploading tone: copy failed"));
      co_return std::nullopt;
    }
  }
  // The label keeps the picked file's full name, suffix included, while the path points to the
  // copy. The tone is listed only once that copy is in place.
  const CustomTone tone{source.fileName(), target};
  co_await addCustomTone(tone.path, tone.label);
  co_return tone;
}

}  // namespace tesmo
