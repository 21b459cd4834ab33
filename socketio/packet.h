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

// An EVENT packet as it arrived, its arguments not read yet: the receiver reads what it needs
// (a board or a chat message straight into Qt values, see EventArguments in json_reader.h).
// It holds the frame itself (implicitly shared, not copied).
class InboundEvent {
 public:
  // The EVENT packet that starts at `from` in `frame` (after the Engine.IO "4"). None for any
  // other packet and for a malformed header. The name is taken at a glance when it is plain
  // ASCII text right at the start of the payload; otherwise the whole packet is read here, and
  // none when it is malformed.
  static std::optional<InboundEvent> fromFrame(const QString& frame, qsizetype from = 0);

  const QString& name() const { return name_; }
  const QString& nsp() const { return nsp_; }
  qint64 ackId() const { return id_; }
  // The JSON array of the name and the arguments, where it lies in the frame.
  QStringView payload() const { return QStringView(frame_).sliced(payloadFrom_); }
  // The arguments (the name left out) as decodePacket reads them; none when the packet is
  // malformed, and then it is no event at all.
  std::optional<QJsonArray> arguments() const;

 private:
  QString frame_;
  qsizetype payloadFrom_ = 0;
  QString name_;
  QString nsp_;
  qint64 id_ = -1;
  std::optional<QJsonArray> decoded_;  // when the header was not plain enough to take at a glance
};
// The Engine.IO "open" packet (the text after the "0"): the server pings every pingInterval and
// drops a client whose answer has not come within pingTimeout. A value that is missing, not a
// positive number or not JSON takes the protocol's default; a larger one than an hour is taken
// as an hour, so their sum always fits a timer (2147483647 each would overflow an int).
struct EngineOpen {
  static constexpr int kDefaultPingIntervalMs = 25000;
  static constexpr int kDefaultPingTimeoutMs = 20000;
  static constexpr int kMaxHeartbeatMs = 3600 * 1000;
  QString sid;
  int pingIntervalMs = kDefaultPingIntervalMs;
  int pingTimeoutMs = kDefaultPingTimeoutMs;
};
EngineOpen decodeOpen(QStringView json);

// Encodes a packet (without the Engine.IO prefix).
QByteArray encodePacket(const Packet& packet);

// Shorthands for the packets a client sends, with the Engine.IO "4" prefix included.
QByteArray connectFrame(const OrderedMap& auth);
QByteArray eventFrame(const QString& event, const QJsonArray& args, qint64 ackId = -1);
QByteArray ackFrame(qint64 ackId, const QJsonArray& args);

}  // namespace socketio
