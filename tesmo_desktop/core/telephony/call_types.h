#pragma once
// Types shared by everything that follows the softphone: the connection state, the state
// of a call and the call-event stream.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>

namespace tesmo {

enum class AppConnectionStatus { notLoggedIn, connecting, online, offline, reconnecting };

enum class CallStatus { idle, incoming, calling, connecting, connected, held, ended, failed };

QString toString(AppConnectionStatus status);
QString toString(CallStatus status);

// The SIP call object of the user agent; defined with the calls layer.
class SipCall;

// One change of a call.
struct CallEvent {
  std::shared_ptr<SipCall> call;
  QString callId;
  int sipState = 0;
  CallStatus status = CallStatus::idle;
  bool isRecovery = false;  // the recovery call of an attended transfer
};

// What services that follow calls need of the softphone: whether a call is current, and
// the stream of call events. The SIP engine implements it.
class CallEventSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool hasCurrentCall() const = 0;

 Q_SIGNALS:
  void callEvent(const tesmo::CallEvent& event);
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::CallEvent)
