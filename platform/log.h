#pragma once
// Log lines carry the component prefix ("SipService: ", "ApiClient: ", ...).
// Never pass a password, cookie, session id or token to these functions.
#include <QDebug>
#include <QString>

namespace platform {

// A text from outside (what a server, a peer or a file said) made fit for one log line: control
// characters, line and paragraph separators, the bidirectional marks and the other invisible
// formatting characters are written as escapes ("\n", "\r", "\t", "\x1b", "\u202e"), so that
// it can neither start a line of its own nor change how the line reads. The log functions below
// pass every message through it.
QString logSafe(QStringView text);

// Writes "<component>: <message>" as one debug line (the message through logSafe).
void logLine(const QString& component, const QString& message);
// Writes "<component>: <message><more>", the line made in one piece (for hot paths), both parts
// through logSafe.
void logLine(const QString& component, QStringView message, QStringView more);

// A small helper that keeps the prefix of one component.
class Logger {
 public:
  explicit Logger(QString component) : component_(std::move(component)) {}
  void operator()(const QString& message) const { logLine(component_, message); }
  void operator()(QStringView message, QStringView more) const { logLine(component_, message, more); }
  const QString& component() const { return component_; }

 private:
  QString component_;
};

}  // namespace platform
