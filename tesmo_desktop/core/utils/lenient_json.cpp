/*
 * Reads loosely typed JSON values as text or whole numbers, so that 5, 5.0 and "5" give the same
 * result. Null or invalid input gives an empty string or no value.
 */
#include "tesmo_desktop/core/utils/lenient_json.h"

#include <cmath>

namespace tesmo {

QString asText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    const double d = value.toDouble();
    // Whole numbers print without fraction or exponent: 3.0 gives "3". The limit lies just below
    // 2^53, up to which a double holds every integer exactly.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
  }
  return value.toString();
}

QString asText(const QJsonValue& value) { return asText(value.toVariant()); }

std::optional<qint64> asInt(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = std::trunc(value.toDouble());
      // Beyond the range of qint64 the conversion is undefined: such a number is no count.
      if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
      return qint64(d);
    }
    case QMetaType::Bool:
      // true is not taken as 1.
      return std::nullopt;
    default: {
      bool ok = false;
      // Text must be a whole number: " 12 " gives 12, "12.5" gives nothing.
      const qint64 v = value.toString().trimmed().toLongLong(&ok);
      if (!ok) return std::nullopt;
      return v;
    }
  }
}

}  // namespace tesmo
