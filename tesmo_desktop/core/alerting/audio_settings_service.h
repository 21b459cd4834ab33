#pragma once
// The user's ringtone choices: which tone rings, how loud, on which output device, the
// custom tones the user added, and the current audio device lists for the settings dialog.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

struct CustomTone {
  QString label;
  QString path;

  QJsonObject toJson() const;
  // None unless both "label" and "path" are texts.
  static std::optional<CustomTone> fromJson(const QJsonObject& json);
  bool operator==(const CustomTone&) const = default;
};

// One audio device as the settings dialog lists it.
struct MediaDeviceInfo {
  QString deviceId;
  QString label;
  QString kind;  // "audioinput" or "audiooutput"
  bool operator==(const MediaDeviceInfo&) const = default;
};

class AudioSettingsService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kDefaultRingtone = QStringLiteral("sounds/ringtone.wav");
  static inline const QString kRingtoneOutputKey = QStringLiteral("pref_ringtone_output_id");
  static inline const QString kRingtoneAssetKey = QStringLiteral("pref_ringtone_asset");
  static inline const QString kRingerVolumeKey = QStringLiteral("pref_ringer_volume");
  static inline const QString kCustomTonesKey = QStringLiteral("pref_custom_tones");

  // Reads the stored choices at once.
  explicit AudioSettingsService(QObject* parent = nullptr);

  std::optional<QString> ringtoneOutputId() const { return ringtoneOutputId_; }
  QString ringtoneAsset() const { return ringtoneAsset_; }
  double ringerVolume() const { return ringerVolume_; }
  QList<CustomTone> customTones() const { return customTones_; }
  QList<MediaDeviceInfo> inputDevices() const { return inputDevices_; }
  QList<MediaDeviceInfo> outputDevices() const { return outputDevices_; }

  QCoro::Task<void> setRingtoneAsset(QString path);
  QCoro::Task<void> setRingerVolume(double volume);
  QCoro::Task<void> setRingtoneOutputId(std::optional<QString> deviceId);
  QCoro::Task<void> addCustomTone(QString path, QString label);
  // Removes the tone from the list; its file is deleted only when it lies in tonesDir().
  QCoro::Task<void> removeCustomTone(QString path);
  QCoro::Task<void> resetToDefaults();
  QCoro::Task<void> refreshDeviceLists();

  // Copies a picked mp3 or wav file into tonesDir() under a name of its own and adds it
  // (labelled with the picked file's name). The same sound picked again (by its bytes) gives
  // the tone already listed, without a second copy or row. None when the file cannot be
  // imported.
  QCoro::Task<std::optional<CustomTone>> importCustomTone(QString sourceFile);

  // The program's own folder of custom tones: <app data>/ringtones.
  static QString tonesDir();
  // Whether path names a file directly inside tonesDir() (after resolving "..", symlinked
  // folders and the like).
  static bool isInTonesDir(const QString& path);

 Q_SIGNALS:
  void changed();

 private:
  void loadFromPrefs();
  void storeTones();

  std::optional<QString> ringtoneOutputId_;
  QString ringtoneAsset_ = kDefaultRingtone;
  double ringerVolume_ = 1.0;
  QList<CustomTone> customTones_;
  QList<MediaDeviceInfo> inputDevices_;
  QList<MediaDeviceInfo> outputDevices_;
};

}  // namespace tesmo
