#pragma once
// libnice, under webrtcbin's ICE agent: an ICE restart of every stream of an agent, which
// webrtcbin 1.22 cannot ask for itself (public C API of libnice 0.1; the agent is a GObject).
// libnice is looked up when a restart first needs it, not linked: GStreamer's ICE plug-in has
// loaded it by then. Linked, it loaded libnice and fifteen libraries of its own (GnuTLS,
// libsoup, GUPnP, libxml2, SQLite, ...) into every launch of the program.
#include <glib-object.h>

namespace tesmo::meet::livekit {

// Restarts ICE on every stream of `agent` (a NiceAgent); false when libnice cannot be found
// (logged once) or refused the restart.
bool restartNiceAgent(GObject* agent);

}  // namespace tesmo::meet::livekit
