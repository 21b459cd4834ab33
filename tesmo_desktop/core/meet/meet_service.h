#pragma once
// The bridge between the desktop session and the meetings package: one shared meeting client
// for the signed-in tenant (tokens exchanged from the REST session), one client per join from
// a link or code (authenticated on the user's own tenant, guest otherwise), and the
// meeting-live flag that keeps the meetings tab mounted while a meeting runs.
//
// A room keeps the client it was opened with for its whole life: when the service lets go of a
// client (a newer join, a sign-in, the end of a guest page, another tenant's shared client)
// while a room still holds it, the client, its credentials and its attachment delegate are
// disposed only once the last such room is gone.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_host_delegates.h"
#include "tesmo_meet/src/core/meet_sound_player.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/rules/meet_devices.h"

namespace tesmo::meet {
class MeetRoomState;
class MeetMediaInterruptionStream;
struct MeetRoomFeatures;
class MeetBackgroundBackend;
class MeetCustomBackgroundStore;
class MeetDeviceCatalog;
class MeetLobbyMedia;
class MeetRoomSessionFactory;
class MeetScreenShareDelegate;
}  // namespace tesmo::meet

namespace tesmo {

class MeetSessionCredentialProvider;
class MeetClientKeep;

struct MeetMediaInterruption;

// What a meeting room is opened with: the client it joined through, the meeting, the media
// credentials, and who the user is in it.
struct MeetRoomOpening {
  std::shared_ptr<meet::TesmoMeetClient> client;
  QString meetingId;
  std::optional<QString> title;
  meet::MeetToken token;
  QString displayName;
  // The signed-in user is the meeting's host (calls with their bearer authority).
  bool host = false;
  // An admitted guest's authority.
  std::optional<meet::GuestMeetModeratorAuth> moderatorAuth;
  bool microphoneOn = true;
  bool cameraOn = false;
  // What the user chose in the lobby: noise suppression (with echo cancellation and automatic
  // gain), mirroring and devices; none: all processing on, mirrored, the remembered devices.
  std::optional<meet::MeetJoinPreferences> choices;
  // The lobby's background (blur or a picture), applied once the camera runs.
  meet::MeetBackgroundEffect backgroundEffect;
  // Whether the program's window is hidden or minimised now: media held back until it is shown.
  std::function<bool()> pageHidden;
  // What the meeting server offers (all off when unknown).
  std::optional<meet::MeetCapabilities> capabilities;
};

struct MeetJoinSetup {
  std::shared_ptr<meet::TesmoMeetClient> client;
  std::optional<meet::MeetUserIdentity> identity;  // none for a guest client
};

class MeetService : public QObject {
  Q_OBJECT
 public:
  using ProviderHook = std::function<void(MeetSessionCredentialProvider&)>;

  explicit MeetService(QObject* parent = nullptr);
  ~MeetService() override;

  // https (unless the text starts with http://), the text's host, its port only when given,
  // path /meet/api/v1. None when the text cannot be parsed as an address with a host.
  static std::optional<QUrl> controlPlaneUri(const QString& hostOrUrl);
  // Same scheme, host and port of the meeting configurations of both; false when either
  // cannot be built.
  static bool sameMeetOrigin(const QString& a, const QString& b);
  // Whether meetingHost names the signed-in tenant's meeting server: its meeting origin, or the
  // tenant's host on the REST port over https (the form its meeting links take).
  static bool isTenantMeetOrigin(const QString& tenantDomain, const QString& meetingHost);

  // The shared client for the stored tenant host (sip_domain), or none.
  QCoro::Task<std::shared_ptr<meet::TesmoMeetClient>> client();
  // The meeting screens' facade over the shared client; none without a usable tenant host.
  QCoro::Task<std::optional<meet::MeetApiService>> api();
  // A client for a meeting on meetingHost; none when a newer join or disposeGuest took over.
  QCoro::Task<std::optional<MeetJoinSetup>> joinSession(QString meetingHost);
  // Drops the join client and its provider (disposed at once unless a room holds them).
  QCoro::Task<void> disposeGuest();
  // Drops everything (what rooms still hold goes with the last of them).
  QCoro::Task<void> dispose();

  bool meetingLive() const { return meetingLive_; }
  void setMeetingLive(bool live);
  // A join request waits on the Meetings tab (or the room it leads to is opening): the tab's
  // page is kept while it does, as while a meeting is live. Each waiting room holds it once.
  bool meetPageHeld() const { return meetPageHolds_ > 0; }
  void holdMeetPage(bool hold);

  int joinGeneration() const { return joinGeneration_; }
  std::shared_ptr<meet::TesmoMeetClient> joinClient() const;
  // The meeting sounds the meeting screens play (the desktop's audio service; set by the root).
  std::shared_ptr<meet::MeetSoundPlayer> soundPlayer() const { return soundPlayer_; }
  void setSoundPlayer(std::shared_ptr<meet::MeetSoundPlayer> player) { soundPlayer_ = std::move(player); }
  // The desktop's adapters that the meeting screens hand to the meetings package (set by the
  // root's wiring): the user's own background picture, the screen-share feed position, invite
  // sharing.
  std::shared_ptr<meet::MeetCustomBackgroundStore> customBackgroundStore() const { return customBackgrounds_; }
  void setCustomBackgroundStore(std::shared_ptr<meet::MeetCustomBackgroundStore> store) { customBackgrounds_ = std::move(store); }
  std::shared_ptr<meet::MeetDisplayPreferencesStore> displayPreferences() const { return displayPreferences_; }
  void setDisplayPreferences(std::shared_ptr<meet::MeetDisplayPreferencesStore> store) { displayPreferences_ = std::move(store); }
  std::shared_ptr<meet::MeetInviteShareDelegate> inviteShare() const { return inviteShare_; }
  void setInviteShare(std::shared_ptr<meet::MeetInviteShareDelegate> delegate) { inviteShare_ = std::move(delegate); }
  // Picks what a room shares; none: the picker over the program's own display.
  void setScreenShareDelegate(std::shared_ptr<meet::MeetScreenShareDelegate> delegate) {
    screenShareDelegate_ = std::move(delegate);
  }
  // Makes a new background backend and installs it, with the custom background store, into the
  // meetings package's process-wide hook (the meeting screens do this each time they start, so
  // the plug-in is asked again); the backend, or none without a factory.
  using BackgroundBackendFactory = std::function<std::shared_ptr<meet::MeetBackgroundBackend>()>;
  void setBackgroundBackendFactory(BackgroundBackendFactory factory) { backendFactory_ = std::move(factory); }
  std::shared_ptr<meet::MeetBackgroundBackend> installBackgroundBackend();
  // The microphones, speakers and cameras of the meetings: the GStreamer device monitor, started
  // when a preview or a room asks and stopped once none of them holds it any more (its sound
  // server connection and its threads go with it); tests set test sources, kept as set.
  std::shared_ptr<meet::MeetDeviceCatalog> mediaDevices();
  void setMediaDevices(std::shared_ptr<meet::MeetDeviceCatalog> devices) { devices_ = std::move(devices); }
  // A pre-join preview for the meetings home: voice processing all on or all off by the
  // noise-suppression preference, the preferred devices of the join preferences. Not started.
  std::unique_ptr<meet::MeetLobbyMedia> createLobbyMedia(const meet::MeetJoinPreferences& preferences);
  // The attachment delegate of the shared client (saving files the meetings made), or none.
  std::shared_ptr<meet::TesmoMeetAttachmentDelegate> attachmentDelegate() const;
  // The join preferences the meeting screens remember (devices, microphone and camera).
  std::shared_ptr<meet::MeetPreferencesStore> preferences() const { return preferences_; }
  // The room sessions of the meeting screens (all voice processing on unless told otherwise).
  std::unique_ptr<meet::MeetRoomSessionFactory> roomSessionFactory(
      std::optional<meet::MeetAudioProcessingOptions> processing = std::nullopt);
  // The media the room sessions use beyond the devices (tests: test sources, ICE on loopback).
  // Without it: the devices, and TESMO_ICE_ADDRESSES for where ICE gathers.
  void setRoomMediaOverride(std::function<void(meet::LiveKitMediaOptions&)> override) {
    roomMediaOverride_ = std::move(override);
  }
  // A meeting room for the opening (not started): the room sessions of this service, its
  // sounds and join preferences, the phone-call interruptions, and its events keeping the
  // meeting-live flag. The room holds the opening's client (when this service made it) until
  // it is destroyed.
  std::unique_ptr<meet::MeetRoomState> createRoom(MeetRoomOpening opening);
  // The same for a guest let in while the program was hidden: the room adopts the session the
  // waiting room connected ahead (media off) and turns the chosen media on once shown.
  std::unique_ptr<meet::MeetRoomState> createRoom(MeetRoomOpening opening, std::unique_ptr<meet::MeetRoomSession> connected,
                                                  bool deferMedia);
  // The phone-call pauses the rooms follow (fed by the SIP engine).
  meet::MeetMediaInterruptionStream* interruptions() const { return interruptions_; }
  void handleMediaInterruption(const MeetMediaInterruption& interruption);
  // Every event of the rooms this service made.
  void setRoomEventHook(std::function<void(const meet::MeetEvent&)> hook) { roomEventHook_ = std::move(hook); }
  // Called on every credential provider this service makes (tests set its clock).
  void setProviderHook(ProviderHook hook) { providerHook_ = std::move(hook); }

 Q_SIGNALS:
  void meetingLiveChanged(bool live);
  void meetPageHeldChanged(bool held);

 private:
  std::shared_ptr<meet::TesmoMeetClient> createGuestClient(const QString& meetingHost);
  // The keep of a client this service made and a room or the service still holds, or none.
  std::shared_ptr<MeetClientKeep> keepOf(const meet::TesmoMeetClient* client) const;
  std::shared_ptr<MeetClientKeep> keep(std::shared_ptr<meet::TesmoMeetClient> client,
                                       std::shared_ptr<MeetSessionCredentialProvider> provider,
                                       std::shared_ptr<meet::TesmoMeetAttachmentDelegate> delegate);

  bool meetingLive_ = false;
  int meetPageHolds_ = 0;
  // The shared client with its delegate, and the join client with its provider and delegate.
  std::shared_ptr<MeetClientKeep> shared_;
  std::optional<QString> sharedDomain_;
  std::shared_ptr<MeetClientKeep> join_;
  // Every keep still held by anyone (the service or a room).
  std::vector<std::weak_ptr<MeetClientKeep>> keeps_;
  int joinGeneration_ = 0;
  ProviderHook providerHook_;
  std::shared_ptr<meet::MeetSoundPlayer> soundPlayer_;
  std::shared_ptr<meet::MeetDeviceCatalog> devices_;
  std::weak_ptr<meet::MeetDeviceCatalog> monitor_;
  std::function<void(meet::LiveKitMediaOptions&)> roomMediaOverride_;
  meet::MeetMediaInterruptionStream* interruptions_ = nullptr;
  std::shared_ptr<meet::MeetPreferencesStore> preferences_;
  std::function<void(const meet::MeetEvent&)> roomEventHook_;
  std::shared_ptr<meet::MeetCustomBackgroundStore> customBackgrounds_;
  std::shared_ptr<meet::MeetDisplayPreferencesStore> displayPreferences_;
  std::shared_ptr<meet::MeetInviteShareDelegate> inviteShare_;
  std::shared_ptr<meet::MeetScreenShareDelegate> screenShareDelegate_;
  BackgroundBackendFactory backendFactory_;
  std::shared_ptr<meet::MeetBackgroundBackend> installedBackend_;
};

}  // namespace tesmo
