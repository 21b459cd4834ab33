#pragma once
// Microphones, speakers and cameras as the user sees them: platform lists without the
// duplicates of "default" and "communications" pseudo-devices, readable labels, a sensible
// default device, the selection state, and the choices the user made before joining.
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo::meet {

enum class MeetDeviceKind { microphone, speaker, camera };
// "audioinput", "audiooutput", "videoinput".
QString meetDevicePlatformKind(MeetDeviceKind kind);
QString meetDeviceKindName(MeetDeviceKind kind);

struct MeetMediaDevice {
  QString id;     // never empty in a list built here
  QString label;  // as the platform gave it
  MeetDeviceKind kind = MeetDeviceKind::microphone;
  std::optional<QString> groupId;

  // The trimmed label without a leading "default - " or "communications - " (any case).
  QString canonicalLabel() const;
  // The canonical label, else "Microphone 2", "Speaker 1", "Camera 3" with the 1-based position.
  QString displayLabel(int position) const;
  // The key under which two entries count as one device: group, else label, else id.
  QString identityKey() const;
  // MeetMediaDevice(camera, id, "label") for logs.
  QString toString() const;
  bool operator==(const MeetMediaDevice&) const = default;
};

// One entry of the platform's device list.
struct MeetPlatformDevice {
  QString deviceId;
  QString label;
  QString kind;  // "audioinput", "audiooutput", "videoinput"
  std::optional<QString> groupId;
};

// The entries of one kind with an id, in the platform's order.
QList<MeetMediaDevice> meetDevicesOfKind(const QList<MeetPlatformDevice>& entries, MeetDeviceKind kind);

struct MeetDeviceList {
  QList<MeetMediaDevice> devices;   // distinct, first-seen order
  QHash<QString, QString> aliases;  // dropped id -> kept id
  // The kept id for an alias; any other id unchanged; none for none.
  std::optional<QString> resolve(const std::optional<QString>& id) const;
};

MeetDeviceList meetDistinctDevices(const QList<MeetMediaDevice>& devices);

// 0 built in, 1 ordinary, 2 external, 3 virtual (a lower rank is preferred).
int meetDeviceRank(const MeetMediaDevice& device);
// The first device of the lowest rank; none for an empty list.
std::optional<MeetMediaDevice> meetDefaultDevice(const QList<MeetMediaDevice>& devices);

struct MeetDeviceState {
  QList<MeetMediaDevice> microphones;
  QList<MeetMediaDevice> speakers;
  QList<MeetMediaDevice> cameras;
  std::optional<QString> selectedMicrophoneId;
  std::optional<QString> selectedSpeakerId;
  std::optional<QString> selectedCameraId;

  // Each list made distinct; each selected id resolved through its own list's aliases.
  static MeetDeviceState fromPlatform(const QList<MeetMediaDevice>& cameras, const QList<MeetMediaDevice>& microphones,
                                      const std::optional<QString>& selectedCameraId,
                                      const std::optional<QString>& selectedMicrophoneId,
                                      const std::optional<QString>& selectedSpeakerId,
                                      const QList<MeetMediaDevice>& speakers);
  const QList<MeetMediaDevice>& devicesOf(MeetDeviceKind kind) const;
  const std::optional<QString>& selectedIdOf(MeetDeviceKind kind) const;
  std::optional<MeetMediaDevice> defaultFor(MeetDeviceKind kind) const;
  // The listed device with the selected id; none when nothing is selected or it is not listed.
  std::optional<MeetMediaDevice> selected(MeetDeviceKind kind) const;
  bool hasAnyDevice() const;
  bool operator==(const MeetDeviceState&) const = default;
};

size_t qHash(const MeetMediaDevice& device, size_t seed = 0);
size_t qHash(const MeetDeviceState& state, size_t seed = 0);

// Changes for MeetJoinPreferences::copyWith; fields left empty keep their value.
struct MeetJoinPreferencesChange {
  std::optional<QString> cameraId;
  std::optional<QString> microphoneId;
  std::optional<bool> mirrorSelfView;
  std::optional<bool> noiseSuppression;
  std::optional<QString> speakerId;
  // Applied by the room's own saves only (copyWith keeps the effect): "none" forgets it.
  std::optional<QString> backgroundEffectId;
};

struct MeetJoinPreferences {
  bool mic = true;
  bool cam = false;
  bool noiseSuppression = true;
  bool mirrorSelfView = true;
  std::optional<QString> microphoneId;
  std::optional<QString> speakerId;
  std::optional<QString> cameraId;
  std::optional<QString> backgroundEffectId;

  // Microphone on, camera off, noise suppression on, mirror on, nothing remembered.
  static MeetJoinPreferences defaults() { return {}; }
  // mic, cam and the background effect are always kept.
  MeetJoinPreferences copyWith(const MeetJoinPreferencesChange& change) const;
  // Only the four switches (for logs).
  QString toString() const;
  bool operator==(const MeetJoinPreferences&) const = default;
};

class MeetPreferencesStore {
 public:
  virtual ~MeetPreferencesStore() = default;
  virtual QCoro::Task<std::optional<MeetJoinPreferences>> load() = 0;
  virtual QCoro::Task<void> save(MeetJoinPreferences preferences) = 0;
};

// Keeps the last saved preferences in memory only.
class MeetInMemoryPreferencesStore : public MeetPreferencesStore {
 public:
  QCoro::Task<std::optional<MeetJoinPreferences>> load() override;
  QCoro::Task<void> save(MeetJoinPreferences preferences) override;

 private:
  std::optional<MeetJoinPreferences> saved_;
};

// A new, empty store on every call.
std::shared_ptr<MeetPreferencesStore> createMeetPreferencesStore();

}  // namespace tesmo::meet
