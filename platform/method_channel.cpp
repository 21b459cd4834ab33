/*
 * Carries method calls between the two sides of an engine as encoded bytes. invokeMethod packs the
 * method and its arguments, Engine::send finds the other side's handler by channel name, and the
 * wrapper made by setMethodCallHandler decodes the call, awaits the handler and encodes its result
 * for the way back. Writer and reader share one set of tags. Engines and plug-in registrants sit
 * in two process-wide lists without a lock, which together see to it that plug-ins reach engines
 * created before and after them.
 */
#include "platform/method_channel.h"

#include <cstring>
#include <QPointer>
#include <QtEndian>

namespace platform {
namespace {

// The first byte of every encoded value. Writer and reader must agree on these numbers, and a
// number not listed here makes the whole message fail to decode.
enum Tag : quint8 {
  tagNull = 0,
  tagTrue = 1,
  tagFalse = 2,
  tagInt = 4,
  tagDouble = 6,
  tagString = 7,
  tagBytes = 8,
  tagList = 12,
  tagMap = 13,
};

// Four bytes, lowest first, whatever the machine's own order: 5 is written as 05 00 00 00.
void writeSize(QByteArray& out, quint32 size) {
  quint8 buf[4];
  qToLittleEndian(size, buf);
  out.append(reinterpret_cast<const char*>(buf), 4);
}

// Appends a tag and its payload, calling itself for nested values. On false, `out` may already
// hold the start of the value, so the caller must discard it, as StandardCodec::encode does.
bool writeValue(QByteArray& out, const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    // A null QString is still text; only invalid variants and null-type values are null.
    if (value.typeId() == QMetaType::QString) {
      out.append(char(tagString));
      writeSize(out, 0);
      return true;
    }
    if (value.typeId() == QMetaType::QByteArray) {
      out.append(char(tagBytes));
      writeSize(out, 0);
      return true;
    }
    // Typed null variants of other types fall through to the switch and are written as that type's
    // default value.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
      out.append(char(tagNull));
      return true;
    }
  }
  switch (value.typeId()) {
    case QMetaType::Nullptr:
      out.append(char(tagNull));
      return true;
    case QMetaType::Bool:
      out.append(char(value.toBool() ? tagTrue : tagFalse));
      return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: {
      // Every integer width is written as eight bytes, so an int of 5 comes back as a qint64 of 5.
      out.append(char(tagInt));
      quint8 buf[8];
      qToLittleEndian(static_cast<qint64>(value.toLongLong()), buf);
      out.append(reinterpret_cast<const char*>(buf), 8);
      return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      out.append(char(tagDouble));
      const double d = value.toDouble();
      quint64 bits;
      // The bits travel as an integer so that the byte order can be converted without changing the
      // number.
      std::memcpy(&bits, &d, 8);
      quint8 buf[8];
      qToLittleEndian(bits, buf);
      out.append(reinterpret_cast<const char*>(buf), 8);
      return true;
    }
    case QMetaType::QString: {
      const QByteArray utf8 = value.toString().toUtf8();
      out.append(char(tagString));
      // The size counts UTF-8 bytes, not characters: "é" has size 2.
      writeSize(out, quint32(utf8.size()));
      out.append(utf8);
      return true;
    }
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      out.append(char(tagBytes));
      writeSize(out, quint32(bytes.size()));
      out.append(bytes);
      return true;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      // A QStringList shares this path, so the reader gives it back as a QVariantList of texts.
      const QVariantList list = value.toList();
      out.append(char(tagList));
      writeSize(out, quint32(list.size()));
      for (const QVariant& item : list) {
        if (!writeValue(out, item)) return false;
      }
      return true;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap map = value.toMap();
      out.append(char(tagMap));
      writeSize(out, quint32(map.size()));
      // QVariantMap iterates in key order, so equal maps give equal bytes. Keys are written as
      // full tagged texts, which the reader insists on.
      for (auto it = map.begin(); it != map.end(); ++it) {
        if (!writeValue(out, QVariant(it.key()))) return false;
        if (!writeValue(out, it.value())) return false;
      }
      return true;
    }
    case QMetaType::QVariantHash: {
      const QVariantHash hash = value.toHash();
      QVariantMap map;
      // Going through a sorted map makes the bytes independent of the hash's iteration order.
      for (auto it = hash.begin(); it != hash.end(); ++it) map.insert(it.key(), it.value());
      return writeValue(out, map);
    }
    default:
      return false;
  }
}

// A cursor over one message. It keeps a reference to the bytes, which must outlive it. Lengths are
// checked before bytes are taken, and a failure at any depth makes the whole read fail.
class Reader {
 public:
  explicit Reader(const QByteArray& data) : data_(data) {}
  bool atEnd() const { return pos_ == data_.size(); }

  std::optional<QVariant> readValue(int depth = 0) {
    // The outermost value has depth 0, so 64 levels of nesting below it are accepted and the next
    // one fails. This bounds the recursion, and with it the stack, for whatever input arrives.
    if (depth > 64 || pos_ >= data_.size()) return std::nullopt;
    const quint8 tag = quint8(data_[pos_++]);
    switch (tag) {
      case tagNull:
        // A null that was read is a present optional holding a null-type variant; nullopt is kept
        // for malformed input.
        return QVariant::fromValue(nullptr);
      case tagTrue:
        return QVariant(true);
      case tagFalse:
        return QVariant(false);
      case tagInt: {
        if (pos_ + 8 > data_.size()) return std::nullopt;
        const qint64 v = qFromLittleEndian<qint64>(data_.constData() + pos_);
        pos_ += 8;
        return QVariant(v);
      }
      case tagDouble: {
        if (pos_ + 8 > data_.size()) return std::nullopt;
        const quint64 bits = qFromLittleEndian<quint64>(data_.constData() + pos_);
        pos_ += 8;
        double d;
        std::memcpy(&d, &bits, 8);
        return QVariant(d);
      }
      case tagString:
      case tagBytes: {
        const auto size = readSize();
        // Without this check mid() would quietly return a shorter slice for a length that runs
        // past the end.
        if (!size || pos_ + qsizetype(*size) > data_.size()) return std::nullopt;
        const QByteArray bytes = data_.mid(pos_, *size);
        pos_ += *size;
        if (tag == tagString) return QVariant(QString::fromUtf8(bytes));
        return QVariant(bytes);
      }
      case tagList: {
        const auto size = readSize();
        // Every item takes at least its tag byte, so a count above the message's length cannot be
        // true. Smaller false counts fail in the loop when the bytes run out.
        if (!size || *size > quint32(data_.size())) return std::nullopt;
        QVariantList list;
        for (quint32 i = 0; i < *size; ++i) {
          auto item = readValue(depth + 1);
          if (!item) return std::nullopt;
          list << *item;
        }
        return QVariant(list);
      }
      case tagMap: {
        const auto size = readSize();
        if (!size || *size > quint32(data_.size())) return std::nullopt;
        QVariantMap map;
        for (quint32 i = 0; i < *size; ++i) {
          auto key = readValue(depth + 1);
          if (!key || key->typeId() != QMetaType::QString) return std::nullopt;
          auto item = readValue(depth + 1);
          if (!item) return std::nullopt;
          // When a key occurs twice, the later value replaces the earlier one.
          map.insert(key->toString(), *item);
        }
        return QVariant(map);
      }
      default:
        return std::nullopt;
    }
  }

 private:
  std::optional<quint32> readSize() {
    if (pos_ + 4 > data_.size()) return std::nullopt;
    const quint32 v = qFromLittleEndian<quint32>(data_.constData() + pos_);
    pos_ += 4;
    return v;
  }
  const QByteArray& data_;
  qsizetype pos_ = 0;
};

// Kept in creation order, which Engine::main relies on. As a local static the list is built on
// first use, so it is ready even for a call made during static initialisation.
QList<Engine*>& engines() {
  static QList<Engine*> list;
  return list;
}

struct NamedRegistrant {
  QString name;
  PluginRegistry::Registrant registrant;
};

QList<NamedRegistrant>& registrants() {
  static QList<NamedRegistrant> list;
  return list;
}

}  // namespace

std::optional<QByteArray> StandardCodec::encode(const QVariant& value) {
  QByteArray out;
  if (!writeValue(out, value)) return std::nullopt;
  return out;
}

std::optional<QVariant> StandardCodec::decode(const QByteArray& bytes) {
  Reader reader(bytes);
  auto value = reader.readValue();
  // One value must use up the message: the bytes 00 00 hold a complete null and a leftover byte,
  // so they are refused.
  if (!value || !reader.atEnd()) return std::nullopt;
  return value;
}

Engine::Engine(QString name, QStringList arguments) : name_(std::move(name)), arguments_(std::move(arguments)) {}

Engine::~Engine() { engines().removeAll(this); }

// The engine has no parent, so whoever calls this owns it. It is listed before the registrants
// run, so that they can already find it through main() or all().
Engine* Engine::create(const QString& name, const QStringList& arguments) {
  auto* engine = new Engine(name, arguments);
  engines().append(engine);
  PluginRegistry::runRegistrants(*engine);
  return engine;
}

// The oldest engine still alive: once the first is destroyed, the next in the list takes its
// place.
Engine* Engine::main() { return engines().isEmpty() ? nullptr : engines().first(); }

QList<Engine*> Engine::all() { return engines(); }

// `side` is where the handler lives, not where its messages come from. A second handler for a
// channel replaces the first, and an empty one removes the entry.
void Engine::setMessageHandler(ChannelSide side, const QString& channel, MessageHandler handler) {
  auto& table = side == ChannelSide::app ? appHandlers_ : hostHandlers_;
  if (handler) {
    table.insert(channel, std::move(handler));
  } else {
    table.remove(channel);
  }
}

bool Engine::hasMessageHandler(ChannelSide side, const QString& channel) const {
  const auto& table = side == ChannelSide::app ? appHandlers_ : hostHandlers_;
  return table.contains(channel);
}

// Looks in the table opposite to the sender: a message from the app goes to hostHandlers_. The
// parameters are taken by value because a coroutine may outlive the caller's arguments.
QCoro::Task<std::optional<QByteArray>> Engine::send(ChannelSide from, QString channel, QByteArray message) {
  const auto& table = from == ChannelSide::app ? hostHandlers_ : appHandlers_;
  const auto it = table.constFind(channel);
  if (it == table.constEnd()) co_return std::nullopt;
  MessageHandler handler = *it;  // copy: the handler may be replaced while it runs
  co_return co_await handler(std::move(message));
}

MethodChannel::MethodChannel(Engine* engine, QString name, ChannelSide side)
    : engine_(engine), name_(std::move(name)), side_(side) {}

void MethodChannel::setMethodCallHandler(MethodHandler handler) {
  if (!engine_) return;
  if (!handler) {
    engine_->setMessageHandler(side_, name_, nullptr);
    return;
  }
  // A coroutine lambda's captures live in the function object, not in the coroutine's frame. The
  // copy held by Engine::send therefore keeps `handler` valid while the call is suspended.
  engine_->setMessageHandler(side_, name_, [handler](QByteArray bytes) -> QCoro::Task<QByteArray> {
    const auto call = decodeCall(bytes);
    // Answering with an error lets the caller tell a malformed call from a channel without a
    // handler, which invokeMethod reports as not implemented.
    if (!call) co_return encodeResult(MethodResult::error(QStringLiteral("INVALID_CALL"), QStringLiteral("Malformed method call")));
    const MethodResult result = co_await handler(*call);
    co_return encodeResult(result);
  });
}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) {
  if (!engine_) co_return MethodResult::notImplemented();
  // Tried in advance because encodeCall turns a failure into empty bytes, which the other side
  // could only report as INVALID_CALL.
  if (!StandardCodec::encode(arguments)) {
    co_return MethodResult::error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Arguments cannot be encoded"));
  }
  QPointer<Engine> engine(engine_);
  const auto reply = co_await engine_->send(side_, name_, encodeCall({method, arguments}));
  if (!reply) co_return MethodResult::notImplemented();
  co_return decodeResult(*reply);
}

// A call is a list of exactly two items, the method's name and its arguments; decodeCall refuses
// any other shape. Missing arguments still take their place, as a null.
QByteArray MethodChannel::encodeCall(const MethodCall& call) {
  return StandardCodec::encode(QVariantList{call.method, call.arguments}).value_or(QByteArray());
}

std::optional<MethodCall> MethodChannel::decodeCall(const QByteArray& bytes) {
  const auto value = StandardCodec::decode(bytes);
  if (!value || value->typeId() != QMetaType::QVariantList) return std::nullopt;
  const QVariantList list = value->toList();
  if (list.size() != 2 || list[0].typeId() != QMetaType::QString) return std::nullopt;
  return MethodCall{list[0].toString(), list[1]};
}

// The first item is the status: 0 is followed by the value, 1 by code, message and details, and 2
// stands alone. decodeResult must be kept in step.
QByteArray MethodChannel::encodeResult(const MethodResult& result) {
  QVariantList envelope;
  switch (result.kind) {
    case MethodResult::Kind::success:
      envelope = {0, result.value};
      break;
    case MethodResult::Kind::error:
      envelope = {1, result.errorCode, result.errorMessage, result.errorDetails};
      break;
    case MethodResult::Kind::notImplemented:
      envelope = {2};
      break;
  }
  auto bytes = StandardCodec::encode(envelope);
  if (!bytes) {
    // Replaces a result that the codec cannot carry. This list holds just a number, texts and a
    // null, so encoding it succeeds and the dereference below has a value.
    bytes = StandardCodec::encode(QVariantList{1, QStringLiteral("INVALID_RESULT"), QStringLiteral("Result cannot be encoded"), QVariant()});
  }
  return *bytes;
}

MethodResult MethodChannel::decodeResult(const QByteArray& bytes) {
  const auto value = StandardCodec::decode(bytes);
  if (!value || value->typeId() != QMetaType::QVariantList) {
    return MethodResult::error(QStringLiteral("INVALID_RESULT"), QStringLiteral("Malformed result"));
  }
  const QVariantList list = value->toList();
  if (list.isEmpty()) return MethodResult::error(QStringLiteral("INVALID_RESULT"), QStringLiteral("Malformed result"));
  switch (list[0].toInt()) {
    case 0:
      // value() gives an invalid variant for a missing item, so a short envelope does not read
      // past the list.
      return MethodResult::success(list.value(1));
    case 1:
      return MethodResult::error(list.value(1).toString(), list.value(2).toString(), list.value(3));
    default:
      return MethodResult::notImplemented();
  }
}

// Existing engines are served here and later ones by Engine::create through runRegistrants, so an
// engine gets the registrant once either way.
void PluginRegistry::addRegistrantForAllEngines(const QString& pluginName, Registrant registrant) {
  registrants().append({pluginName, registrant});
  for (Engine* engine : engines()) registrant(*engine);
}

QStringList PluginRegistry::pluginNames() {
  QStringList names;
  for (const auto& r : registrants()) names << r.name;
  return names;
}

void PluginRegistry::runRegistrants(Engine& engine) {
  for (const auto& r : registrants()) r.registrant(engine);
}

}  // namespace platform
