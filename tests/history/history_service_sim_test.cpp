// The call-log and voicemail services against the tenant simulator: pages, the success rule,
// clearing, and the streamed voicemail download (media type parameters, no length, 302,
// refused ids, the size cap).
#include <QJsonArray>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/call_logs/services/call_logs_service.h"
#include "tesmo_desktop/features/voicemails/services/voicemails_service.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// Gives each test empty stores, a reset simulator and a new sign-in, so that scripted answers or
// cleared logs of one test do not reach the next. The sign-in comes last because the resets before
// it could otherwise undo it.
class HistoryServiceSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
  }
};

// Reads real pages first, then scripts one answer at a time for the same path. Each has a count of
// 1 and is set just before the request that should meet it.
TEST_F(HistoryServiceSim, PagesOfBothListsAndTheSuccessRule) {
  CallLogsService service(testenv::simHost());
  const auto all = testenv::run(service.fetchCallLogs(1, 1));
  ASSERT_TRUE(all.has_value());
  // A page holds 25 entries while count is the total over all pages, so more than 100 means at
  // least five pages.
  EXPECT_EQ(all->callLogs.size(), 25);
  EXPECT_GT(all->count, 100);
  const auto second = testenv::run(service.fetchCallLogs(2, 1));
  ASSERT_TRUE(second.has_value());
  // The list runs from newest to oldest across the page border. Equal start times are allowed, as
  // two calls may begin together.
  EXPECT_LE(second->callLogs.first().startEpoch, all->callLogs.last().startEpoch);
  const auto missed = testenv::run(service.fetchCallLogs(1, 2));
  ASSERT_TRUE(missed.has_value());
  EXPECT_LT(missed->count, all->count);
  for (const CallLogModel& e : missed->callLogs) EXPECT_TRUE(e.missedCall);
  EXPECT_EQ(Sim::requestsTo("/desktop/calllogs/2/1").size(), 1);

  // 302 with a success body counts; "error" with 200, 500 and a body that is not JSON do not.
  Sim::answer({{"path", "/desktop/calllogs/1/1"}, {"status", 302}, {"count", 1},
               {"body", QJsonObject{{"result", "success"}, {"content", QJsonObject{{"count", "3"}}}}}});
  const auto redirected = testenv::run(service.fetchCallLogs(1, 1));
  ASSERT_TRUE(redirected.has_value());
  // The scripted count is the text "3", and it is still read as the number 3.
  EXPECT_EQ(redirected->count, 3);
  testenv::LogCapture log;
  Sim::answer({{"path", "/desktop/calllogs/1/1"}, {"status", 200}, {"count", 1},
               {"body", QJsonObject{{"result", "error"}, {"message", "No access"}}}});
  // A 200 status is not enough: with a result other than success the caller gets an empty
  // optional, and the server's message goes to the log.
  EXPECT_FALSE(testenv::run(service.fetchCallLogs(1, 1)).has_value());
  EXPECT_TRUE(log.contains("Error fetching call logs: No access"));
  Sim::answer({{"path", "/desktop/calllogs/1/1"}, {"status", 500}, {"count", 1}, {"body", "oops"}});
  EXPECT_FALSE(testenv::run(service.fetchCallLogs(1, 1)).has_value());
  EXPECT_TRUE(log.contains("Failed to load call logs. Status: 500"));
  Sim::answer({{"path", "/desktop/calllogs/1/1"}, {"status", 200}, {"count", 1}, {"body", "not json"}});
  EXPECT_FALSE(testenv::run(service.fetchCallLogs(1, 1)).has_value());

  VoicemailsService voicemails(testenv::simHost());
  const auto box = testenv::run(voicemails.fetchVoicemails(1));
  ASSERT_TRUE(box.has_value());
  // The totals cover the whole box: 24 messages at 20 to a page leave 24 - 20 = 4 for page 2.
  EXPECT_EQ(box->count, 24);
  EXPECT_EQ(box->unreadCount, 6);
  EXPECT_EQ(box->content.size(), 20);
  EXPECT_EQ(testenv::run(voicemails.fetchVoicemails(2))->content.size(), 4);
  EXPECT_EQ(Sim::requestsTo("/desktop/voicemails/2/2").size(), 1);
}

// Tries a refusal in the body, then a refusal in the status, then a real clear. Only the last may
// return true.
TEST_F(HistoryServiceSim, ClearingSucceedsOnlyOnASuccessAnswer) {
  CallLogsService service(testenv::simHost());
  Sim::call("POST", "/__sim/history/clear-answer", {{"answer", QJsonObject{{"result", "error"}, {"message", "locked"}}}});
  EXPECT_FALSE(testenv::run(service.clearCallLogs()));
  // The refused clear left the entries in place.
  EXPECT_GT(testenv::run(service.fetchCallLogs(1, 1))->count, 0);
  // The body says success but the status is 500, so the body alone must not decide.
  Sim::answer({{"path", "/desktop/clearlogs"}, {"status", 500}, {"count", 1}, {"body", QJsonObject{{"result", "success"}}}});
  EXPECT_FALSE(testenv::run(service.clearCallLogs()));
  Sim::call("POST", "/__sim/history/clear-answer", {{"answer", QJsonValue::Null}});
  EXPECT_TRUE(testenv::run(service.clearCallLogs()));
  const auto after = testenv::run(service.fetchCallLogs(1, 1));
  // An empty list is still a successful fetch with a count of 0, which lets a caller tell it from
  // a failed one.
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->count, 0);
}

TEST_F(HistoryServiceSim, DownloadsStreamedAudio) {
  VoicemailsService service(testenv::simHost());
  const auto box = testenv::run(service.fetchVoicemails(1));
  ASSERT_TRUE(box.has_value());
  // The id is taken from the list because the simulator has to know it; an unknown one is answered
  // with 404 further down.
  const QString uuid = box->content.first().voicemailMessageUuid;
  QList<double> progress;
  const auto audio = testenv::run(service.downloadVoicemail(uuid, [&](double p) { progress << p; }));
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(audio->mimeType, "audio/wav");  // "audio/wav; charset=binary"
  // RIFF opens a WAV file, and the size check below shows that reading went on well past that
  // header.
  EXPECT_TRUE(audio->bytes.startsWith("RIFF"));
  EXPECT_GT(audio->bytes.size(), 30000);
  EXPECT_TRUE(progress.isEmpty());  // no length, no progress

  // With a length: progress up to 1; a 302 answer is read like a 200 one.
  const QString path = QStringLiteral("/desktop/playvoicemail/") + uuid;
  Sim::answer({{"path", path}, {"status", 302}, {"count", 1},
               {"headers", QJsonObject{{"Content-Type", "audio/mpeg; foo=bar"}, {"Content-Length", "11"}}},
               {"body", "ID3-payload"}});
  progress.clear();
  const auto mp3 = testenv::run(service.downloadVoicemail(uuid, [&](double p) { progress << p; }));
  ASSERT_TRUE(mp3.has_value());
  EXPECT_EQ(mp3->mimeType, "audio/mpeg");
  EXPECT_EQ(mp3->bytes, "ID3-payload");
  ASSERT_FALSE(progress.isEmpty());
  // "ID3-payload" is 11 bytes long, as its Content-Length says, so the last report is 11 / 11 = 1.
  // Earlier values are not checked because they depend on how the data is split.
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);

  testenv::LogCapture log;
  EXPECT_FALSE(testenv::run(service.downloadVoicemail("0000-unknown", {})).has_value());
  EXPECT_TRUE(log.contains("Failed to download voicemail. Status: 404"));

  // An id that would change the path never goes out.
  Sim::clearRequests();
  // The "../" would lead to another endpoint, here the one that clears the call logs, and the "?"
  // would start a query string. An empty result alone could also come from a 404, so the request
  // count below is what proves that nothing was sent.
  EXPECT_FALSE(testenv::run(service.downloadVoicemail("../../desktop/clearlogs", {})).has_value());
  EXPECT_FALSE(testenv::run(service.downloadVoicemail("a?b", {})).has_value());
  EXPECT_EQ(Sim::requests().size(), 0);

  // An endless answer stops at the cap, with no partial audio.
  Sim::answer({{"path", path}, {"status", 200}, {"count", 1}, {"flood", double(VoicemailsService::kMaxAudioBytes + 1024 * 1024)}});
  // The flood is 1 MiB larger than the cap, so the limit has to act while the bytes are arriving.
  EXPECT_FALSE(testenv::run(service.downloadVoicemail(uuid, {})).has_value());
  EXPECT_TRUE(log.contains("larger than"));
}

}  // namespace
