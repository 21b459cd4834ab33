// Call-log and voicemail records, the row rules of a call-log entry, and the calls timeline's
// merge order and choice of the next page's source.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/call_logs/models/call_log_model.h"
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/calls/models/call_timeline.h"
#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"
#include "tesmo_desktop/features/voicemails/services/voicemails_service.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Feeds small JSON literals and hand-built models to the history parsers and presentation helpers
// and compares the results with exact values. Literals pass through obj(), which yields an empty
// object for text that does not parse or is not an object, so a typo in a literal shows up as
// missing fields, not as a parse error. The table-driven tests stream the row's json or what text
// into each expectation, which tells a failing row apart. No test leaves state behind for another.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

TEST(HistoryRecords, LenientIntegersAndTexts) {
  struct Case {
    const char* json;
    qint64 expected;
  } cases[] = {{R"({"v":42})", 42}, {R"({"v":"42"})", 42}, {R"({"v":"37"})", 37},
               {R"({"v":12.5})", 0}, {R"({"v":"12.5"})", 0}, {R"({"v":null})", 0}, {R"({})", 0},
               {R"({"v":true})", 0}, {R"({"v":"abc"})", 0}};
  // Only a whole number counts, sent as a number or as text. A fraction gives 0 and is not cut
  // down: 12.5 reads as 0, not 12. A missing key, null, a boolean and other text end at 0 as well.
  for (const Case& c : cases) EXPECT_EQ(parseHistoryInt(obj(c.json).value("v")), c.expected) << c.json;
  // A number becomes its digits, and null becomes the empty text. Where "absent" must stay
  // distinct from "empty", historyOptionalText returns no value instead.
  EXPECT_EQ(historyText(obj(R"({"v":1001})").value("v")), "1001");
  EXPECT_EQ(historyText(obj(R"({"v":null})").value("v")), "");
  EXPECT_FALSE(historyOptionalText(obj(R"({"v":null})").value("v")).has_value());
}

TEST(HistoryRecords, CallLogPageReadsLenientlyAndFailsOnlyOnItsShape) {
  // The first entry mixes the types on purpose: the epoch as text, the caller number as a number,
  // the flag as "true". The count of 37 stands beside two entries, so it is a total read from the
  // reply and not the length of the list.
  const auto page = CallLogResponse::fromJson(obj(R"({"result":"success","content":{"count":"37","callLogs":[
      {"start_epoch":"100","caller_id_name":"Ann","caller_id_number":5551,"caller_destination":"1001",
       "duration":null,"missed_call":"true","source_number":null,"last_arg":" Sales "},
      {"start_epoch":90,"missed_call":1}]}})"));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->count, 37);
  ASSERT_EQ(page->callLogs.size(), 2);
  const CallLogModel& a = page->callLogs[0];
  EXPECT_EQ(a.startEpoch, 100);
  EXPECT_EQ(a.callerIdNumber, "5551");
  // Null stays unset and does not become 0, because the two read differently later: an answered
  // entry without a duration has an empty status line, one with 0 shows "00:00".
  EXPECT_FALSE(a.duration.has_value());
  EXPECT_TRUE(a.missedCall);
  EXPECT_FALSE(a.sourceNumber.has_value());
  // Parsing keeps the spaces. They are trimmed only when the entry is described, as the "  INBOUND
  // sales " row below shows.
  EXPECT_EQ(a.lastArg, QString(" Sales "));
  EXPECT_FALSE(page->callLogs[1].missedCall);  // only true or "true"

  // A reply without content is a valid empty page. Content of the wrong type fails the page.
  const auto empty = CallLogResponse::fromJson(obj(R"({"result":"success"})"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->callLogs.isEmpty());
  EXPECT_EQ(empty->count, 0);
  EXPECT_FALSE(CallLogResponse::fromJson(obj(R"({"content":[1]})")).has_value());
  // One entry that is not an object rejects the whole page, even though the entry before it is
  // good.
  EXPECT_FALSE(CallLogResponse::fromJson(obj(R"({"content":{"callLogs":[{"start_epoch":1},7]}})")).has_value());
}

TEST(HistoryRecords, DescribingAnEntry) {
  // Stands in for the directory: it knows 1003 alone, and an empty answer means the number has no
  // name there.
  auto nameFor = [](const QString& n) { return n == QLatin1String("1003") ? QStringLiteral("Carol Chen") : QString(); };
  auto entry = [](QString name, QString number, QString dest, std::optional<QString> source, std::optional<qint64> duration,
                  bool missed, std::optional<QString> lastArg = std::nullopt) {
    CallLogModel m;
    m.startEpoch = 100;
    m.callerIdName = name;
    m.callerIdNumber = number;
    m.callerDestination = dest;
    m.sourceNumber = source;
    m.duration = duration;
    m.missedCall = missed;
    m.lastArg = lastArg;
    return m;
  };
  // In the outgoing rows the own extension is the source and the destination is another number; "
  // 1001 " still matches after trimming, an empty own extension matches nothing. The title then
  // describes the destination. A *99 number is titled with the voicemail word and whatever follows
  // the code, so *99101 gives "Voicemail 101" and a bare *99 leaves the trailing space.
  struct Case {
    const char* what;
    CallLogModel entry;
    QString own;
    QString title, number, detail, status;
    CallLogGlyph glyph;
  } cases[] = {
      {"incoming with name", entry("Ann", "555", "1001", {}, 65, false), "1001", "Ann 555", "555", "", "01:05", CallLogGlyph::incoming},
      {"no own extension: nothing is outgoing", entry("", "1001", "555", QString("1001"), 5, false), "", "1001", "1001", "", "00:05", CallLogGlyph::incoming},
      {"missed outgoing", entry("Me", "1001", "555", QString("1001"), 30, true), " 1001 ", "555", "555", "", "", CallLogGlyph::notConnected},
      {"missed incoming", entry("", "555", "1001", {}, 0, true, QString("Sales")), "1001", "555", "555", "Sales", "Missed · Sales", CallLogGlyph::missed},
      {"unknown caller", entry("", "undefined", "1001", {}, {}, false), "1001", "Unknown", "", "", "", CallLogGlyph::incoming},
      {"voicemail box", entry("", "1001", "*99101", QString("1001"), 42, false), "1001", "Voicemail 101", "*99101", "", "00:42", CallLogGlyph::outgoing},
      {"bare access code", entry("", "*99", "1001", {}, 0, false), "1001", "Voicemail ", "*99", "", "00:00", CallLogGlyph::incoming},
      {"name equals number", entry("555", "555", "1001", {}, 3661, false), "1001", "555", "555", "", "01:01:01", CallLogGlyph::incoming},
      {"colleague by directory", entry("", "1003", "1001", {}, 10, false), "1001", "Carol Chen 1003", "1003", "", "00:10", CallLogGlyph::incoming},
      {"outgoing uses the directory, never the own name", entry("Alice", "1001", "1003", QString("1001"), 10, false), "1001", "Carol Chen 1003", "1003", "", "00:10", CallLogGlyph::outgoing},
      {"outgoing inbound route", entry("", "1001", "555", QString("1001"), 10, false, QString("  INBOUND sales ")), "1001", "555", "555", "Outbound sales", "Outbound sales · 00:10", CallLogGlyph::outgoing},
      {"inboundx is not the word", entry("", "1001", "555", QString("1001"), 10, false, QString("inboundx")), "1001", "555", "555", "inboundx", "inboundx · 00:10", CallLogGlyph::outgoing},
      {"the directory's name wins over the logged one", entry("1003", "1003", "1001", {}, 10, false), "1001", "Carol Chen 1003", "1003", "", "00:10", CallLogGlyph::incoming},
      {"call to oneself is incoming", entry("", "1001", "1001", QString("1001"), 10, false), "1001", "1001", "1001", "", "00:10", CallLogGlyph::incoming},
  };
  for (const Case& c : cases) {
    // The words "Unknown" and "Voicemail" are passed in, as "Missed" is below, so the expected
    // texts do not depend on a translation.
    const CallLogPresentation p = describeCallLogEntry(c.entry, c.own, nameFor, "Unknown", "Voicemail");
    EXPECT_EQ(p.title, c.title) << c.what;
    // The avatar's name is a name or nothing, never the number.
    if (!p.name.isEmpty()) EXPECT_NE(p.name, p.number) << c.what;
    EXPECT_EQ(p.number, c.number) << c.what;
    // For an outgoing call a leading "inbound" turns into "Outbound", in any case but only as a
    // whole word; "inboundx" stays as it is.
    EXPECT_EQ(p.detail, c.detail) << c.what;
    // Detail and duration are joined by " · ". A missed incoming call shows the missed word in
    // place of the duration, and a missed outgoing one shows neither, even with 30 seconds logged.
    // Hours appear only when needed: 65 gives 01:05, 3661 gives 01:01:01.
    EXPECT_EQ(p.statusLine("Missed"), c.status) << c.what;
    EXPECT_EQ(p.glyph(), c.glyph) << c.what;
  }
  // Just one leading plus is removed, so "++1" keeps its second.
  EXPECT_EQ(dialableNumber("+4930901820"), "4930901820");
  EXPECT_EQ(dialableNumber("++1"), "+1");
}

TEST(HistoryRecords, VoicemailPage) {
  // Here content is the array of messages itself, while a call-log page wraps its array in an
  // object. The unread total comes from count2, apart from count.
  const auto page = VoicemailResponse::fromJson(obj(R"({"result":"success","count":"12","count2":"3","content":[
      {"created_epoch":100,"read_epoch":0,"voicemail_message_uuid":"a-1","caller_id_name":" Ann ","caller_id_number":"555","duration":"7"},
      {"created_epoch":90,"read_epoch":null,"voicemail_message_uuid":"b-2","caller_id_name":"","caller_id_number":"556"}]})"));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->count, 12);
  EXPECT_EQ(page->unreadCount, 3);
  EXPECT_FALSE(page->content[0].isUnread());  // 0 counts as read
  // Null, unlike 0, means the message was never read.
  EXPECT_TRUE(page->content[1].isUnread());
  EXPECT_EQ(page->content[0].duration, 7);
  EXPECT_EQ(voicemailDisplayName(page->content[0]), "Ann 555");
  EXPECT_EQ(voicemailDisplayName(page->content[1]), "556");
  // With no caller name the avatar falls back to the number, which a call-log entry's avatar name
  // must not do.
  EXPECT_EQ(voicemailAvatarName(page->content[1]), "556");
  // The page is const, so the new read time is on the returned copy, which keeps the other
  // message's id.
  const VoicemailModel read = page->content[1].copyAsRead(1234);
  EXPECT_EQ(read.readEpoch, 1234);
  EXPECT_EQ(read.voicemailMessageUuid, "b-2");
  // A missing count2 reads as 0 and does not fail the page.
  EXPECT_EQ(VoicemailResponse::fromJson(obj(R"({"content":[]})"))->unreadCount, 0);
  EXPECT_FALSE(VoicemailResponse::fromJson(obj(R"({"content":{}})")).has_value());
  EXPECT_FALSE(VoicemailResponse::fromJson(obj(R"({"content":["x"]})")).has_value());
}

TEST(HistoryRecords, VoicemailIdsAndMediaTypes) {
  for (const char* ok : {"8603e1a4-37f7-40cb-b890-dc60aef5b141", "A", "abc-123"}) EXPECT_TRUE(VoicemailsService::isValidMessageId(ok)) << ok;
  // These hold characters that would change the meaning of a URL path or query, or lie outside
  // ASCII; fromUtf8 keeps the last one a single letter.
  for (const char* bad : {"", "../etc/passwd", "a b", "a%2f", "x?y=1", "a/b", "ü"}) {
    EXPECT_FALSE(VoicemailsService::isValidMessageId(QString::fromUtf8(bad))) << bad;
  }
  // Every character here is allowed, so the length alone rejects it.
  EXPECT_FALSE(VoicemailsService::isValidMessageId(QString(65, QLatin1Char('a'))));
  // An empty type falls back to WAV. Otherwise parameters after the semicolon and outer spaces are
  // cut off.
  EXPECT_EQ(VoicemailsService::mediaTypeOf(""), "audio/wav");
  EXPECT_EQ(VoicemailsService::mediaTypeOf("audio/mpeg; charset=binary"), "audio/mpeg");
  EXPECT_EQ(VoicemailsService::mediaTypeOf(" audio/wav "), "audio/wav");
  // A negative time is shown as zero. Unlike the call log's 01:05, the leading part is not padded:
  // 3725 is 1 h, 2 min and 5 s.
  EXPECT_EQ(formatTrayCallElapsed(-3), "0:00");
  EXPECT_EQ(formatTrayCallElapsed(65), "1:05");
  EXPECT_EQ(formatTrayCallElapsed(3725), "1:02:05");
}

TEST(CallTimeline, MergeOrderKeepsSourcesAtEqualTimes) {
  auto log = [](qint64 t) {
    CallLogModel m;
    m.startEpoch = t;
    return m;
  };
  auto vm = [](qint64 t) {
    VoicemailModel v;
    v.createdEpoch = t;
    return v;
  };
  using K = CallTimelineItem::Kind;
  // Each expected item holds its kind, its index in its own source list and its time. Both sources
  // have an entry at 100, and the call log goes first.
  EXPECT_EQ(mergeCallTimeline({log(100), log(90)}, {vm(100), vm(95)}),
            (QList<CallTimelineItem>{{K::log, 0, 100}, {K::voicemail, 0, 100}, {K::voicemail, 1, 95}, {K::log, 1, 90}}));
  // Entries of one source keep their loaded order at the same second.
  EXPECT_EQ(mergeCallTimeline({log(50), log(50)}, {vm(50)}),
            (QList<CallTimelineItem>{{K::log, 0, 50}, {K::log, 1, 50}, {K::voicemail, 0, 50}}));
  EXPECT_TRUE(mergeCallTimeline({}, {}).isEmpty());
}

TEST(CallTimeline, NextPageSource) {
  using S = CallTimelineSource;
  // The paging values are loaded and total call logs, loaded and total voicemails, then the time
  // of the last loaded entry of each. When both have more, the source whose last entry is newer
  // loads next: with logs down to 80 and voicemails down to 90, unloaded voicemails between the
  // two would belong above a log already shown. A source with nothing loaded yet goes first.
  struct Case {
    const char* what;
    CallTimelinePaging paging;
    std::optional<S> expected;
  } cases[] = {
      {"both complete", {25, 25, 20, 20, 80, 90}, std::nullopt},
      {"only voicemails have more, whatever the times", {25, 25, 20, 40, 10, 90}, S::voicemails},
      {"only call logs have more", {25, 50, 20, 20, 10, 90}, S::callLogs},
      {"no call log loaded", {0, 50, 20, 40, 0, 90}, S::callLogs},
      {"no voicemail loaded", {25, 50, 0, 40, 80, 0}, S::voicemails},
      {"newer last voicemail", {25, 50, 20, 40, 80, 90}, S::voicemails},
      {"newer last call log", {25, 50, 20, 40, 95, 90}, S::callLogs},
      {"equal times go to call logs", {25, 50, 20, 40, 90, 90}, S::callLogs},
  };
  for (const Case& c : cases) EXPECT_EQ(nextTimelineSource(c.paging), c.expected) << c.what;
}

}  // namespace
