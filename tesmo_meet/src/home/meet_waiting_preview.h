#pragma once
// The guest's own camera and microphone while they wait to be let in: the live preview of the
// lobby media with the microphone chip and the microphone and camera buttons (which set the
// choices the room is joined with), and the microphone's fault under it. It owns the lobby media,
// starts it with the waiting room's choices, follows them, and frees the devices when the waiting
// room asks (admitted, turned away, leaving, gone) so that the room can take them.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "tesmo_meet/src/media/meet_lobby_media.h"
#include "tesmo_meet/src/views/meet_video_view.h"

namespace tesmo::meet {

class MeetMediaFaultNotice;
class MeetMicrophoneFaultSlot;
class MeetVideoPreview;
class MeetWaitingState;
class MeetWebinarBanner;

class MeetWaitingPreview : public QWidget {
  Q_OBJECT
 public:
  // media may be null (no devices to preview): the preview then stays an empty box.
  MeetWaitingPreview(MeetWaitingState* state, std::unique_ptr<MeetLobbyMedia> media, bool mirror,
                     QWidget* parent = nullptr);
  ~MeetWaitingPreview() override;

  MeetVideoPreview* preview() const { return preview_; }
  // The running lobby media, or null once released.
  MeetLobbyMedia* media() const { return media_.get(); }
  const MeetLobbyMediaState& mediaState() const { return mediaState_; }
  MeetMediaFaultNotice* microphoneFault() const;
  // The webinar's banner, or null for a plain meeting.
  MeetWebinarBanner* banner() const { return banner_; }

 private:
  void release();
  void follow();
  void rebuild();
  QCoro::Task<void> retryCamera();

  QPointer<MeetWaitingState> state_;
  std::unique_ptr<MeetLobbyMedia> media_;
  MeetLobbyMediaState mediaState_;
  bool mirror_ = true;
  bool cameraApplied_ = false;
  bool microphoneApplied_ = false;
  MeetVideoPreview* preview_ = nullptr;
  MeetMicrophoneFaultSlot* micFault_ = nullptr;
  MeetWebinarBanner* banner_ = nullptr;
};

}  // namespace tesmo::meet
