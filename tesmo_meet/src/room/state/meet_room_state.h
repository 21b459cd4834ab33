#pragma once
// The meeting room screen's state: one object over the room's media session and the in-meeting
// controllers, holding the working state that every part of the room reads and writes and the
// operations they share (authority, host and co-host, locks, toasts, events, names). Its method
// groups live in files of their own:
//   meet_room_state.cpp      construction, shared operations, disposal
//   meet_room_lifecycle.cpp  connect or adopt, session changes, fatal failures, leave and end,
//                            deferred media, phone-call pause and restore, the meeting timer
//   meet_room_sync.cpp       the table of packet topics, the repair loads, policy and media
//                            packets, interactions, the waiting-room poll and knock
//   meet_room_notices.cpp    the notice queue and announcements, capture notice, media requests
//   meet_room_names.cpp      the name-privacy rule applied to the room's records
// What it owns has its own types: the waiting room (meet_waiting_room.h), the pace of the
// repair (meet_repair_loop.h) and the notices (meet_notice_queue.h).
// The screen widget (meet_room_screen.h) shows it and rebuilds on `changed`.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_meet/src/controllers/meet_capture_controller.h"
#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/controllers/meet_interaction_controller.h"
#include "tesmo_meet/src/controllers/meet_presentation_controller.h"
#include "tesmo_meet/src/controllers/meet_topic_table.h"
#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_config.h"
#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/core/meet_host_delegates.h"
#include "tesmo_meet/src/core/meet_sound_player.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/media/meet_lobby_media.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/models/meet_room_records.h"
#include "tesmo_meet/src/room/state/meet_name_privacy.h"
#include "tesmo_meet/src/room/state/meet_notice_queue.h"
#include "tesmo_meet/src/room/state/meet_repair_loop.h"
#include "tesmo_meet/src/room/state/meet_waiting_room.h"
#include "tesmo_meet/src/rules/meet_devices.h"
#include "tesmo_meet/src/session/meet_media_interruption.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_presence_toasts.h"

namespace tesmo::meet {

// The features the meeting server offers, as the room uses them; the room never changes them.
struct MeetRoomFeatures {
  bool cohostManagement = false;
  bool cohostWaitingRoom = false;
  bool mobileLayoutV2 = false;
  bool reactions = false;
  bool chat = false;
  bool chatAttachments = false;
  bool whiteboard = false;
  bool participantMediaControls = false;
  bool chatAttachmentPreview = false;
  bool filePresentations = false;
  bool meetingRecording = false;
  bool meetingTranscription = false;
  bool meetingSummary = false;
  bool meetingReviews = false;
  bool whiteboardEnhancements = false;
  bool hostPrivacyControls = false;

  static MeetRoomFeatures fromCapabilities(const MeetCapabilities& capabilities);
  static MeetRoomFeatures all();
  // Any of the features whose state the room keeps in step with the server.
  bool anyCollaboration() const;
};

// The questions the room asks its user. The screen widget answers them with dialogs; tests
// answer with a script.
class MeetRoomPrompts {
 public:
  enum class LeaveChoice { leave, end };
  enum class CaptureChoice { leave, proceed };
  virtual ~MeetRoomPrompts() = default;
  // "Leave meeting": none when dismissed.
  virtual QCoro::Task<std::optional<LeaveChoice>> askLeave() = 0;
  // The capture notice: leave, or continue (also when closed any other way).
  virtual QCoro::Task<CaptureChoice> askCapture(QString title, QString text) = 0;
  // A moderator asks to turn a device on: "accepted", "rejected", "expired" (closed at the
  // expiry time) or none (closed without an answer).
  virtual QCoro::Task<std::optional<QString>> askMediaRequest(QString title, QString text, QDateTime expiresAt) = 0;
};

// What the screen is built with (by the meeting service of the host program and the tests).
class MeetScreenShareDelegate;

struct MeetRoomParams {
  explicit MeetRoomParams(MeetApiService api) : api(std::move(api)) {}
  MeetApiService api;
  std::shared_ptr<TesmoMeetClient> client;
  // A session the waiting room already connected; none: the room creates and connects its own.
  std::unique_ptr<MeetRoomSession> session;
  // Makes the room's media session when none was handed over. Whoever builds the parameters
  // chooses it (the room names no media stack of its own); a room with neither fails its join.
  std::shared_ptr<MeetRoomSessionFactory> sessionFactory;
  // The handed-over session joined with media off: turn the chosen media on once visible.
  bool deferMedia = false;
  std::shared_ptr<MeetSoundPlayer> soundPlayer;
  std::shared_ptr<MeetPreferencesStore> preferences;
  // Devices for a private camera preview (the settings dialog); none: the platform's devices.
  std::shared_ptr<MeetDeviceCatalog> previewDevices;
  // Makes the settings dialog's private camera preview; none: the dialog shows no private preview.
  MeetLobbyMediaFactory previewMedia;
  // The user's own background picture; none: not offered.
  std::shared_ptr<MeetCustomBackgroundStore> backgroundStore;
  // The file of a meetings-package asset ("assets/backgrounds/…"); none or empty: not shown.
  std::function<QString(const QString& assetPath)> assetFile;
  // Shares the invite link from the participants panel; none: the link goes to the clipboard.
  std::shared_ptr<MeetInviteShareDelegate> inviteShare;
  // Where the video feeds sit while someone shares, kept across meetings; none: not kept.
  std::shared_ptr<MeetDisplayPreferencesStore> displayPreferences;
  // Picks what to share before a screen share starts; none: the picker over the program's display.
  std::shared_ptr<MeetScreenShareDelegate> screenShareDelegate;
  MeetAudioProcessingOptions audioProcessing;
  bool mirrorSelfView = true;
  MeetBackgroundEffect backgroundEffect;
  // The devices chosen in the lobby; none: the remembered ones of the preferences.
  std::optional<MeetJoinPreferences> joinChoices;
  QString meetingId;
  std::optional<QString> title;
  MeetToken token;
  QString displayName;
  bool microphoneOn = false;
  bool cameraOn = false;
  // Present exactly when the user is the meeting's host.
  std::optional<MeetBearerHostAuth> hostAuth;
  // An admitted guest's authority (the waiting room built the room).
  std::optional<GuestMeetModeratorAuth> moderatorAuth;
  MeetRoomFeatures features;
  // Phone calls; none: nothing interrupts.
  QPointer<MeetMediaInterruptionStream> interruptions;
  // Every event the room reports (the meetings panel, the meeting service).
  std::function<void(const MeetEvent&)> onEvent;
  // Whether the application is hidden right now (deferred media waits for the next resume).
  std::function<bool()> pageHidden;
  // Timers and waits (a manual clock in tests); the Qt timers when none.
  socketio::Scheduler* scheduler = nullptr;
  // The shortest time between two starts of the collaboration repair.
  int repairMinIntervalMs = 2000;
};

class MeetRoomState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kConnectLimitMs = 25000;
  static constexpr int kRepairIntervalMs = MeetRepairLoop::kIntervalMs;
  static constexpr int kWaitingPollMs = MeetWaitingRoom::kPollMs;
  static constexpr int kKnockRepeatMs = MeetWaitingRoom::kKnockRepeatMs;
  static constexpr int kNoticeLifetimeMs = MeetNoticeQueue::kLifetimeMs;
  static constexpr int kNoticeLimit = MeetNoticeQueue::kLimit;

  enum class View { connecting, error, room, review };

  explicit MeetRoomState(MeetRoomParams params, QObject* parent = nullptr);
  ~MeetRoomState() override;

  // ----- lifecycle (meet_room_lifecycle.cpp) -----
  // Starts the room: listens to the controllers and the phone-call stream, then connects.
  void start();
  // The leave button: a host is asked whether to end the meeting for everyone.
  QCoro::Task<void> leave();
  // The application came to the front again.
  void applicationResumed();
  // The window the room lies in came on screen (shown or restored): media held back while it
  // was hidden goes on now.
  void pageShown();
  // Releases everything, in order; safe to call again.
  void dispose();

  // ----- what the screen shows -----
  View view() const;
  MeetRoomSession* session() const { return session_.get(); }
  bool connecting() const { return connecting_; }
  bool leaving() const { return leaving_; }
  bool disposed() const { return disposed_; }
  const std::optional<MeetFailure>& fatal() const { return fatal_; }
  MeetConnectionState connectionState() const { return connectionState_; }
  const std::optional<MeetEvent>& meetingTimer() const { return timerEvent_; }
  bool mediaInterrupted() const { return mediaInterrupted_; }
  bool deferredMediaPending() const { return deferredMediaPending_; }
  const QList<MeetPresenceNotice>& notices() const { return notices_.notices(); }
  const MeetNoticeQueue& noticeQueue() const { return notices_; }
  MeetAvatarPalette& avatarPalette() { return avatarPalette_; }
  const MeetRoomParams& params() const { return params_; }
  const QString& meetingId() const { return params_.meetingId; }
  const std::optional<QString>& title() const { return params_.title; }
  bool microphoneEnabled() const;
  bool cameraEnabled() const;

  // The controllers the room's views read.
  MeetChatController* chat() const { return chat_; }
  MeetWhiteboardController* whiteboard() const { return whiteboard_; }
  MeetCaptureController* capture() const { return capture_; }
  MeetInteractionController* interactions() const { return interactions_; }
  MeetPresentationController* presentation() const { return presentation_; }
  MeetChatSync* chatSync() const { return chatSync_; }
  MeetWhiteboardSync* whiteboardSync() const { return whiteboardSync_; }
  MeetCaptureSync* captureSync() const { return captureSync_; }
  MeetInteractionSync* interactionSync() const { return interactionSync_; }

  // The room policy and what follows from it.
  const MeetMediaPolicy& policy() const { return policy_; }
  const MeetMediaLocks& locks() const { return locks_; }
  const QHash<QString, MeetRosterEntry>& roster() const { return roster_; }
  const QList<MeetMediaAccessRequest>& accessRequests() const { return accessRequests_; }
  const MeetWaitingRoom& waitingRoom() const { return waiting_; }
  const QList<WaitingGuest>& waitingGuests() const { return waiting_.guests(); }
  bool waitingPollRunning() const { return waiting_.polling(); }
  int knockCount() const { return waiting_.knockCount(); }

  // ----- shared operations (meet_room_state.cpp) -----
  bool isHost() const { return params_.hostAuth.has_value(); }
  bool isCoHost() const;
  std::optional<MeetHostAuth> participantAuth() const;
  bool policyEnabled() const { return params_.features.hostPrivacyControls; }
  bool canManagePolicy() const;
  // The host locked this source for the user (the room policy, the user's own locks, or the
  // media server's publish permission).
  bool sourceLocked(MeetMediaSourceKind kind) const;
  // A short transient message at the foot of the room (nothing once leaving).
  void toast(const QString& text);
  // Reports an event to the panel and the meeting client.
  void emitEvent(const MeetEvent& event);
  // A new random version-4 UUID from the secure random source.
  static QString uuid();
  // Switches the local microphone or camera of the session; the error when it failed.
  QCoro::Task<MeetStepError> setSourceEnabled(MeetMediaSourceKind kind, bool on);
  // An access request for this source awaits the host's answer (the grant announcement ends it).
  bool accessPending(MeetMediaSourceKind kind) const { return pendingAccessSources_.contains(int(kind)); }
  void setAccessPending(MeetMediaSourceKind kind, bool pending);
  // Whether the own camera is shown mirrored (the tiles and the settings preview follow it).
  bool mirrorSelfView() const { return mirrorSelfView_; }
  void setMirrorSelfView(bool mirrored);

  // ----- names (meet_room_names.cpp) -----
  QString selfParticipantId() const { return params_.token.participantId; }
  MeetNameViewer nameViewer() const;
  MeetNameSources nameSources() const;
  bool namesHiddenForViewer() const;
  QString participantNameFor(const QString& participantId, const QString& givenName) const;
  QString rosterName(const MeetRoomParticipant& participant) const;
  QString accessRequestName(const MeetMediaAccessRequest& request) const;
  QString captionSpeaker(const MeetTranscriptSegment& segment) const;
  // The participants of the session as the views show them: each name through the rule.
  QList<MeetRoomParticipant> shownParticipants() const;

  // ----- collaboration sync (meet_room_sync.cpp) -----
  // Asks for a repair run: at most one runs and one waits, with a minimum interval between
  // starts. atOnce (the connection came back): a run starts now, whatever runs or waits.
  void requestRepair(bool atOnce = false);
  // Starts a repair run now unless one is running (then one follows it).
  QCoro::Task<void> repairCollaboration();
  const MeetRepairLoop& repairLoop() const { return repair_; }
  int repairRuns() const { return repair_.runs(); }
  bool repairRunning() const { return repair_.running(); }
  // Hands a data packet to the handler its topic has in the room's table (none: ignored).
  void dispatchRoomData(const MeetRoomDataEvent& event);
  // The topics the room reads now: the collaboration's once it started (those whose feature
  // the server offers), and the interactions' once they started.
  const MeetTopicTable& topicTable() const { return topics_; }
  QCoro::Task<void> loadPolicy();
  QCoro::Task<void> loadRoster();
  QCoro::Task<void> loadAccessRequests();
  QCoro::Task<void> loadMediaRequests();
  void handlePolicyPacket(const QJsonObject& payload);
  void handleMediaPacket(const QJsonObject& payload);

  // ----- what the participants panel and host control change (meet_room_moderation.cpp) -----
  // The authority that admits guests: the host's, or a co-host's where co-hosts may admit.
  std::optional<MeetHostAuth> waitingRoomAuthority() const { return waitingRoomAuth(); }
  // Takes a guest out of the waiting list at once (a decision is on its way); lists loaded
  // while the server may still list the guest do not bring them back; the join-request sound
  // stops once nobody waits.
  void dropWaitingGuest(const QString& participantId);
  // Puts a guest back in queue order (the decision failed), unless the guest is there already.
  void restoreWaitingGuest(const WaitingGuest& guest);
  // Takes an answered access request out of the list at once; loads and packets that still
  // list it (sent before the answer) do not bring it back.
  void dropAccessRequest(const QString& requestId);
  // The answer failed: the next load may list the request again.
  void reopenAccessRequest(const QString& requestId);
  // The policy an update answered with (an older one than the held one is ignored).
  void adoptPolicy(const MeetMediaPolicy& policy);
  // Reloads the capture state without the capture notice (failures are swallowed).
  QCoro::Task<void> reloadCapture();

  // ----- notices (meet_room_notices.cpp) -----
  void pushNotice(const QString& text, std::optional<MeetPresenceKind> kind);
  void announcePresence();
  void announceChat(const QJsonObject& payload);
  void announceGrant(const QJsonObject& payload);
  void announcePolicyChange(const MeetMediaPolicy& before, const MeetMediaPolicy& after, const QJsonValue& changedBy);
  QCoro::Task<void> showCaptureNotice(MeetCaptureState state);
  QCoro::Task<void> showMediaRequest(MeetMediaEnableRequest request);

  void setPrompts(MeetRoomPrompts* prompts) { prompts_ = prompts; }
  MeetRoomPrompts* prompts() const { return prompts_; }

 Q_SIGNALS:
  // Something the screen shows changed: rebuild.
  void changed();
  void toastRequested(const QString& text);
  // Close the room route (leave finished, or "Back" on the error view).
  void closeRequested();

 private:
  // lifecycle
  QCoro::Task<void> connectRoom();
  void sessionChanged();
  void setFatal(MeetFailure failure);
  QCoro::Task<void> applyDeferredMedia();
  QCoro::Task<void> handleMediaInterruption(MeetMediaInterruption notice);
  void enqueueInterruption(const MeetMediaInterruption& notice);
  QCoro::Task<void> drainInterruptions();
  QCoro::Task<void> synchronizeMeetingTimer();
  QCoro::Task<void> applyInitialBackgroundEffect(MeetRoomSession* session);
  QCoro::Task<void> sleep(int ms);
  void rebuild();
  // sync
  void startCollaboration();
  void addCollaborationTopics();
  void followRoomData();
  void handleWaitingPacket(const QJsonObject& payload);
  QCoro::Task<void> runRepair();
  QCoro::Task<void> loadPolicyOnly();
  QCoro::Task<void> loadCapture(bool showNotice);
  void startInteractions();
  void syncWaitingPolling();
  QCoro::Task<void> pollWaiting();
  void knockForJoinRequest();
  std::optional<MeetHostAuth> waitingRoomAuth() const;
  QString participantSetKey() const;
  MeetRoomContext context() const;

  MeetRoomParams params_;
  socketio::Scheduler* scheduler_;
  std::unique_ptr<MeetRoomSession> session_;
  MeetRoomPrompts* prompts_ = nullptr;

  bool started_ = false;
  bool disposed_ = false;
  bool connecting_ = true;
  bool leaving_ = false;
  bool ending_ = false;  // "End for everyone" waits for its answer
  bool reviewing_ = false;
  bool deferredMediaPending_ = false;
  std::optional<MeetFailure> fatal_;
  MeetConnectionState connectionState_ = MeetConnectionState::idle;
  std::optional<MeetEvent> timerEvent_;

  // phone-call pause
  bool restoreMicrophone_ = false;
  bool restoreCamera_ = false;
  bool mediaInterrupted_ = false;
  QList<MeetMediaInterruption> interruptionQueue_;
  bool interruptionRunning_ = false;
  QMetaObject::Connection interruptionSubscription_;

  // controllers
  MeetPresenceTracker presence_;
  QHash<QString, QString> lastNames_;  // identity -> published name, for leavers' notices
  MeetChatController* chat_ = nullptr;
  MeetWhiteboardController* whiteboard_ = nullptr;
  MeetCaptureController* capture_ = nullptr;
  MeetInteractionController* interactions_ = nullptr;
  MeetChatSync* chatSync_ = nullptr;
  MeetWhiteboardSync* whiteboardSync_ = nullptr;
  MeetCaptureSync* captureSync_ = nullptr;
  MeetInteractionSync* interactionSync_ = nullptr;
  MeetPresentationController* presentation_ = nullptr;
  MeetTopicTable topics_;
  QMetaObject::Connection roomDataSubscription_;

  MeetRepairLoop repair_;

  // policy, roster, requests
  MeetMediaPolicy policy_;
  MeetMediaLocks locks_;
  QHash<QString, MeetRosterEntry> roster_;
  QList<MeetMediaAccessRequest> accessRequests_;
  QSet<QString> announcedAccessRequests_;
  QSet<QString> answeredAccessRequests_;
  QSet<int> pendingAccessSources_;  // MeetMediaSourceKind values
  bool mirrorSelfView_ = true;
  QSet<QString> handledMediaRequests_;
  bool mediaRequestOpen_ = false;

  MeetWaitingRoom waiting_;
  MeetNoticeQueue notices_;
  MeetAvatarPalette avatarPalette_;
};

}  // namespace tesmo::meet
