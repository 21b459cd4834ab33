#pragma once
// What the room's media controls do: the microphone and camera switches (a source the host
// locked is reported, or the host is asked for it), the screen share, the device choice that the
// next join remembers, reactions and the user's own raised hand. The controls bar, its device
// tray and the room's sheets call these; every failure becomes a short message of the room.
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/models/meet_policy.h"
#include "tesmo_meet/src/rules/meet_devices.h"
#include "tesmo_meet/src/rules/meet_stage.h"

namespace tesmo::meet {

class MeetRoomSession;
class MeetRoomState;
class MeetSessionMedia;

// A device chosen in a tray or the settings: its kind and platform id.
struct MeetDevicePick {
  MeetDeviceKind kind = MeetDeviceKind::microphone;
  QString deviceId;
  bool operator==(const MeetDevicePick&) const = default;
};
size_t qHash(const MeetDevicePick& pick, size_t seed = 0);

class MeetRoomMedia : public QObject {
  Q_OBJECT
 public:
  explicit MeetRoomMedia(MeetRoomState* state, QObject* parent = nullptr);

  // The room's session when it has local media, else null.
  MeetRoomSession* mediaSession() const;
  // That session's local media, else null.
  MeetSessionMedia* sessionMedia() const;

  // The microphone and camera buttons.
  QCoro::Task<void> toggleSource(MeetMediaSourceKind kind);
  // Turns an off source on as the buttons do (a phone call's pause and the host's lock hold);
  // an on source stays on.
  QCoro::Task<void> turnOn(MeetMediaSourceKind kind);
  // An off source the host locked was pressed: ask the host, or say it is locked.
  void reportLocked(MeetMediaSourceKind kind);
  QCoro::Task<void> askForAccess(MeetMediaSourceKind kind);
  QCoro::Task<void> toggleShare();
  // Switches the device; a device the session took is remembered for the next join.
  QCoro::Task<void> selectDevice(MeetDevicePick pick);
  void savePreferredDevice(MeetDeviceKind kind, const QString& id);
  QCoro::Task<void> sendReaction(MeetReaction reaction);
  QCoro::Task<void> toggleOwnHand();
  bool ownHandRaised() const;

  // Self view mirroring: a new value is shown at once and remembered; an equal one does nothing.
  void setMirrorSelfView(bool mirrored);
  // Noise suppression with echo cancellation and the other voice processing, all on or all off;
  // remembered once the microphone took it.
  QCoro::Task<void> setNoiseSuppression(bool on);
  // Where the video feeds sit while someone shares a screen (none: automatic).
  std::optional<MeetScreenShareFeedPosition> shareFeedPosition() const { return shareFeedPosition_; }
  bool shareFeedPositionChosen() const { return shareFeedPositionChosen_; }
  void setShareFeedPosition(MeetScreenShareFeedPosition position);

  // Background effects: whether the session offers them now, the quick blur switch, and the
  // user's own picture (loaded from the store once per room).
  bool backgroundEffectsAvailable() const;
  bool backgroundEffectsChecking() const;
  bool blurOn() const;
  QCoro::Task<void> toggleBlur();
  QCoro::Task<void> loadCustomBackground();
  const std::optional<MeetCustomBackground>& customBackground() const { return customBackground_; }
  void setCustomBackground(std::optional<MeetCustomBackground> background) { customBackground_ = std::move(background); }
  // An effect the user chose here and the session applied: remembered for the next join, as the
  // lobby remembers its own.
  void rememberBackgroundEffect(const MeetBackgroundEffect& effect);

 Q_SIGNALS:
  // A switch ended (the views read the new state).
  void changed();

 private:
  // One field of the join preferences changed and saved, in the order of the changes (each
  // loads what is stored and writes it back with its field changed).
  void savePreference(MeetJoinPreferencesChange change);
  QCoro::Task<void> drainSaves();

  QPointer<MeetRoomState> state_;
  std::deque<MeetJoinPreferencesChange> saves_;
  bool saving_ = false;
  std::optional<MeetScreenShareFeedPosition> shareFeedPosition_;
  bool shareFeedPositionChosen_ = false;
  std::optional<MeetCustomBackground> customBackground_;
  bool customBackgroundLoaded_ = false;
};

}  // namespace tesmo::meet
