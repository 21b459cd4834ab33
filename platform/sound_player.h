#pragma once
// One audio-file player (GStreamer playbin, audio only) with a release mode, a volume and
// an output device. GStreamer's threads never touch Qt objects: every bus message is
// handed to the Qt thread first. Making a player costs nothing: GStreamer starts on its own
// thread (GstreamerStart) when the first sound (or anything else) needs it, and the playbin is
// built for the first sound; a sound asked for before GStreamer has started plays once it has.
//
// TESMO_AUDIO_SINK, when set, names the sink every player uses instead of the chosen or
// default output, as a gst-launch description (e.g. "fakesink sync=true" on machines
// without sound hardware).
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <optional>
#include <qcoro/qcorotask.h>

typedef struct _GstElement GstElement;

namespace platform {

enum class ReleaseMode { loop, stop };

class SoundPlayer : public QObject {
  Q_OBJECT
 public:
  enum class State { stopped, playing, paused, completed };

  explicit SoundPlayer(QString name, QObject* parent = nullptr);
  ~SoundPlayer() override;

  const QString& name() const { return name_; }

  void setReleaseMode(ReleaseMode mode) { releaseMode_ = mode; }
  ReleaseMode releaseMode() const { return releaseMode_; }
  void setVolume(double volume);
  double volume() const { return volume_; }

  // Plays on the output device with this id (see outputDeviceIds()), or on the system
  // default for none. Answers false (and uses the default) when no present device has it.
  bool setOutputDevice(const std::optional<QString>& deviceId);
  std::optional<QString> requestedOutputDevice() const { return requestedDevice_; }
  // The audio output and input devices present now: id and description.
  static QList<QPair<QString, QString>> outputDevices();
  static QList<QPair<QString, QString>> inputDevices();

  // The file to play (absolute path). An empty path clears the source.
  void setSourceFile(const QString& file);
  QString sourceFile() const { return sourceFile_; }

  // Plays the source from its start. Completes once the player runs (empty text) or has
  // failed (the error text).
  QCoro::Task<QString> play();
  // Continues after pause(); otherwise plays from the start.
  QCoro::Task<QString> resume();
  void pause();
  void stop();
  void seek(qint64 positionMs);

  State state() const { return state_; }
  bool isPlaying() const { return state_ == State::playing; }
  qint64 position() const;
  qint64 duration() const { return duration_; }
  // How often playback was started (diagnostics, tests).
  int startCount() const { return startCount_; }

 Q_SIGNALS:
  void started(const QString& file);
  void stateChanged(platform::SoundPlayer::State state);
  void completed();
  void positionChanged(qint64 positionMs);
  void durationChanged(qint64 durationMs);
  void startOutcome(const QString& error);

 private:
  enum class Message { started, endOfStream, error, durationChanged };
  void handleMessage(int generation, Message message, const QString& text);
  void setState(State state);
  void finishStart(const QString& error);
  void applySink();
  // Builds the playbin once GStreamer has started (waits for it); false when there is none.
  bool ensurePlaybin();
  void queryDuration();
  static int busSyncHandler(void* bus, void* message, void* self);

  QString name_;
  GstElement* playbin_ = nullptr;
  bool playbinMissing_ = false;
  // Counts plays and stops: a play waiting for GStreamer goes ahead only if it is still the
  // latest request.
  int requests_ = 0;
  ReleaseMode releaseMode_ = ReleaseMode::stop;
  double volume_ = 1.0;
  std::optional<QString> requestedDevice_;
  GstElement* deviceSink_ = nullptr;
  QString sourceFile_;
  State state_ = State::stopped;
  bool starting_ = false;
  std::optional<QString> startResult_;
  int startCount_ = 0;
  std::atomic<int> generation_{0};
  qint64 duration_ = -1;
  qint64 lastPosition_ = 0;
  QTimer positionTimer_;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::SoundPlayer::State)
