/*
 * Writes a message's bytes to a file in a temporary folder, lets one SoundPlayer play it and
 * translates the player's states into its own signals. play() sets the current file, which stop()
 * leaves in place and release() deletes; resume() and a seek() while stopped need it. The position
 * for a later restart waits in resumeAtMs_ until resume() takes it. After dispose(), play() and
 * resume() start nothing.
 */
#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <utility>

#include "platform/log.h"

namespace tesmo {

namespace {
const platform::Logger log{QStringLiteral("VoicemailPlayback")};
}

QString toString(VoicemailPlaybackState state) {
  switch (state) {
    case VoicemailPlaybackState::stopped: return QStringLiteral("VoicemailPlaybackState.stopped");
    case VoicemailPlaybackState::playing: return QStringLiteral("VoicemailPlaybackState.playing");
    case VoicemailPlaybackState::paused: return QStringLiteral("VoicemailPlaybackState.paused");
    case VoicemailPlaybackState::completed: return QStringLiteral("VoicemailPlaybackState.completed");
  }
  // Reached only by a value outside the enum, which gives a null string.
  return {};
}

AudioPlayerVoicemailPlayback::AudioPlayerVoicemailPlayback(QObject* parent)
    : VoicemailPlayback(parent), player_(QStringLiteral("voicemail")) {
  player_.setReleaseMode(ReleaseMode::stop);
  connect(&player_, &SoundPlayer::stateChanged, this, [this](SoundPlayer::State playerState) {
    VoicemailPlaybackState next = VoicemailPlaybackState::stopped;
    switch (playerState) {
      case SoundPlayer::State::playing: next = VoicemailPlaybackState::playing; break;
      case SoundPlayer::State::paused: next = VoicemailPlaybackState::paused; break;
      case SoundPlayer::State::completed: next = VoicemailPlaybackState::completed; break;
      case SoundPlayer::State::stopped: next = VoicemailPlaybackState::stopped; break;
    }
    // Stored before the signal goes out, so that a slot calling state() already sees the new
    // value.
    state_ = next;
    Q_EMIT stateChanged(next);
  });
  connect(&player_, &SoundPlayer::positionChanged, this, &VoicemailPlayback::positionChanged);
  connect(&player_, &SoundPlayer::durationChanged, this, &VoicemailPlayback::durationChanged);
  // Nothing of a message stays behind when the program ends.
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      player_.stop();
      removeFolder();
    });
  }
}

AudioPlayerVoicemailPlayback::~AudioPlayerVoicemailPlayback() {
  player_.stop();
  removeFolder();
}

QString AudioPlayerVoicemailPlayback::fileNameFor(const QString& messageId, const QString& mimeType) {
  // Hashing turns an id of whatever length or characters into a valid file name: the 64 hex digits
  // of SHA-256 are cut to 32. The same id and type give the same name again, which play() relies
  // on to recognise a replay.
  const QByteArray hash = QCryptographicHash::hash(messageId.toUtf8(), QCryptographicHash::Sha256).toHex();
  const bool mp3 = mimeType == QLatin1String("audio/mpeg");
  return QString::fromLatin1(hash.left(32)) + (mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav"));
}

QString AudioPlayerVoicemailPlayback::folder() const { return dir_ ? dir_->path() : QString(); }

QCoro::Task<QString> AudioPlayerVoicemailPlayback::play(QByteArray bytes, QString messageId, QString mimeType) {
  if (disposed_) co_return QStringLiteral("voicemail playback disposed");
  // The old sound ends before its file is removed or replaced below.
  player_.stop();
  if (!dir_ || !dir_->isValid()) {
    // QTemporaryDir creates the folder with owner-only access (mkdtemp).
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tesmo-voicemail-XXXXXX"));
    if (!dir_->isValid()) {
      // The text is copied first, because the reset destroys the object that holds it.
      const QString error = QStringLiteral("cannot create the temporary folder: ") + dir_->errorString();
      dir_.reset();
      co_return error;
    }
  }
  const QString file = dir_->filePath(fileNameFor(messageId, mimeType));
  // A replay of the same message keeps its path and is simply overwritten; another message's file
  // goes now, even if writing the new one then fails.
  if (!currentFile_.isEmpty() && currentFile_ != file) removeCurrentFile();
  resumeAtMs_.reset();

  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
  // half message under the final name. currentFile_ is set only after the commit.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) co_return QStringLiteral("cannot write the message: ") + out.errorString();
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (out.write(bytes) != bytes.size() || !out.commit()) {
    co_return QStringLiteral("cannot write the message: ") + out.errorString();
  }
  currentFile_ = file;
  player_.setSourceFile(file);
  co_return co_await player_.play();
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::stop() {
  // State and position are read before the player stops. A second stop() finds it stopped and
  // leaves the kept position alone.
  const SoundPlayer::State state = player_.state();
  if (state == SoundPlayer::State::playing || state == SoundPlayer::State::paused) resumeAtMs_ = player_.position();
  player_.stop();
  co_return;
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::release() {
  player_.stop();
  resumeAtMs_.reset();
  removeCurrentFile();
  co_return;
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::pause() {
  player_.pause();
  co_return;
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::resume() {
  if (currentFile_.isEmpty() || disposed_) co_return;
  if (player_.state() == SoundPlayer::State::paused) {
    const QString error = co_await player_.resume();
    if (!error.isEmpty()) log(QStringLiteral("resume failed: ") + error);
    co_return;
  }
  // Stopped (a call rang) or at the end: the kept file plays again.
  const std::optional<qint64> at = std::exchange(resumeAtMs_, std::nullopt);
  // This object may be destroyed while play() is awaited, so its members are touched again only
  // after the check. The kept position was already taken out and serves one restart, even a failed
  // one.
  QPointer<AudioPlayerVoicemailPlayback> self(this);
  player_.setSourceFile(currentFile_);
  const QString error = co_await player_.play();
  if (!self) co_return;
  if (!error.isEmpty()) {
    log(QStringLiteral("playing again failed: ") + error);
    co_return;
  }
  // The jump comes after playback has started: a message stopped at 12000 ms is started, then
  // moved to 12000. Position 0 needs no jump.
  if (at && *at > 0) player_.seek(*at);
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::seek(qint64 positionMs) {
  const SoundPlayer::State state = player_.state();
  if (state == SoundPlayer::State::playing || state == SoundPlayer::State::paused) {
    player_.seek(positionMs);
  } else if (!currentFile_.isEmpty()) {
    // Negative positions become 0: seek(-500) while stopped makes the next resume() begin at the
    // start. Without a current file nothing is kept.
    resumeAtMs_ = std::max<qint64>(0, positionMs);
  }
  co_return;
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::setMuted(bool muted) {
  // Only the volume changes, so a muted message is not paused or stopped.
  player_.setVolume(muted ? 0.0 : 1.0);
  co_return;
}

QCoro::Task<void> AudioPlayerVoicemailPlayback::dispose() {
  disposed_ = true;
  resumeAtMs_.reset();
  player_.stop();
  removeFolder();
  co_return;
}

void AudioPlayerVoicemailPlayback::removeCurrentFile() {
  if (currentFile_.isEmpty()) return;
  // The player is taken off the file before deletion, since Windows can refuse to delete a file
  // that is still open.
  player_.setSourceFile({});
  QFile::remove(currentFile_);
  currentFile_.clear();
}

void AudioPlayerVoicemailPlayback::removeFolder() {
  // The file goes first so that currentFile_ never names a path in a deleted folder. Calling this
  // again does nothing, which lets quitting, dispose() and the destructor all use it.
  removeCurrentFile();
  if (dir_) {
    dir_->remove();
    dir_.reset();
  }
}

}  // namespace tesmo
