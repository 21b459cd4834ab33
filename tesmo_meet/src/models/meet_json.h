#pragma once
// Lenient readers of the meeting service's JSON, and the record reader that every meeting
// record uses: odd values take defaults, and only the keys a record names as required (or a
// value of a plainly wrong JSON type) make the whole answer malformed.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/safe_text.h"

namespace tesmo::meet {

// A finite number (or a trimmed text holding one) truncated toward zero; null for anything
// else, and for numbers outside the range of a 64-bit integer.
std::optional<qint64> asJsonIntOrNull(const QJsonValue& value);
qint64 asJsonInt(const QJsonValue& value, qint64 fallback);
// A number, or a trimmed text parsed as one; null otherwise.
std::optional<double> asJsonDoubleOrNull(const QJsonValue& value);
double asJsonDouble(const QJsonValue& value, double fallback);

// The text form of a value: texts as they are, whole numbers in decimal, other numbers in
// their shortest form, booleans as true/false, arrays and objects as compact JSON; empty for
// null and missing values.
QString meetTextForm(const QJsonValue& value);

// A name someone else chose (a participant, a guest, a chat sender, a file) as every view shows
// it: the platform's rule (no control, bidirectional or other invisible formatting characters,
// trimmed, at most maxChars UTF-16 units); the fallback when nothing is left.
QString meetSafeName(QStringView name, const QString& fallback = {}, qsizetype maxChars = platform::kSafeNameChars);

// An ISO 8601 date and time (local time when the text names no zone); none when it does not parse.
std::optional<QDateTime> meetParseInstant(const QString& text);

// Reads one JSON object by key. The first value of a wrong kind marks the reader malformed;
// the record is then thrown away by the caller.
class MeetRecordReader {
 public:
  explicit MeetRecordReader(QJsonObject object, QString record = {});

  const QJsonObject& object() const { return object_; }
  bool has(const QString& key) const;  // present and not null

  // The text form of the value, or the default when missing or null.
  QString text(const QString& key, const QString& fallback = {});
  // A JSON text, null when missing or null; any other JSON type is malformed.
  std::optional<QString> optionalText(const QString& key);
  // text() read as a name (meetSafeName): the fallback when missing, null or empty once cleaned.
  QString name(const QString& key, const QString& fallback = {}, qsizetype maxChars = platform::kSafeNameChars);
  // optionalText() read as a name (meetSafeName); none when missing or null.
  std::optional<QString> optionalName(const QString& key, const QString& fallback = {});
  // Like optionalText, but missing or null is malformed too.
  QString requiredText(const QString& key);
  // Set only when the value is JSON true.
  bool flagTrue(const QString& key) const;
  // Cleared only when the value is JSON false.
  bool flagUnlessFalse(const QString& key) const;
  qint64 integer(const QString& key, qint64 fallback) const;
  std::optional<qint64> optionalInteger(const QString& key) const;
  std::optional<QDateTime> instant(const QString& key) const;
  // Milliseconds since the epoch as local time; 0 when missing. Beyond 8.64e15 ms either side
  // of the epoch the answer is malformed.
  QDateTime epochMillis(const QString& key);
  // A JSON object or missing (null counts as missing); any other type is malformed.
  std::optional<QJsonObject> object(const QString& key);
  // A JSON object; any other type counts as missing.
  std::optional<QJsonObject> objectOrIgnored(const QString& key) const;
  // The object elements of an array, in order (other elements skipped); missing or null
  // gives an empty list; a value that is not an array is malformed. With most, only the first
  // that many objects are read, and leftOut (when given) counts the elements not looked at.
  QList<QJsonObject> objectList(const QString& key, qsizetype most = -1, qsizetype* leftOut = nullptr);
  // The text forms of an array's elements; missing or null gives an empty list; a value
  // that is not an array is malformed.
  QStringList textList(const QString& key);

  // Marks the record malformed with a reason (the first reason is kept).
  void fail(const QString& reason);
  bool malformed() const { return !error_.isEmpty(); }
  const QString& error() const { return error_; }

 private:
  QJsonObject object_;
  QString record_;
  QString error_;
};

}  // namespace tesmo::meet
