#pragma once
// The preview column of the meetings home: the camera preview with its pre-join buttons, the
// microphone's fault or silence notice, and the "Devices and audio" disclosure (device choices,
// noise suppression, mirroring). It draws the home's lobby (meet_home_lobby.h) and opens the
// background-effects and settings dialogs over the home for the preview.
#include <QPointer>
#include <QWidget>

#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tesmo::meet {

class MeetLobbyNotice;
class MeetMediaFaultNotice;
class MeetMicrophoneFaultSlot;
class MeetVideoPreview;
class MeetWebinarBanner;

// The one-line summary of the devices disclosure.
QString meetLobbyDeviceSummary(const MeetDeviceState& devices, bool microphoneOn, bool cameraOn);

class MeetHomeLobbyView : public QWidget {
  Q_OBJECT
 public:
  MeetHomeLobbyView(MeetHomeLobby* lobby, bool devicesExpanded, QWidget* parent = nullptr);

  MeetHomeLobby* lobby() const { return lobby_; }
  MeetVideoPreview* preview() const { return preview_; }
  // The microphone's fault notice while it shows, else null.
  MeetMediaFaultNotice* microphoneFault() const;
  MeetLobbyNotice* silenceNotice() const { return silence_; }
  // The looked-up webinar's banner.
  MeetWebinarBanner* banner() const { return banner_; }
  bool devicesExpanded() const { return devicesOpen_; }
  void setDevicesExpanded(bool open);
  // A widget placed under the devices card (the webinar banner); the view takes ownership.
  void addBelow(QWidget* widget);

  // The dialogs over the home for the preview.
  QCoro::Task<void> openBackgrounds();
  MeetSettingsDialog* openSettings();
  MeetBackgroundEffectsDialog* backgroundDialog() const { return backgrounds_; }
  MeetSettingsDialog* settingsDialog() const { return settings_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void rebuildDevices();
  void applyColors();
  void launch(QCoro::Task<void>&& task);

  QPointer<MeetHomeLobby> lobby_;
  QVBoxLayout* column_ = nullptr;
  MeetVideoPreview* preview_ = nullptr;
  MeetMicrophoneFaultSlot* micFault_ = nullptr;
  MeetLobbyNotice* silence_ = nullptr;
  QWidget* devicesCard_ = nullptr;
  QToolButton* devicesHeader_ = nullptr;
  QLabel* devicesTitle_ = nullptr;
  QLabel* devicesSummary_ = nullptr;
  QLabel* devicesChevron_ = nullptr;
  QWidget* devicesBody_ = nullptr;
  QVBoxLayout* deviceRows_ = nullptr;
  QCheckBox* noiseSuppression_ = nullptr;
  QCheckBox* mirror_ = nullptr;
  QList<QLabel*> mutedLabels_;
  bool devicesOpen_ = false;
  QString devicesKey_;
  MeetWebinarBanner* banner_ = nullptr;
  QPointer<MeetBackgroundEffectsDialog> backgrounds_;
  QPointer<MeetSettingsDialog> settings_;
};

}  // namespace tesmo::meet
