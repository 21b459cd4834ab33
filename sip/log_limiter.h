#pragma once
// Log lines of one kind that a peer can provoke at will (malformed messages, stray answers,
// refused calls) are limited: at most `burst` lines within a window of `windowMs`; the last
// line that is let through says that more are left out, and the first line after the window
// tells how many were.
#include <QString>
#include <QtGlobal>
#include <functional>

namespace tesmo::sip {

class LogLimiter {
 public:
  // Milliseconds of a monotonic clock; the default is the process's steady clock.
  using Clock = std::function<qint64()>;

  LogLimiter(QString component, int burst = 5, qint64 windowMs = 10000, Clock clock = {});

  // Writes "<component>: <message>" unless the limit is reached.
  void log(const QString& message);
  // Lines left out in the current window.
  int suppressed() const { return suppressed_; }

 private:
  QString component_;
  int burst_;
  qint64 windowMs_;
  Clock clock_;
  qint64 windowStart_ = 0;
  int inWindow_ = 0;
  int suppressed_ = 0;
  bool started_ = false;
};

}  // namespace tesmo::sip
