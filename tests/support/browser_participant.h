#pragma once
// A browser participant in a meeting: LiveKit's own browser client (livekit-client) in Debian's
// Chromium (headless, driven by playwright-core) with the browser's fake camera (a moving test
// picture) and a fake microphone playing a steady 440 Hz tone, as a guest joins from a browser
// (tools/browser-participant). It joins the stand-in media server with a room token, publishes,
// subscribes, sends and receives data packets, and reports per remote track what it decoded
// (frames, audio level, codec). One browser per participant, ended with the object.
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace testenv {

class BrowserParticipant : public QObject {
  Q_OBJECT
 public:
  // Starts the browser (it starts while the test goes on; the first command waits for it).
  BrowserParticipant();
  ~BrowserParticipant() override;

  // Whether the browser is up with the page loaded (waits for it); the reason when it is not.
  bool ready();
  QString startError() const { return startError_; }

  // Runs a command of the page (tools/browser-participant/page.js) and waits for its answer; ok
  // tells whether it succeeded, the value is its result (or the error text).
  QJsonValue command(const QString& name, const QJsonValue& args = QJsonValue(), bool* ok = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool run(const QString& name, const QJsonValue& args = QJsonValue(),
           std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Joins the room at url with the token; options as page.js's join (adaptiveStream, dynacast,
  // videoCodec, simulcast, singlePeerConnection). Failures are recorded.
  bool join(const QString& url, const QString& token, const QJsonObject& options = {});

  // What the page reports now: {state, participants, remote: {"identity/source": ...},
  // local: {source: ...}}.
  QJsonObject stats();
  // A remote track ("identity/source", e.g. "alice/camera") once pred holds for what the browser
  // reports of it (or the last report when it did not in time).
  QJsonObject remote(const QString& key, const std::function<bool(const QJsonObject&)>& pred,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Whether more than `count` further frames of a remote video get decoded.
  bool framesGrow(const QString& key, int count, std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Events as the page reported them, oldest first ({"event": NAME, ...}).
  QList<QJsonObject> events;
  bool waitForEvent(const QString& name, const std::function<bool(const QJsonObject&)>& pred = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The data packets that arrived with that topic (payloads as text), oldest first.
  QStringList dataReceived(const QString& topic) const;

 private:
  void onOutput();

  QProcess process_;
  QByteArray buffer_;
  QHash<int, QJsonObject> replies_;
  int nextId_ = 1;
  bool ready_ = false;
  QString startError_;
};

}  // namespace testenv
