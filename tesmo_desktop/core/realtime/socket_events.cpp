/*
 * Turns raw event payloads into typed values or row lists. The object decoders accept a JSON
 * object or text holding one; the list decoders do the same for arrays and drop elements that are
 * not objects. Bad input comes back as an empty optional or list, and the reason for a parse error
 * is written out where the caller passed a pointer for it.
 */
#include "tesmo_desktop/core/realtime/socket_events.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "socketio/json_reader.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

std::optional<QJsonObject> decodeSocketObject(const QJsonValue& payload) {
  if (payload.isObject()) return payload.toObject();
  if (payload.isString()) {
    const QString text = payload.toString();
    if (text.isEmpty()) return std::nullopt;
    const auto value = socketio::readJsonDocument(text);
    // Text that parses to something other than an object falls through to none.
    if (value && value->isObject()) return value->toObject();
  }
  return std::nullopt;
}

std::optional<QVariantMap> decodeSocketMap(const QJsonValue& payload) {
  const auto object = decodeSocketObject(payload);
  if (!object) return std::nullopt;
  return object->toVariantMap();
}

std::optional<QJsonValue> decodeSocketJsonText(const QJsonValue& payload, QString* error) {
  if (!payload.isString()) return payload;
  return socketio::readJsonDocument(payload.toString(), error);
}

QList<QVariantMap> decodeSocketList(const QJsonValue& payload, QString* error) {
  if (payload.isString()) {
    // A list sent as JSON text (the boards) is read straight into the rows.
    const auto decoded = socketio::readJsonDocumentAsVariant(payload.toString(), error);
    if (!decoded) return {};
    return socketio::objectRows(*decoded);
  }
  // The payload is not text here, so it comes back unchanged and only the array check below can
  // turn it down.
  const auto decoded = decodeSocketJsonText(payload, error);
  if (!decoded) return {};
  const QJsonValue value = *decoded;
  QList<QVariantMap> out;
  if (!value.isArray()) return out;
  const QJsonArray array = value.toArray();
  out.reserve(array.size());
  for (const QJsonValue& item : array) {
    if (item.isObject()) out.append(item.toObject().toVariantMap());
  }
  return out;
}

std::optional<QList<QVariantMap>> decodeSocketList(socketio::EventArguments& args, qsizetype index) {
  if (!args.isText(index)) return socketio::objectRows(args.value(index));  // a list as it is; none gives an empty list
  return args.textAsRows(index);
}

std::optional<SipKillEvent> SipKillEvent::parse(const QJsonValue& payload) {
  const auto object = decodeSocketObject(payload);
  if (!object) return std::nullopt;
  return SipKillEvent{asText(object->value(QStringLiteral("extension"))), asText(object->value(QStringLiteral("callId")))};
}

std::optional<AccessChange> AccessChange::parse(const QJsonValue& payload) {
  const auto object = decodeSocketObject(payload);
  if (!object) return std::nullopt;
  auto flag = [&](const char* key) -> std::optional<bool> {
    const QJsonValue v = object->value(QLatin1String(key));
    // Only real JSON booleans count. The text "false" or the number 0 gives none, so neither can
    // cause the sign-out that a plain false in enabled does.
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
  };
  return AccessChange{flag("enabled"), flag("webapp"), flag("callcontrol")};
}

// A result has exactly one member set, and the number is kept as it came: 4 gives dialer mode 4, 8
// gives permission mode 8.
std::optional<ChameleonAction> ChameleonAction::fromAction(qint64 action) {
  if (action >= 1 && action <= 6) return ChameleonAction{int(action), std::nullopt};
  if (action >= 7 && action <= 10) return ChameleonAction{std::nullopt, int(action)};
  return std::nullopt;
}

}  // namespace tesmo
