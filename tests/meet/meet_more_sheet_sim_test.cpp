// The room's more sheet and settings dialog in the running program, against the simulator and its
// LiveKit stand-in with a real LiveKit client (@livekit/rtc-node) as the guest: the sheet's rows
// carry the program's icons and the desktop's wording; while the guest shares a screen it offers
// where the video feeds sit, through a sheet of its own whose choice moves the strip beside the
// share and is remembered; and a theme changed while the sheet or the settings are open redraws
// them in the new colours.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/sheets/meet_more_sheet.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;

QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

class MeetMoreSheetSimTest : public testenv::MeetRoomRoot {
 protected:
  // The open dialog of that name over the room, or null.
  static QDialog* openDialog(QWidget* room, const QString& name) {
    QDialog* found = nullptr;
    testenv::waitUntil([&] {
      for (QDialog* d : room->findChildren<QDialog*>(name))
        if (d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  }
  // The rows of the open more sheet by name: title and subtitle.
  static QMap<QString, QStringList> rowsOf(QDialog* sheet) {
    QMap<QString, QStringList> rows;
    for (QWidget* row : sheet->findChildren<QWidget*>())
      if (row->objectName().startsWith(QStringLiteral("meetMore_"))) {
        QStringList texts;
        for (const char* part : {"meetMoreActionTitle", "meetMoreActionSubtitle"})
          if (auto* l = row->findChild<QLabel*>(QLatin1String(part))) texts << l->text();
        rows.insert(row->objectName().mid(9), texts);
      }
    return rows;
  }
  static void tap(QWidget* row) {
    ASSERT_NE(row, nullptr);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
  }
  void setTheme(ThemeMode mode) { app->services().theme->setThemeMode(mode); }
};

TEST_F(MeetMoreSheetSimTest, TheSheetShowsIconsAndOffersTheFeedPositionWhileSomebodyShares) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  ASSERT_NE(bo, nullptr);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);

  // Nobody shares: no feed-position row. Every row draws the program's icon (no glyph a font may
  // lack); without the effects plug-in the background row says what this computer lacks.
  room->openMoreSheet();
  QPointer<QDialog> sheet = openDialog(room, QStringLiteral("meetMoreSheet"));
  ASSERT_NE(sheet, nullptr);
  QMap<QString, QStringList> rows = rowsOf(sheet);
  EXPECT_FALSE(rows.contains(QStringLiteral("feedPosition"))) << rows.keys().join(u',').toStdString();
  for (const char* key : {"participants", "share", "backgrounds", "settings", "copyLink"})
    EXPECT_TRUE(rows.contains(QLatin1String(key))) << key;
  const QList<QLabel*> icons = sheet->findChildren<QLabel*>(QStringLiteral("meetMoreActionIcon"));
  EXPECT_EQ(icons.size(), rows.size());
  for (QLabel* icon : icons) {
    EXPECT_FALSE(icon->pixmap().isNull()) << icon->parentWidget()->objectName().toStdString();
    EXPECT_TRUE(icon->text().isEmpty()) << icon->text().toStdString();
  }
  EXPECT_EQ(rows.value(QStringLiteral("backgrounds")),
            (QStringList{"Background effects", "This computer cannot run background effects"}));
  sheet->close();
  ASSERT_TRUE(testenv::waitUntil([&] { return sheet.isNull(); }));

  // Bo shares a screen: the row offers the feed position, automatic until one is chosen.
  bo->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"screen", true}});
  ASSERT_TRUE(bo->waitFor(QStringLiteral("published")).has_value());
  const QString boShare = peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#screenShare");
  ASSERT_TRUE(testenv::waitUntil([&] { return room->stage()->focusedKey() == std::optional<QString>(boShare); },
                                 std::chrono::seconds(20)));
  room->openMoreSheet();
  sheet = openDialog(room, QStringLiteral("meetMoreSheet"));
  ASSERT_NE(sheet, nullptr);
  rows = rowsOf(sheet);
  EXPECT_EQ(rows.value(QStringLiteral("feedPosition")), (QStringList{"Video feed position", "Automatic for this screen"}));
  // It sits after screen sharing and before the background effects.
  QStringList shown;
  for (QWidget* row : sheet->findChildren<QWidget*>())
    if (row->objectName().startsWith(QStringLiteral("meetMore_"))) shown << row->objectName().mid(9);
  EXPECT_EQ(shown.indexOf(QStringLiteral("feedPosition")), shown.indexOf(QStringLiteral("share")) + 1) << shown.join(u',').toStdString();
  EXPECT_EQ(shown.indexOf(QStringLiteral("backgrounds")), shown.indexOf(QStringLiteral("feedPosition")) + 1);

  // Its own sheet: the heading and the four places, none marked; the sheet closed first.
  ASSERT_NO_FATAL_FAILURE(tap(sheet->findChild<QWidget*>(QStringLiteral("meetMore_feedPosition"))));
  EXPECT_TRUE(testenv::waitUntil([&] { return sheet.isNull(); }));
  QPointer<QDialog> chooser = openDialog(room, QStringLiteral("meetFeedPositionSheet"));
  ASSERT_NE(chooser, nullptr);
  auto* heading = chooser->findChild<QWidget*>(QStringLiteral("meetFeedPositionHeading"));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("meetMoreActionTitle"))->text(), QStringLiteral("Video feed position"));
  EXPECT_EQ(heading->findChild<QLabel*>(QStringLiteral("meetMoreActionSubtitle"))->text(),
            QStringLiteral("This changes only your view."));
  QStringList places;
  for (const char* p : {"top", "right", "bottom", "left"}) {
    auto* row = chooser->findChild<QWidget*>(QStringLiteral("meetFeedPosition_") + QLatin1String(p));
    ASSERT_NE(row, nullptr) << p;
    places << row->findChild<QLabel*>(QStringLiteral("meetMoreActionTitle"))->text();
  }
  EXPECT_EQ(places, (QStringList{"Video feeds on top", "Video feeds on right", "Video feeds on bottom", "Video feeds on left"}));
  const QString unmarked = chooser->findChild<QWidget*>(QStringLiteral("meetFeedPosition_left"))
                               ->findChild<QLabel*>(QStringLiteral("meetMoreActionIcon"))
                               ->styleSheet();

  // Left: the sheet closes, the strip stands beside the share on its left, and it is remembered.
  ASSERT_NO_FATAL_FAILURE(tap(chooser->findChild<QWidget*>(QStringLiteral("meetFeedPosition_left"))));
  EXPECT_TRUE(testenv::waitUntil([&] { return chooser.isNull(); }));
  EXPECT_EQ(room->media()->shareFeedPosition(), std::optional(MeetScreenShareFeedPosition::left));
  ASSERT_TRUE(testenv::waitUntil([&] { return room->stage()->feedAxis() == Qt::Vertical; }));
  QWidget* share = room->stage()->tile(boShare);
  ASSERT_NE(share, nullptr);
  EXPECT_LT(room->stage()->feedStrip()->x(), share->x());
  EXPECT_EQ(platform::Preferences::instance().getOptionalString(QStringLiteral("meet_screen_share_feed_position")),
            std::optional<QString>(QStringLiteral("left")));

  // The row now says where they are; the chooser marks it (in the accent colour); dismissing it
  // changes nothing.
  room->openMoreSheet();
  sheet = openDialog(room, QStringLiteral("meetMoreSheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(rowsOf(sheet).value(QStringLiteral("feedPosition")), (QStringList{"Video feed position", "Video feeds on left"}));
  ASSERT_NO_FATAL_FAILURE(tap(sheet->findChild<QWidget*>(QStringLiteral("meetMore_feedPosition"))));
  chooser = openDialog(room, QStringLiteral("meetFeedPositionSheet"));
  ASSERT_NE(chooser, nullptr);
  const QString accent = css(MeetTheme::colors(room).accent);
  EXPECT_TRUE(chooser->findChild<QWidget*>(QStringLiteral("meetFeedPosition_left"))
                  ->findChild<QLabel*>(QStringLiteral("meetMoreActionIcon"))
                  ->styleSheet()
                  .contains(accent));
  EXPECT_FALSE(unmarked.contains(accent));
  chooser->reject();
  EXPECT_TRUE(testenv::waitUntil([&] { return chooser.isNull(); }));
  EXPECT_EQ(room->media()->shareFeedPosition(), std::optional(MeetScreenShareFeedPosition::left));
}

TEST_F(MeetMoreSheetSimTest, AThemeChangedWhileTheSheetOrTheSettingsAreOpenRedrawsThemInItsColours) {
  ASSERT_NO_FATAL_FAILURE(launch());
  setTheme(ThemeMode::light);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return MeetTheme::colors(room) == MeetColors::light(); }));
  const auto textColourOf = [](QWidget* label) { return label ? label->styleSheet() : QString(); };

  // The more sheet opened in the light theme, the theme turned dark: its panel and texts follow.
  room->openMoreSheet();
  QPointer<QDialog> sheet = openDialog(room, QStringLiteral("meetMoreSheet"));
  ASSERT_NE(sheet, nullptr);
  const auto titleOf = [&] {
    QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("meetMore_participants"));
    return row ? row->findChild<QLabel*>(QStringLiteral("meetMoreActionTitle")) : nullptr;
  };
  EXPECT_TRUE(textColourOf(titleOf()).contains(css(MeetColors::light().text)));
  EXPECT_TRUE(sheet->styleSheet().contains(css(MeetColors::light().surface)));
  setTheme(ThemeMode::dark);
  EXPECT_TRUE(testenv::waitUntil([&] { return textColourOf(titleOf()).contains(css(MeetColors::dark().text)); }))
      << textColourOf(titleOf()).toStdString();
  EXPECT_TRUE(sheet->styleSheet().contains(css(MeetColors::dark().surface))) << sheet->styleSheet().toStdString();
  // Still one set of rows, still working.
  EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("meetMore_participants")).size(), 1);
  sheet->close();
  ASSERT_TRUE(testenv::waitUntil([&] { return sheet.isNull(); }));

  // The settings opened in the dark theme, the theme turned light: the dialog's panel, the names
  // of the voice-processing rows and the tabs are drawn in the light colours.
  room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlSettings"))->click();
  QPointer<QDialog> settings = openDialog(room, QStringLiteral("meetSettingsDialog"));
  ASSERT_NE(settings, nullptr);
  const auto appliedNames = [&] {
    QStringList styles;
    for (QWidget* row : settings->findChildren<QWidget*>(QStringLiteral("meetAppliedRow")))
      for (QLabel* l : row->findChildren<QLabel*>())
        if (l->objectName() != QStringLiteral("meetAppliedStatus")) styles << l->styleSheet();
    return styles;
  };
  const auto allIn = [](const QStringList& styles, QRgb colour) {
    return !styles.isEmpty() && std::all_of(styles.begin(), styles.end(), [&](const QString& s) { return s.contains(css(colour)); });
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return allIn(appliedNames(), MeetColors::dark().text); }));
  EXPECT_TRUE(settings->styleSheet().contains(css(MeetColors::dark().surface)));
  setTheme(ThemeMode::light);
  EXPECT_TRUE(testenv::waitUntil([&] { return allIn(appliedNames(), MeetColors::light().text); }))
      << appliedNames().join(u'|').toStdString();
  EXPECT_TRUE(settings->styleSheet().contains(css(MeetColors::light().surface))) << settings->styleSheet().toStdString();
  // Every label of the section takes its colour from the light theme, none from the dark one.
  for (QLabel* l : settings->findChildren<QLabel*>())
    if (l->isVisible()) EXPECT_FALSE(l->styleSheet().contains(css(MeetColors::dark().text))) << l->text().toStdString();
  settings->reject();
}

}  // namespace
