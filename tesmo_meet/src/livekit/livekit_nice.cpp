#include "tesmo_meet/src/livekit/livekit_nice.h"

#include <dlfcn.h>

#include <QString>

#include "platform/log.h"

namespace tesmo::meet::livekit {

namespace {

using RestartFunction = gboolean (*)(GObject*);

RestartFunction restartFunction() {
  static const RestartFunction function = []() -> RestartFunction {
    // The library GStreamer's ICE plug-in loaded (the same object, one more reference), kept
    // for the rest of the process.
    void* library = dlopen("libnice.so.10", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
      platform::logLine(QStringLiteral("LiveKitPeer"),
                        QStringLiteral("ICE restarts are unavailable: ") + QString::fromLocal8Bit(dlerror()));
      return nullptr;
    }
    auto* found = reinterpret_cast<RestartFunction>(dlsym(library, "nice_agent_restart"));
    if (!found) platform::logLine(QStringLiteral("LiveKitPeer"), QStringLiteral("ICE restarts are unavailable: libnice has no nice_agent_restart"));
    return found;
  }();
  return function;
}

}  // namespace

bool restartNiceAgent(GObject* agent) {
  const RestartFunction restart = restartFunction();
  return restart && agent && restart(agent);
}

}  // namespace tesmo::meet::livekit
