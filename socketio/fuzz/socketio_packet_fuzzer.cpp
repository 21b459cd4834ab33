// Feeds arbitrary text to the Socket.IO packet decoder and to the reader of the Engine.IO
// open packet, as the client does with every text frame from the server.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "socketio/json_reader.h"
#include "socketio/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace socketio;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

  // The open packet (the JSON after the Engine.IO "0"): both heartbeat values positive and their sum a valid timer interval.
  const EngineOpen open = decodeOpen(text);
  if (open.pingIntervalMs < 1 || open.pingTimeoutMs < 1 || open.pingIntervalMs > EngineOpen::kMaxHeartbeatMs ||
      open.pingTimeoutMs > EngineOpen::kMaxHeartbeatMs || qint64(open.pingIntervalMs) + open.pingTimeoutMs > INT_MAX)
    std::abort();

  // Where either fast JSON reader takes a text, it reads what Qt's reader reads (each may hand
  // a text over to Qt's reader on its own: the variant reader also builds objects itself).
  const auto fast = detail::fastReadJson(text, true);
  const auto variant = detail::fastReadJsonVariant(text);
  if (fast || variant) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isNull()) std::abort();
    if (fast && *fast != (doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()))) std::abort();
    if (variant && *variant != doc.toVariant()) std::abort();
  }

  // Where the fast reader takes the arguments of an event, they are Qt's, converted.
  if (auto args = EventArguments::read(text)) {
    const QJsonArray qt = QJsonDocument::fromJson(text.toUtf8()).array();
    if (qt.isEmpty() || !qt.first().isString() || args->name() != qt.first().toString() || args->size() != qt.size() - 1)
      std::abort();
    EventArguments again = *args;  // read as rows below
    for (qsizetype i = 0; i < args->size(); ++i) {
      const QJsonValue expected = qt.at(i + 1);
      if (args->isText(i) != expected.isString() || args->value(i) != expected.toVariant()) std::abort();
      const auto asJson = args->textAsJson(i);
      if (asJson) {
        const QJsonDocument inner = QJsonDocument::fromJson(expected.toString().toUtf8());
        if (inner.isNull() || *asJson != inner.toVariant()) std::abort();
      }
      // The rows are the objects of the same list.
      const auto rows = again.textAsRows(i);
      if (rows.has_value() != asJson.has_value()) std::abort();
      if (rows) {
        QList<QVariantMap> objects;
        const QVariantList items = asJson->typeId() == QMetaType::QVariantList ? asJson->toList() : QVariantList();
        for (const QVariant& item : items) {
          if (item.typeId() == QMetaType::QVariantMap) objects.append(item.toMap());
        }
        if (*rows != objects) std::abort();
      }
    }
  }

  const std::optional<Packet> packet = decodePacket(text);

  // An event taken from the frame at a glance is the event decodePacket reads, or none when
  // the packet is malformed.
  if (const auto event = InboundEvent::fromFrame(text)) {
    const auto args = event->arguments();
    if (bool(args) != (packet && packet->type == PacketType::event)) std::abort();
    if (args) {
      QJsonArray data = packet->data.toArray();
      if (event->name() != data.first().toString() || event->nsp() != packet->nsp || event->ackId() != packet->id) std::abort();
      data.removeFirst();
      if (*args != data) std::abort();
    }
  } else if (packet && packet->type == PacketType::event) {
    std::abort();
  }

  if (!packet) return 0;
  // What the client reads of the packets it acts on.
  switch (packet->type) {
    case PacketType::event: {
      if (!packet->data.isArray() || packet->data.toArray().isEmpty() || !packet->data.toArray().first().isString())
        std::abort();
      break;
    }
    case PacketType::ack:
      if (!packet->data.isArray() || packet->id < 0) std::abort();
      break;
    case PacketType::connect:
      (void)packet->data.toObject().value(QStringLiteral("sid")).toString();
      break;
    case PacketType::connectError:
      (void)packet->data.toObject().value(QStringLiteral("message")).toString();
      break;
    default:
      break;
  }
  if (packet->id > (qint64(1) << 53)) std::abort();

  // The packets the client itself writes come back as they went out.
  if (packet->type == PacketType::event || packet->type == PacketType::ack || packet->type == PacketType::connect) {
    const QByteArray encoded = encodePacket(*packet);
    const std::optional<Packet> again = decodePacket(QString::fromUtf8(encoded));
    if (!again || again->type != packet->type || again->nsp != packet->nsp || again->id != packet->id) std::abort();
    if (encodePacket(*again) != encoded) std::abort();
  }
  return 0;
}
