/*
 * Runs one open voicemail row: fetches its audio, hands it to the shared playback and mirrors that
 * playback's position, length and state for the row to draw. toggle is a coroutine that changes
 * state between its waits, while the playback's signals arrive on their own and count only while a
 * row is open. toggle, close and dispose each raise the generation, so a toggle still waiting
 * finds itself outdated and leaves the state to the newer action.
 */
#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"

#include "platform/log.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("VoicemailPlayerController"));

}  // namespace

VoicemailPlayerController::VoicemailPlayerController(VoicemailPlayback* playback, Download download, QObject* parent)
    : QObject(parent), playback_(playback), download_(std::move(download)) {
  if (!playback) return;
  subscriptions_ << connect(playback, &VoicemailPlayback::positionChanged, this, [this](qint64 ms) {
    // At the end the bar stays at 0 (the player reports the end position after it ended).
    if (!activeId_ || atEnd_) return;
    positionMs_ = ms;
    notify();
  });
  subscriptions_ << connect(playback, &VoicemailPlayback::durationChanged, this, [this](qint64 ms) {
    if (!activeId_) return;
    durationMs_ = ms;
    notify();
  });
  subscriptions_ << connect(playback, &VoicemailPlayback::stateChanged, this, &VoicemailPlayerController::onState);
}

VoicemailPlayerController::VoicemailPlayerController(VoicemailPlayback* playback, const VoicemailsService& service,
                                                     QObject* parent)
    : VoicemailPlayerController(
          playback,
          [service](QString uuid, std::function<void(double)> onProgress) {
            // The lambda holds its own copy of the service, so a download does not need the
            // caller's object to stay alive.
            return service.downloadVoicemail(std::move(uuid), std::move(onProgress));
          },
          parent) {}

VoicemailPlayerController::~VoicemailPlayerController() { dispose(); }

void VoicemailPlayerController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// On completion the position returns to 0 and atEnd_ blocks later position reports, so a late
// report of 12000 ms cannot push the bar back to the end. Only playing again or a seek, a new
// toggle or a close lifts the block; a pause leaves it.
void VoicemailPlayerController::onState(VoicemailPlaybackState state) {
  if (!activeId_) return;
  playing_ = state == VoicemailPlaybackState::playing;
  if (state == VoicemailPlaybackState::completed) {
    positionMs_ = 0;
    atEnd_ = true;
  } else if (playing_) {
    atEnd_ = false;
  }
  notify();
}

QCoro::Task<bool> VoicemailPlayerController::toggle(VoicemailModel voicemail) {
  QPointer<VoicemailPlayerController> self(this);
  const QString uuid = voicemail.voicemailMessageUuid;
  if (isActive(uuid)) {
    co_await close();
    co_return false;
  }
  const quint64 token = ++generation_;
  // self is tested before any member is read, because the controller may be destroyed during a
  // wait. Example: opening A takes token 1, opening B raises the generation to 2; when A's
  // download returns, 1 differs from 2 and A ends with false without touching B's row.
  auto current = [self, token] { return self && !self->disposed_ && self->generation_ == token; };
  QPointer<VoicemailPlayback> playback = playback_;
  // The old message is released while activeId_ still names it, so signals sent during the release
  // are not taken for the new row's.
  if (playback) co_await playback->release();
  if (!current()) co_return false;

  activeId_ = uuid;
  loading_ = true;
  progress_ = 0;
  playing_ = false;
  atEnd_ = false;
  positionMs_ = 0;
  durationMs_ = 0;
  notify();

  // The local copy keeps the function and its captures alive through the download, even if the
  // controller goes away meanwhile.
  Download download = download_;
  const std::optional<VoicemailAudio> audio = co_await download(uuid, [self, current](double fraction) {
    if (!current()) return;
    self->progress_ = fraction;
    self->notify();
  });
  if (!current()) co_return false;
  // A failed download closes the row without playbackFailed, which is kept for audio that arrived
  // but did not start.
  if (!audio) {
    loading_ = false;
    activeId_.reset();
    notify();
    co_return false;
  }
  if (!playback) co_return false;
  // This controller's mute applies to the shared playback, whichever controller set it last.
  co_await playback->setMuted(muted_);
  if (!current() || !playback) co_return false;
  const QString error = co_await playback->play(audio->bytes, uuid, audio->mimeType);
  if (!current()) co_return false;
  if (!error.isEmpty()) {
    // The message arrived but does not play: close the row and say so, rather than leave it loading.
    log(QStringLiteral("playback did not start: ") + error);
    loading_ = false;
    activeId_.reset();
    notify();
    Q_EMIT playbackFailed(uuid);
    co_return false;
  }
  loading_ = false;
  notify();
  co_return true;
}

void VoicemailPlayerController::togglePlayPause() {
  if (!playback_ || !activeId_) return;
  // playing_ is not changed here: it follows when the playback reports its new state to onState.
  if (playing_) {
    QCoro::connect(playback_->pause(), this, [] {});
  } else {
    QCoro::connect(playback_->resume(), this, [] {});
  }
}

void VoicemailPlayerController::seek(qint64 positionMs) {
  positionMs_ = positionMs;
  atEnd_ = false;  // the bar shows the chosen place; the next play starts there
  notify();
  if (playback_) QCoro::connect(playback_->seek(positionMs), this, [] {});
}

void VoicemailPlayerController::toggleMute() {
  muted_ = !muted_;
  notify();
  if (playback_) QCoro::connect(playback_->setMuted(muted_), this, [] {});
}

QCoro::Task<void> VoicemailPlayerController::close() {
  // The raised generation ends a toggle that is still waiting. Clearing activeId_ before the
  // release makes onState ignore what the playback reports meanwhile. No member is used after the
  // wait, so the controller may be gone by then.
  ++generation_;
  activeId_.reset();
  loading_ = false;
  playing_ = false;
  atEnd_ = false;
  positionMs_ = 0;
  durationMs_ = 0;
  notify();
  // The row is closed: the message's file goes.
  QPointer<VoicemailPlayback> playback = playback_;
  if (playback) co_await playback->release();
}

qint64 VoicemailPlayerController::durationMsFor(const VoicemailModel& voicemail) const {
  // The list's duration is in seconds: 12 gives 12000 ms until the playback reports a length above
  // 0.
  return durationMs_ > 0 ? durationMs_ : voicemail.duration * 1000;
}

// Runs once, so the destructor may follow an explicit call. The release is tied to the playback
// and not to this object, which may be in its destructor and gone before the release ends.
void VoicemailPlayerController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  for (const auto& c : subscriptions_) disconnect(c);
  subscriptions_.clear();
  // Only the open message of this controller is stopped; the playback itself stays.
  if (playback_ && activeId_) QCoro::connect(playback_->release(), playback_.data(), [] {});
  activeId_.reset();
}

}  // namespace tesmo
