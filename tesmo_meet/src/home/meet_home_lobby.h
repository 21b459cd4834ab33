#pragma once
// The meetings home's pre-join preview and join preferences: the preview media is made from the
// remembered devices once the preferences are read, follows the home (released while a room or
// waiting room lies over it, made anew when the home is back), re-applies a remembered
// background once the camera is live, and remembers every choice the user makes before joining
// (microphone and camera on or off, devices, noise suppression, mirroring, background) in the
// preferences store that the rooms read too.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/media/meet_lobby_media.h"
#include "tesmo_meet/src/views/meet_video_view.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/rules/meet_devices.h"

namespace tesmo::meet {

struct MeetHomeLobbyConfig {
  // A new, not yet started preview for these preferences (devices, audio processing).
  std::function<std::unique_ptr<MeetLobbyMedia>(const MeetJoinPreferences&)> createMedia;
  // The join preferences (the same store the rooms of this home use); an empty in-memory store
  // when none is given.
  std::shared_ptr<MeetPreferencesStore> preferences;
  // The user's own background picture; none: no picture.
  std::shared_ptr<MeetCustomBackgroundStore> backgroundStore;
};

class MeetHomeLobby : public QObject {
  Q_OBJECT
 public:
  MeetHomeLobby(MeetHomeState* home, MeetHomeLobbyConfig config, QObject* parent = nullptr);
  ~MeetHomeLobby() override;

  MeetHomeState* home() const { return home_; }
  // Reads the preferences once, then starts the preview (while the home is shown).
  void start();
  // Releases the preview for good.
  void dispose();
  bool preferencesLoaded() const { return preferencesLoaded_; }

  MeetLobbyMedia* media() const { return media_.get(); }
  const MeetLobbyMediaState& mediaState() const { return mediaState_; }
  bool mirrorSelfView() const { return mirrorSelfView_; }
  bool noiseSuppression() const { return noiseSuppression_; }
  const std::optional<QString>& microphoneId() const { return microphoneId_; }
  const std::optional<QString>& speakerId() const { return speakerId_; }
  const std::optional<QString>& cameraId() const { return cameraId_; }
  const std::optional<QString>& backgroundEffectId() const { return backgroundEffectId_; }
  const std::optional<MeetCustomBackground>& customBackground() const { return customBackground_; }
  std::shared_ptr<MeetCustomBackgroundStore> backgroundStore() const { return config_.backgroundStore; }
  // The effect a join uses: the preview's when it has one, else the remembered one.
  MeetBackgroundEffect joinBackgroundEffect() const;
  // The preferences as they stand now.
  MeetJoinPreferences currentPreferences() const;

  // ----- choices (each remembered) -----
  QCoro::Task<void> setCamera(bool on);
  QCoro::Task<void> setMicrophone(bool on);
  QCoro::Task<void> selectDevice(MeetDevicePick pick);
  void setMirrorSelfView(bool on);
  // Only later previews and joins use it; the running preview keeps its processing.
  void setNoiseSuppression(bool on);
  // Restarts a failed track; the join choice stays as it is.
  QCoro::Task<void> retryCamera();
  QCoro::Task<void> retryMicrophone();
  // Reads the user's own background once (for the effects dialog).
  QCoro::Task<void> loadCustomBackground();
  void setCustomBackground(std::optional<MeetCustomBackground> background);

  // The preview: made (unless one exists or a page lies over the home) and released.
  void startMedia();
  void releaseMedia();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> loadPreferences();
  QCoro::Task<void> reloadAfterRoom();
  // The store's preferences (none when it holds none or cannot be read; a failure is logged).
  QCoro::Task<std::optional<MeetJoinPreferences>> readPreferences();
  // The saved choices but the microphone and camera switches.
  void takeOver(const MeetJoinPreferences& saved);
  void savePreferences();
  void onMediaChanged();
  void restoreRememberedBackground();
  void homeChanged();
  bool shown() const { return !disposed_; }

  QPointer<MeetHomeState> home_;
  MeetHomeLobbyConfig config_;
  bool started_ = false;
  bool disposed_ = false;
  bool preferencesLoaded_ = false;
  bool roomOpen_ = false;
  bool saveQueued_ = false;

  bool noiseSuppression_ = true;
  bool mirrorSelfView_ = true;
  std::optional<QString> microphoneId_;
  std::optional<QString> speakerId_;
  std::optional<QString> cameraId_;
  std::optional<QString> backgroundEffectId_;

  std::unique_ptr<MeetLobbyMedia> media_;
  MeetLobbyMediaState mediaState_;
  bool backgroundRestored_ = false;
  std::optional<MeetCustomBackground> customBackground_;
  bool customBackgroundLoaded_ = false;
};

}  // namespace tesmo::meet
