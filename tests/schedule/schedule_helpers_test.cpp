// The schedule helpers: the calendar invitation read back by a real iCalendar parser
// (python3-icalendar), folding and escaping, zone arithmetic across daylight-saving changes in
// three zones, the stored host policy, row order and duration labels.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// The machine's zone for one test (the C library's and Qt's local time follow TZ).
class LocalZone {
 public:
  // The old value is read before the body overwrites it. had_ is kept separately because qgetenv()
  // returns an empty array both for an unset variable and for one set to nothing. tzset() makes
  // the C library take up the new zone.
  explicit LocalZone(const char* zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  // Restoring at the end of the scope lets one test use several zones in separate blocks, and an
  // ASSERT that leaves the test early still puts the old zone back.
  ~LocalZone() {
    if (had_) qputenv("TZ", old_); else qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray old_;
  bool had_;
};

// Rows without a date get 1 March 2025, which is where the dates expected by the invitation tests
// come from. The row goes through fromRow(), so the tests use the service's key names and value
// types.
ScheduledMeeting meeting(const QJsonObject& row) {
  QJsonObject full = row;
  if (!full.contains(QStringLiteral("date"))) full.insert(QStringLiteral("date"), QStringLiteral("2025-03-01"));
  auto m = ScheduledMeeting::fromRow(full.toVariantMap());
  // ASSERT cannot be used in a function that returns a value, so a row that does not parse is
  // recorded as a failure and an empty meeting is returned.
  EXPECT_TRUE(m);
  return m.value_or(ScheduledMeeting{});
}

// The VEVENT of an invitation as python3-icalendar reads it.
QJsonObject parsedByIcalendar(const QString& ics) {
  // The directory and the file in it are deleted when this function returns, by which time Python
  // has finished reading.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("invite.ics"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ics.toUtf8());
  // Closing writes out what is still buffered, so Python sees the whole file.
  file.close();
  // The script fails unless there is exactly one event. Times are printed with their offset, so a
  // UTC time ends in +0000. An absent METHOD becomes the text "None" through str(), while an
  // absent organiser becomes a JSON null; the tests check the two differently. "names" lists the
  // event's property names, which shows whether some text turned into a property of its own.
  static const char* script = R"PY(
import json, sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
events = [c for c in cal.walk() if c.name == 'VEVENT']
assert len(events) == 1, 'one event'
e = events[0]
org = e.get('ORGANIZER')
out = {
  'method': str(cal.get('METHOD')), 'version': str(cal.get('VERSION')),
  'uid': str(e.get('UID')), 'summary': str(e.get('SUMMARY')), 'description': str(e.get('DESCRIPTION')),
  'dtstart': e.decoded('DTSTART').strftime('%Y-%m-%dT%H:%M:%S%z'),
  'dtend': e.decoded('DTEND').strftime('%Y-%m-%dT%H:%M:%S%z'),
  'sequence': int(e.get('SEQUENCE')),
  'organizer': str(org) if org is not None else None,
  'cn': str(org.params.get('CN')) if org is not None else None,
  'names': sorted(set(str(k) for k in e.keys())),
}
print(json.dumps(out))
)PY";
  QProcess python;
  // The arguments are passed as a list with no shell in between, so the script needs no quoting.
  // The path arrives as sys.argv[1].
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
  EXPECT_TRUE(python.waitForFinished(30000));
  // A parser error or a failed assert in the script ends with a non-zero exit code, and Python's
  // own message is added to the failure.
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Every physical line ends in CR LF and holds at most 75 octets.
void expectFoldedLines(const QString& ics) {
  // The limit counts octets, so the text is measured as UTF-8 and not in characters.
  const QByteArray bytes = ics.toUtf8();
  ASSERT_TRUE(bytes.endsWith("\r\n"));
  // Splitting at LF leaves the CR on each piece, where it is checked and then taken off the
  // length. The final line break yields one empty last piece, which is skipped.
  for (const QByteArray& line : bytes.split('\n')) {
    if (line.isEmpty()) continue;
    ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
    EXPECT_LE(line.size() - 1, 75) << line.toStdString();
  }
}

TEST(ScheduleIcs, InvitationsReadBackByARealParser) {
  // Berlin is an hour ahead of UTC on this date and is the zone of no row below, so a time read in
  // the machine's zone by mistake would show up.
  LocalZone zone("Europe/Berlin");
  const QString longTitle = QString(120, QLatin1Char('x'));
  // Forty characters are 80 octets, so this title must be folded although its character count is
  // well below 75.
  const QString umlauts = QString(40, QChar(0x00FC));  // two octets each
  struct Case {
    const char* name;
    QJsonObject row;
    QString fallback;
    QString start;
    QString end;
    QString summary;
    QString description;
  };
  // Start and end are seconds since midnight in the row's zone and are expected back in UTC: 32400
  // is 09:00 in Tokyo, which is 00:00 UTC, and 23:00 in New York is 04:00 UTC the next day. In the
  // escaped text each of CR LF, LF and CR comes back as one newline, and the two control
  // characters are gone.
  const std::vector<Case> cases{
      {"Tokyo morning", {{"id", "5"}, {"title", "Plan"}, {"timezone", "Asia/Tokyo"}, {"startTime", 32400}, {"endTime", 36000}},
       "UTC", "2025-03-01T00:00:00+0000", "2025-03-01T01:00:00+0000", "Plan", ""},
      // An end earlier in the day than the start (the dialog refuses one): one hour long.
      {"end before start", {{"title", "Late"}, {"timezone", "America/New_York"}, {"startTime", 23 * 3600}, {"endTime", 3600}},
       "UTC", "2025-03-02T04:00:00+0000", "2025-03-02T05:00:00+0000", "Late", ""},
      {"ten to nine", {{"title", "Typo"}, {"timezone", "UTC"}, {"startTime", 10 * 3600}, {"endTime", 9 * 3600}},
       "UTC", "2025-03-01T10:00:00+0000", "2025-03-01T11:00:00+0000", "Typo", ""},
      // Equal start and end: one hour.
      {"no length", {{"title", "Same"}, {"timezone", "UTC"}, {"startTime", 36000}, {"endTime", 36000}}, "UTC",
       "2025-03-01T10:00:00+0000", "2025-03-01T11:00:00+0000", "Same", ""},
      // No zone of its own: the fallback zone is used.
      {"fallback zone", {{"title", "F"}, {"startTime", 36000}, {"endTime", 37800}}, "Europe/London",
       "2025-03-01T10:00:00+0000", "2025-03-01T10:30:00+0000", "F", ""},
      // (python3-icalendar 4.0 mis-reads a backslash written right before ";" or ",", so the
      // backslash here stands apart; FoldingAndEscaping checks that case on the text itself.)
      {"escaped text",
       {{"title", "A; B, C"}, {"meetingDescription", "line one\r\nline two\\ three; four,\nfive\rsix\x01\x07seven"},
        {"timezone", "UTC"}, {"startTime", 0}, {"endTime", 60}},
       "UTC", "2025-03-01T00:00:00+0000", "2025-03-01T00:01:00+0000", "A; B, C",
       "line one\nline two\\ three; four,\nfive\nsixseven"},
      {"untitled", {{"timezone", "UTC"}, {"startTime", 0}, {"endTime", 60}}, "UTC", "2025-03-01T00:00:00+0000",
       "2025-03-01T00:01:00+0000", "Tesmo meeting", ""},
      {"long ascii title", {{"title", longTitle}, {"timezone", "UTC"}, {"startTime", 0}, {"endTime", 60}}, "UTC",
       "2025-03-01T00:00:00+0000", "2025-03-01T00:01:00+0000", longTitle, ""},
      {"long two-octet title", {{"title", umlauts}, {"timezone", "UTC"}, {"startTime", 0}, {"endTime", 60}}, "UTC",
       "2025-03-01T00:00:00+0000", "2025-03-01T00:01:00+0000", umlauts, ""},
  };
  for (const Case& c : cases) {
    // Names the row in the failure messages, including those from the two helpers called below.
    SCOPED_TRACE(c.name);
    const QString ics = scheduleIcs(meeting(c.row), c.fallback);
    expectFoldedLines(ics);
    const QJsonObject e = parsedByIcalendar(ics);
    // No host address in these rows: no organiser, so no request either.
    EXPECT_EQ(e.value("method").toString(), QStringLiteral("None"));
    EXPECT_EQ(e.value("dtstart").toString(), c.start);
    EXPECT_EQ(e.value("dtend").toString(), c.end);
    EXPECT_EQ(e.value("summary").toString(), c.summary);
    EXPECT_EQ(e.value("description").toString(), c.description);
  }
}

TEST(ScheduleIcs, TheOrganiserIsQuotedCleanedAndValidated) {
  // The name holds double quotes, which a quoted iCalendar parameter cannot contain, and a line
  // break that would start a new property. The sequence is text, as a row may carry it.
  QJsonObject row{{"id", "77"}, {"title", "T"}, {"timezone", "UTC"}, {"startTime", 0}, {"endTime", 60},
                  {"hostName", "Ann \"The Boss\"\r\nX-INJECTED:1"}, {"hostEmail", "ann@tenant.example"},
                  {"sequence", "3"}};
  QString ics = scheduleIcs(meeting(row), QStringLiteral("UTC"));
  QJsonObject e = parsedByIcalendar(ics);
  EXPECT_EQ(e.value("method").toString(), QStringLiteral("REQUEST"));
  EXPECT_EQ(e.value("organizer").toString().toLower(), QStringLiteral("mailto:ann@tenant.example"));
  // The double quotes became single ones and the line break is gone, so the rest of the text is
  // merely part of the name.
  EXPECT_EQ(e.value("cn").toString(), QStringLiteral("Ann 'The Boss'X-INJECTED:1"));
  EXPECT_EQ(e.value("sequence").toInt(), 3);
  // The name's text does contain X-INJECTED, so the check looks at the property names and not at
  // the whole invitation.
  EXPECT_FALSE(e.value("names").toVariant().toStringList().contains(QStringLiteral("X-INJECTED")));

  // An address that is none (here one that would add a line) leaves the organiser out.
  row.insert("hostEmail", "ann@tenant.example\r\nATTENDEE:mailto:eve@evil.example");
  // A sequence that is not a number is written as 0.
  row.insert("sequence", "x");
  ics = scheduleIcs(meeting(row), QStringLiteral("UTC"));
  e = parsedByIcalendar(ics);
  EXPECT_TRUE(e.value("organizer").isNull());
  // A request without an organiser is not one (RFC 5546): no METHOD line at all.
  EXPECT_EQ(e.value("method").toString(), QStringLiteral("None"));
  EXPECT_FALSE(ics.contains(QStringLiteral("METHOD")));
  // The whole text is searched, because the address must be dropped entirely and not cut at the
  // line break.
  EXPECT_FALSE(ics.contains(QStringLiteral("ATTENDEE")));
  EXPECT_EQ(e.value("sequence").toInt(), 0);
}

TEST(ScheduleIcs, UnknownZonesAreReportedAndReadInTheMachinesZone) {
  // The sign in Etc zone names is reversed, which is why GMT-2 lies ahead of UTC.
  LocalZone zone("Etc/GMT-2");  // UTC+2
  testenv::LogCapture log;
  const QString ics = scheduleIcs(
      meeting({{"title", "Z"}, {"timezone", "Mars/Olympus"}, {"startTime", 36000}, {"endTime", 39600}}),
      QStringLiteral("UTC"));
  // 36000 is 10:00, which is 08:00 UTC in a zone two hours ahead. The fallback passed in would
  // have given 10:00, so it serves rows with no zone, not rows with an unknown one.
  EXPECT_EQ(parsedByIcalendar(ics).value("dtstart").toString(), QStringLiteral("2025-03-01T08:00:00+0000"));
  EXPECT_TRUE(log.contains(QStringLiteral("Mars/Olympus")));
  // A name that would write a line of its own into the log is escaped there.
  testenv::LogCapture forged;
  scheduleIcs(meeting({{"title", "Z"}, {"timezone", "Mars\nFAKE: signed out\x1b[2K"}, {"startTime", 0}, {"endTime", 60}}),
              QStringLiteral("UTC"));
  const QStringList lines = forged.linesContainingAny({QStringLiteral("FAKE")});
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().contains(QStringLiteral("Mars\\u000aFAKE: signed out\\u001b[2K"))) << lines.first().toStdString();
  EXPECT_FALSE(lines.first().contains(QLatin1Char('\n')));
  EXPECT_FALSE(lines.first().contains(QChar(0x1b)));
}

TEST(ScheduleIcs, TheUidIsTheMeetingAndTheLocalMidnightOfItsDate) {
  // The service's other clients form it the same way: their invitation and this one are one event.
  const ScheduledMeeting m = meeting({{"id", "12"}, {"date", "2025-03-01"}});
  {
    LocalZone zone("Europe/Berlin");  // midnight there is 23:00 UTC the day before
    // The number is milliseconds since 1970 for 23:00 UTC on 28 February. The meeting's own zone
    // plays no part, so the same meeting gets a different number under the second zone below.
    EXPECT_EQ(scheduleIcsUid(m), QStringLiteral("tesmo-schedule-12-1740783600000"));
    // Without an id, both the id and its dash are left out.
    EXPECT_EQ(scheduleIcsUid(meeting({{"date", "2025-03-01"}})), QStringLiteral("tesmo-schedule-1740783600000"));
  }
  {
    LocalZone zone("America/Los_Angeles");  // 08:00 UTC
    EXPECT_EQ(scheduleIcsUid(m), QStringLiteral("tesmo-schedule-12-1740816000000"));
  }
}

TEST(ScheduleIcs, FoldingAndEscaping) {
  // 74 ASCII octets then a two-octet character: the cut moves before it.
  const QString line = QString(74, QLatin1Char('a')) + QChar(0x00E9) + QStringLiteral("bc");
  // 74 octets plus two would be 76. Moving the cut keeps both octets of the character on one line;
  // otherwise neither line would be valid UTF-8.
  EXPECT_EQ(icsFoldLine(line), QByteArray(74, 'a') + "\r\n " + QString(QChar(0x00E9)).toUtf8() + "bc\r\n");
  // Exactly 75 octets still fit, so there is no fold.
  EXPECT_EQ(icsFoldLine(QString(75, QLatin1Char('b'))), QByteArray(75, 'b') + "\r\n");
  // The space that opens a continuation line counts towards its 75 octets and leaves room for 74,
  // so 150 characters split into 75, 74 and 1.
  EXPECT_EQ(icsFoldLine(QString(150, QLatin1Char('c'))),
            QByteArray(75, 'c') + "\r\n " + QByteArray(74, 'c') + "\r\n " + QByteArray(1, 'c') + "\r\n");
  // Backslash, semicolon and comma get a backslash, and each kind of line break becomes one \n. A
  // tab is kept and the other control character is dropped.
  EXPECT_EQ(icsEscapeText(QStringLiteral("a\\b;c,d\r\ne\rf\ng\th\x01")), QStringLiteral("a\\\\b\\;c\\,d\\ne\\nf\\ng\th"));
}

TEST(ScheduleIcs, FileNames) {
  struct Case {
    const char* title;
    const char* file;
  };
  // Each run of characters other than ASCII letters and digits becomes one dash, and dashes at the
  // ends are dropped. That is how the leading Ü vanishes while the ï leaves a dash, and why a
  // title of stars has nothing left and gets the default name.
  for (const Case& c : std::vector<Case>{{"Team Sync - Q3, 2025!", "team-sync-q3-2025.ics"},
                                         {"  ***  ", "meeting.ics"},
                                         {"", "meeting.ics"},
                                         {"Ünïcode Plan", "n-code-plan.ics"}}) {
    ScheduledMeeting m;
    m.title = QString::fromUtf8(c.title);
    EXPECT_EQ(scheduleIcsFileName(m), QString::fromLatin1(c.file)) << c.title;
  }
}

TEST(ScheduleZones, WallClockTimesAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    QDate date;
    qint64 seconds;
    const char* utc;
  };
  // The seconds stand for a wall-clock time, not for time elapsed since midnight. On the Berlin
  // spring day 4 * 3600 means 04:00 on the clock, which is 02:00 UTC; four elapsed hours from
  // midnight would give 03:00 UTC. Values beyond a day or below zero move the date first: 27 hours
  // on the 29th is 03:00 on the 30th, already at the summer offset.
  const std::vector<Case> cases{
      // Berlin springs forward on 30 March 2025 at 02:00 (+1 to +2).
      {"Europe/Berlin", QDate(2025, 3, 30), 1 * 3600, "2025-03-30T00:00:00Z"},
      {"Europe/Berlin", QDate(2025, 3, 30), 4 * 3600, "2025-03-30T02:00:00Z"},
      {"Europe/Berlin", QDate(2025, 3, 29), 27 * 3600, "2025-03-30T01:00:00Z"},  // past midnight
      {"Europe/Berlin", QDate(2025, 10, 26), 12 * 3600, "2025-10-26T11:00:00Z"},
      // New York falls back on 2 November 2025 at 02:00 (-4 to -5).
      {"America/New_York", QDate(2025, 11, 2), 0, "2025-11-02T04:00:00Z"},
      {"America/New_York", QDate(2025, 11, 2), 12 * 3600, "2025-11-02T17:00:00Z"},
      {"America/New_York", QDate(2025, 11, 1), 23 * 3600 + 86400, "2025-11-03T04:00:00Z"},
      // Sydney springs forward on 5 October 2025 (+10 to +11) and falls back on 6 April.
      {"Australia/Sydney", QDate(2025, 10, 4), 9 * 3600, "2025-10-03T23:00:00Z"},
      {"Australia/Sydney", QDate(2025, 10, 5), 9 * 3600, "2025-10-04T22:00:00Z"},
      {"Australia/Sydney", QDate(2025, 4, 6), 12 * 3600, "2025-04-06T02:00:00Z"},
      {"Asia/Tokyo", QDate(2025, 3, 1), 32400, "2025-03-01T00:00:00Z"},
      {"UTC", QDate(2025, 3, 1), -3600, "2025-02-28T23:00:00Z"},
      {"GMT", QDate(2025, 3, 1), 60, "2025-03-01T00:01:00Z"},
  };
  for (const Case& c : cases) {
    const auto instant = scheduleInstantIn(QString::fromLatin1(c.zone), c.date, c.seconds);
    // Stops before the empty optional would be dereferenced.
    ASSERT_TRUE(instant) << c.zone;
    EXPECT_EQ(instant->toUTC().toString(Qt::ISODate), QString::fromLatin1(c.utc)) << c.zone << " " << c.seconds;
  }
  // A wall-clock time the clocks skip (02:30 in Berlin on 30 March) is read as 03:30, and one they
  // pass twice (01:30 in New York on 2 November) is an instant of its own.
  const auto skipped = scheduleInstantIn(QStringLiteral("Europe/Berlin"), QDate(2025, 3, 30), 9000);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->toUTC().toString(Qt::ISODate), QStringLiteral("2025-03-30T01:30:00Z"));
  const auto twice = scheduleInstantIn(QStringLiteral("America/New_York"), QDate(2025, 11, 2), 5400);
  ASSERT_TRUE(twice);
  // Either pass is accepted: 01:30 is 05:30 UTC at the summer offset and 06:30 UTC at the winter
  // one.
  EXPECT_TRUE(twice->toUTC().toString(Qt::ISODate) == QStringLiteral("2025-11-02T05:30:00Z") ||
              twice->toUTC().toString(Qt::ISODate) == QStringLiteral("2025-11-02T06:30:00Z"))
      << twice->toUTC().toString(Qt::ISODate);
  // Here an unknown zone gives no result at all, so it is up to the caller to choose a
  // replacement.
  EXPECT_FALSE(scheduleInstantIn(QStringLiteral("Mars/Olympus"), QDate(2025, 3, 1), 0));
  EXPECT_FALSE(scheduleZoneOffset(QStringLiteral("Mars/Olympus")));
  // Five and a half hours: offsets need not be whole hours.
  EXPECT_EQ(scheduleZoneOffset(QStringLiteral("Asia/Kolkata")), 19800);
  // Each zone on offer has to be known to the time zone data in use, or choosing it would give no
  // instant.
  for (const QString& zone : kScheduleTimezones()) EXPECT_TRUE(scheduleZoneOffset(zone)) << zone;
}

TEST(ScheduleZones, ResolvedZonesAndOptions) {
  EXPECT_EQ(scheduleResolvedTimezone(QStringLiteral(" Asia/Tokyo ")), QStringLiteral("Asia/Tokyo"));
  {
    LocalZone zone("America/Denver");
    // A name that is unknown and one that is absent both resolve to the machine's zone.
    EXPECT_EQ(scheduleResolvedTimezone(QStringLiteral("Mars/Olympus")), QStringLiteral("America/Denver"));
    EXPECT_EQ(scheduleResolvedTimezone(std::nullopt), QStringLiteral("America/Denver"));
  }
  {
    // Not in the offered list: still the machine's own zone, not another with its offset.
    LocalZone zone("America/Phoenix");
    EXPECT_EQ(scheduleResolvedTimezone(QString()), QStringLiteral("America/Phoenix"));
  }
  // The dialog test counts 33 entries for a stored zone outside this list, so changing the list
  // changes that number too.
  EXPECT_EQ(kScheduleTimezones().size(), 32);
  // The list starts from the zone given (the user's own), the others after it in their order.
  const QStringList fromRome = scheduleTimezoneOptions(QStringLiteral("Europe/Rome"));
  ASSERT_EQ(fromRome.size(), 32);
  EXPECT_EQ(fromRome.first(), QStringLiteral("Europe/Rome"));
  // The expected order is built from the list itself, which shows that the given zone is moved to
  // the front and not repeated.
  QStringList others = kScheduleTimezones();
  others.removeOne(QStringLiteral("Europe/Rome"));
  EXPECT_EQ(fromRome.mid(1), others);
  // A blank name adds no entry and leaves the order as it is.
  EXPECT_EQ(scheduleTimezoneOptions(QStringLiteral(" ")), kScheduleTimezones());
  // A zone outside the list is trimmed and put in front, which makes 33.
  const QStringList withOwn = scheduleTimezoneOptions(QStringLiteral(" America/Phoenix "));
  ASSERT_EQ(withOwn.size(), 33);
  EXPECT_EQ(withOwn.first(), QStringLiteral("America/Phoenix"));
}

TEST(SchedulePolicy, StoredPoliciesAreNormalisedAndCheckedAgainstTheForm) {
  const auto row = [](const QVariant& permissions) { return QVariantMap{{QStringLiteral("hostPermissions"), permissions}}; };
  // Values are converted where their meaning is plain, as "true" to true and "2" to 2. What does
  // not fit, such as "yes" for a switch, an unlisted choice or an unknown key, is left out and not
  // replaced by a default.
  auto p = schedulePolicyOf(row(QVariantMap{{"cameraLocked", "true"}, {"chatLocked", "yes"}, {"autoAdmit", false},
                                            {"hideParticipantNames", "nobody"}, {"joinRequestSoundRepeats", "2"},
                                            {"unknownKey", true}}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("cameraLocked"), QJsonValue(true));
  EXPECT_FALSE(p->contains("chatLocked"));
  EXPECT_EQ(p->value("autoAdmit"), QJsonValue(false));
  EXPECT_FALSE(p->contains("hideParticipantNames"));
  EXPECT_EQ(p->value("joinRequestSoundRepeats"), QJsonValue(2));
  EXPECT_FALSE(p->contains("unknownKey"));

  // The policy may also be stored as JSON text and follows the same rules; 9 is not accepted for
  // the sound repeats.
  p = schedulePolicyOf(row(QStringLiteral(R"({"hideParticipantNames":"everyone","joinRequestSoundRepeats":9})")));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value("hideParticipantNames"), QJsonValue(QStringLiteral("everyone")));
  EXPECT_FALSE(p->contains("joinRequestSoundRepeats"));
  EXPECT_FALSE(schedulePolicyOf(row(QStringLiteral("{broken"))));
  // When no entry survives the check the result is no policy, not an empty one.
  EXPECT_FALSE(schedulePolicyOf(row(QVariantMap{{"chatLocked", "maybe"}})));
  EXPECT_FALSE(schedulePolicyOf({}));

  const auto media = scheduleMeetPolicy(row(QVariantMap{{"microphoneLocked", true}}));
  ASSERT_TRUE(media);
  EXPECT_TRUE(media->microphoneLocked);
  // A switch that the stored policy does not name reads as off.
  EXPECT_FALSE(media->cameraLocked);

  QJsonObject defaults = meet::meetPolicyDefaults();
  EXPECT_TRUE(schedulePolicyIsDefault(defaults));
  defaults.insert(QStringLiteral("extra"), true);
  // Only the keys of the defaults are compared, so an additional key does not make a policy a
  // changed one.
  EXPECT_TRUE(schedulePolicyIsDefault(defaults));
  QJsonObject changed = meet::meetPolicyDefaults();
  changed.insert(QStringLiteral("chatLocked"), true);
  EXPECT_FALSE(schedulePolicyIsDefault(changed));
  QJsonObject missing = meet::meetPolicyDefaults();
  missing.remove(QStringLiteral("chatLocked"));
  // A key that is not there does not count as having its default value, so the policy is not the
  // default.
  EXPECT_FALSE(schedulePolicyIsDefault(missing));
}

TEST(ScheduleRowsAndDurations, OrderLabelsAndTimesOfDay) {
  const QDate today(2025, 6, 10);
  auto at = [](const char* id, QDate date, qint64 start) {
    ScheduledMeeting m;
    m.id = QString::fromLatin1(id);
    m.date = date;
    m.startTime = start;
    return m;
  };
  // The list is out of order on purpose, and "later" has an earlier time of day than "today-late",
  // so sorting by time alone would fail.
  const QList<ScheduledMeeting> all{at("past-old", today.addDays(-9), 0), at("later", today.addDays(2), 100),
                                    at("today-late", today, 500), at("past-new", today.addDays(-1), 10),
                                    at("today-early", today, 50), at("past-new-late", today.addDays(-1), 900)};
  auto ids = [](const QList<ScheduledMeeting>& list) {
    QStringList out;
    for (const auto& m : list) out << m.id;
    return out.join(QLatin1Char(','));
  };
  // Past means before today's date. No clock time is passed in, so a meeting from early today is
  // still listed.
  EXPECT_EQ(ids(scheduleRows(all, false, today)), QStringLiteral("today-early,today-late,later"));
  // Past meetings come after the others and run the opposite way: the most recent day first, and
  // within a day the latest start first, so 900 comes before 10.
  EXPECT_EQ(ids(scheduleRows(all, true, today)),
            QStringLiteral("today-early,today-late,later,past-new-late,past-new,past-old"));

  // A stored choice that is not offered is trimmed and put in front. One that is already offered
  // is not repeated, and an empty one adds nothing.
  EXPECT_EQ(scheduleOptionsWith(QStringLiteral(" Weekly "), {QStringLiteral("A")}),
            (QStringList{QStringLiteral("Weekly"), QStringLiteral("A")}));
  EXPECT_EQ(scheduleOptionsWith(QStringLiteral("A"), {QStringLiteral("A")}), QStringList{QStringLiteral("A")});
  EXPECT_EQ(scheduleOptionsWith(QString(), {QStringLiteral("A")}), QStringList{QStringLiteral("A")});

  struct DurationCase {
    const char* label;
    std::optional<ScheduleDuration> expected;
  };
  // The hour and minute parts are found anywhere in the text, with or without a space before the
  // unit. They are taken as written: "90 min" stays at 0 hours and 90 minutes. Text with neither
  // part gives no duration, which differs from a duration of zero.
  for (const DurationCase& c : std::vector<DurationCase>{{"1 hr 30 min", ScheduleDuration{1, 30}},
                                                         {" 30 min ", ScheduleDuration{0, 30}},
                                                         {"2 hr 15 min", ScheduleDuration{2, 15}},
                                                         {"about 2hr and 15min", ScheduleDuration{2, 15}},
                                                         {"90 min", ScheduleDuration{0, 90}},
                                                         {"3 hr", ScheduleDuration{3, 0}},
                                                         {"Select Time", std::nullopt},
                                                         {"", std::nullopt}}) {
    EXPECT_EQ(scheduleParseDuration(QString::fromLatin1(c.label)), c.expected) << c.label;
  }
  // A part that is zero is left out of the label, except when both are, since the label must not
  // be empty.
  EXPECT_EQ(scheduleCustomDuration(0, 0), QStringLiteral("0 min"));
  EXPECT_EQ(scheduleCustomDuration(0, 45), QStringLiteral("45 min"));
  EXPECT_EQ(scheduleCustomDuration(2, 0), QStringLiteral("2 hr"));
  EXPECT_EQ(scheduleCustomDuration(1, 15), QStringLiteral("1 hr 15 min"));

  // Seconds outside one day wrap round: -60 plus 86400 is 86340, which is 23:59. Leftover seconds
  // are cut off, not rounded, so 3599 is 00:59.
  EXPECT_EQ(scheduleTimeOfDay(-60), (ScheduleTimeOfDay{23, 59}));
  EXPECT_EQ(scheduleTimeOfDay(32400 + 86400), (ScheduleTimeOfDay{9, 0}));
  EXPECT_EQ(scheduleTimeOfDay(3599), (ScheduleTimeOfDay{0, 59}));
}

}  // namespace
