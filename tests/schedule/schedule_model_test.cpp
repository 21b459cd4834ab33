// The schedule rows as the tenant sends them: lenient texts, integers and dates, duplicate rows,
// internal users and the body of an update.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/meetings/scheduling/scheduled_meeting.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Parses schedule rows, dates and internal users from loosely typed input and checks what is
// normalised, what falls back and what is refused. json() turns a literal into the nested QVariant
// maps and lists that fromRow(), listFrom() and fromJson() take. A parser answers bad input with
// an empty optional, so a test asserts the result before reading through it. The tests share no
// state, and each one builds its own input.
QVariant json(const char* text) { return QJsonDocument::fromJson(text).toVariant(); }

TEST(ScheduleDate, ReadsIsoTextEpochMillisecondsAndRefusesTheRest) {
  struct Case {
    QVariant value;
    std::optional<QDate> expected;
  };
  // Noon UTC is 1749556800000 ms. The expected day comes from the same local-time conversion
  // rather than from a fixed date, because in zones at UTC+12 and beyond that instant already
  // falls on 11 June.
  const qint64 noonUtc = QDateTime(QDate(2025, 6, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
  // Only the leading date counts; a time after it and blanks around it are ignored. A day up to 31
  // may pass the month's end: February 2025 has 28 days, so the 30th is two days over and gives 2
  // March. Month 0 or 13 and day 0 or 32 give no date. Epoch milliseconds are taken as a double or
  // as text, but the text "12.5" is refused.
  const std::vector<Case> cases{
      {QStringLiteral("2025-06-10"), QDate(2025, 6, 10)},
      {QStringLiteral("2025-06-10T00:00:00.000Z"), QDate(2025, 6, 10)},
      {QStringLiteral("  2025-06-10 09:00  "), QDate(2025, 6, 10)},
      // Days past the month's end roll over, as the server's calendar counts them.
      {QStringLiteral("2025-02-30"), QDate(2025, 3, 2)},
      {QStringLiteral("2025-04-31T00:00:00"), QDate(2025, 5, 1)},
      {QStringLiteral("2025-13-01"), std::nullopt},
      {QStringLiteral("2025-00-10"), std::nullopt},
      {QStringLiteral("2025-01-32"), std::nullopt},
      {QStringLiteral("2025-01-00"), std::nullopt},
      {QString::number(noonUtc), QDateTime::fromMSecsSinceEpoch(noonUtc).date()},
      {QVariant(double(noonUtc)), QDateTime::fromMSecsSinceEpoch(noonUtc).date()},
      {QStringLiteral("10/06/2025"), std::nullopt},
      {QStringLiteral("12.5"), std::nullopt},
      {QString(), std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseScheduleDate(c.value), c.expected) << c.value.toString();
  }
}

TEST(ScheduleDate, ARollOverIsLogged) {
  // Created before the parse, so that the message is written while the capture is active.
  testenv::LogCapture log;
  ASSERT_EQ(parseScheduleDate(QStringLiteral("2025-02-30")), QDate(2025, 3, 2));
  EXPECT_TRUE(log.contains(QStringLiteral("2025-02-30")));
}

TEST(ScheduledMeetingRow, FieldsAreReadLeniently) {
  const auto m = ScheduledMeeting::fromRow(json(R"({
    "id": 42, "tesmomeetId": " room-1 ", "meetingTitle": "  ", "meetingName": "Weekly",
    "meetingDescription": "  notes ", "emailAddresses": " a@x.io, ,b@y.io ,",
    "date": "2025-06-10T00:00:00.000", "startTime": "32400.9", "endTime": 36000,
    "allDay": "true", "repeat": "", "bypassLobby": "Everyone", "duration": " 1 hr ",
    "timezone": "Asia/Tokyo", "hostName": "Ann", "hostEmail": "ann@x.io",
    "internalUsers": [{"user_email": "b@t.io", "first_name": "Bo", "last_name": ""}, {"first_name": " "}, 7]
  })"));
  ASSERT_TRUE(m);
  // A numeric id becomes text, so ids compare alike whichever form the tenant sends.
  EXPECT_EQ(m->id, QStringLiteral("42"));
  EXPECT_EQ(m->tesmomeetId, QStringLiteral("room-1"));
  // The blank meetingTitle counts as missing, so meetingName is used.
  EXPECT_EQ(m->title, QStringLiteral("Weekly"));
  EXPECT_EQ(m->description, QStringLiteral("notes"));
  // Splitting at the commas gives four pieces; two are blank and are dropped, and the other two
  // are trimmed.
  EXPECT_EQ(m->emails(), (QStringList{QStringLiteral("a@x.io"), QStringLiteral("b@y.io")}));
  EXPECT_EQ(m->date, QDate(2025, 6, 10));
  // The fraction is cut off, not rounded: "32400.9" gives 32400, not 32401.
  EXPECT_EQ(m->startTime, 32400);
  EXPECT_EQ(m->endTime, 36000);
  EXPECT_TRUE(m->allDay);
  EXPECT_EQ(m->repeat, std::nullopt);
  EXPECT_EQ(m->bypassLobby, QStringLiteral("Everyone"));
  EXPECT_EQ(m->duration, QStringLiteral("1 hr"));
  EXPECT_EQ(m->timezone, QStringLiteral("Asia/Tokyo"));
  // Of the three entries, the second has nothing but a blank first name and the third is no
  // object, so one user remains.
  ASSERT_EQ(m->internalUsers.size(), 1);
  EXPECT_EQ(m->internalUsers[0].label(), QStringLiteral("Bo"));
  // The identity joins the id to the date text as received, not to the parsed date, so the time
  // part stays in it.
  EXPECT_EQ(m->identity(), QStringLiteral("42|2025-06-10T00:00:00.000"));
}

TEST(ScheduledMeetingRow, TitlesTimesAndAllDayTakeTheirFallbacks) {
  struct Case {
    const char* row;
    QString title;
    qint64 start;
    bool allDay;
  };
  // The title is the first non-blank of meetingTitle, meetingName and title, else empty.
  // Unreadable times become 0, and fractions are cut towards zero, so -90.7 gives -90. For allDay,
  // 1, "yes" and "TRUE" all count as false. A row without an id is still a meeting.
  const std::vector<Case> cases{
      {R"({"date":"2025-01-01","meetingTitle":"A","startTime":32400,"allDay":true})", "A", 32400, true},
      {R"({"date":"2025-01-01","title":"C","startTime":"32400","allDay":1})", "C", 32400, false},
      {R"({"date":"2025-01-01","meetingTitle":" ","meetingName":"","title":" ","startTime":"nine","allDay":"yes"})", "", 0,
       false},
      {R"({"date":"2025-01-01","startTime":-90.7,"allDay":"TRUE"})", "", -90, false},
  };
  for (const Case& c : cases) {
    const auto m = ScheduledMeeting::fromRow(json(c.row));
    ASSERT_TRUE(m) << c.row;
    EXPECT_EQ(m->title, c.title) << c.row;
    EXPECT_EQ(m->startTime, c.start) << c.row;
    EXPECT_EQ(m->allDay, c.allDay) << c.row;
  }
}

TEST(ScheduledMeetingRow, ARowMayBeJsonTextAndOneWithoutADateIsNoMeeting) {
  const auto fromText = ScheduledMeeting::fromRow(QStringLiteral(R"({"id":"7","date":"2025-03-04","title":"T"})"));
  ASSERT_TRUE(fromText);
  EXPECT_EQ(fromText->id, QStringLiteral("7"));
  EXPECT_EQ(fromText->title, QStringLiteral("T"));
  EXPECT_FALSE(ScheduledMeeting::fromRow(json(R"({"id":"7","date":"2025-13-04"})")));
  EXPECT_FALSE(ScheduledMeeting::fromRow(json(R"({"id":"7"})")));
  // Text that parses is not enough: it must hold an object, and this holds an array.
  EXPECT_FALSE(ScheduledMeeting::fromRow(QStringLiteral("[1,2]")));
  EXPECT_FALSE(ScheduledMeeting::fromRow(QStringLiteral("{broken")));
  EXPECT_FALSE(ScheduledMeeting::fromRow(QStringLiteral("  ")));
  EXPECT_FALSE(ScheduledMeeting::fromRow(QVariant(5)));
}

TEST(ScheduledMeetingRow, ListsDropRepeatedOccurrencesButKeepOtherDates) {
  const auto list = ScheduledMeeting::listFrom(json(R"([
    {"id":"1","date":"2025-03-04","title":"first"},
    {"id":"1","date":"2025-03-04","title":"second"},
    {"id":"1","date":"2025-03-05","title":"other day"},
    {"id":"2","date":"bad"},
    "{\"id\":\"3\",\"date\":\"2025-03-06\"}",
    null
  ])"));
  // Six elements leave three: the second repeats the identity of the first, the fourth has no
  // readable date and the last is null.
  ASSERT_EQ(list.size(), 3);
  // Of two rows with the same identity the earlier one wins.
  EXPECT_EQ(list[0].title, QStringLiteral("first"));
  EXPECT_EQ(list[1].title, QStringLiteral("other day"));
  // An element may itself be JSON text, which is parsed like any other row.
  EXPECT_EQ(list[2].id, QStringLiteral("3"));
  EXPECT_TRUE(ScheduledMeeting::listFrom(json(R"({"id":"1"})")).isEmpty());
}

TEST(ScheduledMeetingRow, AnUpdateSendsTheStoredRowWithTheChangesLaidOver) {
  const auto m = ScheduledMeeting::fromRow(
      json(R"({"id":"9","date":"2025-03-04","meetingTitle":"Old","custom":"kept","hostPermissions":{"chatLocked":true}})"));
  ASSERT_TRUE(m);
  // The changes overwrite fields of the stored row, and the second argument names keys to leave
  // out. Fields the model has no member for, such as "custom", survive because the body starts
  // from the whole row.
  const QVariantMap body = m->updateBody({{QStringLiteral("meetingTitle"), QStringLiteral("New")}},
                                         {QStringLiteral("hostPermissions")});
  EXPECT_EQ(body.value(QStringLiteral("meetingTitle")), QStringLiteral("New"));
  EXPECT_EQ(body.value(QStringLiteral("custom")), QStringLiteral("kept"));
  EXPECT_EQ(body.value(QStringLiteral("id")), QStringLiteral("9"));
  EXPECT_FALSE(body.contains(QStringLiteral("hostPermissions")));
  // The meeting itself is unchanged.
  EXPECT_EQ(m->row.value(QStringLiteral("meetingTitle")), QStringLiteral("Old"));
}

TEST(ScheduleInternalUserTest, LabelsEqualityAndWireForm) {
  const auto onlyExtension = ScheduleInternalUser::fromJson(json(R"({"extension":"1005"})"));
  ASSERT_TRUE(onlyExtension);
  // With no name the label keeps the space before the bracket.
  EXPECT_EQ(onlyExtension->label(), QStringLiteral(" (1005)"));
  // Blank email, first name and extension leave nothing to identify a user by, so there is none.
  EXPECT_FALSE(ScheduleInternalUser::fromJson(json(R"({"user_email":" ","first_name":"","extension":""})")));
  EXPECT_FALSE(ScheduleInternalUser::fromJson(json("[]")));

  const auto full = ScheduleInternalUser::fromJson(
      json(R"({"user_email":"Bob@T.io","first_name":" Bob ","last_name":"Baker","extension":1002})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name(), QStringLiteral("Bob Baker"));
  EXPECT_EQ(full->label(), QStringLiteral("Bob Baker (1002)"));
  const QJsonObject wire = full->toJson();
  EXPECT_EQ(wire.value(QStringLiteral("display")).toString(), QStringLiteral("Bob Baker (1002)"));
  EXPECT_EQ(wire.value(QStringLiteral("user_email")).toString(), QStringLiteral("Bob@T.io"));
  EXPECT_EQ(wire.value(QStringLiteral("extension")).toString(), QStringLiteral("1002"));

  // Emails decide equality when both users have one, ignoring case; the different extension does
  // not matter.
  ScheduleInternalUser sameMail{QStringLiteral("bob@t.io"), {}, {}, QStringLiteral("9999")};
  EXPECT_EQ(*full, sameMail);
  // Equal users must hash alike, or a QSet or QHash would hold the same person twice.
  EXPECT_EQ(qHash(*full), qHash(sameMail));
  ScheduleInternalUser extA{{}, QStringLiteral("A"), {}, QStringLiteral("1")};
  ScheduleInternalUser extB{{}, QStringLiteral("B"), {}, QStringLiteral("2")};
  ScheduleInternalUser extA2{{}, QStringLiteral("Z"), {}, QStringLiteral("1")};
  EXPECT_FALSE(extA == extB);
  // Without emails the extension decides and names are ignored, so A and Z with extension 1 are
  // equal.
  EXPECT_TRUE(extA == extA2);
  EXPECT_FALSE(extA == sameMail);
}

}  // namespace
