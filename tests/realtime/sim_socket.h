/*
 * Drives the simulator from a test through HTTP calls below /__sim/socket/. Some calls read what
 * the simulator has seen, such as its connections and recorded emits; the others make it push
 * events, script answers or disturb the connection. Nothing is stored on this side, so settings
 * made here live in the simulator, and a rejection set by one call is taken back by another.
 */
#pragma once
// Control of the simulator's Socket.IO side (/__sim/socket/...).
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "tests/support/test_env.h"

namespace testenv {

struct SimSocket {
  static QString baseUrl() { return QStringLiteral("https://%1:9443").arg(simHost()); }
  static QJsonArray connections() { return Sim::callList("GET", QStringLiteral("/__sim/socket/connections")); }
  static QJsonArray emits() { return Sim::callList("GET", QStringLiteral("/__sim/socket/emits")); }
  // The recorded emits of one event name.
  static QJsonArray emitsOf(const QString& event) {
    // Fetches the full list again on each call and keeps its order, so two calls may see different
    // emits. An entry without an event name reads as an empty string.
    QJsonArray out;
    for (const QJsonValue& v : emits()) {
      if (v.toObject().value(QStringLiteral("event")).toString() == event) out.append(v);
    }
    return out;
  }
  static int liveSockets() {
    // A reply without a numeric "sockets" member reads as 0 live sockets.
    return Sim::call("GET", QStringLiteral("/__sim/socket/status")).value(QStringLiteral("sockets")).toInt();
  }
  static void push(const QString& event, const QJsonArray& args) {
    Sim::call("POST", QStringLiteral("/__sim/socket/push"), {{QStringLiteral("event"), event}, {QStringLiteral("args"), args}});
  }
  static void ack(const QJsonObject& script) { Sim::call("POST", QStringLiteral("/__sim/socket/ack"), script); }
  static void devices(const QJsonValue& answer) {
    Sim::call("POST", QStringLiteral("/__sim/socket/devices"), {{QStringLiteral("answer"), answer}});
  }
  static void disconnectAll(bool namespaceDisconnect = false) {
    Sim::call("POST", QStringLiteral("/__sim/socket/disconnect"), {{QStringLiteral("namespace"), namespaceDisconnect}});
  }
  static void stall() { Sim::call("POST", QStringLiteral("/__sim/socket/stall")); }
  static void heartbeat(int intervalMs, int timeoutMs) {
    Sim::call("POST", QStringLiteral("/__sim/socket/config"),
              {{QStringLiteral("pingInterval"), intervalMs}, {QStringLiteral("pingTimeout"), timeoutMs}});
  }
  static void reject(const QString& message, const QJsonValue& data) {
    Sim::call("POST", QStringLiteral("/__sim/socket/reject"), {{QStringLiteral("message"), message}, {QStringLiteral("data"), data}});
  }
  // Uses the same path as reject(); the "off" member is what tells the two requests apart.
  static void acceptAgain() { Sim::call("POST", QStringLiteral("/__sim/socket/reject"), {{QStringLiteral("off"), true}}); }
  static void restart(int downMs) {
    Sim::call("POST", QStringLiteral("/__sim/socket/restart"), {{QStringLiteral("downMs"), downMs}});
  }
};

}  // namespace testenv
