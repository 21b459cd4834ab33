#pragma once
// The room's controls bar: microphone and camera (each with a caret that opens the device tray
// above the bar), screen share, reactions, leave, then participants. It fits its width: the
// buttons shrink down to 36 px, the carets go first, and below that the row keeps its smallest
// size and runs past the edges (meet_controls_fit.h holds the rule).
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tesmo_meet/src/room/meet_controls_fit.h"
#include "tesmo_meet/src/room/meet_settings_dialog.h"

class QLabel;
class QToolButton;
class QPushButton;

namespace tesmo::meet {

class MeetDeviceTray;
class MeetRoomMedia;
class MeetRoomState;

class MeetControlsBar : public QWidget {
  Q_OBJECT
 public:
  enum class Tray { none, microphone, camera };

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

  // Takes the room's media state and counts anew.
  void refresh();
  const MeetControlsFit& fit() const { return fit_; }
  Tray openTray() const { return tray_; }
  MeetDeviceTray* trayView() const { return trayView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  QToolButton* roundButton(const QString& name);
  void style(QToolButton* button, const QString& text, const QString& tooltip, QRgb background, QRgb foreground);
  bool hasCaret(Tray tray) const;
  void toggleTray(Tray tray);
  void showTray();

  QPointer<MeetRoomState> state_;
  QPointer<MeetRoomMedia> media_;
  std::function<void()> openReactions_;
  std::function<void(MeetSettingsTab)> openSettings_;
  std::function<void()> openBackgrounds_;
  QToolButton* settings_ = nullptr;
  QToolButton* microphone_ = nullptr;
  QToolButton* microphoneCaret_ = nullptr;
  QLabel* microphoneLock_ = nullptr;
  QToolButton* camera_ = nullptr;
  QToolButton* cameraCaret_ = nullptr;
  QLabel* cameraLock_ = nullptr;
  QToolButton* share_ = nullptr;
  QToolButton* reactions_ = nullptr;
  QPushButton* leave_ = nullptr;
  QToolButton* participants_ = nullptr;
  MeetDeviceTray* trayView_ = nullptr;
  Tray tray_ = Tray::none;
  MeetControlsFit fit_;
  int separatorX_ = -1;
  QList<QRect> capsules_;
};

}  // namespace tesmo::meet
