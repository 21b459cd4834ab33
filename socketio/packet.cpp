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

std::optional<Packet> decodePacket(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  const QChar t = text.at(0);
  if (t < QLatin1Char('0') || t > QLatin1Char('6')) return std::nullopt;
  Packet p;
  p.type = PacketType(t.unicode() - '0');
  qsizetype i = 1;
  const qsizetype n = text.size();
  if (p.type == PacketType::binaryEvent || p.type == PacketType::binaryAck) {
    // Attachments follow in binary frames, which this client does not take.
    return std::nullopt;
  }
  if (i < n && text.at(i) == QLatin1Char('/')) {
    const qsizetype comma = text.indexOf(QLatin1Char(','), i);
    if (comma < 0) {
      p.nsp = text.mid(i).toString();
      i = n;
    } else {
      p.nsp = text.mid(i, comma - i).toString();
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
    p.id = id;
  }
  if (i < n) {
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
