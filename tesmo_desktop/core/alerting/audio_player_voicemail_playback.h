#pragma once
// Plays one voicemail message at a time from its downloaded bytes. The bytes are written to
// a private temporary folder (owner-only) under a name made from a hash of the message id;
// the file stays while the message is the current one (a call that stops the sound does not
// take it away: play goes on from where it stopped) and goes when the message is released,
// the next message plays, or the program quits.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/alerting/sound_player.h"

namespace tesmo {

enum class VoicemailPlaybackState { stopped, playing, paused, completed };
QString toString(VoicemailPlaybackState state);

// What the voicemail player of the history screens drives.
class VoicemailPlayback : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Empty text on success, else the error.
  virtual QCoro::Task<QString> play(QByteArray bytes, QString messageId, QString mimeType) = 0;
  // Stops the sound and keeps the message: resume() plays it again from where it stopped.
  virtual QCoro::Task<void> stop() = 0;
  // Stops the sound and forgets the message (its file goes).
  virtual QCoro::Task<void> release() = 0;
  virtual QCoro::Task<void> pause() = 0;
  // Goes on after pause(); after a stop or the end, plays the message again, from the position
  // of the stop or of a seek made meanwhile (else from the start).
  virtual QCoro::Task<void> resume() = 0;
  // While stopped or at the end, the position is kept for the next resume().
  virtual QCoro::Task<void> seek(qint64 positionMs) = 0;
  virtual QCoro::Task<void> setMuted(bool muted) = 0;
  virtual QCoro::Task<void> dispose() = 0;

 Q_SIGNALS:
  void stateChanged(tesmo::VoicemailPlaybackState state);
  void positionChanged(qint64 positionMs);
  void durationChanged(qint64 durationMs);
};

class AudioPlayerVoicemailPlayback : public VoicemailPlayback {
  Q_OBJECT
 public:
  explicit AudioPlayerVoicemailPlayback(QObject* parent = nullptr);
  ~AudioPlayerVoicemailPlayback() override;

  QCoro::Task<QString> play(QByteArray bytes, QString messageId, QString mimeType) override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> release() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> resume() override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  QCoro::Task<void> setMuted(bool muted) override;
  QCoro::Task<void> dispose() override;

  VoicemailPlaybackState state() const { return state_; }
  // The file now playing (empty when none) and the private folder (empty before the first play).
  QString currentFile() const { return currentFile_; }
  QString folder() const;
  const SoundPlayer& player() const { return player_; }

  // The file name for a message: a hash of the id, ".mp3" for "audio/mpeg", else ".wav".
  static QString fileNameFor(const QString& messageId, const QString& mimeType);

 private:
  void removeCurrentFile();
  void removeFolder();

  SoundPlayer player_;
  std::unique_ptr<QTemporaryDir> dir_;
  QString currentFile_;
  VoicemailPlaybackState state_ = VoicemailPlaybackState::stopped;
  // Where the next resume() starts, when not at the start.
  std::optional<qint64> resumeAtMs_;
  bool disposed_ = false;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::VoicemailPlaybackState)
