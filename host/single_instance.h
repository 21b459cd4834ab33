#pragma once
// One running program per user. A second launch (also the one the desktop starts for a tel:
// or tesmo: link) hands its arguments to the running instance over a local socket and ends.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace host {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // Largest message a second launch may send.
  static constexpr int kMaxMessageBytes = 64 * 1024;

  explicit SingleInstance(QObject* parent = nullptr);

  // The socket's name for this user: a path in the user's private runtime folder when there
  // is one, else a per-user name.
  static QString serverName();

  // Hands arguments to a running instance; true when it took them.
  static bool handOver(const QStringList& arguments, int timeoutMs = 3000);

  // Starts answering second launches; false when another instance answers already.
  bool listen();

 Q_SIGNALS:
  void argumentsReceived(const QStringList& arguments);

 private:
  void onConnection();
  QLocalServer server_;
};

}  // namespace host
