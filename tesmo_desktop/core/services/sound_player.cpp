/*
 * Plays one sound file at a time through QMediaPlayer and turns the player's signals into a small
 * state machine and an awaitable start result. A path is resolved first, then set as the source,
 * then played. While a start is pending, media status and error signals go to finishStart, which
 * settles it once and wakes the waiting play(). Playback and media status changes also go to
 * updateState, which derives the published state. An empty result text means that no error was
 * reported.
 */
#include "tesmo_desktop/core/services/sound_player.h"

#include <QAudioDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QUrl>
#include <dlfcn.h>
#include <qcoro/qcorosignal.h>

namespace tesmo {

QString appAssetsDir() {
  static const QString dir = [] {
    // Looking up this function's own address finds the binary that contains it, which may be a
    // library rather than the host executable. The result is kept, so a later change of working
    // directory has no effect on the fallback.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&appAssetsDir), &info) && info.dli_fname) {
      return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/assets");
    }
    return QDir::currentPath() + QStringLiteral("/assets");
  }();
  return dir;
}

QString resolveSoundPath(const QString& path) {
  if (!path.startsWith(QLatin1String("sounds/"))) return path;
  const QString root = QDir::cleanPath(appAssetsDir());
  const QString file = QDir::cleanPath(root + QLatin1Char('/') + path);
  // With root "/opt/app/assets", "sounds/../../x.wav" cleans to "/opt/app/x.wav" and is refused.
  // The added slash also keeps a sibling such as "/opt/app/assets2" from matching.
  if (!file.startsWith(root + QLatin1Char('/'))) return {};
  return file;
}

SoundPlayer::SoundPlayer(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  player_.setAudioOutput(&output_);
  player_.setLoops(1);
  connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this] { updateState(); });
  connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::BufferingMedia ||
        status == QMediaPlayer::EndOfMedia) {
      finishStart({});
    } else if (status == QMediaPlayer::InvalidMedia) {
      // A failure needs some text, because an empty one would read as success.
      finishStart(player_.errorString().isEmpty() ? QStringLiteral("invalid media") : player_.errorString());
    }
    // Completion depends on both the playback state and the media status, so either signal has to
    // trigger the check.
    updateState();
  });
  connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
    finishStart(text.isEmpty() ? QStringLiteral("playback error") : text);
  });
  connect(&player_, &QMediaPlayer::positionChanged, this, &SoundPlayer::positionChanged);
  connect(&player_, &QMediaPlayer::durationChanged, this, &SoundPlayer::durationChanged);
}

SoundPlayer::~SoundPlayer() {
  // Wake a start that is still waiting so its coroutine can finish.
  finishStart({});
  player_.stop();
}

void SoundPlayer::setReleaseMode(ReleaseMode mode) {
  releaseMode_ = mode;
  player_.setLoops(mode == ReleaseMode::loop ? QMediaPlayer::Infinite : 1);
}

void SoundPlayer::setVolume(double volume) { output_.setVolume(float(qBound(0.0, volume, 1.0))); }

double SoundPlayer::volume() const { return output_.volume(); }

bool SoundPlayer::setOutputDevice(const std::optional<QString>& deviceId) {
  // The request is kept even when the device is absent, so it can differ from the active device.
  requestedDevice_ = deviceId;
  if (!deviceId || deviceId->isEmpty()) {
    output_.setDevice(QMediaDevices::defaultAudioOutput());
    return true;
  }
  const auto outputs = QMediaDevices::audioOutputs();
  for (const QAudioDevice& device : outputs) {
    if (QString::fromUtf8(device.id()) == *deviceId) {
      output_.setDevice(device);
      return true;
    }
  }
  output_.setDevice(QMediaDevices::defaultAudioOutput());
  return false;
}

QString SoundPlayer::activeOutputDeviceId() const { return QString::fromUtf8(output_.device().id()); }

void SoundPlayer::setSourceFile(const QString& file) {
  const bool reload = player_.mediaStatus() == QMediaPlayer::InvalidMedia;
  sourceFile_ = file;
  const QUrl url = file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
  if (reload || url != player_.source()) {
    // Clearing the source first makes the same URL count as a change, so a file that failed to
    // load is tried again.
    player_.setSource(QUrl());
    player_.setSource(url);
  }
}

QCoro::Task<QString> SoundPlayer::play() {
  if (sourceFile_.isEmpty()) co_return QStringLiteral("no sound file");
  if (!QFileInfo(sourceFile_).isFile()) co_return QStringLiteral("sound file not found: ") + sourceFile_;
  QPointer<SoundPlayer> self(this);
  player_.stop();
  // These must be set before player_.play(), whose signals may arrive during the call; finishStart
  // drops outcomes while starting_ is false.
  starting_ = true;
  startResult_.reset();
  ++startCount_;
  Q_EMIT started(sourceFile_);
  player_.setPosition(0);
  player_.play();
  // An outcome reported during player_.play() was emitted before anyone waited for it, so it is
  // read from here.
  if (startResult_) co_return *startResult_;
  const auto outcome = co_await qCoro(this, &SoundPlayer::startOutcome, std::chrono::seconds(5));
  // The player may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return QStringLiteral("player disposed");
  starting_ = false;
  co_return outcome.value_or(QString());
}

QCoro::Task<QString> SoundPlayer::resume() {
  if (player_.playbackState() == QMediaPlayer::PausedState) {
    player_.play();
    co_return QString();
  }
  co_return co_await play();
}

void SoundPlayer::pause() { player_.pause(); }

void SoundPlayer::stop() {
  // A start that is still pending was superseded, not failed.
  finishStart({});
  player_.stop();
  updateState();
}

void SoundPlayer::seek(qint64 positionMs) { player_.setPosition(positionMs); }

qint64 SoundPlayer::position() const { return player_.position(); }

qint64 SoundPlayer::duration() const { return player_.duration(); }

void SoundPlayer::finishStart(const QString& error) {
  if (!starting_) return;
  starting_ = false;
  startResult_ = error;
  Q_EMIT startOutcome(error);
}

void SoundPlayer::updateState() {
  State next = State::stopped;
  switch (player_.playbackState()) {
    case QMediaPlayer::PlayingState: next = State::playing; break;
    case QMediaPlayer::PausedState: next = State::paused; break;
    case QMediaPlayer::StoppedState:
      // The backend reports a finished file as stopped too; only the media status tells the two
      // apart.
      next = player_.mediaStatus() == QMediaPlayer::EndOfMedia ? State::completed : State::stopped;
      break;
  }
  if (next == state_) return;
  state_ = next;
  Q_EMIT stateChanged(next);
  if (next == State::completed) Q_EMIT completed();
}

}  // namespace tesmo
