/*
 * Converts loosely typed JSON values and offers them by key through MeetRecordReader. The free
 * functions judge one value and report none or a fallback; the reader's getters look up a key and
 * pass it to them. Some getters only fall back, while others also call fail, which stores the
 * first error and lets reading go on. A caller therefore reads the whole record first and then
 * asks malformed(), since values returned after a failure are mere placeholders.
 */
#include "tesmo_meet/src/models/meet_json.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace tesmo::meet {
namespace {

// The largest magnitude that converts to qint64 without overflow (2^63 is not representable).
constexpr double kInt64Limit = 9223372036854775808.0;
// The range of a date: 100,000,000 days either side of the epoch.
constexpr double kMaxEpochMillis = 8640000000000000.0;

// Drops the fraction toward zero, so -2.9 gives -2. NaN must go first because it would pass both
// range comparisons.
std::optional<qint64> truncateToInt(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  // The bounds differ on purpose: 2^63 does not fit in qint64 but -2^63 does. Casting a double
  // outside the range is undefined behaviour.
  if (t >= kInt64Limit || t < -kInt64Limit) return std::nullopt;
  return static_cast<qint64>(t);
}

std::optional<double> parseNumberText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  bool ok = false;
  // The C locale keeps the decimal point independent of the user's settings.
  const double d = QLocale::c().toDouble(trimmed, &ok);
  if (ok) return d;
  // The C locale refuses the spellings of the special values; accept the usual ones.
  if (trimmed == QLatin1String("NaN")) return std::nan("");
  // Infinities and NaN reach only the readers of doubles; truncateToInt turns them into none for
  // integers.
  if (trimmed == QLatin1String("Infinity") || trimmed == QLatin1String("+Infinity")) return INFINITY;
  if (trimmed == QLatin1String("-Infinity")) return -INFINITY;
  return std::nullopt;
}

}  // namespace

// Numbers and texts both pass through a double, so whole numbers beyond 2^53 can lose their last
// digits: 9007199254740993 reads as 9007199254740992. Booleans give none, not 0 or 1.
std::optional<qint64> asJsonIntOrNull(const QJsonValue& value) {
  if (value.isDouble()) return truncateToInt(value.toDouble());
  if (value.isString()) {
    const auto d = parseNumberText(value.toString());
    if (!d) return std::nullopt;
    return truncateToInt(*d);
  }
  return std::nullopt;
}

qint64 asJsonInt(const QJsonValue& value, qint64 fallback) { return asJsonIntOrNull(value).value_or(fallback); }

// The result may be NaN or infinite when the value is a text, so check it with isfinite before
// doing arithmetic.
std::optional<double> asJsonDoubleOrNull(const QJsonValue& value) {
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) return parseNumberText(value.toString());
  return std::nullopt;
}

double asJsonDouble(const QJsonValue& value, double fallback) { return asJsonDoubleOrNull(value).value_or(fallback); }

QString meetTextForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Below 2^53 the cast is exact and prints plain digits, never an exponent. meetStrictInteger
      // relies on this, as its pattern admits nothing but digits and a sign.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        return QString::number(static_cast<qint64>(d));
      }
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
      // Null and missing look like an empty text here; callers that must tell them apart ask has()
      // first.
      return {};
  }
}

// Index 10 is the place right after a ten-character date, where the separator stands. Fractions of
// a second are optional.
std::optional<QDateTime> meetParseInstant(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  // A blank between date and time is accepted as well as the "T".
  if (t.size() > 10 && t.at(10) == QLatin1Char(' ')) t[10] = QLatin1Char('T');
  QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

MeetRecordReader::MeetRecordReader(QJsonObject object, QString record)
    : object_(std::move(object)), record_(std::move(record)) {}

// An empty text, 0 and false all count as present.
bool MeetRecordReader::has(const QString& key) const {
  const QJsonValue v = object_.value(key);
  return !v.isUndefined() && !v.isNull();
}

// malformed() only tests whether error_ is empty, so a reason must not be empty. With a record
// name "page" the error reads "page: " followed by the reason.
void MeetRecordReader::fail(const QString& reason) {
  if (!error_.isEmpty()) return;
  error_ = record_.isEmpty() ? reason : record_ + QStringLiteral(": ") + reason;
}

// The fallback is returned as given, neither cleaned nor shortened.
QString meetSafeName(QStringView name, const QString& fallback, qsizetype maxChars) {
  QString safe = platform::safeName(name, maxChars);
  return safe.isEmpty() ? fallback : safe;
}

QString MeetRecordReader::text(const QString& key, const QString& fallback) {
  if (!has(key)) return fallback;
  return meetTextForm(object_.value(key));
}

QString MeetRecordReader::name(const QString& key, const QString& fallback, qsizetype maxChars) {
  if (!has(key)) return fallback;
  return meetSafeName(meetTextForm(object_.value(key)), fallback, maxChars);
}

// A wrong type gives none and marks the reader, through optionalText; the fallback serves only a
// present text that cleaning leaves empty.
std::optional<QString> MeetRecordReader::optionalName(const QString& key, const QString& fallback) {
  const std::optional<QString> given = optionalText(key);
  if (!given) return std::nullopt;
  return meetSafeName(*given, fallback);
}

std::optional<QString> MeetRecordReader::optionalText(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isString()) {
    fail(QStringLiteral("\"%1\" is not a text").arg(key));
    return std::nullopt;
  }
  return v.toString();
}

// A present but empty text is accepted. Missing and wrongly typed values also return an empty
// text, so only malformed() tells the cases apart.
QString MeetRecordReader::requiredText(const QString& key) {
  if (!has(key)) {
    fail(QStringLiteral("\"%1\" is missing").arg(key));
    return {};
  }
  return optionalText(key).value_or(QString());
}

bool MeetRecordReader::flagTrue(const QString& key) const {
  const QJsonValue v = object_.value(key);
  return v.isBool() && v.toBool();
}

// Missing, null, 0 and "false" all give true.
bool MeetRecordReader::flagUnlessFalse(const QString& key) const {
  const QJsonValue v = object_.value(key);
  return !(v.isBool() && !v.toBool());
}

// Needs no has() check, since a missing or null value is no number and takes the fallback.
qint64 MeetRecordReader::integer(const QString& key, qint64 fallback) const {
  return asJsonInt(object_.value(key), fallback);
}

std::optional<qint64> MeetRecordReader::optionalInteger(const QString& key) const {
  return asJsonIntOrNull(object_.value(key));
}

std::optional<QDateTime> MeetRecordReader::instant(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return meetParseInstant(meetTextForm(v));
}

// The check comes before asJsonInt because that would turn a number too large for qint64, such as
// 1e19, into 0 and pass it off as the epoch.
QDateTime MeetRecordReader::epochMillis(const QString& key) {
  const QJsonValue v = object_.value(key);
  // The range is checked on the number itself, before any conversion.
  if (const auto d = asJsonDoubleOrNull(v); d && std::isfinite(*d) && std::fabs(std::trunc(*d)) > kMaxEpochMillis) {
    fail(QStringLiteral("\"%1\" is out of range").arg(key));
    return QDateTime::fromMSecsSinceEpoch(0);
  }
  return QDateTime::fromMSecsSinceEpoch(asJsonInt(v, 0));
}

std::optional<QJsonObject> MeetRecordReader::object(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isObject()) {
    fail(QStringLiteral("\"%1\" is not an object").arg(key));
    return std::nullopt;
  }
  return v.toObject();
}

// The lenient twin of object(): a wrong type is not reported.
std::optional<QJsonObject> MeetRecordReader::objectOrIgnored(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (!v.isObject()) return std::nullopt;
  return v.toObject();
}

QList<QJsonObject> MeetRecordReader::objectList(const QString& key, qsizetype most, qsizetype* leftOut) {
  QList<QJsonObject> list;
  if (!has(key)) return list;
  const QJsonValue v = object_.value(key);
  if (!v.isArray()) {
    fail(QStringLiteral("\"%1\" is not a list").arg(key));
    return list;
  }
  const QJsonArray array = v.toArray();
  qsizetype index = 0;
  for (; index < array.size(); ++index) {
    // Counts objects kept, not elements seen. For [1, {}, {}, {}] with most 2, the loop stops at
    // index 3 and leftOut becomes 1.
    if (most >= 0 && list.size() >= most) break;
    const QJsonValue element = array.at(index);
    if (element.isObject()) list.append(element.toObject());
  }
  if (leftOut) *leftOut = array.size() - index;
  return list;
}

QStringList MeetRecordReader::textList(const QString& key) {
  QStringList list;
  if (!has(key)) return list;
  const QJsonValue v = object_.value(key);
  if (!v.isArray()) {
    fail(QStringLiteral("\"%1\" is not a list").arg(key));
    return list;
  }
  // No element is skipped: a null becomes an empty text, which keeps positions and length equal to
  // the array's.
  for (const QJsonValue& element : v.toArray()) list.append(meetTextForm(element));
  return list;
}

}  // namespace tesmo::meet
