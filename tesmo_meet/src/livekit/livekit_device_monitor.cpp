/*
 * Lists audio and video devices through a GstDeviceMonitor and remembers, for each one it can
 * describe, the pipeline text that opens it. The constructor starts the monitor, and its bus watch
 * turns hot-plug messages into devicesChanged on the Qt side. enumerate() rebuilds the table that
 * pipelineFor() reads under the same mutex, so a device can be looked up there once an enumeration
 * has seen it.
 */
#include "tesmo_meet/src/livekit/livekit_device_monitor.h"

#include <gst/gst.h>

#include <QMetaObject>
#include <QPointer>
#include <mutex>

#include "media/media_engine.h"

namespace tesmo::meet::livekit {

namespace {
QString textOf(const gchar* s) { return s ? QString::fromUtf8(s) : QString(); }

// A stable id and the element description of a device, from the properties its provider sets.
std::pair<QString, QString> idAndPipeline(GstDevice* device, const QString& kind) {
  GstStructure* props = gst_device_get_properties(device);
  auto prop = [props](const char* name) { return props ? textOf(gst_structure_get_string(props, name)) : QString(); };
  const QString api = prop("device.api");
  QString id;
  QString pipeline;
  const bool sink = kind == QLatin1String("audiooutput");
  if (api == QLatin1String("v4l2")) {
    id = prop("device.path");
    pipeline = QStringLiteral("v4l2src device=%1").arg(id);
  } else if (api == QLatin1String("pulse") || !prop("node.name").isEmpty()) {
    // PulseAudio (and PipeWire's PulseAudio service): the server's name of the device.
    GObject* object = G_OBJECT(device);
    gchar* internal = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), "internal-name")) g_object_get(object, "internal-name", &internal, nullptr);
    id = textOf(internal);
    g_free(internal);
    if (id.isEmpty()) id = prop("node.name");
    pipeline = (sink ? QStringLiteral("pulsesink device=\"%1\"") : QStringLiteral("pulsesrc device=\"%1\"")).arg(id);
  } else if (api == QLatin1String("alsa")) {
    const QString card = prop("alsa.card");
    const QString dev = prop("alsa.device");
    // A card without a device number counts as device 0: card "1" alone gives the id "hw:1,0" and,
    // for a microphone, "alsasrc device=hw:1,0".
    id = QStringLiteral("hw:%1,%2").arg(card, dev.isEmpty() ? QStringLiteral("0") : dev);
    pipeline = (sink ? QStringLiteral("alsasink device=%1") : QStringLiteral("alsasrc device=%1")).arg(id);
  }
  if (props) gst_structure_free(props);
  // A provider with no branch above leaves the pipeline empty as well; enumerate() then lists the
  // device but stores no pipeline for it.
  if (id.isEmpty()) {
    // Any other provider: the device makes its own element; the display name identifies it.
    gchar* name = gst_device_get_display_name(device);
    id = kind + QLatin1Char(':') + textOf(name);
    g_free(name);
  }
  return {id, pipeline};
}

// Maps GStreamer's device classes to the platform kind names; the empty result for other classes
// makes enumerate() skip the device.
QString kindOf(GstDevice* device) {
  if (gst_device_has_classes(device, "Video/Source")) return QStringLiteral("videoinput");
  if (gst_device_has_classes(device, "Audio/Source")) return QStringLiteral("audioinput");
  if (gst_device_has_classes(device, "Audio/Sink")) return QStringLiteral("audiooutput");
  return {};
}
}  // namespace

struct GstDeviceCatalog::Private {
  QPointer<GstDeviceCatalog> q;
  GstDeviceMonitor* monitor = nullptr;
  std::mutex mu;
  QHash<QString, QString> pipelines;  // kind/id -> description (guarded by mu)

  static gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<std::weak_ptr<Private>*>(data);
    // The watch holds a weak pointer, so it doesn't keep the private data alive and removes itself
    // once that data is gone.
    auto p = self->lock();
    if (!p) return G_SOURCE_REMOVE;
    const auto type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED || type == GST_MESSAGE_DEVICE_CHANGED) {
      // The signal is queued to the catalog's own thread instead of being emitted inside the bus
      // callback. The pointer is tested again there because the catalog may be deleted before the
      // queued call runs.
      QPointer<GstDeviceCatalog> q = p->q;
      QMetaObject::invokeMethod(
          q.data(), [q] { if (q) Q_EMIT q->devicesChanged(); }, Qt::QueuedConnection);
    }
    return G_SOURCE_CONTINUE;
  }
};

GstDeviceCatalog::GstDeviceCatalog(QObject* parent) : MeetDeviceCatalog(parent), d_(std::make_shared<Private>()) {
  d_->q = this;
  QString error;
  // On failure the monitor stays null; the destructor then has nothing to stop and enumerate()
  // returns an error text.
  if (!media::MediaEngine::initialize(&error)) return;
  d_->monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(d_->monitor, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(d_->monitor, "Audio/Sink", nullptr);
  gst_device_monitor_add_filter(d_->monitor, "Video/Source", nullptr);
  GstBus* bus = gst_device_monitor_get_bus(d_->monitor);
  // The watch owns the heap-allocated weak pointer; the deleter passed here frees it when the
  // watch is removed.
  gst_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, Private::onBus, new std::weak_ptr<Private>(d_),
                         [](gpointer data) { delete static_cast<std::weak_ptr<Private>*>(data); });
  gst_object_unref(bus);
  gst_device_monitor_start(d_->monitor);
}

GstDeviceCatalog::~GstDeviceCatalog() {
  if (!d_->monitor) return;
  gst_device_monitor_stop(d_->monitor);
  GstBus* bus = gst_device_monitor_get_bus(d_->monitor);
  gst_bus_remove_watch(bus);
  gst_object_unref(bus);
  gst_object_unref(d_->monitor);
}

MeetDeviceListing GstDeviceCatalog::enumerate() {
  if (!d_->monitor) return {QStringLiteral("the GStreamer device monitor is unavailable"), {}};
  MeetDeviceListing out;
  QHash<QString, QString> pipelines;
  GList* devices = gst_device_monitor_get_devices(d_->monitor);
  for (GList* l = devices; l; l = l->next) {
    GstDevice* device = GST_DEVICE(l->data);
    const QString kind = kindOf(device);
    if (kind.isEmpty()) continue;
    const auto [id, pipeline] = idAndPipeline(device, kind);
    gchar* name = gst_device_get_display_name(device);
    MeetPlatformDevice entry{id, textOf(name), kind, std::nullopt};
    g_free(name);
    if (GstStructure* props = gst_device_get_properties(device)) {
      const QString bus = textOf(gst_structure_get_string(props, "device.bus_path"));
      if (!bus.isEmpty()) entry.groupId = bus;
      gst_structure_free(props);
    }
    out.devices << entry;
    // The kind is part of the key, as a card's input and output can share an id:
    // "audioinput/hw:1,0" and "audiooutput/hw:1,0" are separate entries.
    if (!pipeline.isEmpty()) pipelines.insert(kind + QLatin1Char('/') + id, pipeline);
  }
  g_list_free_full(devices, gst_object_unref);
  // The lock covers just the swap, not the device queries. Replacing the whole table also drops
  // devices that have been unplugged.
  std::lock_guard lock(d_->mu);
  d_->pipelines = pipelines;
  return out;
}

// Gives an empty string for a pair the last enumeration did not store.
QString GstDeviceCatalog::pipelineFor(const QString& platformKind, const QString& id) const {
  std::lock_guard lock(d_->mu);
  return d_->pipelines.value(platformKind + QLatin1Char('/') + id);
}

}  // namespace tesmo::meet::livekit
