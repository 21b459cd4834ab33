#pragma once
// A test of the running root (MainApp) in a main window of its own. The test creates the root
// when it is ready (launch() or its own make_unique); TearDown signs its SIP engine out and ends
// it. With signed_in_root.h for the ways in.
#include <QMainWindow>
#include <gtest/gtest.h>
#include <memory>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace testenv {

class RootFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (app && sip()) sip()->disconnect();
    app.reset();
  }

  // Creates the root and shows its window; returns once the frame is up and the first screen
  // (the login screen, or the shell of a stored session) is ready.
  void launch() {
    app = std::make_unique<tesmo::MainApp>(&window, &wm);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return tesmo::MainApp::frame()->isVisible() && app->isHomeReady(); }));
  }

  // Waits (20 s at most) until a sign-in has put the shell on top and the SIP engine is online.
  bool waitSignedIn() {
    return waitUntil([&] { return topShell() && sip()->status() == tesmo::AppConnectionStatus::online; },
                     std::chrono::seconds(20));
  }

  tesmo::SipService* sip() const { return app->services().sipService; }

  QMainWindow window;
  tesmo::QtWindowManager wm{&window};
  std::unique_ptr<tesmo::MainApp> app;
};

}  // namespace testenv
