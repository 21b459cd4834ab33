/*
 * Keeps one browser phone process for the whole test program and talks to it in lines of JSON,
 * where a reply repeats the id of its command. warmUp() starts the process without waiting;
 * shared() takes over that phone, waits for it to be ready, registers it and hands out the same
 * object from then on. The stored start error also serves as the mark that starting failed, which
 * stops further tries. Replies and events arrive through onOutput() while the commands wait, and
 * reset() clears the events between tests.
 */
#include "tests/support/browser_phone.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "tests/support/test_env.h"

namespace testenv {

namespace {
// Both pointers turn null by themselves when the phone is deleted, which the application object
// does as its parent.
QPointer<BrowserPhone> launched;  // started, not yet registered
QPointer<BrowserPhone> sharedPhone;
QString& lastStartError() {
  static QString text;
  return text;
}
}  // namespace

void BrowserPhone::warmUp() {
  // Does nothing when a phone is already starting or in use, or when a start has failed before, so
  // it may be called repeatedly.
  if (launched || sharedPhone || !lastStartError().isEmpty()) return;
  auto* phone = new BrowserPhone();
  // Ends with the application object, after the last test.
  phone->setParent(QCoreApplication::instance());
  phone->launch();
  launched = phone;
}

BrowserPhone* BrowserPhone::shared() {
  if (sharedPhone) return sharedPhone;
  if (!lastStartError().isEmpty()) return nullptr;  // tried once in this program already
  // Keeps a phone that is already starting, or starts one now. The two checks above rule out the
  // other cases in which warmUp() does nothing, so launched is set afterwards.
  warmUp();
  BrowserPhone* phone = launched;
  launched = nullptr;
  if (!phone->start(QStringLiteral("1002"), QStringLiteral("bob-sip-secret"))) {
    // start() has stored the reason by now, so the next call of shared() returns nullptr at once
    // instead of waiting for a browser again.
    delete phone;
    return nullptr;
  }
  sharedPhone = phone;
  return phone;
}

QString BrowserPhone::startError() { return lastStartError(); }

void BrowserPhone::launch() {
  connect(&process_, &QProcess::readyReadStandardOutput, this, &BrowserPhone::onOutput);
  connect(&process_, &QProcess::readyReadStandardError, this, [this] {
    // Only lines with the script's own prefix are logged; other error output is read and dropped.
    for (const QByteArray& line : process_.readAllStandardError().split('\n'))
      if (line.startsWith("browser-phone:")) qDebug().noquote() << QString::fromUtf8(line);
  });
  startPeerProcess(process_, QStringLiteral("node"),
                   {sourceDir() + QStringLiteral("/tools/browser-phone/phone.js"), QStringLiteral("--ca"), simCaFile()});
}

bool BrowserPhone::start(const QString& user, const QString& password) {
  // The wait also ends when the process exits, hence the separate look at ready_ after it.
  user_ = user;
  // Starting Chromium takes a second or two; far more on a loaded machine.
  if (!waitUntil([this] { return ready_ || process_.state() == QProcess::NotRunning; }, std::chrono::seconds(60)) || !ready_) {
    lastStartError() = QStringLiteral("the browser phone did not start (node tools/browser-phone/phone.js)");
    return false;
  }
  const QString host = simHost();
  bool ok = false;
  const QJsonValue result =
      command(QStringLiteral("register"),
              QJsonObject{{QStringLiteral("uri"), QStringLiteral("sip:%1@%2").arg(user, host)},
                          {QStringLiteral("password"), password},
                          {QStringLiteral("wsUrl"), QStringLiteral("wss://%1:7443").arg(host)},
                          {QStringLiteral("displayName"), QStringLiteral("Browser Phone")}},
              &ok, std::chrono::seconds(20));
  if (!ok) {
    lastStartError() = QStringLiteral("the browser phone did not register: ") + result.toString();
    return false;
  }
  return true;
}

BrowserPhone::~BrowserPhone() {
  if (process_.state() == QProcess::NotRunning) return;
  // Cuts the output handlers off first, so that none runs on this object while it is being
  // destroyed. The waits below can then block for up to 7 seconds in all.
  process_.disconnect(this);
  process_.closeWriteChannel();  // the phone closes the browser and ends
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

void BrowserPhone::onOutput() {
  buffer_ += process_.readAllStandardOutput();
  // Takes only complete lines; a piece without its line end stays in buffer_ until the next read
  // completes it.
  for (int nl = buffer_.indexOf('\n'); nl >= 0; nl = buffer_.indexOf('\n')) {
    const QByteArray line = buffer_.left(nl);
    buffer_.remove(0, nl + 1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.contains(QStringLiteral("id"))) {
      replies_.insert(o.value(QStringLiteral("id")).toInt(), o);
    } else if (o.value(QStringLiteral("event")).toString() == QStringLiteral("ready")) {
      ready_ = true;
    } else if (!o.isEmpty()) {
      events.append(o);
    }
  }
}

// Does not wait for the browser to be ready: start() has done that before shared() hands out the
// phone. When the process exits or the time runs out, ok is false and the value is a text naming
// the command.
QJsonValue BrowserPhone::command(const QString& name, const QJsonValue& args, bool* ok, std::chrono::milliseconds timeout) {
  const int id = nextId_++;
  QJsonObject cmd{{QStringLiteral("id"), id}, {QStringLiteral("cmd"), name}};
  if (!args.isUndefined() && !args.isNull()) cmd.insert(QStringLiteral("args"), args);
  process_.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
  const bool answered = waitUntil([&] { return replies_.contains(id) || process_.state() == QProcess::NotRunning; }, timeout) &&
                        replies_.contains(id);
  // Takes the reply out of the table; without an answer this is an empty object.
  const QJsonObject reply = replies_.take(id);
  const bool success = answered && reply.value(QStringLiteral("ok")).toBool();
  if (ok) *ok = success;
  if (!answered) return QStringLiteral("no answer to %1").arg(name);
  return success ? reply.value(QStringLiteral("result")) : reply.value(QStringLiteral("error"));
}

// A failure is only logged here and fails no test by itself, so the caller has to check the
// returned value.
bool BrowserPhone::run(const QString& name, const QJsonValue& args) {
  bool ok = false;
  const QJsonValue result = command(name, args, &ok);
  if (!ok) qDebug().noquote() << "BrowserPhone:" << name << "failed:" << result.toString();
  return ok;
}

void BrowserPhone::reset() {
  // The events are cleared after the answer, so that those reported while the page ends its calls
  // go too and do not show up in the next test.
  run(QStringLiteral("reset"));
  events.clear();
}

QList<QJsonObject> BrowserPhone::eventsNamed(const QString& name) const {
  QList<QJsonObject> out;
  for (const QJsonObject& e : events)
    if (e.value(QStringLiteral("event")).toString() == name) out.append(e);
  return out;
}

bool BrowserPhone::hasEvent(const QString& name, const std::function<bool(const QJsonObject&)>& pred) const {
  for (const QJsonObject& e : events)
    if (e.value(QStringLiteral("event")).toString() == name && (!pred || pred(e))) return true;
  return false;
}

// Events that arrived earlier count as well, back to the last reset().
bool BrowserPhone::waitForEvent(const QString& name, const std::function<bool(const QJsonObject&)>& pred,
                                std::chrono::milliseconds timeout) {
  return waitUntil([&] { return hasEvent(name, pred); }, timeout);
}

QStringList BrowserPhone::requestsReceived(const QByteArray& method) const {
  QStringList out;
  // The space makes the whole method name match: "RE" finds neither REFER nor REGISTER, while
  // "REFER" finds "REFER sip:...".
  const QString start = QString::fromLatin1(method) + QLatin1Char(' ');
  for (const QJsonObject& e : events) {
    if (e.value(QStringLiteral("event")).toString() != QStringLiteral("sip")) continue;
    if (e.value(QStringLiteral("dir")).toString() != QStringLiteral("in")) continue;
    const QString text = e.value(QStringLiteral("text")).toString();
    if (text.startsWith(start)) out.append(text);
  }
  return out;
}

// A failed command returns its error as text, which toObject() turns into an empty object.
QJsonObject BrowserPhone::stats() { return command(QStringLiteral("stats")).toObject(); }

}  // namespace testenv
