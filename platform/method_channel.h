#pragma once
// Window engines, named method channels between the App and the host, and the plug-in
// registry. Messages cross a channel as bytes in the standard codec, which carries
// null, bool, integer, double, text, bytes, lists and maps with text keys.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform {

class StandardCodec {
 public:
  // Encodes a value; none when it holds a type the codec does not carry.
  static std::optional<QByteArray> encode(const QVariant& value);
  // Decodes a whole message; none when it is malformed or has trailing bytes.
  static std::optional<QVariant> decode(const QByteArray& bytes);
};

struct MethodCall {
  QString method;
  QVariant arguments;
};

struct MethodResult {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  QVariant value;
  QString errorCode;
  QString errorMessage;
  QVariant errorDetails;

  static MethodResult success(QVariant value = {}) { return {Kind::success, std::move(value), {}, {}, {}}; }
  static MethodResult error(QString code, QString message = {}, QVariant details = {}) {
    return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodResult notImplemented() { return {}; }
  bool isSuccess() const { return kind == Kind::success; }
};

using MethodHandler = std::function<QCoro::Task<MethodResult>(MethodCall)>;
using MessageHandler = std::function<QCoro::Task<QByteArray>(QByteArray)>;

// Which side of an engine a channel end lives on.
enum class ChannelSide { app, host };

// One window engine: its arguments and its two messengers (App side and host side).
class Engine : public QObject {
  Q_OBJECT
 public:
  // Creates an engine, registers it and runs every plug-in registrant on it.
  static Engine* create(const QString& name, const QStringList& arguments = {});
  // The first engine created (the main window's).
  static Engine* main();
  static QList<Engine*> all();
  ~Engine() override;

  QString name() const { return name_; }
  QStringList arguments() const { return arguments_; }

  void setMessageHandler(ChannelSide side, const QString& channel, MessageHandler handler);
  bool hasMessageHandler(ChannelSide side, const QString& channel) const;
  // Sends to the other side's handler; none when no handler is set there.
  QCoro::Task<std::optional<QByteArray>> send(ChannelSide from, QString channel, QByteArray message);

 private:
  Engine(QString name, QStringList arguments);
  QString name_;
  QStringList arguments_;
  QHash<QString, MessageHandler> appHandlers_;
  QHash<QString, MessageHandler> hostHandlers_;
};

class MethodChannel {
 public:
  MethodChannel(Engine* engine, QString name, ChannelSide side = ChannelSide::app);

  const QString& name() const { return name_; }
  // Handles calls from the other side. A null handler removes it.
  void setMethodCallHandler(MethodHandler handler);
  // Calls a method on the other side. A channel without handler answers not implemented;
  // arguments the codec cannot carry answer the error "INVALID_ARGS".
  QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {});

  // Envelope of calls and results in the standard codec (exposed for tests).
  static QByteArray encodeCall(const MethodCall& call);
  static std::optional<MethodCall> decodeCall(const QByteArray& bytes);
  static QByteArray encodeResult(const MethodResult& result);
  static MethodResult decodeResult(const QByteArray& bytes);

 private:
  Engine* engine_;
  QString name_;
  ChannelSide side_;
};

// Plug-ins that every engine gets, the main one and every later window.
class PluginRegistry {
 public:
  using Registrant = std::function<void(Engine&)>;
  // Runs the registrant on every existing engine and on every engine created later.
  static void addRegistrantForAllEngines(const QString& pluginName, Registrant registrant);
  static QStringList pluginNames();
  static void runRegistrants(Engine& engine);
};

}  // namespace platform
