#pragma once
// Chooses a device the way a user does in a meeting: the caret beside the bar's button opens its
// tray, the device pill's menu lists the devices of that kind, an entry switches.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/chrome/meet_device_tray.h"
#include "tests/support/test_env.h"

namespace testenv {

// caret: the caret's object name; label: the device's name in the menu (two devices listed).
inline void chooseFromTray(tesmo::meet::MeetControlsBar* bar, const QString& caret, tesmo::meet::MeetDeviceKind kind,
                           const QString& label) {
  using namespace tesmo::meet;
  auto* button = bar->findChild<QToolButton*>(caret);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
  // A tray of that kind that is open already stays (its caret would close it). The speaker's
  // pill sits in the microphone's tray.
  const auto tray = kind == MeetDeviceKind::camera ? MeetControlsBar::Tray::camera : MeetControlsBar::Tray::microphone;
  if (bar->openTray() != tray) button->click();
  ASSERT_TRUE(waitUntil([&] { return bar->trayView() && bar->trayView()->isVisible(); }));
  auto* pill = bar->trayView()->findChild<QToolButton*>(QStringLiteral("meetDevicePill_") + meetDeviceKindName(kind));
  ASSERT_NE(pill, nullptr);
  QAction* entry = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QAction* a : pill->menu()->actions())
      if (a->text() == label) entry = a;
    return entry != nullptr && pill->isEnabled();
  }));
  EXPECT_EQ(pill->menu()->actions().size(), 2);
  entry->trigger();
}

}  // namespace testenv
