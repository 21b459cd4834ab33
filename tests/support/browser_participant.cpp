/*
 * Starts a Node process that drives a browser and talks to it in lines of JSON, one object per
 * line each way. A command carries an id which its reply repeats; onOutput() sorts the incoming
 * lines into replies by id, the ready mark and the list of events. The calling methods wait until
 * that shared state changes or the process ends, so Qt must go on delivering the process's signals
 * during a wait. Commands wait for readiness first, and the track checks poll the page's
 * statistics.
 */
#include "tests/support/browser_participant.h"

#include <QDebug>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace testenv {

BrowserParticipant::BrowserParticipant() {
  // Both handlers are connected before the process starts, so its first output finds them in
  // place.
  connect(&process_, &QProcess::readyReadStandardOutput, this, &BrowserParticipant::onOutput);
  connect(&process_, &QProcess::readyReadStandardError, this, [this] {
    for (const QByteArray& line : process_.readAllStandardError().split('\n'))
      if (!line.trimmed().isEmpty()) qDebug().noquote() << QString::fromUtf8(line);
  });
  startPeerProcess(process_, QStringLiteral("node"),
                   {sourceDir() + QStringLiteral("/tools/browser-participant/participant.js"), QStringLiteral("--ca"), simCaFile()});
}

BrowserParticipant::~BrowserParticipant() {
  if (process_.state() == QProcess::NotRunning) return;
  // From here on no output handler may run on this half-destroyed object while waitForFinished()
  // handles the process's last output.
  process_.disconnect(this);
  process_.closeWriteChannel();  // the participant leaves, closes the browser and ends
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

bool BrowserParticipant::ready() {
  if (ready_) return true;
  // Starting Chromium takes a second or two; far more on a loaded machine.
  waitUntil([this] { return ready_ || process_.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
  // A failure is not final: a later call looks again and returns true if the ready line has come
  // by then.
  if (!ready_ && startError_.isEmpty())
    startError_ = QStringLiteral("the browser participant did not start (node tools/browser-participant/participant.js)");
  return ready_;
}

void BrowserParticipant::onOutput() {
  buffer_ += process_.readAllStandardOutput();
  // A read may end inside a line or bring several. Complete lines are taken off the front and the
  // rest waits in buffer_ for the next read.
  for (qsizetype nl = buffer_.indexOf('\n'); nl >= 0; nl = buffer_.indexOf('\n')) {
    const QByteArray line = buffer_.left(nl);
    buffer_.remove(0, nl + 1);
    // A line that is no JSON object gives an empty object here, which matches none of the branches
    // and is dropped.
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.contains(QStringLiteral("id"))) {
      replies_.insert(o.value(QStringLiteral("id")).toInt(), o);
    } else if (o.value(QStringLiteral("event")).toString() == QLatin1String("ready")) {
      ready_ = true;
    } else if (!o.isEmpty()) {
      events.append(o);
    }
  }
}

QJsonValue BrowserParticipant::command(const QString& name, const QJsonValue& args, bool* ok,
                                       std::chrono::milliseconds timeout) {
  if (ok) *ok = false;
  if (!ready()) return startError_;
  // Ids are not reused, so a reply that comes after its command timed out cannot pass for the
  // answer to a later one.
  const int id = nextId_++;
  QJsonObject cmd{{QStringLiteral("id"), id}, {QStringLiteral("cmd"), name}};
  if (!args.isUndefined() && !args.isNull()) cmd.insert(QStringLiteral("args"), args);
  process_.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
  // The wait also ends when the process exits, so the second look at replies_ tells an answer from
  // an exit.
  const bool answered =
      waitUntil([&] { return replies_.contains(id) || process_.state() == QProcess::NotRunning; }, timeout) &&
      replies_.contains(id);
  const QJsonObject reply = replies_.take(id);
  const bool success = answered && reply.value(QStringLiteral("ok")).toBool();
  if (ok) *ok = success;
  if (!answered) return QStringLiteral("no answer to %1").arg(name);
  return success ? reply.value(QStringLiteral("result")) : reply.value(QStringLiteral("error"));
}

bool BrowserParticipant::run(const QString& name, const QJsonValue& args, std::chrono::milliseconds timeout) {
  bool ok = false;
  const QJsonValue result = command(name, args, &ok, timeout);
  // EXPECT_TRUE records the failure and lets the test go on, so callers that need the result must
  // check the returned value.
  EXPECT_TRUE(ok) << name.toStdString() << ": " << result.toString().toStdString();
  return ok;
}

bool BrowserParticipant::join(const QString& url, const QString& token, const QJsonObject& options) {
  // url and token go in last and replace entries of the same name in options.
  QJsonObject args = options;
  args.insert(QStringLiteral("url"), url);
  args.insert(QStringLiteral("token"), token);
  return run(QStringLiteral("join"), args, std::chrono::seconds(45));
}

QJsonObject BrowserParticipant::stats() {
  bool ok = false;
  const QJsonValue v = command(QStringLiteral("stats"), QJsonValue(), &ok, std::chrono::seconds(10));
  return ok ? v.toObject() : QJsonObject();
}

QJsonObject BrowserParticipant::remote(const QString& key, const std::function<bool(const QJsonObject&)>& pred,
                                       std::chrono::milliseconds limit) {
  QJsonObject last;
  waitUntil(
      [&] {
        // Each check is a full stats command. A failed one or an unknown key gives an empty
        // object, for which pred is not called.
        last = stats().value(QStringLiteral("remote")).toObject().value(key).toObject();
        return !last.isEmpty() && pred(last);
      },
      limit);
  return last;
}

bool BrowserParticipant::framesGrow(const QString& key, int count, std::chrono::milliseconds limit) {
  // The baseline is 0 when the track is not reported yet. With 120 frames now and a count of 30,
  // at least 151 are needed. The comparison is repeated on the result because remote() also
  // returns its last report after a timeout.
  const int now = stats().value(QStringLiteral("remote")).toObject().value(key).toObject().value(QStringLiteral("framesDecoded")).toInt();
  return remote(key, [&](const QJsonObject& t) { return t.value(QStringLiteral("framesDecoded")).toInt() > now + count; }, limit)
             .value(QStringLiteral("framesDecoded"))
             .toInt() > now + count;
}

bool BrowserParticipant::waitForEvent(const QString& name, const std::function<bool(const QJsonObject&)>& pred,
                                      std::chrono::milliseconds timeout) {
  // Searches all events so far and removes none, so one that arrived before the call counts too.
  const auto found = [&] {
    for (const QJsonObject& e : events)
      if (e.value(QStringLiteral("event")).toString() == name && (!pred || pred(e))) return true;
    return false;
  };
  return waitUntil([&] { return found() || process_.state() == QProcess::NotRunning; }, timeout) && found();
}

QStringList BrowserParticipant::dataReceived(const QString& topic) const {
  QStringList out;
  for (const QJsonObject& e : events)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String("data") && e.value(QStringLiteral("topic")).toString() == topic)
      out << e.value(QStringLiteral("payload")).toString();
  return out;
}

}  // namespace testenv
