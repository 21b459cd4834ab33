#pragma once
// Socket.IO v5 packets as they travel inside Engine.IO v4 "message" packets (text only;
// binary attachments are not used by this program and are refused by the decoder).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace socketio {

// A JSON object whose members keep the order in which they were given (the server sees the
// handshake's auth members in this order).
using OrderedMap = QList<std::pair<QString, QJsonValue>>;
QByteArray encodeOrdered(const OrderedMap& map);
// The member's value, or undefined when absent.
QJsonValue valueOf(const OrderedMap& map, const QString& key);

enum class PacketType { connect = 0, disconnect = 1, event = 2, ack = 3, connectError = 4, binaryEvent = 5, binaryAck = 6 };

struct Packet {
  PacketType type = PacketType::event;
  QString nsp = QStringLiteral("/");
  qint64 id = -1;     // acknowledgement id, -1 when none
  QJsonValue data{QJsonValue::Undefined};  // event/ack: array; connect: object; connectError: object or text
  int attachments = 0;
};

// Decodes one Socket.IO packet (the text after the Engine.IO "4"). None for malformed text.
std::optional<Packet> decodePacket(QStringView text);
// Encodes a packet (without the Engine.IO prefix).
QByteArray encodePacket(const Packet& packet);

// Shorthands for the packets a client sends, with the Engine.IO "4" prefix included.
QByteArray connectFrame(const OrderedMap& auth);
QByteArray eventFrame(const QString& event, const QJsonArray& args, qint64 ackId = -1);
QByteArray ackFrame(qint64 ackId, const QJsonArray& args);

}  // namespace socketio
