/*
 * Turns raw platform entries into the device lists and selection a user can choose from.
 * meetDevicesOfKind picks out one kind, and fromPlatform passes each kind through
 * meetDistinctDevices, which merges entries sharing an identityKey and records where every dropped
 * id went. The selected ids are then resolved through those aliases, so a choice made under a
 * dropped id still finds its device. Default choice is separate: it ranks devices by words in
 * their labels and ignores the selection. The join preferences at the end are plain values with an
 * in-memory store.
 */
#include "tesmo_meet/src/rules/meet_devices.h"
#include "tesmo_meet/src/views/meet_texts.h"

#include <QStringList>

namespace tesmo::meet {
namespace {

const QStringList kPseudoDeviceIds{QStringLiteral("default"), QStringLiteral("communications")};

bool labelHasAny(const QString& label, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (label.contains(QLatin1String(word))) return true;
  }
  return false;
}

}  // namespace

QString meetDevicePlatformKind(MeetDeviceKind kind) {
  switch (kind) {
    case MeetDeviceKind::microphone: return QStringLiteral("audioinput");
    case MeetDeviceKind::speaker: return QStringLiteral("audiooutput");
    case MeetDeviceKind::camera: return QStringLiteral("videoinput");
  }
  return {};
}

QString meetDeviceKindName(MeetDeviceKind kind) {
  switch (kind) {
    case MeetDeviceKind::microphone: return QStringLiteral("microphone");
    case MeetDeviceKind::speaker: return QStringLiteral("speaker");
    case MeetDeviceKind::camera: return QStringLiteral("camera");
  }
  return {};
}

QString MeetMediaDevice::canonicalLabel() const {
  const QString trimmed = label.trimmed();
  const QString lower = trimmed.toLower();
  // Matching uses the lowercase copy but the cut is made on the trimmed original, so "Default -
  // USB Mic" becomes "USB Mic" with its case intact.
  for (const QLatin1String prefix : {QLatin1String("default - "), QLatin1String("communications - ")}) {
    if (lower.startsWith(prefix)) return trimmed.mid(prefix.size());
  }
  return trimmed;
}

QString MeetMediaDevice::displayLabel(int position) const {
  const QString canonical = canonicalLabel();
  if (!canonical.isEmpty()) return canonical;
  switch (kind) {
    case MeetDeviceKind::microphone: return meetText("Microphone %1", position);
    case MeetDeviceKind::speaker: return meetText("Speaker %1", position);
    case MeetDeviceKind::camera: break;
  }
  return meetText("Camera %1", position);
}

// The "g:", "l:" and "i:" prefixes keep the three sources apart, so a label that happens to equal
// another entry's group id cannot merge the two. Without a group id, two devices with the same
// label count as one.
QString MeetMediaDevice::identityKey() const {
  if (groupId && !groupId->trimmed().isEmpty()) return QStringLiteral("g:") + groupId->trimmed();
  const QString canonical = canonicalLabel().toLower();
  if (!canonical.isEmpty()) return QStringLiteral("l:") + canonical;
  return QStringLiteral("i:") + id;
}

QString MeetMediaDevice::toString() const {
  return QStringLiteral("MeetMediaDevice(%1, %2, \"%3\")").arg(meetDeviceKindName(kind), id, label);
}

QList<MeetMediaDevice> meetDevicesOfKind(const QList<MeetPlatformDevice>& entries, MeetDeviceKind kind) {
  QList<MeetMediaDevice> devices;
  const QString platformKind = meetDevicePlatformKind(kind);
  for (const MeetPlatformDevice& entry : entries) {
    if (entry.kind != platformKind || entry.deviceId.isEmpty()) continue;
    devices.append(MeetMediaDevice{entry.deviceId, entry.label, kind, entry.groupId});
  }
  return devices;
}

std::optional<QString> MeetDeviceList::resolve(const std::optional<QString>& id) const {
  if (!id) return std::nullopt;
  // One lookup is enough because meetDistinctDevices never leaves an alias pointing at another
  // dropped id. An id that is not an alias passes through even if no listed device has it.
  return aliases.value(*id, *id);
}

// Merges entries in one pass. For "default", "communications" and "mic1" in one group, "default"
// is kept first and "communications" becomes its alias; then "mic1" takes the place of "default",
// and both pseudo ids end up pointing at "mic1".
MeetDeviceList meetDistinctDevices(const QList<MeetMediaDevice>& devices) {
  MeetDeviceList list;
  QHash<QString, qsizetype> positions;
  for (const MeetMediaDevice& device : devices) {
    if (device.id.isEmpty()) continue;
    const QString key = device.identityKey();
    const auto found = positions.constFind(key);
    if (found == positions.constEnd()) {
      // The size before the append is the index the device is about to get.
      positions.insert(key, list.devices.size());
      list.devices.append(device);
      continue;
    }
    MeetMediaDevice& kept = list.devices[*found];
    const bool keptIsPseudo = kPseudoDeviceIds.contains(kept.id);
    // The kept entry stays unless it is a pseudo-device and the newcomer is a real one; otherwise
    // the newcomer only leaves an alias, even when both are real.
    if (!keptIsPseudo || kPseudoDeviceIds.contains(device.id)) {
      list.aliases.insert(device.id, kept.id);
      continue;
    }
    // A real device replaces the pseudo-device that stood for it.
    const QString pseudo = kept.id;
    // Overwritten in place, so the index in positions stays valid and the real device inherits the
    // pseudo-device's position in the list. The old id had to be copied before this.
    kept = device;
    list.aliases.insert(pseudo, device.id);
    // Aliases recorded while the pseudo-device was kept still name it, so they are moved to the
    // real id; resolve() follows only one step.
    for (auto it = list.aliases.begin(); it != list.aliases.end(); ++it) {
      if (it.value() == pseudo) it.value() = device.id;
    }
  }
  return list;
}

// The order of the checks decides labels that match several groups: "Built-in Loopback" is 3, not
// 0, and "Internal USB Camera" is 0, not 2. Words match anywhere in the lowercased label, so new
// words must be lowercase and short ones can hit inside longer words.
int meetDeviceRank(const MeetMediaDevice& device) {
  const QString label = device.canonicalLabel().toLower();
  if (labelHasAny(label, {"virtual", "obs", "snap camera", "droidcam", "camo", "loopback", "aggregate", "soundflower",
                          "blackhole", "iriun", "ndi"})) {
    return 3;
  }
  if (labelHasAny(label, {"built-in", "built in", "builtin", "internal", "integrated", "macbook", "facetime", "imac"})) {
    return 0;
  }
  if (labelHasAny(label, {"bluetooth", "airpod", "headset", "headphone", "earbud", "buds", "usb", "wireless", "display",
                          "monitor", "dock"})) {
    return 2;
  }
  return 1;
}

std::optional<MeetMediaDevice> meetDefaultDevice(const QList<MeetMediaDevice>& devices) {
  std::optional<MeetMediaDevice> best;
  int bestRank = 0;
  for (const MeetMediaDevice& device : devices) {
    const int rank = meetDeviceRank(device);
    // Strictly lower, so the earlier device wins a tie: ranks 2, 1, 1 give the second device.
    if (!best || rank < bestRank) {
      best = device;
      bestRank = rank;
    }
  }
  return best;
}

// Cameras come before microphones here and speakers come last, unlike the order of the fields. The
// neighbouring parameters share types, so swapped arguments would still compile.
MeetDeviceState MeetDeviceState::fromPlatform(const QList<MeetMediaDevice>& cameras,
                                              const QList<MeetMediaDevice>& microphones,
                                              const std::optional<QString>& selectedCameraId,
                                              const std::optional<QString>& selectedMicrophoneId,
                                              const std::optional<QString>& selectedSpeakerId,
                                              const QList<MeetMediaDevice>& speakers) {
  const MeetDeviceList cams = meetDistinctDevices(cameras);
  const MeetDeviceList mics = meetDistinctDevices(microphones);
  const MeetDeviceList outs = meetDistinctDevices(speakers);
  MeetDeviceState state;
  state.cameras = cams.devices;
  state.microphones = mics.devices;
  state.speakers = outs.devices;
  state.selectedCameraId = cams.resolve(selectedCameraId);
  state.selectedMicrophoneId = mics.resolve(selectedMicrophoneId);
  state.selectedSpeakerId = outs.resolve(selectedSpeakerId);
  return state;
}

const QList<MeetMediaDevice>& MeetDeviceState::devicesOf(MeetDeviceKind kind) const {
  switch (kind) {
    case MeetDeviceKind::microphone: return microphones;
    case MeetDeviceKind::speaker: return speakers;
    case MeetDeviceKind::camera: break;
  }
  return cameras;
}

const std::optional<QString>& MeetDeviceState::selectedIdOf(MeetDeviceKind kind) const {
  switch (kind) {
    case MeetDeviceKind::microphone: return selectedMicrophoneId;
    case MeetDeviceKind::speaker: return selectedSpeakerId;
    case MeetDeviceKind::camera: break;
  }
  return selectedCameraId;
}

std::optional<MeetMediaDevice> MeetDeviceState::defaultFor(MeetDeviceKind kind) const {
  return meetDefaultDevice(devicesOf(kind));
}

// Does not fall back to the default device when the selected one has been unplugged; a caller that
// wants one asks defaultFor().
std::optional<MeetMediaDevice> MeetDeviceState::selected(MeetDeviceKind kind) const {
  const std::optional<QString>& id = selectedIdOf(kind);
  if (!id) return std::nullopt;
  for (const MeetMediaDevice& device : devicesOf(kind)) {
    if (device.id == *id) return device;
  }
  return std::nullopt;
}

bool MeetDeviceState::hasAnyDevice() const {
  return !microphones.isEmpty() || !speakers.isEmpty() || !cameras.isEmpty();
}

size_t qHash(const MeetMediaDevice& d, size_t seed) {
  // has_value() is hashed too, so a missing group id and an empty one, which compare unequal, feed
  // different input to the hash.
  return qHashMulti(seed, d.id, d.label, static_cast<int>(d.kind), d.groupId.value_or(QString()), d.groupId.has_value());
}

size_t qHash(const MeetDeviceState& s, size_t seed) {
  return qHashMulti(seed, qHashRange(s.microphones.begin(), s.microphones.end()),
                    qHashRange(s.speakers.begin(), s.speakers.end()), qHashRange(s.cameras.begin(), s.cameras.end()),
                    s.selectedMicrophoneId.value_or(QString()), s.selectedSpeakerId.value_or(QString()),
                    s.selectedCameraId.value_or(QString()));
}

// An empty field means "keep", so a remembered device id can be replaced here but not cleared.
MeetJoinPreferences MeetJoinPreferences::copyWith(const MeetJoinPreferencesChange& c) const {
  MeetJoinPreferences p = *this;
  if (c.cameraId) p.cameraId = c.cameraId;
  if (c.microphoneId) p.microphoneId = c.microphoneId;
  if (c.mirrorSelfView) p.mirrorSelfView = *c.mirrorSelfView;
  if (c.noiseSuppression) p.noiseSuppression = *c.noiseSuppression;
  if (c.speakerId) p.speakerId = c.speakerId;
  return p;
}

QString MeetJoinPreferences::toString() const {
  const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("MeetJoinPreferences(mic: %1, cam: %2, noiseSuppression: %3, mirrorSelfView: %4)")
      .arg(b(mic), b(cam), b(noiseSuppression), b(mirrorSelfView));
}

QCoro::Task<std::optional<MeetJoinPreferences>> MeetInMemoryPreferencesStore::load() {
  // Empty until the first save, which lets a caller tell "nothing saved" from saved defaults.
  co_return std::optional<MeetJoinPreferences>(saved_);
}

QCoro::Task<void> MeetInMemoryPreferencesStore::save(MeetJoinPreferences preferences) {
  saved_ = preferences;
  co_return;
}

std::shared_ptr<MeetPreferencesStore> createMeetPreferencesStore() {
  return std::make_shared<MeetInMemoryPreferencesStore>();
}

}  // namespace tesmo::meet
