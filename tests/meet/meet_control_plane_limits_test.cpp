// What a slow or hostile control plane can make a meeting call wait for: every call ends
// within its time limit, whether the answer's head, or its body, comes a byte at a time or stops
// coming. The server is the test's own (plain HTTP on loopback, which the client accepts for
// local development only).
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "tesmo_meet/src/core/meet_transport.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

// Answers every request with `answer`: its first `atOnce` bytes at once, then `step` bytes
// every `gapMs` (all at once when step is 0); `stopAfter` bytes of it at most (the rest never
// comes).
class DrippingControlPlane : public QObject {
 public:
  QByteArray answer;
  qsizetype atOnce = 0;
  int step = 0;
  int gapMs = 0;
  qsizetype stopAfter = -1;

  DrippingControlPlane() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* written = new qsizetype(0);
        QObject::connect(socket, &QObject::destroyed, [written] { delete written; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, written] {
          if (!socket->readAll().contains("\r\n\r\n") || *written > 0) return;
          drip(socket, written);
        });
      }
    });
  }
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/meet/api/v1").arg(server_.serverPort())); }

 private:
  void drip(QTcpSocket* socket, qsizetype* written) {
    const qsizetype end = stopAfter < 0 ? answer.size() : std::min(stopAfter, answer.size());
    const qsizetype n = step <= 0 ? end : std::min<qsizetype>(std::max<qsizetype>(step, atOnce - *written), end - *written);
    if (n <= 0) return;
    socket->write(answer.mid(*written, n));
    *written += n;
    if (*written < end) {
      QTimer::singleShot(gapMs, socket, [this, socket, written] { drip(socket, written); });
    }
  }
  QTcpServer server_;
};

QByteArray answerWith(const QByteArray& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(MeetControlPlaneLimits, EveryCallEndsWithinItsTimeLimit) {
  const QByteArray body =
      QByteArray(R"({"available":true,"apiVersion":"v1","features":["chat"],"gatewayHealthy":true})") + QByteArray(100, ' ');
  const qsizetype head = answerWith(body).size() - body.size();
  struct Case {
    const char* name;
    bool headAtOnce;
    int step;
    int gapMs;
    qsizetype stopAfter;
    bool ok;
  };
  const int limitMs = 1000;
  const Case cases[] = {
      {"the whole answer at once", false, 0, 0, -1, true},
      {"an answer in a few parts well within the limit", false, 64, 50, -1, true},
      // A byte every 100 ms: each gap is short, the whole takes 18 s or more.
      {"a body that comes a byte at a time", true, 1, 100, -1, false},
      {"a head that comes a byte at a time", false, 1, 100, -1, false},
      {"a body that stops coming", true, 0, 0, head + 10, false},
      {"a head that stops coming", false, 0, 0, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrippingControlPlane server;
    server.answer = answerWith(body);
    server.step = c.step;
    server.gapMs = c.gapMs;
    server.stopAfter = c.stopAfter;
    if (c.headAtOnce) server.atOnce = head;
    auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(TesmoMeetConfig::create(server.base())));
    client->setRequestTimeoutMs(limitMs);
    QSignalSpy events(client.get(), &TesmoMeetClient::events);
    QElapsedTimer clock;
    clock.start();
    const auto result = testenv::run(client->capabilities());
    if (c.ok) {
      EXPECT_TRUE(result.ok()) << result.errorText();
      EXPECT_EQ(events.count(), 0);
      continue;
    }
    ASSERT_NE(result.failure(), nullptr) << (result.ok() ? "the call succeeded" : result.errorText().toStdString());
    EXPECT_EQ(result.failure()->code, MeetFailureCode::timeout);
    EXPECT_EQ(result.failure()->message, QStringLiteral("The meeting service took too long to respond."));
    EXPECT_FALSE(result.failure()->statusCode);
    EXPECT_EQ(events.count(), 1);
    // Ended by the limit, not by the end of what the server would send.
    EXPECT_LT(clock.elapsed(), 8 * limitMs);
  }
}

// A large answer is read on a worker thread, and reads as the answer it is.
TEST(MeetControlPlaneLimits, ALargeAnswerIsReadElsewhereAsTheAnswerItIs) {
  const QByteArray body = QByteArray(R"({"available":true,"apiVersion":"v1","features":["chat","audio"],"gatewayHealthy":true,"pad":")") +
                          QByteArray(HttpMeetTransport::kDecodeHereBytes * 8, 'x') + QByteArray(R"("})");
  DrippingControlPlane server;
  server.answer = answerWith(body);
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(TesmoMeetConfig::create(server.base())));
  const auto result = testenv::run(client->capabilities());
  ASSERT_TRUE(result.ok()) << result.errorText();
  EXPECT_TRUE(result.value().available);
  EXPECT_TRUE(result.value().features.contains(QStringLiteral("audio")));
  // The same rule as read here.
  const MeetTransportResponse read = HttpMeetTransport::decode(200, body);
  EXPECT_EQ(read.json.value(QStringLiteral("pad")).toString().size(), HttpMeetTransport::kDecodeHereBytes * 8);
}

}  // namespace
