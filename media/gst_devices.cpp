/*
 * Lists the audio devices and makes GStreamer elements for a chosen or default one. Every call
 * asks a new device monitor, so nothing is kept between calls. The id from idOf() joins the two
 * halves: createElement() computes it afresh for each device and compares it with the one list()
 * gave out.
 */
#include "media/gst_devices.h"

namespace tesmo::media::devices {

namespace {

QString takeString(gchar* s) {
  QString out = s ? QString::fromUtf8(s) : QString();
  g_free(s);
  return out;
}

// A stable id for a device: the sound server's node or device name where the provider gives
// one, else its display name.
QString idOf(GstDevice* device) {
  GstStructure* props = gst_device_get_properties(device);
  QString id;
  if (props) {
    // The first key present wins, so the order of the keys is part of the id: changing it would
    // change ids handed out earlier.
    for (const char* key : {"node.name", "device.name", "alsa.id"}) {
      if (const gchar* v = gst_structure_get_string(props, key)) {
        id = QString::fromUtf8(v);
        break;
      }
    }
    gst_structure_free(props);
  }
  // Not every provider's device has this property, and g_object_get() on an unknown one warns and
  // leaves name unset.
  if (id.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    id = takeString(name);
  }
  if (id.isEmpty()) id = takeString(gst_device_get_display_name(device));
  return id;
}

template <typename F>
void forEachDevice(F&& f) {
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  GList* list = gst_device_monitor_get_devices(monitor);
  // The device is only lent to f: the list's references are dropped right after the loop.
  for (GList* l = list; l; l = l->next) f(GST_DEVICE(l->data));
  g_list_free_full(list, gst_object_unref);
  gst_object_unref(monitor);
}

}  // namespace

QList<AudioDevice> list() {
  QList<AudioDevice> out;
  forEachDevice([&](GstDevice* device) {
    AudioDevice d;
    d.id = idOf(device);
    d.label = takeString(gst_device_get_display_name(device));
    d.kind = gst_device_has_classes(device, "Audio/Source") ? QStringLiteral("audioinput") : QStringLiteral("audiooutput");
    out << d;
  });
  return out;
}

GstElement* createElement(const QString& id, bool input) {
  GstElement* element = nullptr;
  forEachDevice([&](GstDevice* device) {
    // The walk cannot be stopped early, so later devices are skipped once an element is made.
    if (element) return;
    if (!gst_device_has_classes(device, input ? "Audio/Source" : "Audio/Sink")) return;
    if (idOf(device) != id) return;
    element = gst_device_create_element(device, nullptr);
  });
  return element;
}

GstElement* createDefaultElement(bool input) {
  GstDevice* chosen = nullptr;
  forEachDevice([&](GstDevice* device) {
    if (!gst_device_has_classes(device, input ? "Audio/Source" : "Audio/Sink")) return;
    gboolean isDefault = FALSE;
    if (GstStructure* props = gst_device_get_properties(device)) {
      gst_structure_get_boolean(props, "is-default", &isDefault);
      gst_structure_free(props);
    }
    // The first device of the right kind is the fallback, and one marked default replaces it. With
    // A, B (default) and C, A is taken, B replaces it and C is passed over.
    if (!chosen || isDefault) {
      if (chosen) gst_object_unref(chosen);
      // Needs a reference of its own to outlive the walk.
      chosen = GST_DEVICE(gst_object_ref(device));
    }
  });
  if (!chosen) return nullptr;
  GstElement* element = gst_device_create_element(chosen, nullptr);
  gst_object_unref(chosen);
  return element;
}

}  // namespace tesmo::media::devices
