// Times in the call lists: the short texts around today, yesterday, the same week and other
// years, in several time zones and across changes of daylight saving time.
#include <QTimeZone>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/utils/time_format.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AppLocale;
using tesmo::AppLocalizations;
using tesmo::LocalClock;

// Checks the time texts by feeding them fixed moments and a fixed clock, so the results depend
// neither on the machine's zone nor on the real time. The helpers turn a zone id and a wall-clock
// string into a QDateTime or into epoch seconds, and the tests hand these, with a LocalClock of
// zone and "now", to the formatters and to the search matcher. Most cases are table rows, and a
// failing row prints its input. An unknown zone id is reported as a failed expectation, but the
// test goes on with the invalid zone.
QTimeZone zone(const char* id) {
  QTimeZone z(id);
  EXPECT_TRUE(z.isValid()) << id;
  return z;
}

// "2024-03-31 23:50" as local time of the zone.
QDateTime local(const char* zoneId, const char* when) {
  // The string has a fixed layout: characters 0 to 9 are the date, character 10 is a separator
  // that is skipped, and the time starts at 11. For "2024-03-31 23:50" this gives "2024-03-31" and
  // "23:50". Nothing checks the parsing, so a badly typed row yields an invalid date or time.
  const QString s = QString::fromLatin1(when);
  const QDate d = QDate::fromString(s.left(10), "yyyy-MM-dd");
  const QTime t = QTime::fromString(s.mid(11), "HH:mm");
  return QDateTime(d, t, zone(zoneId));
}

// The formatters take epoch seconds, which carry no zone. "2024-03-05 13:07" in Berlin is 12:07
// UTC, and the zone of the clock alone decides how it is shown.
qint64 secs(const char* zoneId, const char* when) { return local(zoneId, when).toSecsSinceEpoch(); }

// Shared by the tests of this namespace and initialised at namespace scope, so the lookup can run
// before main and must not depend on an application object.
const auto en = tesmo::lookupAppLocalizations(AppLocale::language("en"));

// The distance is counted in calendar days of the zone, not in elapsed hours. In the event text
// the same day gives "Today", one day back "Yesterday", two to six days back the weekday, and
// everything else the date, with the year only if it differs from that of now. From Sunday
// 2024-03-31, March 25 is six days back and reads "Mon", while March 24 is seven days back and
// reads "Mar 24". Future days get the date at once.
TEST(TimeFormat, RowsAroundTodayInTwoZones) {
  struct Row {
    const char* zone;
    const char* now;
    const char* event;
    const char* eventText;    // formatEventTime
    // Drops the word "Today", keeps "Yesterday", and gives any other day as weekday plus numeric
    // date. It has no year, even for a day of another year: 2023-12-31 reads "Sun, 12/31".
    const char* callLogText;  // formatCallLogTime
  };
  // Berlin moves its clocks forward on 2024-03-31 and back on 2024-10-27; New York forward on
  // 2024-03-10. Both "now"s of March are Sundays shortly before midnight.
  const Row rows[] = {
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-31 00:05", "Today, 12:05 AM", "12:05 AM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-31 12:00", "Today, 12:00 PM", "12:00 PM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-31 13:07", "Today, 1:07 PM", "1:07 PM"},
      // Less than 23 hours ago, yet yesterday: the day of the change has 23 hours.
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-30 23:55", "Yesterday, 11:55 PM", "Yesterday, 11:55 PM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-30 00:30", "Yesterday, 12:30 AM", "Yesterday, 12:30 AM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-29 18:00", "Fri, 6:00 PM", "Fri, 3/29, 6:00 PM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-27 13:07", "Wed, 1:07 PM", "Wed, 3/27, 1:07 PM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-25 08:00", "Mon, 8:00 AM", "Mon, 3/25, 8:00 AM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-03-24 09:15", "Mar 24, 9:15 AM", "Sun, 3/24, 9:15 AM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2024-02-20 09:15", "Feb 20, 9:15 AM", "Tue, 2/20, 9:15 AM"},
      {"Europe/Berlin", "2024-03-31 23:50", "2023-12-31 23:59", "Dec 31, 2023, 11:59 PM", "Sun, 12/31, 11:59 PM"},
      {"Europe/Berlin", "2024-03-31 10:00", "2024-03-31 15:00", "Today, 3:00 PM", "3:00 PM"},  // later today
      {"Europe/Berlin", "2024-03-31 23:50", "2024-04-02 09:00", "Apr 2, 9:00 AM", "Tue, 4/2, 9:00 AM"},  // a future day
      {"Europe/Berlin", "2024-12-31 10:00", "2025-01-02 09:00", "Jan 2, 2025, 9:00 AM", "Thu, 1/2, 9:00 AM"},
      // The day the clocks go back has 25 hours.
      {"Europe/Berlin", "2024-10-28 00:15", "2024-10-27 00:05", "Yesterday, 12:05 AM", "Yesterday, 12:05 AM"},
      {"Europe/Berlin", "2024-10-27 23:30", "2024-10-26 23:45", "Yesterday, 11:45 PM", "Yesterday, 11:45 PM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-10 00:05", "Today, 12:05 AM", "12:05 AM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-10 12:00", "Today, 12:00 PM", "12:00 PM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-09 23:55", "Yesterday, 11:55 PM", "Yesterday, 11:55 PM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-06 13:07", "Wed, 1:07 PM", "Wed, 3/6, 1:07 PM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-04 08:00", "Mon, 8:00 AM", "Mon, 3/4, 8:00 AM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-03 09:15", "Mar 3, 9:15 AM", "Sun, 3/3, 9:15 AM"},
      {"America/New_York", "2024-03-10 23:50", "2024-01-30 09:15", "Jan 30, 9:15 AM", "Tue, 1/30, 9:15 AM"},
      {"America/New_York", "2024-03-10 23:50", "2023-12-31 23:59", "Dec 31, 2023, 11:59 PM", "Sun, 12/31, 11:59 PM"},
      {"America/New_York", "2024-03-10 23:50", "2024-03-12 09:00", "Mar 12, 9:00 AM", "Tue, 3/12, 9:00 AM"},
  };
  for (const Row& r : rows) {
    const LocalClock clock{zone(r.zone), local(r.zone, r.now)};
    // The event is read in the same zone as the clock, so each row can be checked by looking at
    // its two wall-clock strings. New York 2024-03-09 23:55 to 2024-03-10 23:50 is only 22 h 55
    // min, and dividing the seconds by 86400 would give 0 days and the wrong word.
    const qint64 t = secs(r.zone, r.event);
    EXPECT_EQ(tesmo::formatEventTime(*en, t, clock), r.eventText) << r.zone << " " << r.event;
    EXPECT_EQ(tesmo::formatCallLogTime(*en, t, clock), r.callLogText) << r.zone << " " << r.event;
  }
}

// The event is 23:30 UTC on March 30. Berlin is still at UTC+1 then, so it sees 00:30 on March 31;
// New York at UTC-4 sees 19:30 on March 30; Tokyo at UTC+9 sees 08:30 on March 31. Now is March 31
// in all three zones, so the event's local day decides between "Today" and "Yesterday".
TEST(TimeFormat, OneMomentSeenFromThreeZones) {
  const qint64 now = QDateTime(QDate(2024, 3, 31), QTime(8, 0), Qt::UTC).toSecsSinceEpoch();
  const qint64 event = QDateTime(QDate(2024, 3, 30), QTime(23, 30), Qt::UTC).toSecsSinceEpoch();
  struct Row {
    const char* zone;
    const char* eventText;
    const char* full;
  };
  const Row rows[] = {
      {"Europe/Berlin", "Today, 12:30 AM", "March 31, 2024 at 12:30 AM"},
      {"America/New_York", "Yesterday, 7:30 PM", "March 30, 2024 at 7:30 PM"},
      {"Asia/Tokyo", "Today, 8:30 AM", "March 31, 2024 at 8:30 AM"},
  };
  for (const Row& r : rows) {
    // Now is given in UTC here and not in the zone of the clock, so the day must come from the
    // zone member and not from the zone the QDateTime carries.
    const LocalClock clock{zone(r.zone), QDateTime::fromSecsSinceEpoch(now, Qt::UTC)};
    EXPECT_EQ(tesmo::formatEventTime(*en, event, clock), r.eventText) << r.zone;
    // The full text takes a zone but no now, so it never uses relative words.
    EXPECT_EQ(tesmo::fullTimestamp(*en, event, zone(r.zone)), r.full) << r.zone;
  }
}

// Weekday, month name, order of the date parts and the joining word must all follow the language,
// and these three languages use the 24-hour clock. The weekday also differs by pattern: German has
// "Mi" in the event text but "Mi., 27.3." in the call log.
TEST(TimeFormat, EveryPartInTheCurrentLanguage) {
  const LocalClock clock{zone("Europe/Berlin"), local("Europe/Berlin", "2024-03-31 23:50")};
  struct Row {
    const char* lang;
    const char* today;
    const char* yesterday;
    const char* sameWeek;     // formatEventTime, five days ago
    const char* callLog;      // formatCallLogTime, five days ago
    const char* otherYear;    // formatEventTime, a day of the year before
    const char* full;         // fullTimestamp
  };
  const Row rows[] = {
      {"de", "Heute, 13:07", "Gestern, 13:07", "Mi, 13:07", "Mi., 27.3., 13:07", "31. Dez. 2023, 13:07",
       "5. März 2024 um 13:07"},
      {"fr", "Aujourd'hui, 13:07", "Hier, 13:07", "mer., 13:07", "mer. 27/03, 13:07", "31 déc. 2023, 13:07",
       "5 mars 2024 à 13:07"},
      {"ja", "今日, 13:07", "昨日, 13:07", "水, 13:07", "3/27(水), 13:07", "2023年12月31日, 13:07", "2024年3月5日 13:07"},
  };
  for (const Row& r : rows) {
    const auto l10n = tesmo::lookupAppLocalizations(AppLocale::language(r.lang));
    // The expected texts hold umlauts, accents and Japanese characters, so they are decoded
    // explicitly as UTF-8.
    EXPECT_EQ(tesmo::formatEventTime(*l10n, secs("Europe/Berlin", "2024-03-31 13:07"), clock), QString::fromUtf8(r.today));
    EXPECT_EQ(tesmo::formatEventTime(*l10n, secs("Europe/Berlin", "2024-03-30 13:07"), clock),
              QString::fromUtf8(r.yesterday));
    // For the day before, both formatters must give the same text, so the row has one field for
    // the two.
    EXPECT_EQ(tesmo::formatCallLogTime(*l10n, secs("Europe/Berlin", "2024-03-30 13:07"), clock),
              QString::fromUtf8(r.yesterday));
    EXPECT_EQ(tesmo::formatEventTime(*l10n, secs("Europe/Berlin", "2024-03-27 13:07"), clock), QString::fromUtf8(r.sameWeek));
    EXPECT_EQ(tesmo::formatCallLogTime(*l10n, secs("Europe/Berlin", "2024-03-27 13:07"), clock), QString::fromUtf8(r.callLog));
    EXPECT_EQ(tesmo::formatEventTime(*l10n, secs("Europe/Berlin", "2023-12-31 13:07"), clock), QString::fromUtf8(r.otherYear));
    EXPECT_EQ(tesmo::fullTimestamp(*l10n, secs("Europe/Berlin", "2024-03-05 13:07"), zone("Europe/Berlin")),
              QString::fromUtf8(r.full));
  }
}

// A timestamp of 0 means that there is no time. It must give an empty text and not the epoch,
// which in Berlin would be January 1, 1970 at 1:00 AM.
TEST(TimeFormat, ZeroIsNoTime) {
  const LocalClock clock{zone("Europe/Berlin"), local("Europe/Berlin", "2024-03-31 23:50")};
  EXPECT_EQ(tesmo::formatEventTime(*en, 0, clock), "");
  EXPECT_EQ(tesmo::formatCallLogTime(*en, 0, clock), "");
  EXPECT_EQ(tesmo::fullTimestamp(*en, 0, clock.zone), "");
  // Fragments such as "jan", "1970", "am" and "thu" would hit the text of the epoch, a Thursday,
  // if 0 were formatted before the search.
  for (const char* q : {"", "1", "12", "jan", "1970", "1/1/1970", "am", "pm", "thu"})
    EXPECT_FALSE(tesmo::timestampMatches(*en, 0, q, clock)) << q;
}

TEST(TimeFormat, FullTimestamp) {
  EXPECT_EQ(tesmo::fullTimestamp(*en, secs("Europe/Berlin", "2024-03-05 13:07"), zone("Europe/Berlin")),
            "March 5, 2024 at 1:07 PM");
  // 13:07 in Berlin is 12:07 UTC and 07:07 in New York. The zone passed in decides the text, not
  // the one the moment was built with.
  EXPECT_EQ(tesmo::fullTimestamp(*en, secs("Europe/Berlin", "2024-03-05 13:07"), zone("America/New_York")),
            "March 5, 2024 at 7:07 AM");
  EXPECT_EQ(tesmo::fullTimestamp(*en, secs("America/New_York", "2023-09-10 00:00"), zone("America/New_York")),
            "September 10, 2023 at 12:00 AM");
}

// Hours appear only from 3600 seconds on, are not folded into days and may grow past two digits:
// 360000 / 3600 gives "100:00:00". 3725 is 3600 + 2 * 60 + 5, hence "01:02:05". Negative input
// counts as 0.
TEST(TimeFormat, Durations) {
  const std::pair<qint64, const char*> rows[] = {{0, "00:00"},        {65, "01:05"},       {3599, "59:59"},
                                                 {3600, "01:00:00"},  {3725, "01:02:05"},  {360000, "100:00:00"},
                                                 {-5, "00:00"},       {59, "00:59"},       {86399, "23:59:59"}};
  for (const auto& [seconds, text] : rows) EXPECT_EQ(tesmo::formatCallDuration(seconds), text) << seconds;
}

// A query matches as part of any of several spellings of the same moment: numeric with and without
// leading zeros, short, full and relative. The queries are in small letters, so case must not
// matter. An empty query matches nothing, and relative words count only in the language passed in.
TEST(TimeFormat, SearchMatches) {
  const LocalClock clock{zone("Europe/Berlin"), local("Europe/Berlin", "2024-03-31 12:00")};
  const qint64 march5 = secs("Europe/Berlin", "2024-03-05 13:07");
  const qint64 yesterday = secs("Europe/Berlin", "2024-03-30 18:00");
  const auto de = tesmo::lookupAppLocalizations(AppLocale::language("de"));
  struct Row {
    // Borrowed from en and de, which must outlive the table.
    const AppLocalizations* l10n;
    qint64 t;
    const char* query;
    bool match;
  };
  const Row rows[] = {
      {en.get(), march5, "3/5/2024", true},
      {en.get(), march5, "03/05/2024", true},
      {en.get(), march5, "03/05", true},
      {en.get(), march5, "mar 5", true},
      {en.get(), march5, "march 5, 2024 at 1:07 pm", true},
      {en.get(), march5, "tue, 3/5", true},
      {en.get(), march5, "1:07", true},
      {en.get(), march5, "3/6/2024", false},
      {en.get(), march5, "04/05/2024", false},
      {en.get(), march5, "", false},
      {en.get(), march5, "yesterday", false},
      {en.get(), yesterday, "yesterday", true},
      {en.get(), yesterday, "yesterday, 6:00 pm", true},
      {de.get(), yesterday, "gestern", true},
      {de.get(), yesterday, "yesterday", false},
      {en.get(), yesterday, "3/30/2024", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tesmo::timestampMatches(*r.l10n, r.t, r.query, clock), r.match) << r.l10n->localeName() << " " << r.query;
  }
  // The same moment is another day in another zone.
  const LocalClock newYork{zone("America/New_York"), clock.now};
  // 02:00 on March 6 in Berlin is 01:00 UTC and so 20:00 on March 5 in New York. Only the zone
  // differs from the clock above; now is the same moment.
  EXPECT_FALSE(tesmo::timestampMatches(*en, secs("Europe/Berlin", "2024-03-06 02:00"), "3/6/2024", newYork));
  EXPECT_TRUE(tesmo::timestampMatches(*en, secs("Europe/Berlin", "2024-03-06 02:00"), "3/5/2024", newYork));
}

}  // namespace
