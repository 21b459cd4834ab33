#pragma once
// The room's controls bar: microphone and camera (each with a caret that opens the device tray
// above the bar), screen share, reactions, chat, whiteboard, more and leave, then settings,
// participants and host control. Round icon buttons whose labels are their tooltips; counts as
// orange badges. It fits its width: the buttons shrink down to 36 px, the carets go first, and
// below that the row keeps its smallest size and scrolls across (meet_controls_fit.h holds the
// rule). The compact arrangement keeps 36 px buttons; the phone arrangement holds microphone,
// camera, reactions, more and leave spread across the row.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tesmo_meet/src/room/chrome/meet_controls_fit.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"

class QAbstractButton;
class QLabel;
class QToolButton;
class QPushButton;
class QScrollArea;

namespace tesmo::meet {

class MeetDeviceTray;
class MeetRoomMedia;
class MeetRoomState;

class MeetControlsBar : public QWidget {
  Q_OBJECT
 public:
  enum class Tray { none, microphone, camera };
  // The counts the bar shows as badges.
  struct Counts {
    int unreadChat = 0;
    int whiteboardChanges = 0;
    int waiting = 0;
  };

  // The leave button is the room's own (it keeps its name and handler); the bar places it.
  MeetControlsBar(MeetRoomState* state, QPushButton* leave, QWidget* parent = nullptr);

  // What the buttons do (the room's media handlers).
  void setMedia(MeetRoomMedia* media);
  // The reactions button opens this (the room's reaction picker); none: no reactions button.
  void setReactionsHandler(std::function<void()> open);
  // The settings button and the trays' settings chips open this on a tab; none: no button.
  void setSettingsHandler(std::function<void(MeetSettingsTab)> open);
  // The camera tray's "Backgrounds and effects" chip opens this (with the blur chip beside it).
  void setBackgroundsHandler(std::function<void()> open);
  // The buttons that exist only with a handler; the room sets them on every rebuild (rights and
  // the layout change what is offered), then calls refresh().
  void setChatHandler(std::function<void()> open);
  void setWhiteboardHandler(std::function<void()> open);
  void setMoreHandler(std::function<void()> open);
  void setHostControlHandler(std::function<void()> open);
  // The participants button (always there).
  void setParticipantsHandler(std::function<void()> open);
  void setCountsSource(std::function<Counts()> counts);
  void setDensity(MeetControlsDensity density);
  MeetControlsDensity density() const { return density_; }

  // Takes the room's media state and counts anew.
  void refresh();
  const MeetControlsFit& fit() const { return fit_; }
  Tray openTray() const { return tray_; }
  MeetDeviceTray* trayView() const { return trayView_; }
  // The row scrolls across inside this when it does not fit.
  QScrollArea* scroller() const { return scroller_; }
  // The buttons on the bar now, in their order (the carets not included).
  QList<QAbstractButton*> actions() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Row;
  void place();
  void placePhone(int rowHeight);
  QToolButton* roundButton(const QString& name);
  void style(QAbstractButton* button, const QString& icon, const QString& fallback, const QString& tooltip,
             QRgb background, QRgb foreground);
  void setBadge(QAbstractButton* button, const QString& text);
  bool hasCaret(Tray tray) const;
  void toggleTray(Tray tray);
  void showTray();
  int rowHeight() const;

  QPointer<MeetRoomState> state_;
  QPointer<MeetRoomMedia> media_;
  std::function<void()> openReactions_;
  std::function<void(MeetSettingsTab)> openSettings_;
  std::function<void()> openBackgrounds_;
  std::function<void()> openChat_;
  std::function<void()> openWhiteboard_;
  std::function<void()> openMore_;
  std::function<void()> openHostControl_;
  std::function<void()> openParticipants_;
  std::function<Counts()> counts_;
  MeetControlsDensity density_ = MeetControlsDensity::full;
  QScrollArea* scroller_ = nullptr;
  Row* row_ = nullptr;
  QToolButton* settings_ = nullptr;
  QToolButton* microphone_ = nullptr;
  QToolButton* microphoneCaret_ = nullptr;
  QLabel* microphoneLock_ = nullptr;
  QToolButton* camera_ = nullptr;
  QToolButton* cameraCaret_ = nullptr;
  QLabel* cameraLock_ = nullptr;
  QToolButton* share_ = nullptr;
  QToolButton* reactions_ = nullptr;
  QToolButton* chat_ = nullptr;
  QToolButton* whiteboard_ = nullptr;
  QToolButton* more_ = nullptr;
  QPushButton* leave_ = nullptr;
  QToolButton* participants_ = nullptr;
  QToolButton* hostControl_ = nullptr;
  MeetDeviceTray* trayView_ = nullptr;
  Tray tray_ = Tray::none;
  MeetControlsFit fit_;
  int separatorX_ = -1;
  QList<QRect> capsules_;
};

}  // namespace tesmo::meet
