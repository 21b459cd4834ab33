/*
 * Stands in for the softphone behind the window frame: tests set a status, the frame reacts to the
 * signal, and its requests pile up in a list in the order they came. The call actions always
 * report success and change no state, whereas disconnecting also signs out.
 */
#pragma once
// A softphone for the frame's tests: a status to set and a record of what the frame asked.
#include <QStringList>

#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"

namespace frametest {

class FakeFrameSoftphone : public tesmo::FrameSoftphone {
 public:
  tesmo::AppConnectionStatus status() const override { return status_; }
  bool isSignedIn() const override { return signedIn_; }
  QString extension() const override { return QStringLiteral("1001"); }
  bool hasCurrentCall() const override { return inCall; }
  void recoverIfDisconnected(const QString& reason) override { calls << "recover:" + reason; }
  void disconnect() override {
    calls << "disconnect";
    set(tesmo::AppConnectionStatus::notLoggedIn, false);
  }
  bool answer() override { return record("answer"); }
  bool hangup() override { return record("hangup"); }
  bool toggleHold() override { return record("hold"); }
  bool toggleMute() override { return record("mute"); }

  void set(tesmo::AppConnectionStatus status, bool signedIn = true) {
    status_ = status;
    signedIn_ = signedIn;
    // Emitted after both fields are stored, so listeners read the new state. Writing inCall
    // directly emits nothing.
    Q_EMIT changed();
  }

  QStringList calls;
  bool inCall = false;

 private:
  bool record(const QString& what) {
    calls << what;
    return true;
  }
  tesmo::AppConnectionStatus status_ = tesmo::AppConnectionStatus::notLoggedIn;
  bool signedIn_ = false;
};

}  // namespace frametest
