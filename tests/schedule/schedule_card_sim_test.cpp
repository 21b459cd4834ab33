// The scheduled-meetings card on the running root (MainApp) against the simulator: the stored
// meetings, a meeting in another zone scheduled through the dialog (one across midnight is
// refused), edited,
// saved as a calendar file (read back by python3-icalendar), its link copied from the meeting
// control plane, started and deleted; and the card's load rules (a host change drops answers
// for the old host, a failed load offers Retry, a failed delete still reloads).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_fields.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_meeting_dialog.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_section.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// English as the window speaks it: hours and minutes, no seconds.
QString clockText(int h, int m) { return QLocale(QStringLiteral("en")).toString(QTime(h, m), QLocale::ShortFormat); }

// The first VEVENT's start and end (UTC) as python3-icalendar reads the file.
QStringList icsTimes(const QString& path) {
  // The script prints three lines: start, end and title. Callers therefore check for a size of 3
  // before they index the list. The times carry their offset, so a UTC time reads like
  // 2030-01-05T12:00+0000.
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, icalendar\n"
                               "e = [c for c in icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read()).walk()"
                               " if c.name == 'VEVENT'][0]\n"
                               "print(e.decoded('DTSTART').strftime('%Y-%m-%dT%H:%M%z'))\n"
                               "print(e.decoded('DTEND').strftime('%Y-%m-%dT%H:%M%z'))\n"
                               "print(e.get('SUMMARY'))\n"),
                path});
  // These are EXPECT and not ASSERT because googletest's fatal assertions need a function that
  // returns void, and this one returns the list. After a failure it still returns, and the
  // caller's size check stops the test.
  EXPECT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  // Trimming removes the newline after the last print, which would otherwise add a fourth, empty
  // entry. Empty output gives a list with one empty string, not an empty list, so callers compare
  // the size with 3.
  return QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

// Runs the card inside a whole signed-in MainApp, with the simulator as the server. The card is
// built on the app's services and its frame, so the app has to be up before the card is made and
// has to outlive it. Tests act through the card's widgets, then compare what the card shows with
// what the simulator stored or was asked.
class ScheduleCardRootTest : public ::testing::Test {
 protected:
  // The order matters: stores and simulator are emptied first, then the sign-in and preferences
  // are written, and only then is the app built, so it starts from the state written here. A
  // failed ASSERT skips the test body, but TearDown still runs, with `card` possibly null.
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    // As the sign-in screen stores it: the host alone.
    platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost());
    platform::Preferences::instance().setBool(QLatin1String(ScheduleSection::kExpandedKey), true);
    window.resize(900, 800);
    app = std::make_unique<MainApp>(&window, &wm, nullptr, &softphone);
    ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
    // The signed-in shell loads the start-up data, which names the tenant's time zone.
    testenv::showShell(*app);
    // The dialog tests expect the tenant's zone as the preselected one, so the card is not created
    // until that zone has arrived.
    ASSERT_TRUE(testenv::waitUntil([] { return MeetScheduleAccess::instance().value().timezone.has_value(); },
                                   std::chrono::seconds(20)));
    // The callback stands in for the tab that would launch a meeting: it only collects what it is
    // handed in `started`, so a test can look at it without a call being made.
    card = createScheduleSection(
        app->services(), [this](const ScheduledMeeting& m) { started.append(m); }, true, 360, MainApp::frame());
    // 640 pixels is wide enough for the layout with the copy pill on each row. The menu positions
    // used in the tests depend on that width.
    card->setGeometry(0, 0, 640, 700);
    card->show();
    card->raise();
    // `meetings()` is an optional that stays empty until a load has succeeded, so an empty list of
    // meetings and a load still under way can be told apart.
    ASSERT_TRUE(testenv::waitUntil([&] { return card->meetings().has_value(); }));
  }

  // The path picker is static and the tests install lambdas that refer to their own locals, so it
  // is cleared here even when a test stopped early. The card goes before the app whose services it
  // uses; deleting a null card is harmless.
  void TearDown() override {
    ScheduleSection::setSavePathPicker({});
    delete card;
    app.reset();
  }

  // Compares whole titles among the rows now shown, so a past meeting is found only while past
  // ones are displayed. Null means no such row, which lets the waits below use the result directly
  // as a condition.
  ScheduleRow* rowTitled(const QString& title) const {
    for (ScheduleRow* row : card->rows()) {
      if (row->meeting().title == title) return row;
    }
    return nullptr;
  }

  // Also waits for the user list to finish loading, so a test does not type or save into a
  // half-filled form. The result can be null after a timeout, as the check here does not stop the
  // test; callers assert on it first.
  ScheduleMeetingDialog* waitForDialog() {
    EXPECT_TRUE(testenv::waitUntil([] {
      return ScheduleMeetingDialog::current() && ScheduleMeetingDialog::current()->isVisible() &&
             !ScheduleMeetingDialog::current()->usersField()->isLoading();
    }));
    return ScheduleMeetingDialog::current();
  }

  // Asks the simulator what it holds for alice and does not go through the card, so it shows what
  // really reached the server. An empty object means no such meeting, which the tests use to prove
  // that nothing was saved or that a delete took effect.
  QJsonObject storedRow(const QString& title) const {
    for (const QJsonValue& row : Sim::callList("GET", QStringLiteral("/__sim/schedule/meetings?username=alice"))) {
      if (row.toObject().value("meetingTitle").toString() == title) return row.toObject();
    }
    return {};
  }

  // Gives an empty string both when there is no snack bar host and when nothing is showing, so a
  // comparison with a text fails in either case without a null access.
  QString snackText() const {
    SnackBarHost* host = MainApp::frame()->snackBar();
    return host && host->isShowing() ? host->text() : QString();
  }

  // Members are destroyed in reverse order, so the app goes before the softphone, window manager
  // and window it was given pointers to. Keep the app declared after them.
  QMainWindow window;
  QtWindowManager wm{&window};
  testenv::IdleSoftphone softphone;
  std::unique_ptr<MainApp> app;
  // Owned by the fixture through a raw pointer: TearDown deletes it explicitly, ahead of the app.
  ScheduleSection* card = nullptr;
  QList<ScheduledMeeting> started;
};

TEST_F(ScheduleCardRootTest, TheStoredMeetingsUpcomingFirstAndPastOnRequest) {
  // The pill counts past meetings too: it says 2 while a single upcoming row is listed.
  EXPECT_EQ(card->countPill()->text(), QStringLiteral("2"));
  ASSERT_EQ(card->rows().size(), 1);
  ScheduleRow* review = card->rows().first();
  EXPECT_EQ(review->meeting().title, QStringLiteral("Quarterly review"));
  EXPECT_EQ(review->inviteesLabel()->text(), QStringLiteral("Bob Baker, guest@customer.example"));
  EXPECT_NE(review->copyPill(), nullptr);
  // The positions in this list are what `triggerMenu` takes in the other tests: 0 edits, 1 adds to
  // the calendar, 2 deletes. A new entry in the middle would make those tests trigger the wrong
  // action.
  EXPECT_EQ(review->menuTexts(), (QStringList{"Edit", "Add to calendar", "Delete"}));

  QTest::mouseClick(card->pastToggle(), Qt::LeftButton);
  ASSERT_EQ(card->rows().size(), 2);
  // Past meetings come after the upcoming ones, so the one just revealed is the last row.
  EXPECT_EQ(card->rows().last()->meeting().title, QStringLiteral("Kick-off"));

  // Narrow: the copy link moves into the menu and the header's controls become icons.
  card->resize(479, 700);
  ASSERT_TRUE(testenv::waitUntil([&] { return !card->rows().isEmpty() && !card->rows().first()->copyPill(); }));
  // With "Copy link" in front, each of the other entries moves down by one here: Delete is at 3,
  // not 2. Index-based calls elsewhere hold for the wide layout only.
  EXPECT_EQ(card->rows().first()->menuTexts(), (QStringList{"Copy link", "Edit", "Add to calendar", "Delete"}));
  EXPECT_TRUE(card->createButton()->text().isEmpty());
  EXPECT_EQ(card->createButton()->toolTip(), QStringLiteral("Create"));

  // Collapsing is remembered.
  QTest::mouseClick(card->header(), Qt::LeftButton);
  EXPECT_FALSE(card->expanded());
  // The fallback passed is true, so a false result can only come from a value that was really
  // stored when the header was clicked.
  EXPECT_FALSE(platform::Preferences::instance().getBool(QLatin1String(ScheduleSection::kExpandedKey), true));
}

TEST_F(ScheduleCardRootTest, AMeetingInAnotherZoneFromCreateToDeleteAndNoneAcrossMidnight) {
  // Taken once, so a run that passes midnight keeps comparing with the same date. Three days ahead
  // keeps the meeting upcoming in Berlin as well as in Tokyo.
  const QDate day = QDate::currentDate().addDays(3);

  // Create: through the card's button and the dialog.
  QTest::mouseClick(card->createButton(), Qt::LeftButton);
  ScheduleMeetingDialog* dialog = waitForDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->timezone(), QStringLiteral("Europe/Berlin"));  // the tenant's zone
  dialog->applyDate(day);
  dialog->applyStart(QTime(23, 0));
  dialog->applyEnd(QTime(1, 0));
  // `findText` returns -1 when the zone is not offered; the assertion keeps that from being set as
  // the current index, which would clear the selection.
  const int tokyo = dialog->timezoneField()->findText(QStringLiteral("Asia/Tokyo"));
  ASSERT_GE(tokyo, 0);
  dialog->timezoneField()->setCurrentIndex(tokyo);
  // Qt emits `activated` for a choice made by the user and not for `setCurrentIndex`, so the test
  // emits it by hand to let the dialog see the new zone.
  Q_EMIT dialog->timezoneField()->activated(tokyo);
  QTest::keyClicks(dialog->titleField(), QStringLiteral("Night launch"));
  QTest::keyClicks(dialog->emailsField(), QStringLiteral("ops@guest.example"));
  // An end earlier in the day than the start is refused: nothing is sent.
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->timeError(), QStringLiteral("End time must be after the start time."));
  // Checks both sides of the refusal: no request went out, and below, no row exists in the
  // simulator.
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/accounts/schedule/1"), QStringLiteral("POST")).isEmpty());
  EXPECT_TRUE(storedRow(QStringLiteral("Night launch")).isEmpty());
  // Two hours ending before midnight instead (the length is kept).
  dialog->applyStart(QTime(21, 0));
  // From 23:00 to 01:00 the length counts as two hours, wrapped past midnight. Moving the start to
  // 21:00 keeps those two hours and puts the end at 23:00, on the same day, which the dialog then
  // accepts.
  EXPECT_EQ(dialog->end(), QTime(23, 0));
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

  ASSERT_TRUE(testenv::waitUntil([&] { return rowTitled(QStringLiteral("Night launch")); }));
  EXPECT_EQ(card->lastToast(), QStringLiteral("Meeting scheduled. Invitations are on their way."));
  EXPECT_EQ(snackText(), QStringLiteral("Meeting scheduled. Invitations are on their way."));
  EXPECT_FALSE(ScheduleMeetingDialog::current());
  QJsonObject stored = storedRow(QStringLiteral("Night launch"));
  // Times are stored as seconds since midnight on the clock of the meeting's own zone, sent as
  // text: 21 × 3600 = 75600 and 23 × 3600 = 82800. Nothing is converted to UTC at this point; the
  // zone is stored beside them.
  EXPECT_EQ(stored.value("startTime").toString(), QStringLiteral("75600"));
  EXPECT_EQ(stored.value("endTime").toString(), QStringLiteral("82800"));
  EXPECT_EQ(stored.value("duration").toString(), QStringLiteral("2 hr"));
  EXPECT_EQ(stored.value("timezone").toString(), QStringLiteral("Asia/Tokyo"));
  ScheduleRow* row = rowTitled(QStringLiteral("Night launch"));
  // The row shows the meeting's own wall clock, not the viewer's, and names the zone by its city
  // part so that the hours are not misread.
  EXPECT_EQ(row->timeLabel()->text(), clockText(21, 0) + QStringLiteral(" – ") + clockText(23, 0) + QStringLiteral(" · Tokyo"));

  // Edit: a tap on the row opens the dialog with the meeting.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 8, 8));
  dialog = waitForDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->editing());
  EXPECT_EQ(dialog->timezone(), QStringLiteral("Asia/Tokyo"));
  // The stored text is "2 hr", yet the reopened dialog presents the length as "Custom".
  EXPECT_EQ(dialog->duration(), QStringLiteral("Custom"));
  dialog->titleField()->setText(QStringLiteral("Night launch, rehearsal"));
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  // Lookup is by exact title, so the row with the old title cannot satisfy this wait; it ends when
  // the list shows the saved change.
  ASSERT_TRUE(testenv::waitUntil([&] { return rowTitled(QStringLiteral("Night launch, rehearsal")); }));
  EXPECT_EQ(card->lastToast(), QStringLiteral("Meeting updated."));
  stored = storedRow(QStringLiteral("Night launch, rehearsal"));
  // The edit touched only the title. The zone must come back as Tokyo and not fall back to the
  // tenant's Berlin, which would move the meeting by hours.
  EXPECT_EQ(stored.value("timezone").toString(), QStringLiteral("Asia/Tokyo"));
  // Looked up again after the update, as the pointer taken before the edit may belong to a row
  // that the reload replaced.
  row = rowTitled(QStringLiteral("Night launch, rehearsal"));

  // The calendar file: 21:00 in Tokyo is 12:00 UTC, and it ends at 23:00 there.
  QTemporaryDir dir;
  QString suggested;
  // Takes the place of the save dialog, which would wait for a person. It records the name the
  // card proposes and puts the file in the temporary folder.
  ScheduleSection::setSavePathPicker([&](QWidget*, const QString& name) {
    suggested = name;
    return dir.filePath(name);
  });
  row->triggerMenu(1);  // Add to calendar
  ASSERT_TRUE(testenv::waitUntil([&] { return card->lastToast() == QStringLiteral("Calendar file saved."); }));
  // The proposed name is the title in lower case with the comma and the spaces between words
  // turned into single hyphens.
  EXPECT_EQ(suggested, QStringLiteral("night-launch-rehearsal.ics"));
  const QStringList times = icsTimes(dir.filePath(suggested));
  ASSERT_EQ(times.size(), 3);
  // Tokyo is nine hours ahead of UTC all year, so 21:00 and 23:00 become 12:00 and 14:00 on the
  // same date, whatever day the test runs.
  EXPECT_EQ(times[0], day.toString(Qt::ISODate) + QStringLiteral("T12:00+0000"));
  EXPECT_EQ(times[1], day.toString(Qt::ISODate) + QStringLiteral("T14:00+0000"));
  EXPECT_EQ(times[2], QStringLiteral("Night launch, rehearsal"));
  // A cancelled save dialog writes nothing and says nothing.
  ScheduleSection::setSavePathPicker([](QWidget*, const QString&) { return QString(); });
  // Created after the successful save, so its count starts at zero and the earlier toast does not
  // disturb the check.
  QSignalSpy toasts(card, &ScheduleSection::toastShown);
  row->triggerMenu(1);
  EXPECT_TRUE(toasts.isEmpty());

  // Copy link: the meeting control plane's room for the meeting's reference.
  QGuiApplication::clipboard()->clear();
  QSignalSpy copied(card, &ScheduleSection::toastShown);
  QTest::mouseClick(row->copyPill(), Qt::LeftButton);
  // Waits for whichever toast comes and compares its text afterwards, so a failure to get the link
  // is reported with its message and not as a bare timeout.
  ASSERT_TRUE(testenv::waitUntil([&] { return !copied.isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(card->lastToast(), QStringLiteral("Meeting link copied."));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("/meet/"))) << QGuiApplication::clipboard()->text();
  const QJsonArray rooms = Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms"), QStringLiteral("POST"));
  ASSERT_FALSE(rooms.isEmpty());
  // The simulator records a request's body as a string, so it has to be parsed a second time. The
  // last request is the one this click caused.
  const QJsonObject roomBody = QJsonDocument::fromJson(rooms.last().toObject().value("body").toString().toUtf8()).object();
  // The room is tied to the meeting by this reference. Starting the meeting below must carry the
  // same one, or the copied link and the started meeting would lead to different rooms.
  EXPECT_EQ(roomBody.value("externalReference").toString(), row->meeting().tesmomeetId);
  EXPECT_EQ(roomBody.value("meetType").toString(), QStringLiteral("scheduled"));

  // Start: the tab is handed the meeting and its launch request.
  QTest::mouseClick(row->startPill(), Qt::LeftButton);
  // Filled by the callback given to the card in SetUp; one click must hand over exactly one
  // meeting.
  ASSERT_EQ(started.size(), 1);
  const meet::MeetLaunchRequest request = scheduledLaunchRequest(started.first());
  EXPECT_EQ(request.kind, meet::MeetLaunchKind::start);
  EXPECT_EQ(request.externalReference, row->meeting().tesmomeetId);
  EXPECT_EQ(request.title, QStringLiteral("Night launch, rehearsal"));
  EXPECT_EQ(request.meetType, QStringLiteral("scheduled"));
  EXPECT_TRUE(request.autoRun);

  // Delete: a tap outside the confirmation deletes nothing; Delete does.
  const QString identity = row->meeting().identity();
  row->triggerMenu(2);
  QWidget* confirmation = nullptr;
  // The confirmation is looked up afresh on each poll, because it does not exist until the menu
  // action has been handled and is not yet visible when first created.
  ASSERT_TRUE(testenv::waitUntil([&] {
    confirmation = window.findChild<QWidget*>(QStringLiteral("scheduleDeleteConfirmation"));
    return confirmation && confirmation->isVisible();
  }));
  EXPECT_EQ(confirmation->findChild<QLabel*>(QStringLiteral("scheduleDeleteMessage"))->text(),
            QStringLiteral("Delete “Night launch, rehearsal”? Invitees are not notified."));
  // Climbs from the confirmation to the modal layer that surrounds it, since a tap outside has to
  // land on that layer. If there is none, the walk ends at null and the assertion stops the test.
  QWidget* layer = confirmation->parentWidget();
  while (layer && !layer->inherits("tesmo::GlassModal")) layer = layer->parentWidget();
  ASSERT_TRUE(layer);
  // Three pixels from the layer's corner, which is away from the confirmation box in the middle of
  // the window.
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(testenv::waitUntil([&] { return !window.findChild<QWidget*>(QStringLiteral("scheduleDeleteConfirmation")); }));
  // A delete is a POST to this path, so an empty list shows that closing the confirmation sent
  // nothing.
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/schedule/schedule/3"), QStringLiteral("POST")).isEmpty());

  row->triggerMenu(2);
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    confirm = window.findChild<QPushButton*>(QStringLiteral("scheduleDeleteConfirm"));
    return confirm && confirm->isVisible();
  }));
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return card->lastToast() == QStringLiteral("Meeting deleted."); }));
  // Waited for separately from the toast: the message can appear before the reloaded list has
  // replaced the rows.
  ASSERT_TRUE(testenv::waitUntil([&] { return !rowTitled(QStringLiteral("Night launch, rehearsal")); }));
  EXPECT_TRUE(storedRow(QStringLiteral("Night launch, rehearsal")).isEmpty());
  // Back to the number at the start of the test, so nothing but the created meeting was removed.
  EXPECT_EQ(card->countPill()->text(), QStringLiteral("2"));
}

// The dialog on the running root as a person scrolling it meets it: the start offered is the next
// quarter hour on the clock of the meeting's zone (the tenant's, not this machine's), times read
// without seconds in the window's language (German too), the wheel over a box that has not been
// clicked scrolls the form and changes nothing, and "Create" without an invitee brings the error
// into view.
TEST_F(ScheduleCardRootTest, TheDialogOffersAFutureStartKeepsItsValuesUnderTheWheelAndShowsItsErrors) {
  // A low window makes the form taller than its viewport; without that the wheel would have
  // nothing to scroll.
  window.resize(900, 560);
  QTest::mouseClick(card->createButton(), Qt::LeftButton);
  ScheduleMeetingDialog* dialog = waitForDialog();
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->timezone(), QStringLiteral("Europe/Berlin"));
  const QDateTime now = QDateTime::currentDateTime();
  // Built in the meeting's zone so that the comparisons below are between instants. The result is
  // then the same whatever zone the machine running the test is in.
  const QDateTime start(dialog->date(), dialog->start(), QTimeZone(QByteArrayLiteral("Europe/Berlin")));
  EXPECT_EQ(dialog->start().minute() % 15, 0);
  EXPECT_GT(start, now) << start.toString(Qt::ISODate).toStdString();
  // At 10:07 the next quarter is 10:15, and at 10:00 sharp it is also 10:15, so the start is at
  // most 15 minutes away. The extra minute is slack.
  EXPECT_LE(start, now.addSecs(15 * 60 + 60)) << start.toString(Qt::ISODate).toStdString();
  const QRegularExpression seconds(QStringLiteral("\\d:\\d\\d:\\d\\d"));
  EXPECT_EQ(dialog->startField()->valueText(), clockText(dialog->start().hour(), dialog->start().minute()));
  EXPECT_FALSE(seconds.match(dialog->startField()->valueText()).hasMatch()) << dialog->startField()->valueText().toStdString();
  EXPECT_FALSE(seconds.match(dialog->endField()->valueText()).hasMatch()) << dialog->endField()->valueText().toStdString();

  // The wheel over the time zone box (never clicked) scrolls the form; the zone stays.
  QScrollBar* bar = dialog->formScroll()->verticalScrollBar();
  // The range stays 0 until the layout is done, hence the wait. If it never grew, the scroll check
  // below would prove nothing, so the test stops here.
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->maximum() > 0; })) << "the form fits: nothing to scroll";
  ASSERT_FALSE(dialog->timezoneField()->hasFocus());
  // Kept to show that the notch moved the form: the box must let the event through to the scroll
  // area and not swallow it.
  const int before = bar->value();
  const QPoint inside = dialog->timezoneField()->rect().center();
  // A delta of -120 is one notch towards the user. The event goes straight to the box, as if the
  // pointer were over it.
  QWheelEvent wheel(inside, dialog->timezoneField()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(dialog->timezoneField(), &wheel);
  EXPECT_EQ(dialog->timezone(), QStringLiteral("Europe/Berlin"));
  EXPECT_EQ(dialog->timezoneField()->currentText(), QStringLiteral("Europe/Berlin"));
  EXPECT_GT(bar->value(), before);
  // Both directions are tried because a box standing on its first entry cannot go up and one on
  // its last cannot go down; a single direction could pass without testing anything.
  for (QComboBox* box : {dialog->durationBox(), dialog->repeatBox(), dialog->bypassBox()}) {
    const int index = box->currentIndex();
    QWheelEvent up(box->rect().center(), box->mapToGlobal(box->rect().center()), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &up);
    QWheelEvent down(box->rect().center(), box->mapToGlobal(box->rect().center()), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &down);
    EXPECT_EQ(box->currentIndex(), index);
  }
  EXPECT_EQ(dialog->duration(), QStringLiteral("1 hr"));

  // "Create" with a title and no invitee, the form scrolled to its top: the error shows in view.
  bar->setValue(0);
  QTest::keyClicks(dialog->titleField(), QStringLiteral("Wheel check"));
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->emailsError()->text(), QStringLiteral("Add an internal user or an email address."));
  // The error's rectangle is mapped into the viewport's coordinates, and all of it must lie
  // inside. `isVisible` alone would also be true for a label scrolled out of sight.
  QWidget* viewport = dialog->formScroll()->viewport();
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QRect shown(dialog->emailsError()->mapTo(viewport, QPoint(0, 0)), dialog->emailsError()->size());
    return dialog->emailsError()->isVisible() && viewport->rect().contains(shown);
  }));
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/accounts/schedule/1"), QStringLiteral("POST")).isEmpty());
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  // The dialog has to be gone before the next one is opened, or `waitForDialog` could return the
  // old one.
  ASSERT_TRUE(testenv::waitUntil([] { return !ScheduleMeetingDialog::current(); }));

  // German: the day and the times as German writes them.
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(testenv::waitUntil([&] { return app->services().language->languageCode() == QStringLiteral("de"); }));
  // The switch of language reaches the card through the event loop, so the button is fetched again
  // on each poll before it is clicked.
  ASSERT_TRUE(testenv::waitUntil([&] { return card->createButton() && card->createButton()->isVisible(); }));
  // Each theme gets a dialog of its own, opened after the theme is set, so layout and texts are
  // checked from a fresh start both times.
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    QTest::mouseClick(card->createButton(), Qt::LeftButton);
    dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    const QLocale german(QStringLiteral("de"));
    EXPECT_EQ(dialog->startField()->valueText(), german.toString(dialog->start(), QStringLiteral("HH:mm")));
    EXPECT_EQ(dialog->endField()->valueText(), german.toString(dialog->end(), QStringLiteral("HH:mm")));
    EXPECT_EQ(dialog->dateField()->valueText(), german.toString(dialog->date(), QLocale::LongFormat));
    EXPECT_TRUE(dialog->dateField()->valueText().contains(german.monthName(dialog->date().month())));
    // The expected texts come from the German localizations themselves, so rewording a translation
    // does not break the test.
    const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));
    EXPECT_EQ(dialog->saveButton()->text(), de->scheduleSaveCreate());
    // The German form fits the dialog's width in this 900-wide window: nothing to scroll sideways.
    QWidget* form = dialog->formScroll()->widget();
    const int room = dialog->formScroll()->viewport()->width();
    EXPECT_LE(form->minimumSizeHint().width(), room);
    EXPECT_FALSE(dialog->formScroll()->horizontalScrollBar()->isVisible());
    // When something is too wide, this names the widgets responsible. Each visible one must need
    // at least 48 pixels less than the viewport has; failures are added without stopping, so all
    // of them are listed in one run.
    for (QWidget* w : form->findChildren<QWidget*>())
      if (w->isVisible() && w->minimumSizeHint().width() > room - 48)
        ADD_FAILURE() << w->metaObject()->className() << " " << w->objectName().toStdString() << " needs "
                      << w->minimumSizeHint().width() << " of " << room;
    const QString dir = qEnvironmentVariable("TESMO_SCHEDULE_SHOTS");
    const QString theme = mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    // With TESMO_SCHEDULE_SHOTS set: the dialog, for a person to look at.
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      QTest::qWait(300);
      window.grab().save(QStringLiteral("%1/schedule-de-%2.png").arg(dir, theme));
    }
    // The errors of an empty form, in German, the form moved only up or down to show them.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->titleError()->text(), de->scheduleTitleTooShort());
    // Bringing an error into view could also shift the form sideways; the position must stay at 0.
    EXPECT_EQ(dialog->formScroll()->horizontalScrollBar()->value(), 0);
    if (!dir.isEmpty()) {
      QTest::qWait(300);
      window.grab().save(QStringLiteral("%1/schedule-de-%2-errors.png").arg(dir, theme));
    }
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(testenv::waitUntil([] { return !ScheduleMeetingDialog::current(); }));
  }
  app->services().theme->setThemeMode(ThemeMode::light);
  app->services().language->setLocale(AppLocale::language(QStringLiteral("en")));
}

// The calendar files of stored meetings and the dialog's zones, on the running root: a meeting
// whose stored end is before its start ends one hour after it; the invitation is a request only
// with an organiser (a host address that is none gives a plain calendar entry, no METHOD);
// the UID is the meeting's id and the local midnight of its date; a stored zone name that
// would write lines of its own into the log is escaped there; and the dialog's list of zones
// starts from the tenant's own.
TEST_F(ScheduleCardRootTest, CalendarFilesOfStoredMeetingsAndTheZonesTheDialogOffers) {
  const QDate day = QDate::currentDate().addDays(5);
  const QString date = day.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000");
  // Builds a row in the form the server sends it, with times as text in seconds since midnight.
  // The reference is made from the id, so "41" gives "sched-41". The duration always reads "1 hr",
  // even where the start and end disagree with it.
  const auto stored = [&](const QString& id, const QString& title, int start, int end, const QString& email, const QString& zone) {
    return QJsonObject{{"id", id}, {"tesmomeetId", "sched-" + id}, {"meetingTitle", title}, {"emailAddresses", "guest@customer.example"},
                       {"date", date}, {"startTime", QString::number(start)}, {"endTime", QString::number(end)},
                       {"duration", "1 hr"}, {"timezone", zone}, {"allDay", false}, {"hostName", "Alice Archer"},
                       {"hostEmail", email}, {"sequence", 0}};
  };
  Sim::call("POST", QStringLiteral("/__sim/schedule/meetings"),
            {{"username", "alice"},
             {"rows", QJsonArray{stored("41", QStringLiteral("Backwards"), 10 * 3600, 9 * 3600, QStringLiteral("alice@tenant.example"), QStringLiteral("UTC")),
                                 stored("42", QStringLiteral("No organiser"), 14 * 3600, 15 * 3600, QStringLiteral("not an address"), QStringLiteral("UTC")),
                                 stored("43", QStringLiteral("Odd zone"), 8 * 3600, 9 * 3600, QStringLiteral("alice@tenant.example"),
                                        QStringLiteral("Mars\nScheduleSection: FORGED\x1b[2K"))}}});
  // The rows were put into the simulator behind the card's back, so it has to be told to load
  // again.
  testenv::run(card->load());
  ASSERT_TRUE(testenv::waitUntil([&] { return rowTitled(QStringLiteral("Backwards")) && rowTitled(QStringLiteral("Odd zone")); }));
  QTemporaryDir dir;
  ScheduleSection::setSavePathPicker([&](QWidget*, const QString& name) { return dir.filePath(name); });
  // Saves the titled meeting through the menu and returns the file's text, or an empty string if
  // the row or the file is not there.
  const auto saved = [&](const QString& title) {
    ScheduleRow* row = rowTitled(title);
    EXPECT_NE(row, nullptr);
    // EXPECT_NE records the failure but goes on, so the null row has to be caught here before it
    // is used.
    if (!row) return QString();
    const QString path = dir.filePath(scheduleIcsFileName(row->meeting()));
    // A file left from an earlier save would end the wait below at once; with it removed, the
    // file's existence proves this save.
    QFile::remove(path);
    row->triggerMenu(1);  // Add to calendar
    EXPECT_TRUE(testenv::waitUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };

  const QString backwards = saved(QStringLiteral("Backwards"));
  const QStringList times = icsTimes(dir.filePath(QStringLiteral("backwards.ics")));
  ASSERT_EQ(times.size(), 3);
  EXPECT_EQ(times[0], day.toString(Qt::ISODate) + QStringLiteral("T10:00+0000"));
  // The stored times are 36000 (10:00) and 32400 (09:00). The end is replaced by the start plus
  // one hour, 11:00, and in UTC no further shift applies.
  EXPECT_EQ(times[1], day.toString(Qt::ISODate) + QStringLiteral("T11:00+0000"));
  // The line breaks on both sides make this match a whole line, with the CRLF endings the calendar
  // format requires, and not a piece of another property.
  EXPECT_TRUE(backwards.contains(QStringLiteral("\r\nMETHOD:REQUEST\r\n")));
  EXPECT_TRUE(backwards.contains(QStringLiteral("\r\nORGANIZER;CN=\"Alice Archer\":MAILTO:alice@tenant.example\r\n")));
  // The midnight here is that of the machine's own zone, computed the same way as in the expected
  // value, so the number differs between machines while the check still holds.
  EXPECT_TRUE(backwards.contains(QStringLiteral("\r\nUID:tesmo-schedule-41-%1\r\n").arg(QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch())))
      << backwards.toStdString();

  const QString plain = saved(QStringLiteral("No organiser"));
  EXPECT_FALSE(plain.contains(QStringLiteral("METHOD"))) << plain.toStdString();
  EXPECT_FALSE(plain.contains(QStringLiteral("ORGANIZER")));
  EXPECT_TRUE(plain.contains(QStringLiteral("\r\nBEGIN:VEVENT\r\n")));

  // Started after the other two saves, so only the lines caused by the odd zone are examined.
  testenv::LogCapture log;
  saved(QStringLiteral("Odd zone"));
  const QStringList forged = log.linesContainingAny({QStringLiteral("FORGED")});
  // The zone must appear in the log at all; with no matching line the loop below would pass
  // without checking anything.
  ASSERT_FALSE(forged.isEmpty());
  for (const QString& line : forged) {
    // Written raw, the line break in the zone name would start a new log line that looks like one
    // from the card itself. Escaped, the text stays inside the line that reports it.
    EXPECT_FALSE(line.startsWith(QStringLiteral("ScheduleSection: FORGED"))) << line.toStdString();
    // The escape character is checked as well, since a terminal showing the log would act on the
    // sequence it begins.
    EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QChar(0x1b))) << line.toStdString();
  }

  // The dialog's zones start from the tenant's own.
  QTest::mouseClick(card->createButton(), Qt::LeftButton);
  ScheduleMeetingDialog* dialog = waitForDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->timezone(), QStringLiteral("Europe/Berlin"));
  EXPECT_EQ(dialog->timezoneField()->itemText(0), QStringLiteral("Europe/Berlin"));
  EXPECT_EQ(dialog->timezoneField()->currentIndex(), 0);
  // An exact count: adding or dropping an offered zone means changing this number too.
  EXPECT_EQ(dialog->timezoneField()->count(), 32);
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([] { return !ScheduleMeetingDialog::current(); }));
}

TEST_F(ScheduleCardRootTest, AFailedDeleteSaysSoAndStillReloads) {
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {{"status", 500}});
  ScheduleRow* row = card->rows().first();
  row->triggerMenu(2);
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    confirm = window.findChild<QPushButton*>(QStringLiteral("scheduleDeleteConfirm"));
    return confirm && confirm->isVisible();
  }));
  // Counted after the confirmation is open and before it is accepted, so the load made in SetUp is
  // included and only a reload after the failed delete can raise the number.
  const int loadsBefore = Sim::requestsTo(QStringLiteral("/schedule/schedule/2"), QStringLiteral("GET")).size();
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return card->lastToast() == QStringLiteral("Could not delete this meeting."); }));
  // The flag separates a failure from a success message, which a comparison of the text alone
  // would not show.
  EXPECT_TRUE(card->lastToastWasError());
  ASSERT_TRUE(testenv::waitUntil(
      [&] { return Sim::requestsTo(QStringLiteral("/schedule/schedule/2"), QStringLiteral("GET")).size() > loadsBefore; }));
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {});
}

// ---- the card's load rules, on a card of its own ----------------------------------------------

class ScheduleCardLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    platform::Preferences::instance().setBool(QLatin1String(ScheduleSection::kExpandedKey), true);
  }
  // Sets the host alone and leaves the rest at its defaults, the time zone included, so a test can
  // change one option and see what that causes.
  static ScheduleSectionOptions options(const QString& host) {
    ScheduleSectionOptions o;
    o.host = host;
    return o;
  }
};

TEST_F(ScheduleCardLoadTest, AnswersForTheOldHostAreDroppedAfterAHostChange) {
  // The simulator keeps back its answer to this path until it is told to release it, which leaves
  // the first load under way for as long as the test needs.
  Sim::call("POST", QStringLiteral("/__sim/hold"), {{"path", "/schedule/schedule/2"}});
  ScheduleSection card(options(testenv::simHost()));
  card.resize(640, 600);
  card.show();
  // The host must not change before the request has reached the simulator, or there would be no
  // old answer to drop.
  ASSERT_TRUE(testenv::waitUntil([] { return Sim::callList("GET", QStringLiteral("/__sim/held")).size() == 1; }));
  EXPECT_TRUE(card.spinner()->isVisible());
  EXPECT_FALSE(card.countPill()->isVisible());

  // Another tenant (here one with no usable host: its load fails at once).
  card.setOptions(options(QStringLiteral("other tenant")));
  ASSERT_TRUE(testenv::waitUntil([&] { return card.loadFailed(); }));
  EXPECT_TRUE(card.errorStrip()->isVisible());
  EXPECT_FALSE(card.spinner()->isVisible());
  // Must be in place before the release, as the line about the dropped answer may follow at once.
  testenv::LogCapture log;
  Sim::call("POST", QStringLiteral("/__sim/release"), {});
  // The first tenant's answer arrives now and is not shown.
  ASSERT_TRUE(testenv::waitUntil(
      [&] { return card.meetings().has_value() || log.contains(QStringLiteral("ScheduleSection: dropped")); }));
  // The wait above ends either way, with the late answer shown or with it logged as dropped; this
  // line decides which of the two happened.
  EXPECT_FALSE(card.meetings().has_value());
  EXPECT_TRUE(card.rows().isEmpty());

  // Back to a tenant that answers; the time zone alone loads nothing.
  card.setOptions(options(testenv::simHost()));
  ASSERT_TRUE(testenv::waitUntil([&] { return card.meetings().has_value(); }));
  EXPECT_FALSE(card.loadFailed());
  const int loads = Sim::requestsTo(QStringLiteral("/schedule/schedule/2"), QStringLiteral("GET")).size();
  ScheduleSectionOptions zoned = options(testenv::simHost());
  zoned.timezone = QStringLiteral("Asia/Tokyo");
  card.setOptions(zoned);
  testenv::run(card.load());
  // Exactly one more request: the explicit `load()` accounts for it, so changing the time zone
  // added none. Running that load to its end first also gives a stray request time to show up.
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/schedule/schedule/2"), QStringLiteral("GET")).size(), loads + 1);
}

TEST_F(ScheduleCardLoadTest, AFailedLoadOffersRetryAndAllPastMeetingsAreCounted) {
  // The count of 1 limits the 503 to the first request, so the Retry below gets the simulator's
  // normal answer.
  Sim::answer({{"path", "/schedule/schedule/2"}, {"status", 503}, {"body", "{}"}, {"count", 1}});
  ScheduleSection card(options(testenv::simHost()));
  card.resize(640, 600);
  card.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return card.loadFailed(); }));
  EXPECT_TRUE(card.errorStrip()->isVisible());
  EXPECT_FALSE(card.spinner()->isVisible());
  EXPECT_TRUE(card.rows().isEmpty());

  // Three meetings, all past.
  QJsonArray rows;
  // Dated one, two and three days back. The equal times and the empty reference are what the
  // checks on "All day" and the missing room rely on. Here the times are numbers and the date has
  // no time part, unlike the rows in the other fixture, and the card must read both forms.
  for (int i = 1; i <= 3; ++i) {
    rows.append(QJsonObject{{"id", QString::number(i)}, {"meetingTitle", QStringLiteral("Old %1").arg(i)},
                            {"date", QDate::currentDate().addDays(-i).toString(Qt::ISODate)},
                            {"startTime", 36000}, {"endTime", 36000}, {"tesmomeetId", ""}});
  }
  Sim::call("POST", QStringLiteral("/__sim/schedule/meetings"), {{"rows", rows}});
  QTest::mouseClick(card.retryButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return card.meetings().has_value(); }));
  EXPECT_FALSE(card.errorStrip()->isVisible());
  // All three are counted although none is listed yet; the message below gives the same number.
  EXPECT_EQ(card.countPill()->text(), QStringLiteral("3"));
  EXPECT_TRUE(card.emptyMessage()->isVisible());
  EXPECT_EQ(card.emptyMessage()->text(),
            QStringLiteral("No upcoming meetings scheduled.\nTurn on Show past to see 3 that have already happened."));
  card.setShowPast(true);
  ASSERT_EQ(card.rows().size(), 3);
  // Equal start and end: all day. No room yet: nothing to start.
  EXPECT_EQ(card.rows().first()->timeLabel()->text(), QStringLiteral("All day"));
  EXPECT_FALSE(card.rows().first()->startPill()->isEnabled());
  EXPECT_EQ(card.rows().first()->startPill()->toolTip(),
            QStringLiteral("Add your name and email to your account to host meetings."));
  // Called directly because the disabled pill takes no click. `start` has to refuse a meeting
  // without a room by itself.
  card.start(card.rows().first()->meeting());
  EXPECT_EQ(card.lastToast(), QStringLiteral("This meeting has no room yet."));
  EXPECT_TRUE(card.lastToastWasError());
}

TEST_F(ScheduleCardLoadTest, ACalendarFileReplacesWhatWasThereAndAFailedSaveSaysSo) {
  ScheduleSection card(options(testenv::simHost()));
  card.resize(640, 600);
  card.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return !card.rows().isEmpty(); }));
  // A copy, so it stays valid whatever happens to the row it came from.
  const ScheduledMeeting meeting = card.rows().first()->meeting();

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("review.ics"));
  // Filled with 5000 bytes that no calendar contains. If the save wrote over the start and left
  // the rest, the end of the file and the search for "xxxx" would both show it.
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(5000, 'x'));
  old.close();
  ScheduleSection::setSavePathPicker([&](QWidget*, const QString&) { return path; });
  // Run to completion here, so the toast and the file can be checked straight after without a
  // wait.
  testenv::run(card.addToCalendar(meeting));
  EXPECT_EQ(card.lastToast(), QStringLiteral("Calendar file saved."));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray text = saved.readAll();
  EXPECT_TRUE(text.startsWith("BEGIN:VCALENDAR\r\n"));
  EXPECT_TRUE(text.endsWith("END:VCALENDAR\r\n"));
  EXPECT_FALSE(text.contains("xxxx"));

  testenv::LogCapture log;
  // The folder "gone" is never created, so opening the file fails whatever rights the user running
  // the test has.
  ScheduleSection::setSavePathPicker([&](QWidget*, const QString&) { return dir.filePath(QStringLiteral("gone/review.ics")); });
  testenv::run(card.addToCalendar(meeting));
  EXPECT_EQ(card.lastToast(), QStringLiteral("Could not save that file."));
  EXPECT_TRUE(card.lastToastWasError());
  EXPECT_TRUE(log.contains(QStringLiteral("ScheduleSection: could not save an .ics:")));
  // This fixture has no TearDown that clears the picker, and the lambda refers to the local `dir`,
  // so it must be removed before the test returns.
  ScheduleSection::setSavePathPicker({});
}

}  // namespace
