#pragma once
// One per layout: which call event the call screen shows (if any), a generation counter that
// grows with every opening, and the latest event of the current call.
#include <QString>
#include <optional>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class CallScreenSlot {
 public:
  // Feeds one call event; true when the call screen is to be opened for it.
  bool onEvent(const CallEvent& event, const std::optional<QString>& currentCallId);
  // The call screen closed itself; true when the layout must rebuild (the screen reopens for
  // the latest event of a call that is still current, or the open event is forgotten).
  bool onScreenClosed(const std::optional<QString>& currentCallId);
  void clear();

  const std::optional<CallEvent>& openEvent() const { return openEvent_; }
  const std::optional<CallEvent>& latestEvent() const { return latestEvent_; }
  int generation() const { return generation_; }

 private:
  std::optional<CallEvent> openEvent_;
  std::optional<CallEvent> latestEvent_;
  int generation_ = 0;
};

}  // namespace tesmo
