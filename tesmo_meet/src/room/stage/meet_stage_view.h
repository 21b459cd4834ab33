#pragma once
// The room's main area: every participant's camera and every shared screen as tiles, either in a
// paged grid fitted to the space at 16:9 or, when a tile is pinned or a screen is shared, that
// tile large with a strip of the others below it. Tile widgets are kept per tile key, so a
// tile's video survives reordering and paging. What is on screen decides what the media server
// sends: each remote video is asked for at the size it is drawn, and paused while off screen.
// A tile can be pinned (it takes the stage) or put in full view (it alone fills the area until
// "Exit full view" or Escape); a host's tile menu runs the roster's moderation actions.
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/rules/meet_stage.h"
#include "tesmo_meet/src/session/meet_room_session.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QWindow;

namespace tesmo::meet {

class MeetPipDrag;
class MeetPresenterSwitcher;
class MeetRoomRoster;
class MeetRoomState;

class MeetStageView : public QWidget {
  Q_OBJECT
 public:
  explicit MeetStageView(MeetRoomState* state, QWidget* parent = nullptr);

  // Takes the room's participants and media anew (on every change of the room).
  void refresh();

  // The tile of a key (none when there is no such tile).
  MeetParticipantTile* tile(const QString& key) const { return tiles_.value(key); }
  // The keys of the tiles on screen now, in their order.
  QStringList shownKeys() const;
  QString pinnedKey() const { return focus_.tileKey.value_or(QString()); }
  std::optional<QString> focusedKey() const;
  int page() const { return page_; }
  int pageCount() const;
  // Pins the tile to the stage, or unpins it when it is the pinned one.
  void togglePin(const QString& key);
  void showPage(int page);
  // The moderation that the tiles' host menus offer and run (none: no menus).
  void setRoster(MeetRoomRoster* roster);
  // Full view: the key of the tile shown alone (empty when none).
  QString maximizedKey() const { return maximizedKey_; }
  void toggleMaximized(const QString& key);
  void exitMaximized();
  QPushButton* exitFullViewButton() const { return exitFullView_; }
  // Room kept free at the top of the stage (the presence toasts over it), so no tile is under it.
  void setTopInset(int inset);
  int topInset() const { return topInset_; }
  // Shows this tile large (the presenter switcher's choice): pinned, whatever was before.
  void focusTile(const QString& key);
  // The chips to choose whose shared screen shows large (two or more sharing).
  MeetPresenterSwitcher* presenterSwitcher() const { return switcher_; }
  // The strip of the other tiles under the stage, its scroll offset and its arrows (shown while
  // there is more to that side).
  QWidget* feedStrip() const { return strip_; }
  int feedOffset() const { return stripOffset_; }
  bool feedScrolling() const;
  QToolButton* feedPrevious() const { return stripPrevious_; }
  QToolButton* feedNext() const { return stripNext_; }
  // The tile a picture-in-picture window would follow (the pinned tile, else a remote share,
  // else the speaking or a camera-on remote participant; never the user's own), chosen anew on
  // every refresh. This desktop has no such window: nothing shows it.
  std::optional<MeetTileSpec> pipTile() const { return pipTile_; }
  // Where the strip sits while a shared screen is on the stage (none: at the bottom), and the
  // button over the share that chooses it; the strip scrolls down when it stands at a side.
  void setFeedPosition(std::optional<MeetScreenShareFeedPosition> position);
  std::optional<MeetScreenShareFeedPosition> feedPosition() const { return feedPosition_; }
  Qt::Orientation feedAxis() const { return stripAxis_; }
  QToolButton* feedPositionButton() const { return feedPositionButton_; }
  // The phone layout's stage: the speaker (or the pinned or shared tile) large with a filmstrip of
  // the others along one edge and the own camera floating in a corner; or, with the grid on,
  // everybody four to a page.
  void setPhoneLayout(bool phone);
  bool phoneLayout() const { return phone_; }
  void setPhoneGrid(bool grid);
  bool phoneGrid() const { return phoneGrid_; }
  // The key of the floating own camera tile (empty when none floats).
  QString selfViewKey() const { return selfViewKey_; }
  // The floating tile's corner and drag (a tap on it pins the own camera).
  MeetPipDrag* selfViewDrag() const { return pipDrag_; }

 Q_SIGNALS:
  // The user chose where the video feeds go (the room keeps and remembers it).
  void feedPositionChosen(MeetScreenShareFeedPosition position);
  // A tile went into full view or came out of it.
  void maximizedChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The name plates of the tiles under the floating own camera keep clear of it.
  void keepPlatesClear();
  void layoutTiles();
  void placeGrid(const QList<MeetTileSpec>& tiles, QRect area, QList<MeetParticipantTile*>& shown);
  void placeStage(const MeetStage& stage, QRect area, QList<MeetParticipantTile*>& shown);
  MeetParticipantTile* tileFor(const MeetTileSpec& spec);
  void runTileAction(const QString& key, const QString& id);
  bool placeMaximized(QRect area, QList<MeetParticipantTile*>& shown);
  void pageStrip(int direction);
  // The look of a strip: gap between items, their width to height, padding inside the strip.
  struct StripLook {
    int gap = 12;
    double aspect = 1.6;
    QMargins padding;
  };
  void placeStrip(const QList<MeetTileSpec>& others, QRect box, Qt::Orientation axis, QList<MeetParticipantTile*>& shown,
                  const StripLook& look);
  void placePhoneStage(const MeetStage& stage, QRect area, QList<MeetParticipantTile*>& shown);
  MeetStage currentStage() const;
  int perPage() const;
  void showFeedPositionMenu();
  void adopt(MeetParticipantTile* tile, QWidget* parent);
  void sendVideoSettings(const QList<MeetParticipantTile*>& shown);
  // Whether anything of the stage can be seen: shown, in a window that is neither minimised nor
  // unexposed (hidden whole). Watches that window's state.
  bool onScreen();

  QPointer<MeetRoomState> state_;
  QPointer<MeetRoomRoster> roster_;
  QString maximizedKey_;
  QPushButton* exitFullView_ = nullptr;
  MeetPresenterSwitcher* switcher_ = nullptr;
  QWidget* strip_ = nullptr;
  QToolButton* stripPrevious_ = nullptr;
  QToolButton* stripNext_ = nullptr;
  QVariantAnimation* stripScroll_ = nullptr;
  QToolButton* feedPositionButton_ = nullptr;
  std::optional<MeetScreenShareFeedPosition> feedPosition_;
  Qt::Orientation stripAxis_ = Qt::Horizontal;
  bool phone_ = false;
  bool phoneGrid_ = false;
  QString selfViewKey_;
  MeetPipDrag* pipDrag_ = nullptr;
  int stripOffset_ = 0;
  int topInset_ = 0;
  int stripMax_ = 0;
  QPointer<MeetRoomSession> session_;
  QHash<QString, MeetParticipantTile*> tiles_;
  QList<MeetTileSpec> specs_;
  MeetShareTracker shares_;
  MeetActiveSpeakerTracker speaker_;
  MeetStageFocus focus_;
  int page_ = 0;
  QLabel* waiting_ = nullptr;
  QWidget* pager_ = nullptr;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  // What each remote video was last asked for, by tile key.
  // What was asked for each tile's video, and for which participant sid (one who came back under
  // a new sid is asked for again).
  QHash<QString, std::pair<QString, MeetRemoteVideoSettings>> sent_;
  QStringList shownKeys_;
  QPointer<QWidget> watchedWindow_;
  QPointer<QWindow> watchedHandle_;
  std::optional<MeetTileSpec> pipTile_;
};

}  // namespace tesmo::meet
