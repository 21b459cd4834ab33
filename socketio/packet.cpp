#include "socketio/packet.h"

#include "socketio/json_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace socketio {
namespace {

QByteArray jsonText(const QJsonValue& value) {
  // QJsonDocument only writes objects and arrays; wrap scalars in an array and unwrap.
  if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

QByteArray encodeOrdered(const OrderedMap& map) {
  QByteArray out("{");
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    out += jsonText(QJsonValue(key));
    out += ':';
    out += jsonText(value.isUndefined() ? QJsonValue() : value);
  }
  out += '}';
  return out;
}

QJsonValue valueOf(const OrderedMap& map, const QString& key) {
  for (const auto& [k, v] : map) {
    if (k == key) return v;
  }
  return QJsonValue(QJsonValue::Undefined);
}

namespace {

// The packet type, namespace and acknowledgement id in front of the JSON data.
struct Header {
  PacketType type;
  QString nsp = QStringLiteral("/");
  qint64 id = -1;
  qsizetype dataFrom = 0;  // where the JSON data starts (the text's size when there is none)
};

std::optional<Header> readHeader(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  const QChar t = text.at(0);
  if (t < QLatin1Char('0') || t > QLatin1Char('6')) return std::nullopt;
  Header h{PacketType(t.unicode() - '0')};
  qsizetype i = 1;
  const qsizetype n = text.size();
  if (h.type == PacketType::binaryEvent || h.type == PacketType::binaryAck) {
    // Attachments follow in binary frames, which this client does not take.
    return std::nullopt;
  }
  if (i < n && text.at(i) == QLatin1Char('/')) {
    const qsizetype comma = text.indexOf(QLatin1Char(','), i);
    if (comma < 0) {
      h.nsp = text.mid(i).toString();
      i = n;
    } else {
      h.nsp = text.mid(i, comma - i).toString();
      i = comma + 1;
    }
  }
  if (i < n && text.at(i).isDigit()) {
    qint64 id = 0;
    while (i < n && text.at(i).isDigit()) {
      id = id * 10 + (text.at(i).unicode() - '0');
      if (id > (qint64(1) << 53)) return std::nullopt;
      ++i;
    }
    h.id = id;
  }
  h.dataFrom = i;
  return h;
}

}  // namespace

std::optional<Packet> decodePacket(QStringView text) {
  std::optional<Header> header = readHeader(text);
  if (!header) return std::nullopt;
  Packet p;
  p.type = header->type;
  p.nsp = std::move(header->nsp);
  p.id = header->id;
  const qsizetype i = header->dataFrom;
  if (i < text.size()) {
    // Read where it lies in the frame. Scalars (a CONNECT_ERROR of socket.io 2 sends a bare
    // text) are taken too.
    const QStringView payload = text.sliced(i);
    const QChar c = text.at(i);
    std::optional<QJsonValue> value =
        (c == QLatin1Char('{') || c == QLatin1Char('[')) ? readJsonDocument(payload) : readJsonValue(payload);
    if (!value) return std::nullopt;
    p.data = std::move(*value);
  }
  switch (p.type) {
    case PacketType::event:
      if (!p.data.isArray() || p.data.toArray().isEmpty() || !p.data.toArray().at(0).isString()) return std::nullopt;
      break;
    case PacketType::ack:
      if (!p.data.isArray() || p.id < 0) return std::nullopt;
      break;
    case PacketType::connect:
      if (!p.data.isUndefined() && !p.data.isObject()) return std::nullopt;
      break;
    default:
      break;
  }
  return p;
}

namespace {

// The name of an event at the start of its payload, `["name",` or `["name"]`, when it is plain
// printable ASCII without escapes: read so, it is what the JSON reader would read. Empty
// when it is not that plain.
QString plainEventName(QStringView payload) {
  const qsizetype n = payload.size();
  if (n < 3 || payload[0] != u'[' || payload[1] != u'"') return QString();
  qsizetype i = 2;
  while (i < n) {
    const char16_t c = payload[i].unicode();
    if (c == u'"') break;
    if (c < 0x20 || c > 0x7e || c == u'\\') return QString();
    ++i;
  }
  if (i == 2 || i + 1 >= n || (payload[i + 1] != u',' && payload[i + 1] != u']')) return QString();
  return payload.sliced(2, i - 2).toString();
}

// The arguments of an event read from its payload, as decodePacket reads them.
std::optional<QJsonArray> eventArguments(QStringView payload) {
  const std::optional<QJsonValue> value = readJsonDocument(payload);
  if (!value || !value->isArray()) return std::nullopt;
  QJsonArray args = value->toArray();
  if (args.isEmpty() || !args.at(0).isString()) return std::nullopt;
  args.removeFirst();
  return args;
}

}  // namespace

std::optional<InboundEvent> InboundEvent::fromFrame(const QString& frame, qsizetype from) {
  const QStringView text = QStringView(frame).sliced(std::min(from, frame.size()));
  if (text.isEmpty() || text.at(0) != QLatin1Char('2')) return std::nullopt;
  std::optional<Header> header = readHeader(text);
  if (!header) return std::nullopt;
  InboundEvent event;
  event.frame_ = frame;
  event.payloadFrom_ = from + header->dataFrom;
  event.nsp_ = std::move(header->nsp);
  event.id_ = header->id;
  event.name_ = plainEventName(event.payload());
  if (event.name_.isEmpty()) {
    // Not plain enough to take at a glance: read it all now, as decodePacket does.
    std::optional<Packet> packet = decodePacket(text);
    if (!packet) return std::nullopt;
    QJsonArray args = packet->data.toArray();
    event.name_ = args.first().toString();
    args.removeFirst();
    event.decoded_ = std::move(args);
  }
  return event;
}

std::optional<QJsonArray> InboundEvent::arguments() const {
  if (decoded_) return decoded_;
  return eventArguments(payload());
}

namespace {

int heartbeatMs(const QJsonValue& value, int fallback) {
  const double ms = value.toDouble(-1);
  if (!(ms >= 1)) return fallback;  // also NaN
  return int(std::min(ms, double(EngineOpen::kMaxHeartbeatMs)));
}

}  // namespace

EngineOpen decodeOpen(QStringView json) {
  const QJsonObject handshake = QJsonDocument::fromJson(json.toUtf8()).object();
  EngineOpen open;
  open.sid = handshake.value(QStringLiteral("sid")).toString();
  open.pingIntervalMs = heartbeatMs(handshake.value(QStringLiteral("pingInterval")), EngineOpen::kDefaultPingIntervalMs);
  open.pingTimeoutMs = heartbeatMs(handshake.value(QStringLiteral("pingTimeout")), EngineOpen::kDefaultPingTimeoutMs);
  return open;
}

QByteArray encodePacket(const Packet& packet) {
  QByteArray out;
  out += char('0' + int(packet.type));
  if (!packet.nsp.isEmpty() && packet.nsp != QLatin1String("/")) {
    out += packet.nsp.toUtf8();
    out += ',';
  }
  if (packet.id >= 0) out += QByteArray::number(packet.id);
  if (!packet.data.isUndefined() && !packet.data.isNull()) out += jsonText(packet.data);
  return out;
}

QByteArray connectFrame(const OrderedMap& auth) {
  QByteArray out("40");
  if (!auth.isEmpty()) out += encodeOrdered(auth);
  return out;
}

QByteArray eventFrame(const QString& event, const QJsonArray& args, qint64 ackId) {
  QJsonArray all{event};
  for (const QJsonValue& a : args) all.append(a);
  QByteArray out("42");
  if (ackId >= 0) out += QByteArray::number(ackId);
  out += QJsonDocument(all).toJson(QJsonDocument::Compact);
  return out;
}

QByteArray ackFrame(qint64 ackId, const QJsonArray& args) {
  return "43" + QByteArray::number(ackId) + QJsonDocument(args).toJson(QJsonDocument::Compact);
}

}  // namespace socketio
