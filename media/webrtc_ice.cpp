/*
 * Reaches from webrtcbin to its ICE object and on to the libnice agent, and sets both up through
 * properties and a signal found by name at run time.
 */
#include "media/webrtc_ice.h"

#include "media/gst_support.h"

namespace tesmo::media {

namespace {
using IceRef = gst::Ref<GObject>;

// webrtcbin's ICE object (a GstWebRTCICE), or none.
IceRef iceOf(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  return IceRef::adopt(ice);
}

// False for a null object too, so callers need no separate check when there is no agent.
bool hasProperty(GObject* object, const char* name) {
  return object && g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
}

// The libnice agent under an ICE object, or none.
IceRef agentOf(GObject* ice) {
  GObject* agent = nullptr;
  if (hasProperty(ice, "agent")) g_object_get(ice, "agent", &agent, nullptr);
  return IceRef::adopt(agent);
}
}  // namespace

QStringList restrictWebrtcIce(GstElement* webrtc, const QStringList& addresses) {
  QStringList refused;
  const IceRef ice = iceOf(webrtc);
  if (!ice) return refused;
  if (hasProperty(ice.get(), "ice-tcp")) g_object_set(ice.get(), "ice-tcp", FALSE, nullptr);
  if (!addresses.isEmpty()) {
    const IceRef agent = agentOf(ice.get());
    if (hasProperty(agent.get(), "upnp")) g_object_set(agent.get(), "upnp", FALSE, nullptr);
  }
  for (const QString& a : addresses) {
    // Starts as FALSE, so an address counts as refused unless the agent reports success.
    gboolean ok = FALSE;
    g_signal_emit_by_name(ice.get(), "add-local-ip-address", a.toUtf8().constData(), &ok);
    if (!ok) refused << a;
  }
  return refused;
}

GObject* webrtcNiceAgent(GstElement* webrtc) {
  const IceRef ice = iceOf(webrtc);
  // release passes the reference to the caller, who must unref it.
  return agentOf(ice.get()).release();
}

}  // namespace tesmo::media
