// The schedule dialog and its fields against the simulator's schedule REST: start values, the
// duration rules, validation that sends nothing, a create, an edit that drops the stored policy,
// save failures, the internal-user picker and the host-permission form.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/meetings/scheduling/schedule_fields.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_meeting_dialog.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// Each test starts from cleared stores, a reset simulator and a signed-in session. open() builds a
// shown dialog with a fixed clock, a test then drives its fields, and save() clicks the button and
// reports whether the dialog asked to close as saved. What was sent is read back from the
// simulator's own record, through lastBody() or Sim::requestsTo, so the checks cover the request
// and not only the widgets.
class ScheduleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resets come before the sign-in, so the session that the service works with is the one
    // made here and nothing recorded by an earlier test is counted.
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    service = std::make_shared<ScheduleService>(testenv::simHost());
  }

  // The zone is part of the value, so inTokyo(9, 5) is a fixed instant (00:05 UTC) whatever zone
  // the test machine is in. Every call falls on 6 May 2031.
  static QDateTime inTokyo(int h, int m) {
    return QDateTime(QDate(2031, 5, 6), QTime(h, m), QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
  }

  // Without a meeting the dialog is a create form, with one it is an edit form. The default clock
  // of 09:05 gives a new meeting 09:15 to 10:15, which is what tests that call open() with no
  // arguments start from.
  std::unique_ptr<ScheduleMeetingDialog> open(std::optional<ScheduledMeeting> meeting = std::nullopt,
                                              QDateTime now = inTokyo(9, 5)) {
    auto dialog = std::make_unique<ScheduleMeetingDialog>(service, std::move(meeting), QStringLiteral("Asia/Tokyo"), now);
    dialog->resize(640, 900);
    // A child widget's isVisible() is false until its window is shown, so the visibility checks in
    // the tests depend on this call.
    dialog->show();
    // Only a widget in the active window can have keyboard focus; the user picker test waits for
    // hasFocus().
    QApplication::setActiveWindow(dialog.get());
    // The user list loads asynchronously. Loading also counts as finished when it failed, so this
    // wait works for the test that makes the list fail too.
    EXPECT_TRUE(testenv::waitUntil([&] { return !dialog->usersField()->isLoading(); }));
    return dialog;
  }

  // Clicks save and waits for the answer (or for the form to refuse at once).
  static bool save(ScheduleMeetingDialog& dialog) {
    // The spy has to exist before the click, because the dialog could emit the signal while the
    // click is still being handled.
    QSignalSpy closed(&dialog, &ScheduleMeetingDialog::closeRequested);
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    // A form that refuses its input never becomes busy, so the first condition ends the wait at
    // once. A form that sends ends it when the answer arrives or when it asks to close.
    testenv::waitUntil([&] { return !dialog.busy() || !closed.isEmpty(); });
    // Only a close request whose first argument is true counts as saved. The emptiness check comes
    // first because first() must not be called on an empty list.
    return !closed.isEmpty() && closed.first().first().toBool();
  }

  // The simulator records a request body as text inside its own JSON, hence the second parse. With
  // nothing posted the result is an empty object, so a check for a value fails instead of
  // crashing, but a check that a key is absent passes.
  static QJsonObject lastBody(const QString& path) {
    const QJsonArray posted = Sim::requestsTo(path, QStringLiteral("POST"));
    if (posted.isEmpty()) return {};
    return QJsonDocument::fromJson(posted.last().toObject().value("body").toString().toUtf8()).object();
  }

  std::shared_ptr<ScheduleService> service;
};

TEST_F(ScheduleDialogTest, ANewMeetingStartsAtTheNextQuarterHourInItsZoneForAnHour) {
  auto morning = open(std::nullopt, inTokyo(9, 5));
  EXPECT_EQ(morning->date(), QDate(2031, 5, 6));
  EXPECT_EQ(morning->start(), QTime(9, 15));
  EXPECT_EQ(morning->end(), QTime(10, 15));
  EXPECT_EQ(morning->duration(), QStringLiteral("1 hr"));
  EXPECT_EQ(morning->timezone(), QStringLiteral("Asia/Tokyo"));
  EXPECT_EQ(morning->durationBox()->currentData().toString(), QStringLiteral("1 hr"));
  EXPECT_EQ(morning->bypassBox()->currentData().toString(), QStringLiteral("Only organizers and co-organizers"));
  EXPECT_EQ(morning->repeatBox()->currentText(), QStringLiteral("Does not repeat"));
  EXPECT_TRUE(schedulePolicyIsDefault(morning->policy()));

  // The clock of the meeting's zone counts, not this machine's: 09:05 in Tokyo is 00:05 UTC.
  struct Case {
    QDateTime now;
    QDate date;
    QTime start;
  };
  // The start is strictly later than the clock: 09:00 gives 09:15, not 09:00. Rounding up can
  // cross midnight and take the date along, as 23:50 on the 6th gives 00:00 on the 7th. In the
  // last row 23:40 UTC is already 08:40 on the 7th in Tokyo, so both the date and the 08:45 start
  // come from that zone.
  const Case cases[] = {
      {inTokyo(9, 0), QDate(2031, 5, 6), QTime(9, 15)},
      {inTokyo(9, 14), QDate(2031, 5, 6), QTime(9, 15)},
      {inTokyo(9, 45), QDate(2031, 5, 6), QTime(10, 0)},
      {inTokyo(23, 50), QDate(2031, 5, 7), QTime(0, 0)},
      {QDateTime(QDate(2031, 5, 6), QTime(0, 5), Qt::UTC), QDate(2031, 5, 6), QTime(9, 15)},
      {QDateTime(QDate(2031, 5, 6), QTime(23, 40), Qt::UTC), QDate(2031, 5, 7), QTime(8, 45)},
  };
  for (const Case& c : cases) {
    auto d = open(std::nullopt, c.now);
    EXPECT_EQ(d->date(), c.date) << c.now.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(d->start(), c.start) << c.now.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(d->end(), c.start.addSecs(3600)) << c.now.toString(Qt::ISODate).toStdString();
  }
}

TEST_F(ScheduleDialogTest, DurationFollowsTheTimesAndTheTimesFollowTheDuration) {
  auto d = open();
  // The chosen duration stays at one hour, so the end follows the new start from 10:15 to 23:00.
  d->applyStart(QTime(22, 0));
  EXPECT_EQ(d->end(), QTime(23, 0));
  // An end past midnight: three hours, shown as Custom.
  d->applyEnd(QTime(1, 0));
  // An end earlier in the day than the start is taken as the next day: 01:00 is minute 60, plus
  // 1440, less 1320 for 22:00, gives 180.
  EXPECT_EQ(d->lengthMinutes(), 180);
  EXPECT_EQ(d->duration(), QStringLiteral("Custom"));
  EXPECT_EQ(d->hoursField()->text(), QStringLiteral("3"));
  // A part that is zero is shown as an empty field, not as "0".
  EXPECT_EQ(d->minutesField()->text(), QString());
  EXPECT_TRUE(d->hoursField()->isVisible());
  // duration() is the choice in the box, here Custom, while durationValue() is the label worked
  // out from the length.
  EXPECT_EQ(d->durationValue(), QStringLiteral("3 hr"));

  // A preset moves the end and leaves the start: 22:00 plus 90 minutes is 23:30.
  d->chooseDuration(QStringLiteral("1 hr 30 min"));
  EXPECT_EQ(d->end(), QTime(23, 30));
  EXPECT_FALSE(d->hoursField()->isVisible());
  d->chooseDuration(QStringLiteral("Select Time"));
  EXPECT_EQ(d->end(), QTime(23, 30));
  EXPECT_EQ(d->durationValue(), QStringLiteral("1 hr 30 min"));  // the length matches a preset
  // Switching to Custom takes over the current length, so the fields open at 1 and 30 and the end
  // does not jump.
  d->chooseDuration(QStringLiteral("Custom"));
  EXPECT_EQ(d->hoursField()->text(), QStringLiteral("1"));
  EXPECT_EQ(d->minutesField()->text(), QStringLiteral("30"));
  EXPECT_EQ(d->end(), QTime(23, 30));
  // Typing in a custom field moves the end.
  d->minutesField()->clear();
  // The hour field still holds 1, so the typed 45 makes 1 hr 45 min and 22:00 becomes 23:45. Real
  // key presses are used so that the field's input rules apply, which the next key relies on.
  QTest::keyClicks(d->minutesField(), QStringLiteral("45"));
  EXPECT_EQ(d->end(), QTime(23, 45));
  EXPECT_EQ(d->durationValue(), QStringLiteral("1 hr 45 min"));
  QTest::keyClicks(d->minutesField(), QStringLiteral("x"));  // digits only
  EXPECT_EQ(d->minutesField()->text(), QStringLiteral("45"));
  // A new start keeps the custom length.
  d->applyStart(QTime(8, 0));
  EXPECT_EQ(d->end(), QTime(9, 45));

  // All day hides the duration, the custom fields and the end; the times stay.
  d->setAllDay(true);
  EXPECT_FALSE(d->durationBox()->isVisible());
  EXPECT_FALSE(d->hoursField()->isVisible());
  EXPECT_FALSE(d->endField()->isVisible());
  EXPECT_EQ(d->end(), QTime(9, 45));
}

TEST_F(ScheduleDialogTest, InvalidInputShowsWhereItIsAndSendsNothing) {
  auto d = open();
  // Equal times (an end picked at the start is a custom length of nothing; without a duration
  // the times themselves are wrong), a short title, no invitees.
  d->applyEnd(d->start());
  EXPECT_EQ(d->duration(), QStringLiteral("Custom"));
  // Leaving Custom decides which message appears: under Custom an empty length is reported as a
  // length that was not chosen, under Select Time as an end that is not after the start.
  d->chooseDuration(QStringLiteral("Select Time"));
  // The five typed characters are three once trimmed, which is below the minimum of four.
  QTest::keyClicks(d->titleField(), QStringLiteral(" abc "));
  // All three problems must show after one click, so validation does not stop at the first.
  EXPECT_FALSE(save(*d));
  EXPECT_EQ(d->timeError(), QStringLiteral("End time must be after the start time."));
  EXPECT_TRUE(d->startField()->errorLabel()->isVisible());
  EXPECT_EQ(d->titleError()->text(), QStringLiteral("Enter at least 4 characters."));
  EXPECT_EQ(d->emailsError()->text(), QStringLiteral("Add an internal user or an email address."));

  // Custom with nothing typed; the first bad address is named.
  d->chooseDuration(QStringLiteral("Custom"));
  d->hoursField()->clear();
  d->minutesField()->clear();
  EXPECT_FALSE(d->timeError());  // a duration change clears it
  d->titleField()->setText(QStringLiteral("Plan"));
  // Two of the three entries are bad: the first has no dot in its domain and the next has a space.
  // Only the first is named in the message.
  d->emailsField()->setText(QStringLiteral("ok@guest.example, bad@nodot, two words@x.io"));
  EXPECT_FALSE(save(*d));
  EXPECT_EQ(d->timeError(), QStringLiteral("Choose how long the meeting lasts."));
  // "Plan" has exactly four characters, the shortest title that passes.
  EXPECT_FALSE(d->titleError()->isVisible());
  EXPECT_EQ(d->emailsError()->text(), QStringLiteral("“bad@nodot” is not a valid email address."));

  // All day: no time error, even with equal times.
  d->setAllDay(true);
  // Blank entries between commas are skipped, so one valid address remains. The custom length is
  // still empty here, and all day makes that irrelevant.
  d->emailsField()->setText(QStringLiteral(" , ok@guest.example ,, "));
  // This must be checked before the next save, which does post. An empty list here shows that both
  // refused saves sent nothing.
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/accounts/schedule/1"), QStringLiteral("POST")).isEmpty());
  EXPECT_TRUE(save(*d));
  EXPECT_FALSE(d->startField()->errorLabel()->isVisible());
}

TEST_F(ScheduleDialogTest, ACreateSendsTheFormInOrder) {
  auto d = open();
  d->applyDate(QDate(2031, 6, 1));
  // The start is set before the end because a new start moves the end. The other way round, 09:15
  // to 23:30 would be a custom length of 14 hr 15 min, and moving the start to 22:00 would carry
  // the end to 12:15.
  d->applyStart(QTime(22, 0));
  d->applyEnd(QTime(23, 30));
  QTest::keyClicks(d->titleField(), QStringLiteral("  Night shift  "));
  d->emailsField()->setText(QStringLiteral(" x@guest.example "));
  d->descriptionField()->setPlainText(QStringLiteral(" as typed "));
  auto* locked = qobject_cast<QCheckBox*>(d->permissions()->control(QStringLiteral("cameraLocked")));
  ASSERT_TRUE(locked);
  locked->click();
  ASSERT_TRUE(save(*d));

  const QJsonArray posted = Sim::requestsTo(QStringLiteral("/accounts/schedule/1"), QStringLiteral("POST"));
  ASSERT_EQ(posted.size(), 1);
  // QJsonObject sorts its keys, so the order of the fields cannot be seen in the parsed body below
  // and is checked through Sim::fields.
  EXPECT_EQ(Sim::fields(posted[0].toObject()),
            (QStringList{"meetingTitle", "emailAddresses", "meetingDescription", "date", "startTime", "endTime", "allDay",
                         "repeat", "bypassLobby", "duration", "internalUsers", "timezone", "hostPermissions"}));
  const QJsonObject body = lastBody(QStringLiteral("/accounts/schedule/1"));
  // The title and the addresses are trimmed before sending; the description keeps its outer
  // spaces.
  EXPECT_EQ(body.value("meetingTitle").toString(), QStringLiteral("Night shift"));
  EXPECT_EQ(body.value("emailAddresses").toString(), QStringLiteral("x@guest.example"));
  EXPECT_EQ(body.value("meetingDescription").toString(), QStringLiteral(" as typed "));
  EXPECT_EQ(body.value("date").toString(), QStringLiteral("2031-06-01T00:00:00.000"));
  // Times travel as text holding the seconds since midnight: 22 * 3600 is 79200, and 23:30 is
  // 84600.
  EXPECT_EQ(body.value("startTime").toString(), QStringLiteral("79200"));
  EXPECT_EQ(body.value("endTime").toString(), QStringLiteral("84600"));
  EXPECT_EQ(body.value("allDay"), QJsonValue(false));
  EXPECT_EQ(body.value("duration").toString(), QStringLiteral("1 hr 30 min"));
  EXPECT_EQ(body.value("timezone").toString(), QStringLiteral("Asia/Tokyo"));
  EXPECT_EQ(body.value("hostPermissions").toObject().value("cameraLocked"), QJsonValue(true));
}

TEST_F(ScheduleDialogTest, AnEditShowsTheStoredValuesAndAPolicyBackAtDefaultsIsDropped) {
  // The row disagrees with itself on purpose: 36000 to 40500 is 10:00 to 11:15, yet its duration
  // says two hours. Its lobby choice and its zone are not among the offered ones, and "custom" is
  // a key the form has no field for.
  const QJsonObject stored{{"rows",
                            QJsonArray{QJsonObject{{"id", "900"},
                                                   {"tesmomeetId", "sched-900"},
                                                   {"meetingTitle", "Stored"},
                                                   {"emailAddresses", "a@guest.example"},
                                                   {"date", "2031-07-01T00:00:00.000"},
                                                   {"startTime", "36000"},
                                                   {"endTime", "40500"},
                                                   {"duration", "2 hr"},
                                                   {"bypassLobby", "Friends only"},
                                                   {"timezone", "America/Phoenix"},
                                                   {"hostPermissions", QJsonObject{{"cameraLocked", true}}},
                                                   {"custom", "kept"}}}}};
  // The row is put into the simulator and fetched through the service, so the dialog gets a
  // meeting that went through the real parsing.
  Sim::call("POST", QStringLiteral("/__sim/schedule/meetings"), stored);
  const auto meetings = testenv::run(service->fetchSchedules());
  ASSERT_TRUE(meetings.ok());
  ASSERT_EQ(meetings.value().size(), 1);

  auto d = open(meetings.value().first());
  EXPECT_TRUE(d->editing());
  EXPECT_EQ(d->saveButton()->text(), QStringLiteral("Update"));
  EXPECT_EQ(d->titleField()->text(), QStringLiteral("Stored"));
  EXPECT_EQ(d->duration(), QStringLiteral("Custom"));
  EXPECT_EQ(d->hoursField()->text(), QStringLiteral("2"));
  EXPECT_EQ(d->minutesField()->text(), QString());
  // Ten o'clock plus two hours would be 12:00, so 11:15 shows that filling the custom fields did
  // not recompute the end.
  EXPECT_EQ(d->end(), QTime(11, 15));  // the stored end stays until the user types
  EXPECT_EQ(d->bypassOptions().first(), QStringLiteral("Friends only"));
  EXPECT_EQ(d->bypassBox()->currentText(), QStringLiteral("Friends only"));
  EXPECT_EQ(d->timezoneField()->currentText(), QStringLiteral("America/Phoenix"));
  // The 32 offered zones plus the stored one, which is not in that list.
  EXPECT_EQ(d->timezoneField()->count(), 33);
  EXPECT_EQ(d->permissions()->summary(), QStringLiteral("1 setting changed"));

  auto* locked = qobject_cast<QCheckBox*>(d->permissions()->control(QStringLiteral("cameraLocked")));
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->isChecked());
  locked->click();
  EXPECT_EQ(d->permissions()->summary(), QStringLiteral("Default"));
  d->titleField()->setText(QStringLiteral("Stored, renamed"));
  ASSERT_TRUE(save(*d));

  const QJsonObject body = lastBody(QStringLiteral("/accounts/schedule/2"));
  // A policy equal to the defaults is left out altogether, not sent as a set of default values. An
  // empty body would pass this line too; the kept "custom" and "id" values below show that there
  // was one.
  EXPECT_FALSE(body.contains("hostPermissions"));
  EXPECT_EQ(body.value("custom").toString(), QStringLiteral("kept"));
  EXPECT_EQ(body.value("id").toString(), QStringLiteral("900"));
  // The stored label goes back unchanged, although the times are 75 minutes apart.
  EXPECT_EQ(body.value("duration").toString(), QStringLiteral("2 hr"));
  const QJsonArray rows = Sim::callList("GET", QStringLiteral("/__sim/schedule/meetings?username=alice"));
  // One row means the edit replaced the stored meeting and did not add a second.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toObject().value("meetingTitle").toString(), QStringLiteral("Stored, renamed"));
  EXPECT_FALSE(rows[0].toObject().contains("hostPermissions"));
}

TEST_F(ScheduleDialogTest, SaveFailuresShowBesideTheButtonsAndKeepTheForm) {
  auto d = open();
  d->titleField()->setText(QStringLiteral("Will fail"));
  d->emailsField()->setText(QStringLiteral("x@guest.example"));

  // The same dialog is used for every attempt. Its fields are filled once, so the successful save
  // at the end also shows that the earlier failures left the input alone.
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {{"status", 500}});
  EXPECT_FALSE(save(*d));
  EXPECT_EQ(d->submitError()->text(), QStringLiteral("The server returned an error (500)."));
  EXPECT_TRUE(d->saveButton()->isEnabled());
  EXPECT_EQ(d->titleField()->text(), QStringLiteral("Will fail"));

  // An answer with status 200 can still be a refusal. Its message is shown as it came, and an
  // empty one is replaced by a general sentence.
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {{"status", 200}, {"message", "Calendar is full"}});
  EXPECT_FALSE(save(*d));
  EXPECT_EQ(d->submitError()->text(), QStringLiteral("Calendar is full"));
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {{"status", 200}, {"message", ""}});
  EXPECT_FALSE(save(*d));
  EXPECT_EQ(d->submitError()->text(), QStringLiteral("Could not save this meeting."));

  // An empty refusal lets saves through again.
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {});
  EXPECT_TRUE(save(*d));
  EXPECT_FALSE(d->submitError()->isVisible());
}

TEST_F(ScheduleDialogTest, TheUserPickerSearchesAddsAndRemoves) {
  auto d = open();
  ScheduleInternalUsersField* users = d->usersField();
  QLineEdit* search = users->searchField();
  search->setFocus();
  // Focus may arrive only once events are processed, so it is waited for, not read straight after
  // setFocus().
  ASSERT_TRUE(testenv::waitUntil([&] { return search->hasFocus(); }));
  // Focusing the empty field lists everyone one may invite.
  EXPECT_EQ(users->options()->count(), 4);
  // The digit matches the extension 1002, so the search covers more than the name.
  QTest::keyClicks(search, QStringLiteral("2"));
  ASSERT_EQ(users->options()->count(), 1);
  EXPECT_TRUE(users->options()->item(0)->text().startsWith(QStringLiteral("Bob Baker (1002)")));
  // Return takes the remaining match, empties the search and keeps the focus there, so the next
  // user can be typed at once.
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_EQ(users->selected().size(), 1);
  EXPECT_EQ(search->text(), QString());
  EXPECT_TRUE(search->hasFocus());
  ASSERT_EQ(users->chips().size(), 1);
  EXPECT_EQ(users->chips().first()->toolTip(), QStringLiteral("Remove Bob Baker (1002)"));
  EXPECT_EQ(users->matches(QStringLiteral("bob")).size(), 0);  // chosen users are offered no more
  QTest::keyClicks(search, QStringLiteral("zzz"));
  EXPECT_EQ(users->errorLabel()->text(), QStringLiteral("No matching users."));
  search->clear();

  // An internal user is invitation enough.
  d->titleField()->setText(QStringLiteral("With Bob"));
  ASSERT_TRUE(save(*d));
  const QJsonArray invited = lastBody(QStringLiteral("/accounts/schedule/1")).value("internalUsers").toArray();
  ASSERT_EQ(invited.size(), 1);
  EXPECT_EQ(invited[0].toObject().value("display").toString(), QStringLiteral("Bob Baker (1002)"));
  EXPECT_EQ(invited[0].toObject().value("user_email").toString(), QStringLiteral("bob@tenant.example"));

  // The dialog only asks to be closed and the test still owns it, so it can be used after the
  // successful save. Clicking a chip removes its user, who is then offered again.
  QTest::mouseClick(users->chips().first(), Qt::LeftButton);
  EXPECT_TRUE(users->selected().isEmpty());
  EXPECT_EQ(users->matches(QStringLiteral("bob")).size(), 1);

  // Users that cannot be loaded: the field says so, e-mail invitations still work.
  Sim::answer({{"path", "/accounts/schedule/1"}, {"method", "GET"}, {"status", 500}, {"body", "{}"}, {"count", 1}});
  auto failed = open();
  EXPECT_EQ(failed->usersField()->errorLabel()->text(), QStringLiteral("Could not load users."));
  EXPECT_TRUE(failed->usersField()->matches(QString()).isEmpty());
}

TEST_F(ScheduleDialogTest, HostPermissionsCountChangesAndKeepUnknownChoices) {
  ScheduleHostPermissions form;
  form.show();
  EXPECT_EQ(form.summary(), QStringLiteral("Default"));
  EXPECT_FALSE(form.isOpen());
  QSignalSpy changed(&form, &ScheduleHostPermissions::changed);
  QTest::mouseClick(form.header(), Qt::LeftButton);
  EXPECT_TRUE(form.isOpen());
  EXPECT_TRUE(changed.isEmpty());  // opening changes nothing

  QJsonObject policy = meet::meetPolicyDefaults();
  // "nobody" is not one of the offered choices. It still counts towards the three changes, while
  // the box falls back to showing the default.
  policy.insert(QStringLiteral("hideParticipantNames"), QStringLiteral("nobody"));
  policy.insert(QStringLiteral("cameraLocked"), true);
  policy.insert(QStringLiteral("autoAdmit"), true);
  form.setPolicy(policy);
  EXPECT_EQ(form.summary(), QStringLiteral("3 settings changed"));
  auto* names = qobject_cast<QComboBox*>(form.control(QStringLiteral("hideParticipantNames")));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->currentData().toString(), meet::meetPolicyDefaults().value("hideParticipantNames").toString());

  qobject_cast<QCheckBox*>(form.control(QStringLiteral("cameraLocked")))->click();
  // One signal after the click means that setPolicy() emitted none; only the user's own change is
  // reported.
  ASSERT_EQ(changed.size(), 1);
  // The signal carries the policy and not just the changed key, so autoAdmit is there beside the
  // setting that was clicked.
  const QJsonObject reported = changed.first().first().value<QJsonObject>();
  EXPECT_EQ(reported.value("cameraLocked"), QJsonValue(false));
  EXPECT_EQ(reported.value("autoAdmit"), QJsonValue(true));
}

}  // namespace
