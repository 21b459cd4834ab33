#pragma once
// Start-up data fragments written as JSON, read the way the loader reads the answer.
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

namespace testenv {

inline QVariant jsonValue(const char* text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  if (!doc.isArray()) qFatal("bad JSON in test: %s", text);
  return doc.array().at(0).toVariant();
}
inline QVariantList jsonList(const char* text) { return jsonValue(text).toList(); }
inline QVariantMap jsonObject(const char* text) { return jsonValue(text).toMap(); }

}  // namespace testenv
