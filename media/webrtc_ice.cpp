#include "media/webrtc_ice.h"

#include <gst/gst.h>

namespace tesmo::media {

QStringList restrictWebrtcIce(GstElement* webrtc, const QStringList& addresses) {
  QStringList refused;
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return refused;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp")) g_object_set(ice, "ice-tcp", FALSE, nullptr);
  if (!addresses.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) g_object_set(agent, "upnp", FALSE, nullptr);
    if (agent) g_object_unref(agent);
  }
  for (const QString& a : addresses) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", a.toUtf8().constData(), &ok);
    if (!ok) refused << a;
  }
  g_object_unref(ice);
  return refused;
}

}  // namespace tesmo::media
