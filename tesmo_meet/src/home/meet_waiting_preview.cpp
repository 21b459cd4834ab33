#include "tesmo_meet/src/home/meet_waiting_preview.h"

#include <QVBoxLayout>

#include "tesmo_meet/src/home/meet_waiting_state.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

MeetWaitingPreview::MeetWaitingPreview(MeetWaitingState* state, std::unique_ptr<MeetLobbyMedia> media, bool mirror,
                                       QWidget* parent)
    : QWidget(parent), state_(state), media_(std::move(media)), mirror_(mirror) {
  setObjectName(QStringLiteral("meetWaitingPreview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  MeetPreJoinActions actions;
  actions.toggleMicrophone = [this] {
    if (state_) state_->toggleMicrophone();
  };
  actions.toggleCamera = [this] {
    if (state_) state_->toggleCamera();
  };
  preview_ = new MeetVideoPreview(actions, this);
  column->addWidget(preview_);
  // A microphone that could not start, without "Try again" (the room starts it afresh).
  micFault_ = new MeetMicrophoneFaultSlot(QStringLiteral("meetWaitingMicrophoneFault"), {}, this);
  column->addWidget(micFault_);
  // The webinar's banner under the preview.
  if (state_ && state_->params().lobby && state_->params().lobby->banner && !state_->params().lobbyCode.isEmpty()) {
    banner_ = new MeetWebinarBanner(this);
    column->addWidget(banner_);
    banner_->setAddress(state_->params().api.lobbyBannerUri(state_->params().lobbyCode, state_->params().lobby->banner->sha256));
  }
  column->addStretch(1);

  if (state_) {
    connect(state_, &MeetWaitingState::changed, this, [this] {
      follow();
      rebuild();
    });
    connect(state_, &MeetWaitingState::releasePreview, this, &MeetWaitingPreview::release);
  }
  if (media_ && state_ && !state_->outcome() && !state_->leaving()) {
    connect(media_.get(), &MeetLobbyMedia::changed, this, [this] {
      if (!media_) return;
      mediaState_ = media_->state();
      rebuild();
    });
    mediaState_ = media_->state();
    cameraApplied_ = state_->cameraOn();
    microphoneApplied_ = state_->microphoneOn();
    meetDetach(media_->start(cameraApplied_, microphoneApplied_), this);
  } else {
    release();
  }
  // The preview's tooltips and chips in the language of the moment.
  followMeetTexts(this, [this] { rebuild(); });
}

MeetWaitingPreview::~MeetWaitingPreview() {
  if (!media_) return;
  media_->disconnect(this);
  media_->dispose();
  media_.release()->deleteLater();
}

// The user's choices reach the running preview, one step each, in order.
void MeetWaitingPreview::follow() {
  if (!media_ || !state_) return;
  if (state_->cameraOn() != cameraApplied_) {
    cameraApplied_ = state_->cameraOn();
    meetDetach(media_->setCameraEnabled(cameraApplied_), this);
  }
  if (state_->microphoneOn() != microphoneApplied_) {
    microphoneApplied_ = state_->microphoneOn();
    meetDetach(media_->setMicrophoneEnabled(microphoneApplied_), this);
  }
}

void MeetWaitingPreview::release() {
  std::unique_ptr<MeetLobbyMedia> media = std::move(media_);
  media_.reset();
  if (!media) return;
  media->disconnect(this);
  media->dispose();
  // Steps still running on it finish on their own; the object goes once they had their turn.
  media.release()->deleteLater();
  mediaState_ = MeetLobbyMediaState{};
  rebuild();
}

QCoro::Task<void> MeetWaitingPreview::retryCamera() {
  QPointer<MeetWaitingPreview> self(this);
  if (media_) co_await media_->setCameraEnabled(false);
  // The camera comes back only while the guest still has it on.
  if (!self || !media_ || !state_ || !state_->cameraOn()) co_return;
  co_await media_->setCameraEnabled(true);
}

void MeetWaitingPreview::rebuild() {
  const QString name = state_ ? state_->params().displayName : QString();
  const QString seed = state_ && !state_->params().avatarSeed.isEmpty() ? state_->params().avatarSeed : name;
  QPointer<MeetWaitingPreview> self(this);
  preview_->setAvatarPhoto(state_ ? state_->params().avatarUrl : QString());
  preview_->setState(
      mediaState_, name, seed, mirror_, media_.get(),
      [self](QWidget* parent) -> QWidget* {
        if (self && self->media_) return self->media_->buildPreview(parent);
        return new QWidget(parent);
      },
      [self] {
        if (self) meetDetach(self->retryCamera(), self.data());
      });
  // The choices are for the room: once the request has ended there is nothing to choose.
  const bool waiting = state_ && !state_->outcome();
  if (auto* controls = preview_->findChild<QWidget*>(QStringLiteral("meetPreJoinControls"))) controls->setVisible(waiting);

  micFault_->follow(mediaState_.microphone);
}

MeetMediaFaultNotice* MeetWaitingPreview::microphoneFault() const { return micFault_->notice(); }

}  // namespace tesmo::meet
