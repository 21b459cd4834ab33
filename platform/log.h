#pragma once
// Log lines carry the component prefix ("SipService: ", "ApiClient: ", ...).
// Never pass a password, cookie, session id or token to these functions.
#include <QDebug>
#include <QString>

namespace platform {

// Writes "<component>: <message>" as one debug line.
void logLine(const QString& component, const QString& message);
// Writes "<component>: <message><more>", the line made in one piece (for hot paths).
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
