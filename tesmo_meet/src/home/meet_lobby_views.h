#pragma once
// The pieces of the pre-join lobby besides those of the page (meet_lobby_page.h): the notice of
// a camera or microphone that could not start (headline, advice, "Try again") and the place under a preview that shows the microphone's, the
// round pre-join buttons, and the camera preview with its microphone chip and the buttons over
// it. They keep no meeting state: they draw what they are given and call the actions they are
// given.
#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

#include "tesmo_meet/src/media/meet_lobby_media.h"
#include "tesmo_meet/src/views/meet_video_view.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace tesmo::meet {

class MeetSpinnerTurn;

// A camera or microphone that could not start: what went wrong and what to do, and "Try again"
// (only with a retry action, and never for a denied or unsupported device).
class MeetMediaFaultNotice : public QFrame {
  Q_OBJECT
 public:
  MeetMediaFaultNotice(MeetDeviceKind kind, MeetMediaFault fault, std::function<void()> retry, bool compact,
                       QWidget* parent = nullptr);
  QString headline() const;
  QString advice() const;
  // The "Try again" button, or null when none is offered.
  QPushButton* retryButton() const { return retry_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Follows the meeting theme around it (light or dark).
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  QLabel* headline_ = nullptr;
  QLabel* advice_ = nullptr;
  QPushButton* retry_ = nullptr;
};

// Where a microphone that could not start says so, under a preview: its fault notice while the
// microphone has failed (made afresh when the fault changes), hidden otherwise.
class MeetMicrophoneFaultSlot : public QWidget {
  Q_OBJECT
 public:
  // noticeName: the notice's object name; retry: its "Try again" (none: not offered).
  MeetMicrophoneFaultSlot(const QString& noticeName, std::function<void()> retry, QWidget* parent = nullptr);
  void follow(const MeetTrackState& microphone);
  // The notice while it shows, else null.
  MeetMediaFaultNotice* notice() const { return notice_; }

 private:
  QString noticeName_;
  std::function<void()> retry_;
  MeetMediaFaultNotice* notice_ = nullptr;
  std::optional<MeetMediaFault> shown_;
};

// A round pre-join button: red when it warns (off), the accent colour when active, else the
// control colour; a spinner while busy.
class MeetPreJoinButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Glyph { microphone, camera, background, devices, settings };
  MeetPreJoinButton(Glyph glyph, int size, QWidget* parent = nullptr);
  // crossed: the glyph struck through.
  void setLook(bool danger, bool active, bool busy, bool crossed);
  bool danger() const { return danger_; }
  bool active() const { return active_; }
  bool busy() const { return busy_; }
  bool crossed() const { return crossed_; }
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  int size_;
  bool danger_ = false;
  bool active_ = false;
  bool busy_ = false;
  bool crossed_ = false;
  MeetSpinnerTurn* spinner_ = nullptr;
};

// What the buttons under or over the preview do; an action left empty hides its button (the
// microphone and camera always show).
struct MeetPreJoinActions {
  std::function<void()> toggleMicrophone;
  std::function<void()> toggleCamera;
  std::function<void()> openBackgrounds;
  std::function<void()> openDevices;
  std::function<void()> openSettings;
};

// The camera preview: the live picture (mirrored as asked), "Starting your camera…", the
// camera's fault with "Try again", or the avatar and name while the camera is off; the
// microphone chip at the top left and the pre-join buttons at the bottom (under the picture
// instead when there is too little height).
class MeetVideoPreview : public QWidget {
  Q_OBJECT
 public:
  MeetVideoPreview(MeetPreJoinActions actions, QWidget* parent = nullptr);

  // The picture of the live camera (made once per preview media and kept while it is live).
  using PreviewBuilder = std::function<QWidget*(QWidget* parent)>;
  void setState(const MeetLobbyMediaState& state, const QString& displayName, const QString& avatarSeed, bool mirror,
                const void* mediaIdentity, PreviewBuilder builder, std::function<void()> retryCamera);
  // The address of the user's picture for the avatar (empty for none); taken by the next setState.
  void setAvatarPhoto(const QString& address) { avatarPhoto_ = address; }

  // The microphone chip (its tooltip says how the microphone is).
  MeetPreJoinButton* statusChip() const { return chip_; }
  MeetPreJoinButton* microphoneButton() const { return microphone_; }
  MeetPreJoinButton* cameraButton() const { return camera_; }
  MeetPreJoinButton* backgroundButton() const { return background_; }
  MeetPreJoinButton* devicesButton() const { return devices_; }
  MeetPreJoinButton* settingsButton() const { return settings_; }
  // The live picture, or null.
  QWidget* picture() const { return picture_; }
  MeetMediaFaultNotice* cameraFault() const { return fault_; }
  bool overlayControls() const { return overlay_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeChildren();
  QRect pictureRect() const;

  MeetPreJoinActions actions_;
  QWidget* frame_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QWidget* offView_ = nullptr;
  QWidget* avatar_ = nullptr;
  QString avatarPhoto_;
  QLabel* offName_ = nullptr;
  QLabel* starting_ = nullptr;
  QWidget* faultHost_ = nullptr;
  MeetMediaFaultNotice* fault_ = nullptr;
  std::optional<MeetMediaFault> shownFault_;
  QWidget* pictureHost_ = nullptr;
  QPointer<QWidget> picture_;
  const void* pictureOf_ = nullptr;
  MeetPreJoinButton* chip_ = nullptr;
  QWidget* controls_ = nullptr;
  MeetPreJoinButton* microphone_ = nullptr;
  MeetPreJoinButton* camera_ = nullptr;
  MeetPreJoinButton* background_ = nullptr;
  MeetPreJoinButton* devices_ = nullptr;
  MeetPreJoinButton* settings_ = nullptr;
  QString avatarKey_;
  bool overlay_ = true;
};

}  // namespace tesmo::meet
