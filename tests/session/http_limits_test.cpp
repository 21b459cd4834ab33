// What a tenant server can make the HTTP client hold: a REST answer is read up to its cap and
// the request fails beyond it, with memory bounded; a download goes to its file within a cap of
// its own; a streamed body waits in a bounded buffer; a request that is never answered ends at
// its time limit. Against the simulator's scripted answers (an endless body made as it is sent).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tests/support/hostile_peers.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::ApiClient;
using tesmo::HttpClient;
using tesmo::HttpResponse;

constexpr qint64 kMiB = 1024 * 1024;

QUrl tenant(const QString& path) { return *tesmo::tenantUrl(testenv::simHost(), path); }

void flood(const QString& path, qint64 bytes, bool announce, int status = 200) {
  Sim::answer({{"path", path}, {"status", status}, {"count", 1}, {"flood", double(bytes)}, {"announce", announce}});
}

class HttpLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
  }
  void TearDown() override { Sim::reset(); }
};

TEST_F(HttpLimitsTest, AnOversizedAnswerFailsTheRequestWithMemoryBounded) {
  struct Case {
    const char* name;
    bool announce;
    QByteArray method;
  };
  const qint64 input = 1024 * kMiB;
  // Up to the cap the body is held (32 MiB), and the smaller buffers it grew out of may stay
  // with the allocator; sanitizer builds also keep what was freed.
  const qint64 bound = testenv::kSanitizedBuild ? 256 * kMiB : 128 * kMiB;
  const Case cases[] = {
      {"GET, a body without a length that does not end", false, "GET"},
      {"GET, a body announced at 1 GiB", true, "GET"},
      {"POST, a body without a length that does not end", false, "POST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flood(QStringLiteral("/api/index"), input, c.announce);
    testenv::LogCapture logs;
    const testenv::PeakRss rss;
    ASSERT_TRUE(rss.resetWorked());
    const HttpResponse response =
        c.method == "GET" ? testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index"))))
                          : testenv::run(ApiClient::post(tenant(QStringLiteral("/api/index")), {{QStringLiteral("a"), 1}}));
    EXPECT_TRUE(response.failed());
    EXPECT_EQ(response.error, QStringLiteral("the answer is larger than %1 bytes").arg(tesmo::kMaxAnswerBytes));
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(logs.linesContainingAny({QStringLiteral("HttpClient: %1 https://%2:8443/api/index ended: the answer is larger than")
                                           .arg(QString::fromLatin1(c.method), testenv::simHost())})
                  .size(),
              1)
        << logs.lines().join(QLatin1Char('\n'));
    EXPECT_LT(rss.growth(), bound) << "peak resident memory grew by " << rss.growth() / kMiB << " MiB";
  }
  // An answer within the cap still arrives whole.
  const HttpResponse ok = testenv::run(HttpClient::send("GET", HttpClient::makeRequest(tenant(QStringLiteral("/__sim/health")))));
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.body.contains("\"ok\":true"));
}

TEST_F(HttpLimitsTest, ACallerMayAllowMoreOrLessThanTheDefaultCap) {
  flood(QStringLiteral("/x"), 40 * kMiB, false);
  const HttpResponse big = testenv::run(HttpClient::send("GET", HttpClient::makeRequest(tenant(QStringLiteral("/x"))), {}, 0, 64 * kMiB));
  EXPECT_FALSE(big.failed()) << big.error;
  EXPECT_EQ(big.body.size(), 40 * kMiB);
  flood(QStringLiteral("/x"), 4096, true);
  const HttpResponse small = testenv::run(HttpClient::send("GET", HttpClient::makeRequest(tenant(QStringLiteral("/x"))), {}, 0, 4095));
  EXPECT_EQ(small.error, QStringLiteral("the answer is larger than 4095 bytes"));
}

TEST_F(HttpLimitsTest, ADownloadGoesToItsFileWithinItsOwnCap) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("message.wav"));
  QByteArray audio(3 * kMiB, '\0');
  for (qsizetype i = 0; i < audio.size(); ++i) audio[i] = char(i * 7);
  Sim::call("POST", QStringLiteral("/__sim/file"),
            {{"path", "/voicemail/1.wav"}, {"base64", QString::fromLatin1(audio.toBase64())}, {"contentType", "audio/wav"}});

  // Whole: written to the file, nothing kept in memory.
  const HttpResponse whole = testenv::run(ApiClient::downloadToFile(tenant(QStringLiteral("/voicemail/1.wav")), path));
  ASSERT_FALSE(whole.failed()) << whole.error;
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body.isEmpty());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), audio);
  file.close();
  ASSERT_TRUE(QFile::remove(path));

  // Beyond the download's cap: the request fails and no file is left, whether the size was
  // announced or not. Sanitizer builds keep the freed read buffers resident for a while.
  const qint64 bound = testenv::kSanitizedBuild ? 48 * kMiB : 32 * kMiB;
  for (const bool announce : {true, false}) {
    SCOPED_TRACE(announce);
    flood(QStringLiteral("/voicemail/2.wav"), 64 * kMiB, announce);
    const testenv::PeakRss rss;
    const HttpResponse big = testenv::run(HttpClient::download(HttpClient::makeRequest(tenant(QStringLiteral("/voicemail/2.wav"))), path, 8 * kMiB));
    EXPECT_EQ(big.error, QStringLiteral("the answer is larger than %1 bytes").arg(8 * kMiB));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_LT(rss.growth(), bound) << "peak resident memory grew by " << rss.growth() / kMiB << " MiB";
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

  // An error answer is no file: its body is kept as an answer's.
  const HttpResponse missing = testenv::run(ApiClient::downloadToFile(tenant(QStringLiteral("/voicemail/none.wav")), path));
  EXPECT_FALSE(missing.failed());
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.contains("Not found"));
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(HttpLimitsTest, AStreamedBodyThatIsNotReadWaitsInABoundedBuffer) {
  flood(QStringLiteral("/voicemail/3.wav"), 512 * kMiB, false);
  const testenv::PeakRss rss;
  const tesmo::StreamedResponse streamed = testenv::run(ApiClient::download(tenant(QStringLiteral("/voicemail/3.wav"))));
  ASSERT_FALSE(streamed.failed()) << streamed.error;
  ASSERT_TRUE(streamed.body);
  // The buffer fills to its size and the transfer then waits for the reader.
  ASSERT_TRUE(testenv::waitUntil([&] { return streamed.body->bytesAvailable() >= tesmo::kStreamBufferBytes; }));
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_LE(streamed.body->bytesAvailable(), 2 * tesmo::kStreamBufferBytes);
  EXPECT_LT(rss.growth(), 32 * kMiB) << "peak resident memory grew by " << rss.growth() / kMiB << " MiB";
  // Reading takes the body on.
  const QByteArray first = streamed.body->read(tesmo::kStreamBufferBytes);
  EXPECT_TRUE(first.startsWith("{\"a\":\"aaaa"));
  streamed.body->abort();
}

TEST_F(HttpLimitsTest, ARequestThatIsNeverAnsweredEndsAtItsTimeLimit) {
  Sim::answer({{"path", "/api/index"}, {"status", 200}, {"count", 1}, {"delayMs", 600000}, {"body", "{}"}});
  const HttpResponse response = testenv::run(ApiClient::get(tenant(QStringLiteral("/api/index")), 300));
  EXPECT_TRUE(response.failed());
  EXPECT_TRUE(response.timedOut);
  EXPECT_EQ(response.error, QStringLiteral("timed out after 300 ms"));
  // Other failures are no time-outs.
  const HttpResponse refused = testenv::run(ApiClient::get(QUrl(QStringLiteral("https://%1:9/x").arg(testenv::simHost())), 5000));
  EXPECT_TRUE(refused.failed());
  EXPECT_FALSE(refused.timedOut);
}

}  // namespace
