#pragma once
// The meeting settings dialog, opened from the room: Audio (microphone and speaker, noise
// suppression with what the platform really applied), Video (a camera preview, the camera, self
// view mirroring) and General (where the video feeds sit while someone shares a screen). Every
// change goes to the room at once; the dialog has no OK button.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/rules/meet_devices.h"
#include "tesmo_meet/src/rules/meet_stage.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tesmo::meet {

class MeetRoomSession;
class MeetLobbyMedia;

enum class MeetSettingsTab { audio, video, general };

// The status an applied-state row shows for a switch the user asked for.
struct MeetAppliedStatus {
  QString text;
  QRgb color = 0;  // 0: the secondary text colour
};
MeetAppliedStatus meetAppliedStatus(bool busy, MeetAudioProcessingState applied, bool requested);

// The height the settings body may take in a window of this height.
int meetSettingsSectionHeight(int windowHeight);

// The device drop-downs (one row per kind with devices listed); the lobby uses them too.
class MeetDeviceSection : public QWidget {
  Q_OBJECT
 public:
  MeetDeviceSection(const MeetDeviceState& devices, QList<MeetDeviceKind> kinds, bool busy,
                    std::function<void(MeetDevicePick)> onPick, QWidget* parent = nullptr);
  bool isEmpty() const { return rows_ == 0; }

 private:
  int rows_ = 0;
};

// The camera preview hooks the room gives.
struct MeetSettingsPreview {
  std::function<std::unique_ptr<MeetLobbyMedia>()> createMedia;
  std::function<bool()> isLive;
  std::function<QWidget*(QWidget* parent)> buildLive;
  QString name;
};

struct MeetSettingsInputs {
  // The room's session when it has local media (its devices and voice processing); none in the lobby.
  QPointer<MeetRoomSession> session;
  std::function<void(bool)> onNoiseSuppressionChanged;
  bool mirrorSelfView = true;
  std::function<void(bool)> onMirrorSelfViewChanged;
  std::function<void(MeetDevicePick)> onSelectDevice;
  std::optional<MeetScreenShareFeedPosition> shareFeedPosition;
  std::function<void(MeetScreenShareFeedPosition)> onShareFeedPositionChanged;
  MeetSettingsTab initialTab = MeetSettingsTab::audio;
  std::optional<MeetSettingsPreview> preview;
};

class MeetSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  MeetSettingsDialog(MeetSettingsInputs inputs, QWidget* parent);
  ~MeetSettingsDialog() override;

  MeetSettingsTab tab() const { return tab_; }
  void select(MeetSettingsTab tab);
  // The private camera preview while the Video tab shows it (the meeting's camera off).
  MeetLobbyMedia* previewMedia() const { return previewMedia_.get(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // The dialog's own colours (its background, title and close button) for the theme now.
  void applyColors();
  QWidget* audioSection();
  QWidget* videoSection();
  QWidget* generalSection();
  QWidget* cameraPreview();
  void updatePreviewMedia();
  void disposePreviewMedia();

  MeetSettingsInputs in_;
  MeetSettingsTab tab_ = MeetSettingsTab::audio;
  QList<QToolButton*> tabButtons_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  bool rebuildQueued_ = false;
  std::unique_ptr<MeetLobbyMedia> previewMedia_;
  std::optional<QString> previewCameraId_;
};

class MeetRoomState;

// Opens the settings over the room (modal inside it) with the room's values and handlers.
MeetSettingsDialog* openMeetSettings(QWidget* room, MeetRoomState* state, MeetRoomMedia* media, MeetSettingsTab tab);

}  // namespace tesmo::meet
