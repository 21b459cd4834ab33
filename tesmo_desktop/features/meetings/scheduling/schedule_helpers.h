#pragma once
// Pure helpers around scheduled meetings: the calendar invitation (.ics) and its file name,
// the offered time zones and the wall-clock arithmetic of a meeting in its zone, the host policy
// stored with a meeting, the order of the card's rows and the duration labels.
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>
#include <optional>

#include "tesmo_desktop/features/meetings/scheduling/scheduled_meeting.h"
#include "tesmo_meet/src/models/meet_policy.h"

namespace tesmo {

// ---- calendar invitation -------------------------------------------------------------------

// The invitation of a meeting (CR LF line ends); fallbackZone is used when the meeting has no
// zone of its own. now is the DTSTAMP (the current time when invalid).
QString scheduleIcs(const ScheduledMeeting& meeting, const QString& fallbackZone, QDateTime now = {});
QString scheduleIcsFileName(const ScheduledMeeting& meeting);
QString scheduleIcsUid(const ScheduledMeeting& meeting);
// TEXT escaping (backslash, line breaks, ";" and ","); other control characters are dropped.
QString icsEscapeText(const QString& text);
// Folds one content line at 75 octets of UTF-8 without splitting a character; each written line
// ends in CR LF.
QByteArray icsFoldLine(const QString& line);
// A text of a stored meeting (a zone name, a date) as the log shows it: quoted, printable
// characters as they are, anything else as \u escapes, at most 80 characters.
QString scheduleForLog(const QString& text);

// ---- time zones ----------------------------------------------------------------------------

const QStringList& kScheduleTimezones();
void ensureScheduleTimeZones();
// The zone of a name ("UTC" and "GMT" are UTC); none when the database lacks it.
std::optional<QTimeZone> scheduleZone(const QString& name);
// The zone's current offset from UTC in seconds, or none.
std::optional<int> scheduleZoneOffset(const QString& name);
// A usable zone name: the given one when known, else the system's zone, else "UTC".
QString scheduleResolvedTimezone(const std::optional<QString>& name);
// The instant whose wall-clock time in the zone is the date at midnight plus seconds (which may
// run into the next days); none for an unknown zone.
std::optional<QDateTime> scheduleInstantIn(const QString& zone, const QDate& date, qint64 seconds);
QStringList scheduleTimezoneOptions(const QString& current);

// ---- host policy ---------------------------------------------------------------------------

std::optional<QJsonObject> schedulePolicyOf(const QVariantMap& row);
std::optional<meet::MeetMediaPolicy> scheduleMeetPolicy(const QVariantMap& row);
bool schedulePolicyIsDefault(const QJsonObject& policy);

// ---- rows and durations --------------------------------------------------------------------

// Upcoming meetings (today or later) by date and start; with includePast the past ones follow,
// most recent first.
QList<ScheduledMeeting> scheduleRows(const QList<ScheduledMeeting>& meetings, bool includePast,
                                     QDate today = QDate::currentDate());
QStringList scheduleOptionsWith(const QString& value, const QStringList& options);

struct ScheduleDuration {
  int hours = 0;
  int minutes = 0;
  bool operator==(const ScheduleDuration&) const = default;
};
std::optional<ScheduleDuration> scheduleParseDuration(const QString& label);
QString scheduleCustomDuration(int hours, int minutes);

struct ScheduleTimeOfDay {
  int hour = 0;
  int minute = 0;
  bool operator==(const ScheduleTimeOfDay&) const = default;
};
ScheduleTimeOfDay scheduleTimeOfDay(qint64 seconds);

}  // namespace tesmo
