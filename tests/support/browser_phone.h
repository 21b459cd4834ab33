#pragma once
// A standard browser phone as far party: Debian's Chromium (headless) running JsSIP, a web
// softphone's SIP stack, registered with the simulator's SIP server over secure WebSocket
// (tools/browser-phone). It sends a steady tone, answers or places calls, holds, renegotiates,
// refuses re-INVITEs or takes transfers as the test asks, and reports every SIP message it sends
// or receives and every call event. One browser serves a whole test program: shared() starts it
// the first time and it ends with the program.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <functional>

namespace testenv {

class BrowserPhone : public QObject {
  Q_OBJECT
 public:
  // The phone of this program, started and registered as user (1002, bob, by default) the first
  // time; nullptr when it cannot start (the reason is in startError()).
  static BrowserPhone* shared();
  static QString startError();
  // Starts the browser without waiting for it (it starts while the test sets up the rest).
  static void warmUp();

  ~BrowserPhone() override;

  // Runs a command of the page (tools/browser-phone/page.js) and waits for its answer; ok
  // tells whether it succeeded, the value is its result (or the error text).
  QJsonValue command(const QString& name, const QJsonValue& args = QJsonValue(), bool* ok = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool run(const QString& name, const QJsonValue& args = QJsonValue());

  // Ends the calls, forgets the events and puts the options back (between tests).
  void reset();

  // Events as the page reported them, oldest first ({"event": NAME, ...}).
  QList<QJsonObject> events;
  QList<QJsonObject> eventsNamed(const QString& name) const;
  bool hasEvent(const QString& name, const std::function<bool(const QJsonObject&)>& pred = {}) const;
  bool waitForEvent(const QString& name, const std::function<bool(const QJsonObject&)>& pred = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // SIP requests (method) or responses (method empty, code) the browser received, as text.
  QStringList requestsReceived(const QByteArray& method) const;
  // The browser's WebRTC statistics of its current call (see page.js).
  QJsonObject stats();

  QString user() const { return user_; }

 private:
  BrowserPhone() = default;
  void launch();
  bool start(const QString& user, const QString& password);
  void onOutput();

  QProcess process_;
  QByteArray buffer_;
  QHash<int, QJsonObject> replies_;
  int nextId_ = 1;
  bool ready_ = false;
  QString user_;
};

}  // namespace testenv
