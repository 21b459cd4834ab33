#pragma once
// Chat fixtures written as JSON, read the way the socket and the REST answers are read.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace chattest {

inline QVariant json(const char* text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  if (!doc.isArray()) qFatal("bad JSON in test: %s", text);
  return doc.array().at(0).toVariant();
}
inline QVariantMap object(const char* text) { return json(text).toMap(); }
inline QVariantList list(const char* text) { return json(text).toList(); }

}  // namespace chattest
