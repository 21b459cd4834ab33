/*
 * Registers a static GStreamer plugin inside the process, whose provider answers a probe with four
 * fixed devices. Creating an element from one gives a live test tone for a microphone, or a
 * fakesink for a speaker. Each buffer that sink handles raises a count kept under the device's id,
 * which fakeSpeakerBuffers reads back. Registration has to come before devices are looked up.
 */
#include "tests/media/fake_devices.h"

#include <QHash>
#include <atomic>
#include <mutex>

#include <gst/gst.h>

namespace mediatest {

namespace {

// Handoffs arrive on streaming threads while a test reads from its own, so both sides take this
// lock.
std::mutex countsMutex;
QHash<QString, int>& counts() {
  static QHash<QString, int> c;
  return c;
}

// The parent must stay the first member, since GObject code and the casts here treat both pointers
// as one address.
struct FakeDevice {
  GstDevice parent;
  char* id;
};
struct FakeDeviceClass {
  GstDeviceClass parent_class;
};
struct FakeProvider {
  GstDeviceProvider parent;
};
struct FakeProviderClass {
  GstDeviceProviderClass parent_class;
};

GType fakeDeviceType();

void onHandoff(GstElement*, GstBuffer*, GstPad*, gpointer data) {
  std::lock_guard lock(countsMutex);
  // The first buffer inserts 0 and makes it 1. Nothing resets a count, so two sinks made from
  // "spk-a" add to the same one.
  counts()[QString::fromUtf8(static_cast<const char*>(data))]++;
}

GstElement* createElement(GstDevice* device, const gchar* name) {
  auto* fake = reinterpret_cast<FakeDevice*>(device);
  const QString id = QString::fromUtf8(fake->id);
  // The id's prefix alone decides: "mic-loud" plays at 0.8, other "mic-" ids at 0.1, and the rest
  // become speakers.
  if (id.startsWith(QLatin1String("mic-"))) {
    GstElement* src = gst_element_factory_make("audiotestsrc", name);
    g_object_set(src, "is-live", TRUE, "freq", 500.0, "volume", id == QLatin1String("mic-loud") ? kLoudMicVolume : kQuietMicVolume,
                 nullptr);
    return src;
  }
  GstElement* sink = gst_element_factory_make("fakesink", name);
  // fakesink emits no handoff unless told to. Without sync it counts buffers as they arrive, not
  // at clock pace, and without async its state change doesn't wait for a first buffer.
  g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, "async", FALSE, nullptr);
  // The handler owns its copy of the id, freed with the connection, so the sink may outlive the
  // device.
  g_signal_connect_data(sink, "handoff", G_CALLBACK(onHandoff), g_strdup(fake->id), [](gpointer d, GClosure*) { g_free(d); },
                        GConnectFlags(0));
  return sink;
}

void fakeDeviceFinalize(GObject* object) {
  g_free(reinterpret_cast<FakeDevice*>(object)->id);
  // The parent's finalize must still run, to release the name, caps and properties.
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void fakeDeviceClassInit(gpointer klass, gpointer) {
  GST_DEVICE_CLASS(klass)->create_element = createElement;
  G_OBJECT_CLASS(klass)->finalize = fakeDeviceFinalize;
}

GType fakeDeviceType() {
  static GType type = g_type_register_static_simple(GST_TYPE_DEVICE, "TesmoFakeDevice", sizeof(FakeDeviceClass),
                                                    fakeDeviceClassInit, sizeof(FakeDevice), nullptr, GTypeFlags(0));
  return type;
}

GstDevice* makeDevice(const char* id, const char* label, const char* klass) {
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
  GstStructure* props = gst_structure_new("properties", "node.name", G_TYPE_STRING, id, nullptr);
  GstDevice* d = GST_DEVICE(g_object_new(fakeDeviceType(), "display-name", label, "device-class", klass, "caps", caps,
                                         "properties", props, nullptr));
  reinterpret_cast<FakeDevice*>(d)->id = g_strdup(id);
  gst_caps_unref(caps);
  gst_structure_free(props);
  return d;
}

GList* probe(GstDeviceProvider*) {
  GList* list = nullptr;
  list = g_list_append(list, makeDevice("mic-quiet", "Quiet Microphone", "Audio/Source"));
  list = g_list_append(list, makeDevice("mic-loud", "Loud Microphone", "Audio/Source"));
  list = g_list_append(list, makeDevice("spk-a", "Speaker A", "Audio/Sink"));
  list = g_list_append(list, makeDevice("spk-b", "Speaker B", "Audio/Sink"));
  // New devices carry a floating reference; sinking it gives the list's receiver a full one to
  // release.
  for (GList* l = list; l; l = l->next) gst_object_ref_sink(l->data);
  return list;
}

void providerClassInit(gpointer klass, gpointer) {
  auto* dpc = GST_DEVICE_PROVIDER_CLASS(klass);
  dpc->probe = probe;
  // Device filters are matched against these class words, so they must cover both "Audio/Source"
  // and "Audio/Sink".
  gst_device_provider_class_set_static_metadata(dpc, "Tesmo fake devices", "Audio/Source/Sink", "Devices for tests",
                                                "Tesmo");
}

GType providerType() {
  static GType type = g_type_register_static_simple(GST_TYPE_DEVICE_PROVIDER, "TesmoFakeDeviceProvider",
                                                    sizeof(FakeProviderClass), providerClassInit, sizeof(FakeProvider),
                                                    nullptr, GTypeFlags(0));
  return type;
}

gboolean pluginInit(GstPlugin* plugin) {
  return gst_device_provider_register(plugin, "tesmofakedevices", GST_RANK_PRIMARY, providerType());
}

}  // namespace

void registerFakeDevices() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tesmofake", "Fake devices for tests", pluginInit,
                               "1.0", "LGPL", "tesmo", "tesmo", "https://tesmo.invalid");
  });
}

int fakeSpeakerBuffers(const QString& id) {
  std::lock_guard lock(countsMutex);
  // An id that has played nothing, or doesn't exist, gives 0 and isn't inserted.
  return counts().value(id);
}

}  // namespace mediatest
