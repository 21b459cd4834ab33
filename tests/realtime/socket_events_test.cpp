// The real-time channel's inbound event table, server events, modes and emit guards, and
// the account identity of the start-up data: fed directly, without a socket.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/realtime/api_index_identity.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "socketio/packet.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/realtime/same_variant.h"
#include "tests/support/test_env.h"

using namespace tesmo;
using testenv::FakeSipStatus;
using testenv::LogCapture;

namespace {

// The brackets are needed because a QJsonDocument holds an array or an object at the top: "5" is
// parsed as [5] and its element returned. Broken text fails the check below and yields an
// undefined value.
QJsonValue json(const char* text) {
  // A JSON value from its text (scalars too).
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  EXPECT_TRUE(doc.isArray()) << text;
  return doc.array().at(0);
}

// A null pointer stands for an event sent with no arguments at all, which differs from the text
// "null", which gives one argument holding a JSON null.
QJsonArray args(const char* payload) {
  if (payload == nullptr) return {};
  return QJsonArray{json(payload)};
}

class SocketEventsTest : public ::testing::Test {
 protected:
  // Must come before socket, which keeps a pointer to it. The own extension is 101, and the
  // payloads in the tests below are written to match or miss that number.
  FakeSipStatus sip{QStringLiteral("tenant.example"), QStringLiteral("101")};
  SocketService socket{&sip};
};

TEST_F(SocketEventsTest, ParkStatusTakesOnlyAListAndKeepsFiveSlots) {
  struct Row {
    const char* payload;
    QStringList expected;
  };
  // The rows run against one socket, so the third and fourth expect the slots left by the second.
  // A list of seven is cut to five, a shorter one is filled up with empty strings, and the number
  // 7 is stored as the text "7".
  const Row rows[] = {
      {R"(["a","b","c","d","e","f","g"])", {"a", "b", "c", "d", "e"}},
      {R"(["x",7])", {"x", "7", "", "", ""}},
      {R"({"0":"nope"})", {"x", "7", "", "", ""}},  // not a list: unchanged
      {R"("[\"t\"]")", {"x", "7", "", "", ""}},     // JSON text of a list: not a list
      {R"([])", {"", "", "", "", ""}},
  };
  QSignalSpy changed(&socket, &SocketService::changed);
  int expectedNotifications = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    // The expected count is derived from the payload itself: a JSON list notifies, even the empty
    // one that clears the slots, and anything else must leave both the slots and the count alone.
    const bool isList = json(row.payload).isArray();
    socket.handleInbound(QStringLiteral("parkStatus"), args(row.payload));
    if (isList) ++expectedNotifications;
    EXPECT_EQ(socket.parkedSlots(), row.expected);
    EXPECT_EQ(changed.count(), expectedNotifications);
  }
}

TEST_F(SocketEventsTest, MapEventsPublishOnlyTheirExpectedShape) {
  struct Row {
    const char* event;
    const char* payload;
    bool published;
  };
  // A profile event needs its extension to be published, and a list around an object is not
  // unwrapped. The row with a null payload is an event that came without arguments.
  const Row rows[] = {
      {"status", R"({"extension":"102","status":"1"})", true},
      {"status", R"("{\"extension\":\"102\"}")", false},  // text is not an object here
      {"status", nullptr, false},
      {"profile", R"({"extension":"102","profile":"x"})", true},
      {"profile", R"({"profile":"x"})", false},
      {"notification-receiver", R"({"device":"Tesmo Desktop","extension":"101"})", true},
      {"notification-receiver", R"([{"device":"x"}])", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.event) + " " + (row.payload ? row.payload : "none"));
    // New spies for each row, so the counts start at 0 and hold just what this row caused.
    QSignalSpy status(&socket, &SocketService::statusEvent);
    QSignalSpy profile(&socket, &SocketService::profileEvent);
    QSignalSpy notification(&socket, &SocketService::deviceNotification);
    socket.handleInbound(QString::fromLatin1(row.event), args(row.payload));
    // Adding up all three signals also catches an event that is published on a second signal
    // besides its own.
    const int total = int(status.count() + profile.count() + notification.count());
    EXPECT_EQ(total, row.published ? 1 : 0);
    if (row.published) {
      // Takes the one spy that fired and turns its map back into JSON, so the comparison shows
      // that no member was lost or altered on the way.
      const QVariantMap map = (status.count() ? status : profile.count() ? profile : notification).at(0).at(0).toMap();
      EXPECT_EQ(QJsonValue::fromVariant(map), json(row.payload));
    }
  }
  LogCapture logs;
  // The bare number 5 is no object, so the event is dropped with a log line that names it.
  socket.handleInbound(QStringLiteral("status"), args("5"));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: status data was not an object")));
}

TEST_F(SocketEventsTest, PresenceSnapshotKeepsObjectElementsOfExtensions) {
  struct Row {
    const char* payload;
    int published;  // -1: nothing published
  };
  // 0 and -1 are different outcomes: an empty extensions list is a valid snapshot and is published
  // with no entries, while a wrong shape sends no signal. In the first row the 7 is dropped and
  // two objects remain.
  const Row rows[] = {
      {R"({"extensions":[{"extension":"101"},7,{"extension":"102"}]})", 2},
      {R"({"extensions":[]})", 0},
      {R"({"extensions":"101,102"})", -1},
      {R"([{"extension":"101"}])", -1},
      {R"("{\"extensions\":[]}")", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    QSignalSpy spy(&socket, &SocketService::presenceSnapshot);
    socket.handleInbound(QStringLiteral("presenceSnapshot"), args(row.payload));
    if (row.published < 0) {
      EXPECT_EQ(spy.count(), 0);
    } else {
      // Stops the test here if nothing arrived, since at(0) on the next line needs an entry.
      ASSERT_EQ(spy.count(), 1);
      EXPECT_EQ(spy.at(0).at(0).value<QList<QVariantMap>>().size(), row.published);
    }
  }
}

TEST_F(SocketEventsTest, ListEventsDecodeValuesAndJsonTextAndPublishEmptyOnErrors) {
  struct Row {
    const char* event;
    const char* payload;
    int rows;
    const char* errorLog;  // expected log line start, or nullptr
  };
  const char* threeRows = R"([{"a":1},{"a":2},{"a":3}])";
  // A row_count of the number 0 overrides the rows that come with it, so three rows give 0. The
  // text "0" does not, and that row yields 2 because the element 5 is no object. For these events
  // JSON text is decoded like the value itself, and a wrong shape gives an empty list; an error is
  // expected in the log just for text that does not parse.
  const Row rows[] = {
      {"ringProgress", R"("{\"row_count\":0,\"rows\":[{\"a\":1},{\"a\":2},{\"a\":3}]}")", 0, nullptr},
      {"ringProgress", R"("{\"rows\":[{\"a\":1},{\"a\":2},{\"a\":3}]}")", 3, nullptr},
      {"ringProgress", R"({"row_count":"0","rows":[{"a":1},5,{"a":3}]})", 2, nullptr},  // "0" is not the number 0
      {"ringProgress", R"({"row_count":2,"rows":"x"})", 0, nullptr},
      {"ringProgress", nullptr, 0, nullptr},
      {"ringProgress", R"("{rows:")", 0, "SocketService: failed to parse ringProgress: "},
      {"queueConfigBoard", threeRows, 3, nullptr},
      {"queueConfigBoard", R"("[{\"queue\":\"600\"},1]")", 1, nullptr},
      {"queueConfigBoard", R"({"queue":"600"})", 0, nullptr},
      {"queueConfigBoard", R"("[{")", 0, "SocketService: failed to parse queueConfigBoard: "},
      {"queueCallboard", threeRows, 3, nullptr},
      {"queueCallboard", nullptr, 0, nullptr},
      {"queueCallboard", R"("not json")", 0, "SocketService: failed to parse json list: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.event) + " " + (row.payload ? row.payload : "none"));
    LogCapture logs;
    QSignalSpy ring(&socket, &SocketService::ringProgress);
    QSignalSpy config(&socket, &SocketService::queueConfigBoard);
    QSignalSpy call(&socket, &SocketService::queueCallboard);
    socket.handleInbound(QString::fromLatin1(row.event), args(row.payload));
    // Exactly one signal per event, also after a parse error, so a subscriber showing an old board
    // gets the empty list that replaces it.
    ASSERT_EQ(ring.count() + config.count() + call.count(), 1);  // also an empty list is published
    const QSignalSpy& spy = ring.count() ? ring : config.count() ? config : call;
    EXPECT_EQ(spy.at(0).at(0).value<QList<QVariantMap>>().size(), row.rows);
    // Rows with a null errorLog do not check that the log stayed empty.
    if (row.errorLog) EXPECT_TRUE(logs.contains(QString::fromLatin1(row.errorLog)));
  }
}

// What SocketService publishes and logs for one event, in order.
struct Published {
  // Entry i here and entry i of values belong to the same emission. The log lines are kept apart,
  // so their order relative to the signals is not recorded.
  QStringList signalNames;
  QVariantList values;
  QStringList logs;
};

// Turns the typed list into a plain variant list, since sameVariant() walks into variant lists and
// variant maps and nothing else. Left as it is, the rows would get a plain == and a number of a
// different type inside them could pass.
QVariant rowsValue(const QList<QVariantMap>& rows) {
  QVariantList out;
  for (const QVariantMap& row : rows) out.append(row);
  return out;
}

// Builds a new channel for each call, so two deliveries can be compared without one seeing state
// left by the other. The signals run their handlers directly in this thread, which means the
// record is complete when deliver returns.
Published publishedFor(const std::function<void(SocketService&)>& deliver) {
  FakeSipStatus sip{QStringLiteral("tenant.example"), QStringLiteral("101")};
  SocketService socket{&sip};
  Published seen;
  auto record = [&](const char* name, const QVariant& value) {
    seen.signalNames.append(QString::fromLatin1(name));
    seen.values.append(value);
  };
  QObject::connect(&socket, &SocketService::queueCallboard, [&](const QList<QVariantMap>& r) { record("callboard", rowsValue(r)); });
  QObject::connect(&socket, &SocketService::queueConfigBoard, [&](const QList<QVariantMap>& r) { record("config", rowsValue(r)); });
  QObject::connect(&socket, &SocketService::chatEvent, [&](const QVariantMap& e) { record("chat", e); });
  QObject::connect(&socket, &SocketService::statusEvent, [&](const QVariantMap& e) { record("status", e); });
  // Copied into a variant map for the same reason as the rows: sameVariant() can then compare it
  // member by member.
  QObject::connect(&socket, &SocketService::queueAgentboard, [&](const QMap<QString, QString>& names) {
    QVariantMap m;
    for (auto it = names.cbegin(); it != names.cend(); ++it) m.insert(it.key(), it.value());
    record("agentboard", m);
  });
  // Starts after the channel is built and connected, so the lines kept are those of the delivery
  // alone.
  LogCapture logs;
  deliver(socket);
  seen.logs = logs.lines();
  return seen;
}

// A frame handed over as it arrived (the boards and chat read straight into their signals'
// values) publishes and logs exactly what its arguments, read as before, do.
TEST(SocketInboundFrames, PublishWhatTheirDecodedArgumentsPublish) {
  // The frames mix the ways a board can arrive (as JSON text, as a value, broken or missing) with
  // details where two readers could differ: a repeated member name, a fraction, the largest 64-bit
  // integer, an exponent, an acknowledgement id after the 42, an escaped event name and a lone
  // surrogate.
  const char* frames[] = {
      R"(42["queueCallboard","[{\"queue\":\"600\",\"wait\":12,\"agent\":null,\"vip\":true,\"score\":2.5},7,{\"queue\":\"601\",\"queue\":\"602\"}]"])",
      R"(42["queueCallboard",[{"queue":"600"},"x",{"b":{"c":[1,{"d":2}]},"a":-1}]])",
      R"(42["queueCallboard","not json"])",
      R"(42["queueCallboard","[{\"q\":\"a\tb\"}]"])",  // a raw tab: Qt's reader takes it
      R"(42["queueCallboard","{\"q\":1}"])",
      R"(42["queueCallboard"])",
      R"(42["queueConfigBoard","[{\"queue\":\"600\",\"name\":\"Support \u00e9 \ud83d\ude00\"}]"])",
      R"(42["queueConfigBoard","[{\"a\":1},"])",
      R"(42["queue3",{"chatId":"c-1","from":{"id":"v","name":"Maria"},"unread":3,"big":9223372036854775807,"f":1.0e2,"n":null}])",
      R"(42["queue3","plain text"])",
      R"(42["queue3"])",
      R"(42["group chat message",[1,"two",{"three":3}],"ignored"])",
      R"(4217["queue3",{"k":"acked"}])",
      R"(42["que\u0075e3",{"k":"escaped name"}])",
      R"(42 ["queue3",{"k":"white space first"}])",
      R"(42["queue3",{"k":"\ud800 lone surrogate"}])",
      R"(42["queue3",{"k":1])",     // malformed: nothing
      R"(42["queue3",{"k":1}]x)",   // malformed: nothing
      R"(42["status",{"extension":"102","status":"1"}])",
      R"(42["queueAgentboard2","[{\"extension\":\"204\",\"firstname\":\"Cy\",\"lastname\":\"Dee\"}]"])",
      R"(42["communicate2",{"x":1}])",  // not an inbound event
  };
  int published = 0;
  for (const char* text : frames) {
    SCOPED_TRACE(text);
    const QString frame = QString::fromUtf8(text);
    // The first path hands over the event as taken from the whole frame. A malformed frame gives
    // no event, so nothing is delivered and the record stays empty.
    const Published asFrame = publishedFor([&](SocketService& socket) {
      const auto event = socketio::InboundEvent::fromFrame(frame, 1);
      if (event) socket.handleInboundEvent(*event);
    });
    const Published asArguments = publishedFor([&](SocketService& socket) {
      // The second path drops the leading "4" of Engine.IO, because decodePacket() takes the
      // Socket.IO packet alone. The first element of the data is the event name and has to be
      // removed before the rest is passed on as arguments.
      const auto packet = socketio::decodePacket(QStringView(frame).sliced(1));
      if (!packet) return;
      QJsonArray args = packet->data.toArray();
      const QString name = args.first().toString();
      args.removeFirst();
      socket.handleInbound(name, args);
    });
    EXPECT_EQ(asFrame.signalNames, asArguments.signalNames);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(asFrame.values.size(), asArguments.values.size());
    // Compares the types too, so an integer that one path reads as a floating-point number fails
    // here even when the values are equal.
    for (qsizetype i = 0; i < asFrame.values.size(); ++i) EXPECT_TRUE(testenv::sameVariant(asFrame.values[i], asArguments.values[i]));
    EXPECT_EQ(asFrame.logs, asArguments.logs);
    published += int(asFrame.signalNames.size());
  }
  // Guards against both paths agreeing because neither publishes anything. Of the 21 frames, the
  // two malformed ones and communicate2 publish nothing, which leaves 18 signals.
  EXPECT_EQ(published, 18);
}

// Chat events are delivered in a map that is filled again for the next event when no one kept
// it: whatever a subscriber keeps (the map or its data) stays as it came, every subscriber of
// an event sees that event even when one of them delivers another one while it takes it.
TEST(SocketChatEvents, WhatASubscriberSeesOrKeepsIsTheEventItWasGiven) {
  FakeSipStatus sip{QStringLiteral("tenant.example"), QStringLiteral("101")};
  SocketService socket{&sip};
  // Sends one frame with a data object of the same shape each time, so that only the mark tells
  // the events apart. A failed ASSERT in here leaves this lambda and not the whole test.
  auto deliver = [&](const char* name, const char* mark) {
    const QString frame = QString::fromUtf8(socketio::eventFrame(QString::fromLatin1(name), {QJsonObject{{"mark", mark}, {"n", 1}}}));
    const auto event = socketio::InboundEvent::fromFrame(frame, 1);
    ASSERT_TRUE(event);
    socket.handleInboundEvent(*event);
  };
  auto text = [](const QVariantMap& e) {
    return e.value("event").toString() + QLatin1Char(' ') + e.value("data").toMap().value("mark").toString();
  };
  QStringList first;
  QStringList second;
  QVariant keptData;
  QVariantMap keptEvent;
  QObject::connect(&socket, &SocketService::chatEvent, [&](const QVariantMap& e) {
    first << text(e);
    const QString mark = e.value("data").toMap().value("mark").toString();
    // Two ways of keeping are covered: for B just the data inside the event, for E the whole map.
    // Either one shares its contents with the delivered map until somebody writes to it, so the
    // next event must not be filled into it.
    if (mark == "B") keptData = e.value("data");
    if (mark == "E") keptEvent = e;
    if (mark == "C") {
      // This call runs to its end, through both subscribers, before the next line goes on. Reading
      // e again afterwards shows that the inner event did not overwrite the outer one.
      deliver("queueError", "D");  // delivered while C is
      first << text(e);
    }
  });
  QObject::connect(&socket, &SocketService::chatEvent, [&](const QVariantMap& e) { second << text(e); });
  // F and G come after E on purpose: they are the later events that would show up in the kept map
  // if it were filled again.
  for (const char* mark : {"A", "B", "C", "E", "F", "G"}) deliver("queue3", mark);

  // C appears twice because it is read before and after the inner D.
  EXPECT_EQ(first, QStringList({"queue3 A", "queue3 B", "queue3 C", "queueError D", "queue3 C", "queue3 E", "queue3 F", "queue3 G"}));
  // The second subscriber gets D before C: the first one delivers D while C is still on its way,
  // so D reaches both before C moves on to the second.
  EXPECT_EQ(second, QStringList({"queue3 A", "queue3 B", "queueError D", "queue3 C", "queue3 E", "queue3 F", "queue3 G"}));
  // Five more events were delivered after B was kept, and its data still has to read as it did
  // then.
  EXPECT_EQ(keptData.toMap(), (QVariantMap{{"mark", "B"}, {"n", 1}}));
  EXPECT_EQ(text(keptEvent), QStringLiteral("queue3 E"));
  EXPECT_EQ(keptEvent.value("data").toMap().value("n"), QVariant(qlonglong(1)));
}

TEST_F(SocketEventsTest, QueueAgentboardMapsExtensionsToNames) {
  struct Row {
    const char* payload;
    QMap<QString, QString> expected;
  };
  // Extension 201 has empty names, so its own number stands in as the name. The entry without an
  // extension and the element 5 are skipped. 202 comes twice, once as a number and once as text;
  // both give the same key and the later name wins. "Bo" has no last name and gets no trailing
  // blank.
  const Row rows[] = {
      {R"([{"extension":"201","firstname":"","lastname":""},{"firstname":"No","lastname":"Ext"},
          {"extension":202,"firstname":" Ann ","lastname":"Lee "},{"extension":"203","firstname":"Bo"},
          {"extension":"202","firstname":"Ann","lastname":"Later"}, 5])",
       {{"201", "201"}, {"202", "Ann Later"}, {"203", "Bo"}}},
      {R"("[{\"extension\":\"204\",\"firstname\":\"Cy\",\"lastname\":\"Dee\"}]")", {{"204", "Cy Dee"}}},
      {R"({"extension":"205"})", {}},
      {nullptr, {}},
      {R"("[oops")", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload ? row.payload : "none");
    QSignalSpy spy(&socket, &SocketService::queueAgentboard);
    socket.handleInbound(QStringLiteral("queueAgentboard2"), args(row.payload));
    // An object, a missing payload and broken text still publish once, with an empty map.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ((spy.at(0).at(0).value<QMap<QString, QString>>()), row.expected);
  }
}

TEST_F(SocketEventsTest, ChatAndCallControlEventsPassTheirPayloadAsReceived) {
  QSignalSpy chat(&socket, &SocketService::chatEvent);
  for (const QString& name : SocketService::chatEventNames()) {
    // Each event carries its own name as data, so the loop below can check that name and payload
    // stay paired.
    socket.handleInbound(name, QJsonArray{QJsonObject{{"n", name}}});
  }
  socket.handleInbound(QStringLiteral("communicate2"), args(R"({"x":1})"));  // not an inbound event
  socket.handleInbound(QStringLiteral("group chat message"), args(R"("plain text")"));
  // 28 listed names plus the group chat message sent again with plain text make 29; communicate2
  // adds nothing. The count must hold before the entries are read by index.
  ASSERT_EQ(chat.count(), 29);
  EXPECT_EQ(SocketService::chatEventNames().size(), 28);
  for (int i = 0; i < 28; ++i) {
    const QVariantMap e = chat.at(i).at(0).toMap();
    EXPECT_EQ(e.value("event").toString(), SocketService::chatEventNames().at(i));
    EXPECT_EQ(e.value("data").toMap().value("n").toString(), SocketService::chatEventNames().at(i));
  }
  // A payload that is text stays text; it is not wrapped in an object or parsed.
  EXPECT_EQ(chat.at(28).at(0).toMap().value("data").toString(), QStringLiteral("plain text"));

  QSignalSpy control(&socket, &SocketService::callControlEvent);
  socket.handleInbound(QStringLiteral("attendedConsultAnswered"), args(R"({"callId":"c1"})"));
  socket.handleInbound(QStringLiteral("declineAttendedTransfer"), args(R"("1002")"));
  socket.handleInbound(QStringLiteral("parkAttendedTransfer2"), {});
  ASSERT_EQ(control.count(), 3);
  const auto first = control.at(0).at(0).value<SocketCallControlEvent>();
  EXPECT_EQ(first.name, QStringLiteral("attendedConsultAnswered"));
  EXPECT_EQ(first.data.toMap().value("callId").toString(), QStringLiteral("c1"));
  EXPECT_EQ(control.at(1).at(0).value<SocketCallControlEvent>().data.toString(), QStringLiteral("1002"));
  // An event without arguments gives an invalid variant, so a receiver can tell "nothing was sent"
  // from an empty value.
  EXPECT_FALSE(control.at(2).at(0).value<SocketCallControlEvent>().data.isValid());
}

TEST_F(SocketEventsTest, AccessChangedSignsOutOnlyOnJsonFalse) {
  struct Row {
    const char* payload;
    bool signsOut;
    std::optional<bool> callControlAfter;
    int notifications;
  };
  // The rows share one socket, so callControl carries over: true from the fourth row, false from
  // the sixth. The seventh signs out, and its callcontrol of true is not taken, so the value stays
  // false and no change is notified. The number 0 and the text "false" do not count as a disabled
  // extension, nor does a false in another member.
  const Row rows[] = {
      {R"({"enabled":"false"})", false, std::nullopt, 0},  // text is not a boolean
      {R"({"enabled":0})", false, std::nullopt, 0},
      {R"({"webapp":false})", false, std::nullopt, 0},
      {R"({"callcontrol":true})", false, true, 1},
      {R"({"callcontrol":true,"enabled":true})", false, true, 0},  // unchanged
      {R"("{\"callcontrol\":false}")", false, false, 1},           // JSON text of an object
      {R"({"enabled":false,"callcontrol":true})", true, false, 0},  // sign-out only
      {R"([1])", false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    QSignalSpy out(&socket, &SocketService::forcedSignOut);
    QSignalSpy changed(&socket, &SocketService::changed);
    socket.handleInbound(QStringLiteral("accessChanged"), args(row.payload));
    // Has to stop the test on a mismatch, since the next line reads the first entry when a
    // sign-out is expected.
    ASSERT_EQ(out.count(), row.signsOut ? 1 : 0);
    if (row.signsOut) EXPECT_EQ(out.at(0).at(0).toString(), QStringLiteral("Your extension has been disabled. Please contact your administrator."));
    EXPECT_EQ(socket.callControl(), row.callControlAfter);
    EXPECT_EQ(changed.count(), row.notifications);
  }
}

TEST_F(SocketEventsTest, SipKillIsIgnoredWhileTheCallIdIsUnknown) {
  QSignalSpy out(&socket, &SocketService::forcedSignOut);
  // The first event names the own extension but has an empty callId; the second has a callId but
  // an empty extension. Neither may sign the user out.
  socket.handleInbound(QStringLiteral("sipKill"), args(R"({"extension":"101","callId":""})"));
  socket.handleInbound(QStringLiteral("sipKill"), args(R"({"extension":"","callId":"abc"})"));
  EXPECT_EQ(out.count(), 0);
}

TEST_F(SocketEventsTest, MissedCallsAndOwnActivityFollowTheOwnExtension) {
  struct MissedRow {
    const char* payload;
    QList<int> handed;
  };
  // The extension is compared as text and in full: the number 101 matches, 1012 does not. A count
  // that is missing or unreadable is handed on as 0, whereas an event for another extension or of
  // the wrong shape hands on nothing, which is why some rows expect {0} and others an empty list.
  const MissedRow missed[] = {
      {R"({"extension":"101","missedcall":4})", {4}},
      {R"({"extension":101,"missedcall":"7"})", {7}},
      {R"("{\"extension\":\"101\",\"missedcall\":\"x\"}")", {0}},
      {R"({"extension":"101"})", {0}},
      {R"({"extension":"1012","missedcall":3})", {}},
      {R"(["101"])", {}},
  };
  for (const MissedRow& row : missed) {
    SCOPED_TRACE(row.payload);
    // The fake collects the counts it is given, so it is emptied before each row.
    sip.missedCalls.clear();
    socket.handleInbound(QStringLiteral("missedCall2"), args(row.payload));
    EXPECT_EQ(sip.missedCalls, row.handed);
  }

  struct ActiveRow {
    const char* payload;
    bool ping;
  };
  // Unlike the missed-call event, this one looks for the extension as part of the payload's text,
  // so 1012 counts as a hit for 101. It works for text, an object or a bare number alike; the
  // object that holds just 300 has no match.
  const ActiveRow active[] = {
      {R"("caller 1012 hung up")", true},  // the extension anywhere in the text
      {R"({"src":"101","dst":"300"})", true},
      {R"([{"who":300}])", false},
      {R"(101)", true},
      {nullptr, false},
  };
  for (const ActiveRow& row : active) {
    SCOPED_TRACE(row.payload ? row.payload : "none");
    QSignalSpy ping(&socket, &SocketService::ownCallActivity);
    socket.handleInbound(QStringLiteral("lastActive"), args(row.payload));
    EXPECT_EQ(ping.count(), row.ping ? 1 : 0);
  }

  // Without an own extension neither event does anything.
  sip.setAccount(QStringLiteral("tenant.example"), QString());
  sip.missedCalls.clear();
  QSignalSpy ping(&socket, &SocketService::ownCallActivity);
  // Both payloads are picked to match an empty extension: here the two empty strings are equal,
  // and in the next event any text contains the empty string. Without a separate check for a
  // missing extension, both would have an effect.
  socket.handleInbound(QStringLiteral("missedCall2"), args(R"({"extension":"","missedcall":2})"));
  socket.handleInbound(QStringLiteral("lastActive"), args(R"("anything")"));
  EXPECT_TRUE(sip.missedCalls.isEmpty());
  EXPECT_EQ(ping.count(), 0);
}

TEST_F(SocketEventsTest, ChameleonActionsAndSeededModes) {
  QSignalSpy dialer(&socket, &SocketService::chameleonModeChanges);
  QSignalSpy role(&socket, &SocketService::permissionModeChanges);

  // The first modes of the start-up data are stored silently; later changes are published.
  socket.seedModes(2, std::nullopt);
  EXPECT_EQ(socket.chameleonMode(), 2);
  EXPECT_EQ(dialer.count(), 0);
  socket.seedModes(1, 8);
  // The dialer mode goes from the stored 2 to 1 and is published. The permission mode gets its
  // first value, 8, in the same call and stays silent, so the two are tracked separately.
  EXPECT_EQ(dialer.count(), 1);
  EXPECT_EQ(role.count(), 0);  // first permission mode: silent
  // Absent modes leave the stored ones as they are; they do not reset them.
  socket.seedModes(std::nullopt, std::nullopt);
  EXPECT_EQ(socket.chameleonMode(), 1);
  EXPECT_EQ(socket.permissionMode(), 8);

  struct Row {
    const char* payload;
    std::optional<int> dialerAfter;
    std::optional<int> roleAfter;
    int dialerPublished;
    int rolePublished;
  };
  // The published numbers are running totals, and the dialer one starts at 1 from the seeding
  // above. Action 7 moves the permission mode from 8 to 7, action 4 the dialer mode from 1 to 4,
  // and action 10 the permission mode again. 11, 0 and "x" change neither mode, and action 4 for
  // extension 102 is ignored because it is not the own one.
  const Row rows[] = {
      {R"({"extension":"101","action":7})", 1, 7, 1, 1},
      {R"({"extension":"101","action":"7"})", 1, 7, 1, 1},  // same again: once
      {R"({"extension":"101","action":11})", 1, 7, 1, 1},
      {R"({"extension":"101","action":0})", 1, 7, 1, 1},
      {R"({"extension":"101","action":"x"})", 1, 7, 1, 1},
      {R"({"extension":"102","action":4})", 1, 7, 1, 1},
      {R"("{\"extension\":\"101\",\"action\":\"4\"}")", 4, 7, 2, 1},
      {R"({"extension":"101","action":10})", 4, 10, 2, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    socket.handleInbound(QStringLiteral("chameleon-receiver"), args(row.payload));
    EXPECT_EQ(socket.chameleonMode(), row.dialerAfter);
    EXPECT_EQ(socket.permissionMode(), row.roleAfter);
    EXPECT_EQ(dialer.count(), row.dialerPublished);
    EXPECT_EQ(role.count(), row.rolePublished);
  }
  // Entry 0 is the change to 1 made by seedModes(), so entry 1 is the one caused by action 4.
  EXPECT_EQ(dialer.at(1).at(0).toInt(), 4);
}

TEST_F(SocketEventsTest, DialerModeLogLines) {
  LogCapture logs;
  // The actions 5 and 2 concern the dialer and 9 the role. Mode 5 gets its own line saying that
  // the normal dialer is kept, in place of the "is now" line that mode 2 gets.
  socket.handleInbound(QStringLiteral("chameleon-receiver"), args(R"({"extension":"101","action":5})"));
  socket.handleInbound(QStringLiteral("chameleon-receiver"), args(R"({"extension":"101","action":2})"));
  socket.handleInbound(QStringLiteral("chameleon-receiver"), args(R"({"extension":"101","action":9})"));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: dialer mode 5 is not available on the desktop yet — keeping the normal dialer")));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: dialer mode is now 2")));
  EXPECT_TRUE(logs.contains(QStringLiteral("SocketService: role is now 9")));
}

// The fixture never connects its socket, so each call has to return false and leave one log line
// behind, which tells a dropped action from one that was sent.
TEST_F(SocketEventsTest, EveryEmitIsRefusedWithItsLogLineWhileDown) {
  LogCapture logs;
  EXPECT_FALSE(socket.emitChatEvent(QStringLiteral("communicate"), {{"text", "hi"}}));
  EXPECT_FALSE(socket.emitChatEvent(QStringLiteral("communicate2"), {}));
  EXPECT_FALSE(socket.emitCallEvent(QStringLiteral("parkAttended"), QStringLiteral("1002")));
  EXPECT_FALSE(socket.emitCallEvent(QStringLiteral("hangupAll"), QStringLiteral("1002")));
  EXPECT_FALSE(socket.emitFavorite(QStringLiteral("1002"), true));
  EXPECT_FALSE(socket.parkCall(QStringLiteral("call-9"), 2));
  EXPECT_FALSE(socket.retrieveParkedCall(2));
  EXPECT_FALSE(socket.emitSupervisorAction(QStringLiteral("supervisor2"), QStringLiteral("1002")));
  // The lines are in the order of the calls above. The two event names outside the allowed lists
  // show the difference in checking: emitChatEvent reports the missing connection for
  // communicate2, while emitCallEvent reports hangupAll as unsupported.
  const QStringList expected{
      "SocketService.emitChatEvent: ignored communicate — not connected",
      "SocketService.emitChatEvent: ignored communicate2 — not connected",  // not connected is checked first
      "SocketService.emitCallEvent: ignored parkAttended — not connected",
      "SocketService.emitCallEvent: blocked unsupported event hangupAll",  // the list is checked first
      "SocketService.emitFavorite: ignored — not connected",
      "SocketService.parkCall: ignored — socket not connected",
      "SocketService.retrieveParkedCall: ignored — socket not connected",
      "SocketService.emitSupervisorAction: ignored — not connected",
  };
  QStringList got;
  for (const QString& line : logs.lines()) {
    // The dot after the class name picks the lines of the emit methods; lines about inbound events
    // start with "SocketService:" and are left out.
    if (line.startsWith(QLatin1String("SocketService."))) got << line;
  }
  EXPECT_EQ(got, expected);
}

TEST(SocketAuth, MembersInTheServersOrder) {
  // An ordered map is needed because a QJsonObject sorts its members by name and would lose this
  // order. The encoded bytes are compared, so a swapped member fails the test even though the
  // content is the same. pushToken is sent as an empty string, though no argument supplies it.
  const socketio::OrderedMap auth =
      SocketService::buildSocketAuth("w", "tenant.example", "101", "agent-1", "dev-1");
  EXPECT_EQ(socketio::encodeOrdered(auth),
            QByteArray(R"({"token":"w","channel":"tenant.example","extension":"101","agentuuid":"agent-1","pushToken":"","deviceId":"dev-1"})"));
}

TEST(MyDevices, ChoosesThisInstallsLongestRegistration) {
  const QString install = QStringLiteral("inst-1");
  struct Row {
    const char* name;
    const char* answer;
    std::optional<QString> expected;
  };
  // In the first row the text "3600" is read as a number and beats 120, so b wins. A callId
  // starting with "mobile:" loses even with the longest expiry. The agent "inst-1" alone is not
  // enough; the matching ones have " - " before the install id. An expiry of "n/a" and a missing
  // one rank the same, so g, the first, stays.
  const Row rows[] = {
      {"longest expiry wins",
       R"({"ok":true,"devices":[{"agent":"Tesmo Desktop 1.0.0 - inst-1","callId":"a","expiresIn":120},
                                {"agent":"Tesmo Desktop 1.0.0 - inst-1","callId":"b","expiresIn":"3600"}]})",
       QStringLiteral("b")},
      {"mobile entries never",
       R"({"ok":true,"devices":[{"agent":"Tesmo Desktop - inst-1","callId":"mobile:x","expiresIn":9999},
                                {"agent":"Tesmo Desktop - inst-1","callId":"c","expiresIn":1}]})",
       QStringLiteral("c")},
      {"other installs and offline entries skipped",
       R"({"ok":true,"devices":[{"agent":"Tesmo Desktop - inst-2","callId":"d"},
                                {"agent":"Tesmo Desktop - inst-1","callId":"e","status":"offline"},
                                {"agent":"inst-1","callId":"f"}, 7]})",
       std::nullopt},
      {"missing status counts as online, equal expiry keeps the first",
       R"({"ok":true,"devices":[{"agent":"X - inst-1","callId":"g","expiresIn":"n/a"},{"agent":"X - inst-1","callId":"h"}]})",
       QStringLiteral("g")},
      {"JSON text answer", R"("{\"ok\":true,\"devices\":[{\"agent\":\"X - inst-1\",\"callId\":\"i\"}]}")", QStringLiteral("i")},
      {"ok must be the JSON true", R"({"ok":"true","devices":[{"agent":"X - inst-1","callId":"j"}]})", std::nullopt},
      {"devices not a list", R"({"ok":true,"devices":{"agent":"X - inst-1","callId":"k"}})", std::nullopt},
      {"no answer", "null", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SocketService::registrationCallIdFromMyDevices(json(row.answer), install), row.expected);
  }
  // The same answer gave b above. With an empty install id nothing may be chosen, or the
  // registration of any other install could be taken for this one.
  EXPECT_EQ(SocketService::registrationCallIdFromMyDevices(json(rows[0].answer), QString()), std::nullopt);
}

TEST(ApiIndexIdentityTest, ReadsTheFiveMembersLeniently) {
  struct Row {
    const char* data;
    QString walltoken;
    QString agentuuid;
    std::optional<int> chameleon;
    std::optional<int> permission;
    std::optional<int> missed;
  };
  // Numbers are accepted as text and the other way round: "2" gives 2, and a walltoken of 12 gives
  // "12". A mode or count that cannot be read is left unset and not made 0, so that it can be told
  // from a real 0. The two text members fall back to an empty string.
  const Row rows[] = {
      {R"({"walltoken":"w","agentuuid":"a","chameleonMode":"2","permissionMode":7,"missedCalls":3})", "w", "a", 2, 7, 3},
      {R"({"walltoken":12,"missedCalls":"4","chameleonMode":"x"})", "12", "", std::nullopt, std::nullopt, 4},
      {R"({"missedCalls":"three","permissionMode":null})", "", "", std::nullopt, std::nullopt, std::nullopt},
      {R"({})", "", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    const ApiIndexIdentity id = ApiIndexIdentity::fromApiIndex(json(row.data).toObject());
    EXPECT_EQ(id.walltoken, row.walltoken);
    EXPECT_EQ(id.agentuuid, row.agentuuid);
    EXPECT_EQ(id.chameleonMode, row.chameleon);
    EXPECT_EQ(id.permissionMode, row.permission);
    EXPECT_EQ(id.missedCalls, row.missed);
  }
}

TEST(ApiIndexIdentityTest, HandsModesToTheChannelAndMissedCallsToTheSoftphone) {
  FakeSipStatus sip{QStringLiteral("tenant.example"), QStringLiteral("101")};
  SocketService socket{&sip};
  QSignalSpy dialer(&socket, &SocketService::chameleonModeChanges);
  // The modes and the count come as text here, so this also runs the lenient reading before the
  // values are handed on.
  applyApiIndexIdentity(json(R"({"walltoken":"w","agentuuid":"a","chameleonMode":"1","permissionMode":"7","missedCalls":"5"})").toObject(),
                        &sip, &socket);
  EXPECT_TRUE(socket.hasIdentity());
  EXPECT_EQ(socket.chameleonMode(), 1);
  EXPECT_EQ(socket.permissionMode(), 7);
  // These are the first modes the channel gets, so they are stored without being published.
  EXPECT_EQ(dialer.count(), 0);
  EXPECT_EQ(sip.missedCalls, QList<int>{5});
  // A refresh without modes and with an unreadable count keeps what is stored.
  applyApiIndexIdentity(json(R"({"walltoken":"w","agentuuid":"a","missedCalls":"n/a"})").toObject(), &sip, &socket);
  EXPECT_EQ(socket.chameleonMode(), 1);
  // The list still has its single entry: an unreadable count is not passed on at all, neither as 0
  // nor as the old value again.
  EXPECT_EQ(sip.missedCalls, QList<int>{5});
  // A later different mode is published.
  applyApiIndexIdentity(json(R"({"chameleonMode":2})").toObject(), &sip, &socket);
  // The mode went from 1 to 2. The data held no walltoken or agentuuid, and the mode was still
  // taken.
  EXPECT_EQ(dialer.count(), 1);
}

TEST(ApiIndexIdentityTest, IdentityIsIgnoredWithoutAnExtension) {
  FakeSipStatus sip{QStringLiteral("tenant.example"), QString()};
  SocketService socket{&sip};
  // No extension is known yet, so there is no account this identity could belong to and the call
  // has no lasting effect.
  socket.setDashboardIdentity(QStringLiteral("a"), QStringLiteral("w"));
  sip.setAccount(QStringLiteral("tenant.example"), QStringLiteral("101"));
  EXPECT_FALSE(socket.hasIdentity());  // it was not stored
  // The same call as before now counts, because the extension is set. A caller therefore has to
  // supply the identity after the account, or supply it again.
  socket.setDashboardIdentity(QStringLiteral("a"), QStringLiteral("w"));
  EXPECT_TRUE(socket.hasIdentity());
  // The identity belongs to the account it was stored for: changing just the extension from 101 to
  // 102 is enough to make it invalid, without a call to clear it.
  sip.setAccount(QStringLiteral("tenant.example"), QStringLiteral("102"));
  EXPECT_FALSE(socket.hasIdentity());  // another account
}

}  // namespace
