#pragma once
// Scheduled meetings as the tenant's schedule rows describe them, read leniently: the server
// sends numbers as text or text as numbers, dates as ISO text or epoch milliseconds, and rows
// as objects or JSON text.
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace tesmo {

// Text of a schedule value: none gives empty text, anything else its text form, trimmed.
QString scheduleText(const QVariant& value);
// Integer of a schedule value: its text read as a number, truncated toward zero; 0 otherwise.
qint64 scheduleInt(const QVariant& value);
// The calendar date of a schedule value: "YYYY-MM-DD..." (days past the month's end roll into
// the next month) or epoch milliseconds (the local date of that instant); none otherwise.
std::optional<QDate> parseScheduleDate(const QVariant& value);

struct ScheduleInternalUser {
  QString userEmail;
  QString firstName;
  QString lastName;
  QString extension;

  QString name() const;
  QString label() const;
  QJsonObject toJson() const;

  static std::optional<ScheduleInternalUser> fromJson(const QVariant& value);
  static QList<ScheduleInternalUser> listFrom(const QVariant& value);

  bool operator==(const ScheduleInternalUser& other) const;
};

size_t qHash(const ScheduleInternalUser& user, size_t seed = 0);

struct ScheduledMeeting {
  QVariantMap row;
  QString id;
  QString tesmomeetId;
  QString title;
  QString description;
  QString emailAddresses;
  QDate date;
  qint64 startTime = 0;
  qint64 endTime = 0;
  bool allDay = false;
  std::optional<QString> repeat;
  std::optional<QString> bypassLobby;
  std::optional<QString> duration;
  std::optional<QString> timezone;
  QList<ScheduleInternalUser> internalUsers;
  QString hostName;
  QString hostEmail;

  // Tells rows apart: the server can send one id once per occurrence date.
  QString identity() const;
  QStringList emails() const;
  // The host policy stored with the meeting, or none.
  std::optional<QJsonObject> hostPermissions() const;

  static std::optional<ScheduledMeeting> fromRow(const QVariant& row);
  static QList<ScheduledMeeting> listFrom(const QVariant& value);
  // The stored row with the changes laid over it and the removed keys dropped.
  QVariantMap updateBody(const QVariantMap& changes, const QStringList& remove) const;
};

}  // namespace tesmo
