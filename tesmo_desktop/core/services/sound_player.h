#pragma once
// One audio-file player (QtMultimedia) with a release mode, a volume and an output device,
// and the lookup of the sound files the App ships in its "assets" folder.
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

// The folder "assets" beside the App library (sounds live in "assets/sounds").
QString appAssetsDir();
// A sound path as the services name it: "sounds/..." is a shipped asset, anything else a
// file on disk. Asset paths that would leave the assets folder resolve to an empty text.
QString resolveSoundPath(const QString& path);

enum class ReleaseMode { loop, stop };

class SoundPlayer : public QObject {
  Q_OBJECT
 public:
  enum class State { stopped, playing, paused, completed };

  explicit SoundPlayer(QString name, QObject* parent = nullptr);
  ~SoundPlayer() override;

  const QString& name() const { return name_; }

  void setReleaseMode(ReleaseMode mode);
  ReleaseMode releaseMode() const { return releaseMode_; }
  void setVolume(double volume);
  double volume() const;

  // Plays on the output device with this id, or on the system default for none. Answers
  // false (and uses the default) when no present device has the id.
  bool setOutputDevice(const std::optional<QString>& deviceId);
  std::optional<QString> requestedOutputDevice() const { return requestedDevice_; }
  QString activeOutputDeviceId() const;

  // The file to play (absolute path). An empty path clears the source.
  void setSourceFile(const QString& file);
  QString sourceFile() const { return sourceFile_; }

  // Plays the source from its start. Completes once the player runs (empty text) or has
  // failed (the error text).
  QCoro::Task<QString> play();
  QCoro::Task<QString> resume();
  void pause();
  void stop();
  void seek(qint64 positionMs);

  State state() const { return state_; }
  bool isPlaying() const { return state_ == State::playing; }
  qint64 position() const;
  qint64 duration() const;
  // How often playback was started, and the file of the last start (diagnostics, tests).
  int startCount() const { return startCount_; }

 Q_SIGNALS:
  void started(const QString& file);
  void stateChanged(tesmo::SoundPlayer::State state);
  void completed();
  void positionChanged(qint64 positionMs);
  void durationChanged(qint64 durationMs);
  void startOutcome(const QString& error);

 private:
  void updateState();
  void finishStart(const QString& error);

  QString name_;
  QMediaPlayer player_;
  QAudioOutput output_;
  ReleaseMode releaseMode_ = ReleaseMode::stop;
  std::optional<QString> requestedDevice_;
  QString sourceFile_;
  State state_ = State::stopped;
  bool starting_ = false;
  std::optional<QString> startResult_;
  int startCount_ = 0;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::SoundPlayer::State)
