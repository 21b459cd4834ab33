#pragma once
// A fast reader of JSON text for the inbound hot path. It reads the UTF-16 text of a frame
// as it is (no copy to UTF-8 first) and builds the same values as QJsonDocument::fromJson:
// whole numbers that fit 64 bits are integers, a repeated member keeps its last value.
// Text the fast reader does not take is handed to QJsonDocument, so what Qt accepts (raw
// control characters in strings, escaped lone surrogates) is still accepted and read alike.
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace socketio {

// An object or an array, as QJsonDocument::fromJson(text.toUtf8()) reads it. `error` gets
// Qt's reason when the text is not JSON.
std::optional<QJsonValue> readJsonDocument(QStringView text, QString* error = nullptr);

// Any JSON value (also a bare string or number), as Qt reads it inside an array.
std::optional<QJsonValue> readJsonValue(QStringView text);

// readJsonDocument(text)->toVariant() without the QJsonValue in between: objects become
// QVariantMap, arrays QVariantList. Repeated member names share one string.
std::optional<QVariant> readJsonDocumentAsVariant(QStringView text, QString* error = nullptr);

namespace detail {
// The fast reader alone (no fallback to Qt's): none for what it does not take. For tests
// and the fuzz target, which compare it with Qt's reader.
std::optional<QJsonValue> fastReadJson(QStringView text, bool documentOnly);
std::optional<QVariant> fastReadJsonVariant(QStringView text);
}  // namespace detail

}  // namespace socketio
