#pragma once
// Payload types and decoders of the real-time channel's inbound events. The server sends
// payloads either as JSON values or as JSON text; these readers accept both where the
// event allows it and never fail.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "socketio/json_reader.h"

namespace tesmo {

// An object as it is, or a non-empty text that parses as a JSON object; otherwise none.
std::optional<QJsonObject> decodeSocketObject(const QJsonValue& payload);
std::optional<QVariantMap> decodeSocketMap(const QJsonValue& payload);

// A payload that may come as JSON text: text is parsed (none on a parse error, written to
// *error); any other value is given back as it is.
std::optional<QJsonValue> decodeSocketJsonText(const QJsonValue& payload, QString* error = nullptr);

// The list form: none gives an empty list; text is parsed first; a list gives its object
// elements (others skipped); anything else gives an empty list. A parse error is written
// to *error (and gives an empty list).
QList<QVariantMap> decodeSocketList(const QJsonValue& payload, QString* error = nullptr);

// The same from argument `index` of an event read by the fast reader. None when the fast
// reader does not take that argument's JSON text (the event is then read the usual way, which
// also gives the reason it is not JSON). A text argument is used up.
std::optional<QList<QVariantMap>> decodeSocketList(socketio::EventArguments& args, qsizetype index);

// A remote kill of a SIP registration.
struct SipKillEvent {
  QString extension;
  QString callId;
  static std::optional<SipKillEvent> parse(const QJsonValue& payload);
};

// A change of the extension's access; a member that is missing or not a JSON boolean is none.
struct AccessChange {
  std::optional<bool> enabled;
  std::optional<bool> webapp;
  std::optional<bool> callcontrol;
  static std::optional<AccessChange> parse(const QJsonValue& payload);
};

// A "chameleon-receiver" action: 1 to 6 set the dialer mode, 7 to 10 the permission mode.
struct ChameleonAction {
  std::optional<int> chameleonMode;
  std::optional<int> permissionMode;
  // None for any other action.
  static std::optional<ChameleonAction> fromAction(qint64 action);
};

// One of the call-control events, with its payload as received.
struct SocketCallControlEvent {
  QString name;
  QVariant data;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::SocketCallControlEvent)
