#pragma once
// One tile of the room's stage: one participant's camera or shared screen. It shows the
// session's video view of that source or, without video, the participant's avatar; over it a
// border that lights while the participant speaks (camera tiles), the name plate with the
// microphone state, and the participant's place in the raised-hand queue.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "tesmo_meet/src/room/meet_stage_geometry.h"
#include "tesmo_meet/src/rules/meet_stage.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

class LiveKitMeetRoomSession;
class MeetTileOverlay;

class MeetParticipantTile : public QWidget {
  Q_OBJECT
 public:
  // The session may be none (no video then: the avatar shows).
  MeetParticipantTile(LiveKitMeetRoomSession* session, const MeetTileSpec& tile, QWidget* parent = nullptr);

  // The tile's values, given anew on every rebuild of the room.
  struct State {
    MeetRoomParticipant participant;
    std::optional<int> handPosition;
    bool mirrored = false;  // the room's mirror choice holds for this tile
    QColor avatarColor;
    MeetColors colors;
    bool operator==(const State&) const = default;
  };
  void setState(const State& state);

  QString key() const { return key_; }
  bool screenShare() const { return source_ == MeetVideoSource::screenShare; }
  const State& state() const { return state_; }
  // The participant's video should show (the flag is on).
  bool wantsVideo() const;
  // A video view of the session is in the tile (not the avatar).
  bool showsVideo() const;
  bool speakingBorder() const { return !screenShare() && state_.participant.speaking; }
  // The name plate's text ("— presenting" on a screen share, " (you)" on the own camera).
  QString plateText() const;
  MeetTileChrome chrome() const { return MeetTileChrome::forBox(size()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void syncVideo();
  void placeChildren();

  QPointer<LiveKitMeetRoomSession> session_;
  QString key_;
  MeetVideoSource source_ = MeetVideoSource::camera;
  State state_;
  QPointer<QWidget> video_;
  MeetTileOverlay* overlay_ = nullptr;
  friend class MeetTileOverlay;
};

}  // namespace tesmo::meet
