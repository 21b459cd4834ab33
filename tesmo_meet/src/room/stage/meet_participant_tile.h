#pragma once
// One tile of the room's stage: one participant's camera or shared screen. It shows the
// session's video view of that source or, without video, the participant's avatar; over it a
// border that lights while the participant speaks (camera tiles), the name plate with the
// microphone state, and the participant's place in the raised-hand queue; in the top-right
// corner the controls that show while the pointer is over the tile (or for 3 s after a touch):
// the host's menu, pin and full view. A double click asks for full view.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "tesmo_meet/src/room/stage/meet_stage_geometry.h"
#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/room/stage/meet_tile_controls.h"
#include "tesmo_meet/src/rules/meet_stage.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_photo_loader.h"

class QTimer;

namespace tesmo::meet {

class MeetRoomSession;
class MeetTileOverlay;

class MeetParticipantTile : public QWidget {
  Q_OBJECT
 public:
  // The session may be none (no video then: the avatar shows).
  MeetParticipantTile(MeetRoomSession* session, const MeetTileSpec& tile, QWidget* parent = nullptr);

  // The tile's values, given anew on every rebuild of the room.
  struct State {
    MeetRoomParticipant participant;
    std::optional<int> handPosition;
    bool mirrored = false;  // the room's mirror choice holds for this tile
    QColor avatarColor;
    // The address of the participant's picture (empty for none): drawn in the avatar once loaded.
    QString avatarPhoto;
    MeetColors colors;
    bool pinned = false;
    bool maximized = false;
    // The host actions the viewer may apply to this participant, in menu order.
    QList<MeetTileAction> moderatorActions;
    // The live reactions this participant sent, oldest first.
    QList<MeetLiveReaction> reactions;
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
  // Something floating over the tile that the name plate keeps clear of (in the tile's
  // coordinates; empty for nothing): the phone stage's own camera over the large tile.
  void setPlateKeepClear(const QRectF& box);
  QRectF plateKeepClear() const { return plateKeepClear_; }
  // The name plate as painted: its box and its (elided) text; an empty box when there is no
  // room for one.
  QRectF plateBox() const;
  QString plateShownText() const;
  QFont plateFont() const;
  // The corner controls are shown (pointer over the tile, or a touch less than 3 s ago).
  bool revealed() const { return revealed_; }
  MeetTileButton* pinButton() const { return pin_; }
  MeetTileButton* fullViewButton() const { return fullView_; }
  // The host's menu button; hidden without actions.
  MeetTileButton* menuButton() const { return menuButton_; }
  MeetTileMenu* moderatorMenu() const { return menu_; }
  // The controls' labels: "Pin <name>" / "Unpin <name>" ("presentation" on a screen share),
  // "Full view" / "Exit full view".
  QString pinLabel() const;
  QString fullViewLabel() const;
  // The hand badge's spoken text (empty while the hand is down).
  QString handBadgeText() const;
  // The avatar shows the participant's picture (not the initials).
  bool avatarPhotoShown() const { return !picture_.shown().isNull(); }
  MeetReactionLane* reactionLane() const { return lane_; }
  // Where the tile sits, which sets its corners: on the stage rounded at 12 px; in the phone
  // stage's filmstrip at 8 px; as the phone stage's floating own camera at 10 px (the stage shows
  // through them), named for assistive technology "Your camera. Drag to move.".
  enum class Frame { stage, filmstrip, floating };
  void setFrame(Frame frame);
  Frame frame() const { return frame_; }
  bool floating() const { return frame_ == Frame::floating; }
  double cornerRadius() const;
  // At most this many reactions float over one tile (the newest).
  static constexpr int kMaxReactions = 8;

 Q_SIGNALS:
  void pinRequested();
  void maximizeRequested();
  void moderatorActionChosen(const QString& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void syncVideo();
  void placeChildren();
  void syncControls();
  void syncReactions();
  void setRevealed(bool revealed);
  void revealForTouch();
  QString spokenName() const;
  void retranslate();

  QPointer<MeetRoomSession> session_;
  QString key_;
  MeetVideoSource source_ = MeetVideoSource::camera;
  State state_;
  QPointer<QWidget> video_;
  MeetTileOverlay* overlay_ = nullptr;
  MeetTileButton* menuButton_ = nullptr;
  MeetTileMenu* menu_ = nullptr;
  MeetTileButton* pin_ = nullptr;
  MeetTileButton* fullView_ = nullptr;
  QTimer* hideTimer_ = nullptr;
  MeetReactionLane* lane_ = nullptr;
  bool revealed_ = false;
  Frame frame_ = Frame::stage;
  QRectF plateKeepClear_;
  MeetAvatarPicture picture_;
  friend class MeetTileOverlay;
};

}  // namespace tesmo::meet
