#pragma once
// The id of the softphone's current call. Asked of the call controls when the softphone has
// them; otherwise followed from the call events: the call of the latest live event is the
// current one while the softphone reports a current call.
#include <QObject>
#include <QPointer>
#include <optional>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class CurrentCallTracker : public QObject {
  Q_OBJECT
 public:
  explicit CurrentCallTracker(CallEventSource* source, QObject* parent = nullptr);

  std::optional<QString> currentCallId() const;
  CallEventSource* source() const { return source_; }

 Q_SIGNALS:
  // Re-emitted after the tracker has taken the event into account.
  void callEvent(const tesmo::CallEvent& event);

 private:
  void onEvent(const CallEvent& event);

  QPointer<CallEventSource> source_;
  std::optional<QString> followed_;
};

}  // namespace tesmo
