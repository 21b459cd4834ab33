#pragma once
// Which voicemail of a list is open and how its playback stands. Each screen that lists
// voicemails owns one controller; all of them drive the one shared voicemail playback, so one
// message sounds at a time. A generation counter lets the newest toggle win: older work gives
// up at its next check.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"
#include "tesmo_desktop/features/voicemails/services/voicemails_service.h"

namespace tesmo {

class VoicemailPlayerController : public QObject {
  Q_OBJECT
 public:
  using Download = std::function<QCoro::Task<std::optional<VoicemailAudio>>(QString uuid, std::function<void(double)>)>;

  VoicemailPlayerController(VoicemailPlayback* playback, Download download, QObject* parent = nullptr);
  VoicemailPlayerController(VoicemailPlayback* playback, const VoicemailsService& service, QObject* parent = nullptr);
  ~VoicemailPlayerController() override;

  const std::optional<QString>& activeId() const { return activeId_; }
  bool loading() const { return loading_; }
  double progress() const { return progress_; }
  bool playing() const { return playing_; }
  qint64 positionMs() const { return positionMs_; }
  qint64 durationMs() const { return durationMs_; }
  bool muted() const { return muted_; }
  bool isDisposed() const { return disposed_; }

  // Closes the voicemail when it is the open one, else downloads and plays it. True only when
  // this voicemail's playback started and nothing newer happened meanwhile.
  QCoro::Task<bool> toggle(VoicemailModel voicemail);
  void togglePlayPause();
  void seek(qint64 positionMs);
  void toggleMute();
  QCoro::Task<void> close();
  bool isActive(const QString& uuid) const { return activeId_ && *activeId_ == uuid; }
  // The playback's length once known, else the list's duration.
  qint64 durationMsFor(const VoicemailModel& voicemail) const;
  void dispose();

 Q_SIGNALS:
  void changed();
  // The message arrived but could not be played; the row has closed.
  void playbackFailed(const QString& uuid);

 private:
  void notify();
  void onState(VoicemailPlaybackState state);

  QPointer<VoicemailPlayback> playback_;
  Download download_;
  std::optional<QString> activeId_;
  bool loading_ = false;
  double progress_ = 0;
  bool playing_ = false;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  bool muted_ = false;
  bool atEnd_ = false;  // the message played to its end and nothing moved the bar since
  quint64 generation_ = 0;
  bool disposed_ = false;
  QList<QMetaObject::Connection> subscriptions_;
};

}  // namespace tesmo
