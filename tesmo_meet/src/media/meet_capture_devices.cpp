/*
 * Keeps an in-memory list of test devices and, beside it, a table of GStreamer descriptions keyed
 * by kind and id. The list decides what exists: a description is handed out only while its device
 * is listed. Adding and removing both emit devicesChanged, which lets a running program see
 * devices come and go.
 */
#include "tesmo_meet/src/media/meet_capture_devices.h"

namespace tesmo::meet {

MeetTestDeviceCatalog::MeetTestDeviceCatalog(QObject* parent) : MeetDeviceCatalog(parent) {}

MeetTestDeviceCatalog* MeetTestDeviceCatalog::withDefaults(QObject* parent) {
  auto* c = new MeetTestDeviceCatalog(parent);
  c->add({QStringLiteral("test-mic-a"), QStringLiteral("Test Microphone A"), QStringLiteral("audioinput"), QStringLiteral("g-a")},
         QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5"));
  c->add({QStringLiteral("test-mic-b"), QStringLiteral("Test Microphone B"), QStringLiteral("audioinput"), QStringLiteral("g-b")},
         QStringLiteral("audiotestsrc is-live=true wave=sine freq=660 volume=0.5"));
  c->add({QStringLiteral("test-speaker-a"), QStringLiteral("Test Speaker A"), QStringLiteral("audiooutput"), QStringLiteral("g-a")},
         QStringLiteral("fakesink sync=true name=test-speaker-a"));
  c->add({QStringLiteral("test-speaker-b"), QStringLiteral("Test Speaker B"), QStringLiteral("audiooutput"), QStringLiteral("g-b")},
         QStringLiteral("fakesink sync=true name=test-speaker-b"));
  c->add({QStringLiteral("test-cam-a"), QStringLiteral("Test Camera A"), QStringLiteral("videoinput"), QStringLiteral("g-c")},
         QStringLiteral("videotestsrc is-live=true pattern=ball"));
  c->add({QStringLiteral("test-cam-b"), QStringLiteral("Test Camera B"), QStringLiteral("videoinput"), QStringLiteral("g-d")},
         QStringLiteral("videotestsrc is-live=true pattern=smpte"));
  return c;
}

// Adding a known id and kind again replaces the entry, which moves to the end of the list, and
// overwrites its description. The key for "test-mic-a" is "audioinput/test-mic-a", so one id may
// serve two kinds.
void MeetTestDeviceCatalog::add(const MeetPlatformDevice& device, const QString& pipeline) {
  devices_.removeIf([&](const MeetPlatformDevice& d) { return d.deviceId == device.deviceId && d.kind == device.kind; });
  devices_ << device;
  pipelines_.insert(device.kind + QLatin1Char('/') + device.deviceId, pipeline);
  Q_EMIT devicesChanged();
}

// Drops the id under every kind. Its description stays in pipelines_, but pipelineFor no longer
// reaches it.
void MeetTestDeviceCatalog::remove(const QString& id) {
  devices_.removeIf([&](const MeetPlatformDevice& d) { return d.deviceId == id; });
  Q_EMIT devicesChanged();
}

MeetDeviceListing MeetTestDeviceCatalog::enumerate() {
  // A set error hides the devices from the listing only; pipelineFor still answers for them.
  if (error_) return {error_, {}};
  return {std::nullopt, devices_};
}

QString MeetTestDeviceCatalog::pipelineFor(const QString& platformKind, const QString& id) const {
  for (const MeetPlatformDevice& d : devices_)
    if (d.kind == platformKind && d.deviceId == id) return pipelines_.value(platformKind + QLatin1Char('/') + id);
  return {};
}

}  // namespace tesmo::meet
