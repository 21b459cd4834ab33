#pragma once
// What the title bar, the tray, the window events and the keyboard shortcuts ask of the
// softphone: its connection state for the pill, the focus recovery, the disconnect of the
// exit sequence, and the call controls the shortcuts drive.
//
// The adapters below are the one place where these are bound to the SIP engine.
#include <QObject>
#include <QPointer>
#include <QString>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class SipService;
class Softphone;

class FrameSoftphone : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual AppConnectionStatus status() const = 0;
  // Signed in since the last disconnect (before that the title bar shows nothing).
  virtual bool isSignedIn() const = 0;
  virtual QString extension() const = 0;
  virtual bool hasCurrentCall() const = 0;
  // The id of the current call; empty when there is none.
  virtual QString currentCallId() const { return {}; }

  // Re-registers or probes after the window came back to the front.
  virtual void recoverIfDisconnected(const QString& reason) = 0;
  virtual void disconnect() = 0;

  // Call controls of the keyboard shortcuts. False when there is nothing to act on (or, for
  // the root's softphone interface, no call control at all).
  virtual bool answer() = 0;
  // Rejects an unanswered incoming call, ends any other.
  virtual bool hangup() = 0;
  // Toggle hold / mute of the current call while it is connected or held.
  virtual bool toggleHold() = 0;
  virtual bool toggleMute() = 0;

  // The SIP engine itself, or the softphone interface the root holds until it owns the engine.
  static FrameSoftphone* forSipService(SipService* sip, QObject* parent);
  static FrameSoftphone* forSoftphone(Softphone* softphone, QObject* parent);

 Q_SIGNALS:
  // The connection status or the signed-in state changed.
  void changed();
  void callEvent(const tesmo::CallEvent& event);
};

}  // namespace tesmo
