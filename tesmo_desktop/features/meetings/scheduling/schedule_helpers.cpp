/*
 * Turns a scheduled meeting into calendar invitation text, and holds the rules for its time zones,
 * stored host permissions, list order and duration labels. An invitation's dates go from a zone
 * name through scheduleZone to a zone, through wallClockIn to an instant, and through utcForm to
 * text. Its free text is escaped first and folded last, because folding counts the finished bytes.
 * Zone names are looked up through scheduleZone, which returns nothing for an unknown name, so
 * each caller picks its own fallback. The functions share no changing state; what they keep
 * between calls is constant lists, patterns and a one-time check of the zone database.
 */
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

namespace {

constexpr qint64 kDaySeconds = 86400;

// The address form the schedule dialog accepts for guests.
const QRegularExpression& mailPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s,]+@[^@\\s,]+\\.[^@\\s,]+$"));
  return pattern;
}

bool hasControl(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString withoutControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() != 0x7f) out += c;
  }
  return out;
}

}  // namespace

QString scheduleForLog(const QString& text) {
  QString out;
  for (QChar c : text.left(80)) {
    if (c.isPrint() && c != QLatin1Char('\\')) out += c;
    else out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  if (text.size() > 80) out += QStringLiteral("\u2026");
  return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

// The closing Z declares the time to be UTC, so the conversion has to come before formatting:
// 09:30 at +02:00 on 6 May 2024 gives 20240506T073000Z.
QString utcForm(const QDateTime& instant) {
  return instant.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Wall-clock arithmetic in a zone: midnight of the date plus seconds, past midnight into the
// following days.
QDateTime wallClockIn(const QTimeZone& zone, const QDate& date, qint64 seconds) {
  // Rounds down for negative seconds as well, which keeps the rest between 0 and 86399. 90000
  // gives day 1 and rest 3600, 01:00 on the next day; -1 gives day -1 and rest 86399, 23:59:59 on
  // the day before.
  const qint64 days = seconds >= 0 ? seconds / kDaySeconds : -((-seconds + kDaySeconds - 1) / kDaySeconds);
  const qint64 rest = seconds - days * kDaySeconds;
  const QDate day = date.addDays(days);
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(rest * 1000));
  const QDateTime exact(day, time, zone);
  // An invalid date is handed back as an invalid result, so the code below deals only with a valid
  // day whose time the clocks skip.
  if (exact.isValid() || !day.isValid()) return exact;
  // A wall-clock time the clocks skip (spring forward): read with the offset in force before
  // the change, which puts it as far after the change as it was after the last valid time.
  const QDateTime asUtc(day, time, QTimeZone::utc());
  // The wall time is only being treated as UTC here, so it can lie many hours after the real
  // change in zones far east. Going back a full day lands before the change there too. With +01:00
  // before the change, a skipped 02:30 becomes 01:30 UTC, shown as 03:30 in summer time.
  const int before = zone.offsetFromUtc(asUtc.addSecs(-kDaySeconds));
  return QDateTime::fromMSecsSinceEpoch(asUtc.toMSecsSinceEpoch() - qint64(before) * 1000, zone);
}

}  // namespace

// ---- calendar invitation -------------------------------------------------------------------

QString icsEscapeText(const QString& text) {
  QString out = text;
  // Backslashes go first; later, this step would double the ones added for line breaks, semicolons
  // and commas.
  out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  // The pair is replaced before the single characters, or one Windows line break would turn into
  // two. All breaks must be converted before the control filter below, which would otherwise drop
  // them and join the lines.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  out.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
  out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  // TEXT values may hold no other control character than a tab.
  QString clean;
  clean.reserve(out.size());
  for (QChar c : out) {
    if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f) continue;
    clean += c;
  }
  clean.replace(QLatin1Char(';'), QStringLiteral("\\;"));
  clean.replace(QLatin1Char(','), QStringLiteral("\\,"));
  return clean;
}

// Folds to at most 75 bytes a line, not counting the line end. Continuation lines begin with a
// space that uses one of the 75, which leaves 74 for text: 160 ASCII bytes become pieces of 75, 74
// and 11.
QByteArray icsFoldLine(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  const QByteArray crlf("\r\n");
  if (bytes.size() <= 75) return bytes + crlf;
  QByteArray out;
  qsizetype pos = 0;
  bool first = true;
  while (pos < bytes.size()) {
    const qsizetype room = first ? 75 : 74;
    qsizetype cut = std::min(pos + room, bytes.size());
    if (cut < bytes.size()) {
      // Moves the cut back to the start of a UTF-8 character. If a two-byte character sits at
      // bytes 74 and 75, the cut at 75 would split it, so the first line ends after 74 bytes.
      qsizetype back = cut;
      while (back > pos && (uchar(bytes.at(back)) & 0xC0) == 0x80) --back;
      // When no character start is found after pos, the full-width cut stands, so each round moves
      // forward and the loop ends.
      if (back > pos) cut = back;
    }
    if (!first) out += ' ';
    out += bytes.mid(pos, cut - pos) + crlf;
    pos = cut;
    first = false;
  }
  return out;
}

// Only the id and the date enter the UID, so a changed title or hour still refers to the same
// event.
QString scheduleIcsUid(const ScheduledMeeting& meeting) {
  // The local midnight of the meeting's date, as the other clients of the service form it: an
  // invitation saved here and one sent from them for the same meeting are one event.
  const qint64 ms = QDateTime(meeting.date, QTime(0, 0)).toMSecsSinceEpoch();
  if (meeting.id.isEmpty()) return QStringLiteral("tesmo-schedule-") + QString::number(ms);
  return QStringLiteral("tesmo-schedule-") + meeting.id + QLatin1Char('-') + QString::number(ms);
}

QString scheduleIcsFileName(const ScheduledMeeting& meeting) {
  static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
  // Lower-casing must come first, since the pattern treats capitals as separators. "Q3 Plan:
  // (Final)" becomes "q3-plan-final.ics"; a title without any Latin letter or digit shrinks to
  // nothing and takes the name "meeting".
  QString name = meeting.title.toLower();
  name.replace(others, QStringLiteral("-"));
  while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
  while (name.endsWith(QLatin1Char('-'))) name.chop(1);
  if (name.isEmpty()) name = QStringLiteral("meeting");
  return name + QStringLiteral(".ics");
}

// The fallback zone applies only when the meeting has no zone at all; a zone that is set but
// unknown leads to the machine's zone instead. Passing a valid now fixes the DTSTAMP, and an
// invalid one means the current time.
QString scheduleIcs(const ScheduledMeeting& meeting, const QString& fallbackZone, QDateTime now) {
  const QString zoneName = meeting.timezone.value_or(fallbackZone);
  const std::optional<QTimeZone> zone = scheduleZone(zoneName);
  if (!zone) {
    // The name comes from the stored meeting: never written raw.
    qWarning().noquote() << "scheduleIcs: unknown time zone" << scheduleForLog(zoneName) << "- the times are read in"
                         << QString::fromUtf8(QTimeZone::systemTimeZoneId());
  }
  const QTimeZone used = zone.value_or(QTimeZone::systemTimeZone());
  const QDateTime start = wallClockIn(used, meeting.date, meeting.startTime);
  // An end that is not after the start (the dialog refuses one; a stored meeting may still have
  // it): one hour long.
  QDateTime end = wallClockIn(used, meeting.date, meeting.endTime);
  // Compares instants, so an end written as seconds past midnight is kept: start 82800 with end
  // 88200 runs from 23:00 to 00:30. With end 1800 the end would precede the start, and the meeting
  // ends at 00:00.
  if (!(end > start)) end = start.addSecs(3600);
  if (!now.isValid()) now = QDateTime::currentDateTimeUtc();

  bool sequenceOk = false;
  const qint64 sequence = scheduleText(meeting.row.value(QStringLiteral("sequence"))).toLongLong(&sequenceOk);

  // A parameter value may hold neither control characters nor double quotes; an address that is
  // not one would let the text after it pass as more of the invitation, so it is left out.
  const QString email = meeting.hostEmail;
  // The control test is needed beside the pattern, whose $ also matches just before a final line
  // break.
  const bool organizer = !hasControl(email) && mailPattern().match(email).hasMatch() && !email.contains(QLatin1Char('"'));

  QByteArray out;
  // Neither escapes nor folds, so it is for fixed text and short generated values; stored text has
  // to go through icsFoldLine after its own cleaning.
  auto plain = [&](const QString& line) { out += line.toUtf8() + "\r\n"; };
  plain(QStringLiteral("BEGIN:VCALENDAR"));
  plain(QStringLiteral("VERSION:2.0"));
  plain(QStringLiteral("PRODID:-//Tesmo//EN"));
  plain(QStringLiteral("CALSCALE:GREGORIAN"));
  // A request names who asks (RFC 5546: ORGANIZER is required with METHOD:REQUEST); without an
  // organiser the file is a plain calendar entry.
  if (organizer) plain(QStringLiteral("METHOD:REQUEST"));
  plain(QStringLiteral("BEGIN:VEVENT"));
  // The id is stored data, and a line break inside it would begin a new calendar line.
  out += icsFoldLine(QStringLiteral("UID:") + withoutControls(scheduleIcsUid(meeting)));
  plain(QStringLiteral("DTSTAMP:") + utcForm(now));
  plain(QStringLiteral("DTSTART:") + utcForm(start));
  plain(QStringLiteral("DTEND:") + utcForm(end));
  const QString title = meeting.title.isEmpty() ? QStringLiteral("Tesmo meeting") : meeting.title;
  out += icsFoldLine(QStringLiteral("SUMMARY:") + icsEscapeText(title));
  out += icsFoldLine(QStringLiteral("DESCRIPTION:") + icsEscapeText(meeting.description));
  plain(QStringLiteral("STATUS:CONFIRMED"));
  plain(QStringLiteral("SEQUENCE:") + QString::number(sequenceOk ? sequence : 0));
  plain(QStringLiteral("TRANSP:OPAQUE"));
  if (organizer) {
    // A quoted parameter value has no escape for a double quote, so quotes become apostrophes.
    // Commas and semicolons may stand inside the quotes, which is why icsEscapeText is not used
    // here.
    QString cn = withoutControls(meeting.hostName);
    cn.replace(QLatin1Char('"'), QLatin1Char('\''));
    out += icsFoldLine(QStringLiteral("ORGANIZER;CN=\"") + cn + QStringLiteral("\":MAILTO:") + email);
  } else if (!email.isEmpty()) {
    qDebug() << "scheduleIcs: the host's address is not an e-mail address; no organiser line";
  }
  plain(QStringLiteral("END:VEVENT"));
  plain(QStringLiteral("END:VCALENDAR"));
  return QString::fromUtf8(out);
}

// ---- time zones ----------------------------------------------------------------------------

const QStringList& kScheduleTimezones() {
  // The order matters beyond display: scheduleResolvedTimezone takes the first zone with a fitting
  // offset.
  static const QStringList zones{
      QStringLiteral("America/Los_Angeles"), QStringLiteral("America/Denver"),   QStringLiteral("America/Chicago"),
      QStringLiteral("America/New_York"),    QStringLiteral("America/Sao_Paulo"), QStringLiteral("UTC"),
      QStringLiteral("Europe/London"),       QStringLiteral("Europe/Paris"),     QStringLiteral("Europe/Berlin"),
      QStringLiteral("Europe/Madrid"),       QStringLiteral("Europe/Rome"),      QStringLiteral("Africa/Lagos"),
      QStringLiteral("Africa/Johannesburg"), QStringLiteral("Europe/Athens"),    QStringLiteral("Europe/Istanbul"),
      QStringLiteral("Europe/Moscow"),       QStringLiteral("Asia/Riyadh"),      QStringLiteral("Asia/Dubai"),
      QStringLiteral("Asia/Karachi"),        QStringLiteral("Asia/Kolkata"),     QStringLiteral("Asia/Dhaka"),
      QStringLiteral("Asia/Bangkok"),        QStringLiteral("Asia/Jakarta"),     QStringLiteral("Asia/Shanghai"),
      QStringLiteral("Asia/Hong_Kong"),      QStringLiteral("Asia/Singapore"),   QStringLiteral("Asia/Manila"),
      QStringLiteral("Asia/Tokyo"),          QStringLiteral("Asia/Seoul"),       QStringLiteral("Australia/Perth"),
      QStringLiteral("Australia/Sydney"),    QStringLiteral("Pacific/Auckland")};
  return zones;
}

void ensureScheduleTimeZones() {
  // Qt reads the system's IANA database (tzdata) itself, a zone at a time; listing the ids once
  // makes sure that database is there and warns once when it is not.
  static const bool loaded = [] {
    const bool any = !QTimeZone::availableTimeZoneIds().isEmpty();
    if (!any) qWarning() << "Schedule: no time-zone database; meeting times are read as UTC";
    return any;
  }();
  Q_UNUSED(loaded);
}

std::optional<QTimeZone> scheduleZone(const QString& name) {
  ensureScheduleTimeZones();
  const QString trimmed = name.trimmed();
  // Answered before the database is asked, so these two names work even without one.
  if (trimmed == QStringLiteral("UTC") || trimmed == QStringLiteral("GMT")) return QTimeZone::utc();
  if (trimmed.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(trimmed.toUtf8())) return std::nullopt;
  QTimeZone zone(trimmed.toUtf8());
  if (!zone.isValid()) return std::nullopt;
  return zone;
}

// The offset in seconds east of UTC at this moment, not on a meeting's date: America/New_York
// gives -18000 in winter and -14400 in summer.
std::optional<int> scheduleZoneOffset(const QString& name) {
  const auto zone = scheduleZone(name);
  if (!zone) return std::nullopt;
  return zone->offsetFromUtc(QDateTime::currentDateTimeUtc());
}

QString scheduleResolvedTimezone(const std::optional<QString>& name) {
  const QString trimmed = name.value_or(QString()).trimmed();
  // Tests whether an offset exists, not its value, so UTC with offset 0 counts as found.
  if (!trimmed.isEmpty() && scheduleZoneOffset(trimmed)) return trimmed;
  // The machine's own zone by its IANA name, when it has one the database knows.
  const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
  // Ids without a region, such as "UTC", fail the slash test and go on to the comparison of
  // offsets.
  if (system.contains(QLatin1Char('/')) && scheduleZone(system)) return system;
  const int local = QDateTime::currentDateTime().offsetFromUtc();
  for (const QString& zone : kScheduleTimezones()) {
    // An unknown zone has no offset and so equals nothing. For a local offset of 0 in winter the
    // result is UTC, which stands ahead of Europe/London.
    if (scheduleZoneOffset(zone) == local) return zone;
  }
  return QStringLiteral("UTC");
}

// Unlike scheduleIcs, gives nothing for an unknown zone rather than reading the time in the
// machine's zone.
std::optional<QDateTime> scheduleInstantIn(const QString& zone, const QDate& date, qint64 seconds) {
  const auto tz = scheduleZone(zone);
  if (!tz || !date.isValid()) return std::nullopt;
  const QDateTime instant = wallClockIn(*tz, date, seconds);
  if (!instant.isValid()) return std::nullopt;
  return instant;
}

QStringList scheduleTimezoneOptions(const QString& current) {
  // The list starts from the user's own zone (or the meeting's), then the others in their order.
  const QString trimmed = current.trimmed();
  if (trimmed.isEmpty()) return kScheduleTimezones();
  QStringList out{trimmed};
  for (const QString& zone : kScheduleTimezones())
    if (zone != trimmed) out << zone;
  return out;
}

// ---- host policy ---------------------------------------------------------------------------

namespace {

bool isWholeNumber(const QJsonValue& v) { return v.isDouble() && std::trunc(v.toDouble()) == v.toDouble(); }

// Brings a stored value to the type of its default, so that "true" becomes true. A value of
// another wrong type may pass through unchanged; schedulePolicyOf checks the result against the
// control.
std::optional<QJsonValue> normalised(const QJsonValue& value, const QJsonValue& defaultValue) {
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  if (defaultValue.isBool() && value.isString()) {
    if (value.toString() == QStringLiteral("true")) return QJsonValue(true);
    if (value.toString() == QStringLiteral("false")) return QJsonValue(false);
    return std::nullopt;
  }
  if (isWholeNumber(defaultValue) && !isWholeNumber(value)) {
    const auto parsed = asInt(QVariant(asText(value)));
    if (!parsed) return std::nullopt;
    return QJsonValue(double(*parsed));
  }
  return value;
}

}  // namespace

std::optional<QJsonObject> schedulePolicyOf(const QVariantMap& row) {
  const QVariant stored = row.value(QStringLiteral("hostPermissions"));
  QJsonObject source;
  if (stored.typeId() == QMetaType::QVariantMap) {
    source = QJsonObject::fromVariantMap(stored.toMap());
  } else if (stored.typeId() == QMetaType::QString && !stored.toString().trimmed().isEmpty()) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    source = doc.object();
  } else {
    return std::nullopt;
  }
  QJsonObject kept;
  // Walks the known fields rather than the stored keys, so unknown keys fall away. One bad value
  // drops only its own setting.
  for (const meet::MeetPolicyField& field : meet::kMeetPolicyFields()) {
    const auto value = normalised(source.value(field.key), field.defaultValue);
    if (!value) continue;
    if (field.control == meet::MeetPolicyControl::toggle) {
      if (!value->isBool()) continue;
    } else {
      // JSON values compare by type as well as content, so the text "15" would not equal the
      // number 15; hence the conversion before this test.
      const bool known = std::any_of(field.choices.begin(), field.choices.end(),
                                     [&](const meet::MeetPolicyChoice& c) { return c.value == *value; });
      if (!known) continue;
    }
    kept.insert(field.key, *value);
  }
  if (kept.isEmpty()) return std::nullopt;
  return kept;
}

std::optional<meet::MeetMediaPolicy> scheduleMeetPolicy(const QVariantMap& row) {
  const auto policy = schedulePolicyOf(row);
  if (!policy) return std::nullopt;
  return meet::MeetMediaPolicy::fromJson(*policy);
}

bool schedulePolicyIsDefault(const QJsonObject& policy) {
  const QJsonObject defaults = meet::meetPolicyDefaults();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    // A missing key counts as default only where the default is null, so a partial policy can
    // differ from the defaults. Keys outside the defaults are ignored.
    if (!policy.contains(it.key())) {
      if (!it.value().isNull()) return false;
      continue;
    }
    if (policy.value(it.key()) != it.value()) return false;
  }
  return true;
}

// ---- rows and durations --------------------------------------------------------------------

QList<ScheduledMeeting> scheduleRows(const QList<ScheduledMeeting>& meetings, bool includePast, QDate today) {
  QList<ScheduledMeeting> upcoming;
  QList<ScheduledMeeting> past;
  // A meeting dated today counts as upcoming even after its hour. With today the 10th, dates 12,
  // 9, 10, 8 come out as 10, 12, then 9, 8 if the past is included.
  for (const ScheduledMeeting& m : meetings) (m.date < today ? past : upcoming) << m;
  std::stable_sort(upcoming.begin(), upcoming.end(), [](const ScheduledMeeting& a, const ScheduledMeeting& b) {
    return a.date != b.date ? a.date < b.date : a.startTime < b.startTime;
  });
  if (!includePast) return upcoming;
  std::stable_sort(past.begin(), past.end(), [](const ScheduledMeeting& a, const ScheduledMeeting& b) {
    return a.date != b.date ? a.date > b.date : a.startTime > b.startTime;
  });
  return upcoming + past;
}

QStringList scheduleOptionsWith(const QString& value, const QStringList& options) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty() || options.contains(trimmed)) return options;
  return QStringList{trimmed} + options;
}

std::optional<ScheduleDuration> scheduleParseDuration(const QString& label) {
  const QString trimmed = label.trimmed();
  if (trimmed == QStringLiteral("30 min")) return ScheduleDuration{0, 30};
  if (trimmed == QStringLiteral("1 hr")) return ScheduleDuration{1, 0};
  if (trimmed == QStringLiteral("1 hr 30 min")) return ScheduleDuration{1, 30};
  static const QRegularExpression hours(QStringLiteral("(\\d+)\\s*hr"));
  static const QRegularExpression minutes(QStringLiteral("(\\d+)\\s*min"));
  const auto h = hours.match(label);
  const auto m = minutes.match(label);
  if (!h.hasMatch() && !m.hasMatch()) return std::nullopt;
  // Six digits at most keep toInt within range. "2 hr 15 min" gives 2 and 15, while "90 min" stays
  // 0 and 90 with no carry into hours.
  return ScheduleDuration{h.hasMatch() ? h.captured(1).left(6).toInt() : 0,
                          m.hasMatch() ? m.captured(1).left(6).toInt() : 0};
}

QString scheduleCustomDuration(int hours, int minutes) {
  if (hours < 1) return QString::number(minutes) + QStringLiteral(" min");
  if (minutes < 1) return QString::number(hours) + QStringLiteral(" hr");
  return QString::number(hours) + QStringLiteral(" hr ") + QString::number(minutes) + QStringLiteral(" min");
}

ScheduleTimeOfDay scheduleTimeOfDay(qint64 seconds) {
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again: -1800 becomes 84600, which is 23:30.
  const qint64 s = ((seconds % kDaySeconds) + kDaySeconds) % kDaySeconds;
  return ScheduleTimeOfDay{int(s / 3600), int((s % 3600) / 60)};
}

}  // namespace tesmo
