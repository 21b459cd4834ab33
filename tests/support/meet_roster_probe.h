#pragma once
// What a test reads of and does with the meeting room's participants panel, as a person would:
// open it from the bar, find a button by its tooltip, read and choose a row's menu entries, read
// the rows' names and subtitles, and answer the room's confirmation. Header-only.
#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tests/support/test_env.h"

namespace testenv {

// The panel, opened with the bar's "Participants" button unless it is open already.
inline tesmo::meet::MeetRosterPanel* openRosterPanel(tesmo::meet::MeetRoomScreen* room) {
  auto* button = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlParticipants"));
  EXPECT_TRUE(button && button->isVisible());
  if (!button) return nullptr;
  if (!room->roster()->isOpen()) button->click();
  tesmo::meet::MeetRosterPanel* panel = room->roster()->panel();
  EXPECT_TRUE(panel && panel->isVisible());
  return panel;
}

// The panel's visible button with this tooltip, once it is there (null when it never comes).
inline QToolButton* rosterButton(QWidget* panel, const QString& tip) {
  QToolButton* found = nullptr;
  waitUntil([&] {
    found = nullptr;
    for (QToolButton* b : panel->findChildren<QToolButton*>())
      if (b->toolTip() == tip && b->isVisible()) found = b;
    return found != nullptr;
  });
  return found;
}

// The tooltips of the panel's visible buttons, now.
inline QStringList rosterTips(QWidget* panel) {
  QStringList out;
  for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
    if (b->isVisible() && !b->toolTip().isEmpty()) out << b->toolTip();
  return out;
}

// The entries of a row's "Manage" menu, in order.
inline QStringList rosterMenu(QToolButton* manage) {
  QStringList out;
  if (manage && manage->menu())
    for (QAction* a : manage->menu()->actions()) out << a->text();
  return out;
}

inline void chooseRosterEntry(QToolButton* manage, const QString& entry) {
  ASSERT_NE(manage, nullptr);
  ASSERT_NE(manage->menu(), nullptr);
  for (QAction* a : manage->menu()->actions())
    if (a->text() == entry) {
      a->trigger();
      return;
    }
  FAIL() << "no " << entry.toStdString() << " in " << rosterMenu(manage).join(QStringLiteral(", ")).toStdString();
}

// The visible rows' titles.
inline QStringList rosterNames(QWidget* panel) {
  QStringList out;
  for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("meetRosterName")))
    if (l->isVisible()) out << l->text();
  return out;
}

// The subtitle of the visible row titled `name`: empty without one, "?" without such a row.
inline QString rosterSubtitle(QWidget* panel, const QString& name) {
  for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("meetRosterRow"))) {
    auto* title = row->findChild<QLabel*>(QStringLiteral("meetRosterName"));
    if (!row->isVisible() || !title || title->text() != name) continue;
    auto* sub = row->findChild<QLabel*>(QStringLiteral("meetRosterSubtitle"));
    return sub && sub->isVisible() ? sub->text() : QString();
  }
  return QStringLiteral("?");
}

// The visible row titled `name`, or null.
inline QWidget* rosterRow(QWidget* panel, const QString& name) {
  for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("meetRosterRow"))) {
    auto* title = row->findChild<QLabel*>(QStringLiteral("meetRosterName"));
    if (row->isVisible() && title && title->text() == name) return row;
  }
  return nullptr;
}

// What the row of `name` says of the person's microphone and camera (the icons' accessible
// names, which their tooltips repeat), e.g. "Microphone on, Camera off"; "?" without such a row.
inline QString rosterMedia(QWidget* panel, const QString& name) {
  QWidget* row = rosterRow(panel, name);
  if (!row) return QStringLiteral("?");
  QStringList said;
  for (const char* which : {"meetRosterMicrophone", "meetRosterCamera"}) {
    auto* icon = row->findChild<QLabel*>(QLatin1String(which));
    if (!icon || !icon->isVisible() || icon->pixmap().isNull()) {
      said << QStringLiteral("-");
      continue;
    }
    said << (icon->accessibleName() == icon->toolTip() ? icon->accessibleName() : QStringLiteral("tooltip differs"));
  }
  return said.join(QStringLiteral(", "));
}

// Answers the room's open confirmation ("Cancel" or the confirming button); its title.
inline void answerRoomConfirm(QWidget* room, bool yes, QString* title = nullptr) {
  QDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    dialog = room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm"));
    return dialog && dialog->isVisible();
  }));
  if (title) *title = dialog->windowTitle();
  dialog->findChild<QPushButton*>(yes ? QStringLiteral("meetConfirmAccept") : QStringLiteral("meetConfirmCancel"))->click();
  ASSERT_TRUE(waitUntil([&] {
    auto* open = room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm"));
    return !open || !open->isVisible();
  }));
}

}  // namespace testenv
