/*
 * Reads the server's loosely typed schedule data into meetings and internal users.
 * ScheduledMeeting::listFrom hands each item to fromRow, which reads the fields through the
 * tolerant helpers at the top; a row without a readable date is dropped, while other unreadable
 * fields fall back to empty, none or 0. The raw row is kept beside the parsed fields, and identity
 * and updateBody work from it, so values not understood here survive an edit.
 */
#include "tesmo_desktop/features/meetings/scheduling/scheduled_meeting.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"

namespace tesmo {

// Text of only white space comes out empty, which the readers below treat as absent.
QString scheduleText(const QVariant& value) { return asText(value).trimmed(); }

// Accepts numbers and numeric text and cuts fractions toward zero: "90.7" gives 90, "-1.5" gives
// -1. Unreadable input gives 0, so callers cannot tell it from a real 0.
qint64 scheduleInt(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return 0;
  bool ok = false;
  const double d = scheduleText(value).toDouble(&ok);
  if (!ok || !std::isfinite(d) || std::fabs(d) > 9.0e15) return 0;
  return qint64(std::trunc(d));
}

// Takes either text that starts with yyyy-MM-dd or a whole number of milliseconds since the epoch;
// other text gives nullopt.
std::optional<QDate> parseScheduleDate(const QVariant& value) {
  const QString text = scheduleText(value);
  if (text.isEmpty()) return std::nullopt;
  // Only the start is anchored, so in "2024-05-01T23:30:00Z" the time and zone are ignored and the
  // day stays 1 May.
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
  const QRegularExpressionMatch m = iso.match(text);
  if (m.hasMatch()) {
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // Counting from the first of the month lets a day past its end roll over, where building the
    // QDate directly would give an invalid date: 2023-02-30 is 1 February plus 29 days, so 2
    // March.
    const QDate date = QDate(year, month, 1).addDays(day - 1);
    if (date.month() != month) {
      // The server's calendar takes such a day as the one it counts to; kept, but worth a note.
      qDebug().noquote() << "ScheduledMeeting: the date" << text.left(10) << "rolls over to"
                         << date.toString(Qt::ISODate);
    }
    return date;
  }
  bool ok = false;
  const qint64 ms = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  // The instant is read in this machine's time zone, so the same number can fall on different days
  // on two machines.
  const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms);
  if (!instant.isValid()) return std::nullopt;
  return instant.date();
}

// ---------------------------------------------------------------------------------------------

QString ScheduleInternalUser::name() const {
  // Blank parts are left out before joining, so a user with just one name gets no stray space.
  QStringList parts;
  if (!firstName.trimmed().isEmpty()) parts << firstName.trimmed();
  if (!lastName.trimmed().isEmpty()) parts << lastName.trimmed();
  return parts.join(QLatin1Char(' ')).trimmed();
}

QString ScheduleInternalUser::label() const {
  // The email stands in for a missing name; a named user with an extension reads like "Ann Lee
  // (204)".
  QString text = name().isEmpty() ? userEmail : name();
  if (!extension.isEmpty()) text += QStringLiteral(" (") + extension + QLatin1Char(')');
  return text;
}

// display is derived from the other fields and fromJson does not read it back.
QJsonObject ScheduleInternalUser::toJson() const {
  return QJsonObject{{QStringLiteral("display"), label()},
                     {QStringLiteral("user_email"), userEmail},
                     {QStringLiteral("first_name"), firstName},
                     {QStringLiteral("last_name"), lastName},
                     {QStringLiteral("extension"), extension}};
}

std::optional<ScheduleInternalUser> ScheduleInternalUser::fromJson(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = value.toMap();
  ScheduleInternalUser user;
  user.userEmail = scheduleText(map.value(QStringLiteral("user_email")));
  user.firstName = scheduleText(map.value(QStringLiteral("first_name")));
  user.lastName = scheduleText(map.value(QStringLiteral("last_name")));
  user.extension = scheduleText(map.value(QStringLiteral("extension")));
  // One of email, name or extension is enough to keep an entry; with none of them there is nothing
  // to show or compare.
  if (user.userEmail.isEmpty() && user.name().isEmpty() && user.extension.isEmpty()) return std::nullopt;
  return user;
}

QList<ScheduleInternalUser> ScheduleInternalUser::listFrom(const QVariant& value) {
  QList<ScheduleInternalUser> users;
  if (value.typeId() != QMetaType::QVariantList) return users;
  for (const QVariant& item : value.toList()) {
    if (auto user = fromJson(item)) users << *user;
  }
  return users;
}

// Emails decide, ignoring case; extensions count only when both emails are empty. Names are not
// compared, so a renamed user still equals the old entry.
bool ScheduleInternalUser::operator==(const ScheduleInternalUser& other) const {
  if (userEmail.compare(other.userEmail, Qt::CaseInsensitive) != 0) return false;
  return !userEmail.isEmpty() || extension == other.extension;
}

// Must follow operator==, since equal users need equal hashes: the email is lowered because its
// case is ignored, and the extension is used only without an email.
size_t qHash(const ScheduleInternalUser& user, size_t seed) {
  return user.userEmail.isEmpty() ? ::qHash(user.extension, seed) : ::qHash(user.userEmail.toLower(), seed);
}

// ---------------------------------------------------------------------------------------------

namespace {

std::optional<QString> textOrNone(const QVariant& value) {
  const QString text = scheduleText(value);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

// The id alone is not enough, as a deletion addresses one occurrence by id and date. The date is
// the row's own text, so two spellings of one day give two identities.
QString ScheduledMeeting::identity() const {
  return id + QLatin1Char('|') + asText(row.value(QStringLiteral("date")));
}

// Only commas separate, and empty pieces are skipped: "a, ,b" gives a and b, while "a;b" stays one
// entry.
QStringList ScheduledMeeting::emails() const {
  QStringList out;
  for (const QString& part : emailAddresses.split(QLatin1Char(','))) {
    const QString address = part.trimmed();
    if (!address.isEmpty()) out << address;
  }
  return out;
}

std::optional<QJsonObject> ScheduledMeeting::hostPermissions() const { return schedulePolicyOf(row); }

// A row may come as a map, a hash or the JSON text of an object; all three end up in one
// QVariantMap, so the field reading below needs a single path.
std::optional<ScheduledMeeting> ScheduledMeeting::fromRow(const QVariant& value) {
  QVariantMap source;
  if (value.typeId() == QMetaType::QVariantMap) {
    source = value.toMap();
  } else if (value.typeId() == QMetaType::QVariantHash) {
    const QVariantHash hash = value.toHash();
    for (auto it = hash.begin(); it != hash.end(); ++it) source.insert(it.key(), it.value());
  } else if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty()) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    source = doc.object().toVariantMap();
  } else {
    return std::nullopt;
  }

  ScheduledMeeting m;
  m.row = source;  // keys of a QVariantMap are text already
  // The date is the only field that rejects a row; a missing id, title or time does not.
  const auto date = parseScheduleDate(source.value(QStringLiteral("date")));
  if (!date) return std::nullopt;
  m.date = *date;
  m.id = scheduleText(source.value(QStringLiteral("id")));
  m.tesmomeetId = scheduleText(source.value(QStringLiteral("tesmomeetId")));
  // The first key with non-blank text wins, so a blank meetingTitle does not hide a filled title.
  for (const char* key : {"meetingTitle", "meetingName", "title"}) {
    const QString text = scheduleText(source.value(QLatin1String(key)));
    if (!text.isEmpty()) {
      m.title = text;
      break;
    }
  }
  m.description = scheduleText(source.value(QStringLiteral("meetingDescription")));
  m.emailAddresses = scheduleText(source.value(QStringLiteral("emailAddresses")));
  m.startTime = scheduleInt(source.value(QStringLiteral("startTime")));
  m.endTime = scheduleInt(source.value(QStringLiteral("endTime")));
  const QVariant allDay = source.value(QStringLiteral("allDay"));
  // Besides a real bool, only the exact text "true" counts; "True" or "1" means not all day.
  m.allDay = allDay.typeId() == QMetaType::Bool ? allDay.toBool() : scheduleText(allDay) == QStringLiteral("true");
  m.repeat = textOrNone(source.value(QStringLiteral("repeat")));
  m.bypassLobby = textOrNone(source.value(QStringLiteral("bypassLobby")));
  m.duration = textOrNone(source.value(QStringLiteral("duration")));
  m.timezone = textOrNone(source.value(QStringLiteral("timezone")));
  m.internalUsers = ScheduleInternalUser::listFrom(source.value(QStringLiteral("internalUsers")));
  m.hostName = scheduleText(source.value(QStringLiteral("hostName")));
  m.hostEmail = scheduleText(source.value(QStringLiteral("hostEmail")));
  return m;
}

// Keeps the server's order and, of rows with the same identity, the first. Unreadable items are
// skipped without spoiling the rest, and a value that is no list gives an empty result.
QList<ScheduledMeeting> ScheduledMeeting::listFrom(const QVariant& value) {
  QList<ScheduledMeeting> out;
  if (value.typeId() != QMetaType::QVariantList) return out;
  QSet<QString> seen;
  for (const QVariant& item : value.toList()) {
    auto meeting = fromRow(item);
    if (!meeting) continue;
    const QString key = meeting->identity();
    if (seen.contains(key)) continue;
    seen.insert(key);
    out << *meeting;
  }
  return out;
}

// Starts from the raw row, so a new value in a parsed member such as title is not sent unless it
// is also in changes. Removal runs last and wins over a change to the same key: row {a:1, b:2}
// with changes {b:3, c:4} and remove [a, c] gives {b:3}.
QVariantMap ScheduledMeeting::updateBody(const QVariantMap& changes, const QStringList& remove) const {
  QVariantMap body = row;
  for (auto it = changes.begin(); it != changes.end(); ++it) body.insert(it.key(), it.value());
  for (const QString& key : remove) body.remove(key);
  return body;
}

}  // namespace tesmo
