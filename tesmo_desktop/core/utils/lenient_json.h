#pragma once
// Lenient readers for values that the server sends in varying shapes.
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>

namespace tesmo {

// Text of a value: a whole number without decimals, missing or null as empty text.
QString asText(const QVariant& value);
QString asText(const QJsonValue& value);
// Integer of a value: numbers truncated, text parsed; none when missing or unparsable.
std::optional<qint64> asInt(const QVariant& value);

}  // namespace tesmo
