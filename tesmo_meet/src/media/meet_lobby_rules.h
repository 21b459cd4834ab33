#pragma once
// The rules of the pre-join preview: the state of each preview track, why a camera or
// microphone could not start (from the capture's error text: GStreamer, V4L2, ALSA, PulseAudio,
// PipeWire and the desktop portal word these differently) with a headline and advice for the
// user, and the gate that turns microphone level events into published level and silence.
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "tesmo_meet/src/rules/meet_devices.h"

namespace tesmo::meet {

enum class MeetTrackStatus { off, starting, live, failed };
enum class MeetMediaFault { denied, missing, inUse, unavailable, unsupported, unknown };
QString meetTrackStatusName(MeetTrackStatus status);
QString meetMediaFaultName(MeetMediaFault fault);

struct MeetTrackState {
  MeetTrackStatus status = MeetTrackStatus::off;
  std::optional<MeetMediaFault> fault;  // only with `failed`

  static MeetTrackState failedWith(MeetMediaFault fault) { return {MeetTrackStatus::failed, fault}; }
  // "MeetTrackState(failed, missing)", "MeetTrackState(live)".
  QString toString() const;
  bool operator==(const MeetTrackState&) const = default;
};

// The fault an error text names (first group that matches, case-insensitive).
MeetMediaFault meetMediaFaultOf(const QString& error);
// The headline and the advice the preview shows for a failed device.
QString meetMediaFaultHeadline(MeetDeviceKind kind, MeetMediaFault fault);
QString meetMediaFaultAdvice(MeetDeviceKind kind, MeetMediaFault fault);

// Turns level events into what the preview publishes: the level (0..1), silence after 5 s
// without sound (a level of at least 0.04), and no more than one publication per 100 ms unless
// silence flips. Times are microseconds on the caller's clock.
class MeetLevelGate {
 public:
  static constexpr double kSoundThreshold = 0.04;
  static constexpr qint64 kSilenceUs = 5'000'000;
  static constexpr qint64 kMinIntervalUs = 100'000;

  struct Publish {
    double level = 0;
    bool silent = false;
  };
  // The microphone went live at `nowUs` (counts as the last sound).
  void start(qint64 nowUs);
  void stop();
  // One event of band levels (numbers; anything else counts as 0, NaN is skipped). Returns
  // what to publish, or none when nothing needs publishing.
  std::optional<Publish> onLevels(const QList<QVariant>& bands, qint64 nowUs);
  bool silent() const { return silent_; }

 private:
  std::optional<qint64> lastSoundUs_;
  qint64 lastPublishUs_ = 0;  // the epoch
  bool silent_ = false;
};

}  // namespace tesmo::meet
