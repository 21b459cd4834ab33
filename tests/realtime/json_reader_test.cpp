// The fast JSON reader of inbound frames reads every text exactly as Qt's reader does.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "socketio/json_reader.h"
#include "socketio/packet.h"
#include "tests/realtime/same_variant.h"

namespace {

struct Case {
  const char* name;
  QString text;
  bool fast;  // the fast reader takes it itself (else Qt's reader does)
};

QList<Case> cases() {
  return {
      {"event with an object", u"[\"queue3\",{\"b\":1,\"a\":[true,false,null],\"c\":{\"d\":\"é ✓\"}}]"_qs, true},
      {"list as JSON text", u"[\"queueCallboard\",\"[{\\\"queue\\\":\\\"600\\\",\\\"wait\\\":12}]\"]"_qs, true},
      {"numbers", u"[1, -0, 1.0, 1e2, 0.5, -2.5e-3, 9007199254740993, 9223372036854775807, -9223372036854775808, 18446744073709551615, 1e300]"_qs, true},
      {"whole numbers of 18 and 19 digits", u"[999999999999999999, -999999999999999999, 1000000000000000000, -1000000000000000000, 0E0, -0.0]"_qs, true},
      // Whole numbers beyond 2^53 written with a fraction: Qt keeps them as integers.
      {"whole numbers with a fraction", u"[24444444444444444.4444, -24444444444444444.5, 9223372036854775807.0, -9223372036854775808.0, 4.5e17]"_qs, true},
      {"escapes and surrogate pairs", u"[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\", \"\U0001F600\"]"_qs, true},
      {"repeated member keeps the last", u"{\"a\":1,\"b\":2,\"a\":3}"_qs, true},
      {"nested empty", u" {\"x\":[],\"y\":{},\"z\":[[{}]]} "_qs, true},
      {"member names in any order", u"[{\"z\":1,\"a\":2,\"m\":3},{\"m\":4,\"z\":5,\"a\":6,\"new\":7}]"_qs, true},
      // Qt takes these; the fast reader hands them over.
      {"raw tab in a string", u"[\"a\tb\"]"_qs, false},
      {"escaped lone surrogate", u"[\"\\ud800\"]"_qs, false},
      {"escaped lone low surrogate", u"[\"a\\udddd\"]"_qs, false},
      {"escaped lone low surrogates in a name and a text", u"[{\"k\\uDDDDx\":2},\"\\uDC00\"]"_qs, false},
      {"NUL inside a string", QString(reinterpret_cast<const QChar*>(u"[\"a\0b\"]"), 7), false},
  };
}

using testenv::sameVariant;

TEST(JsonReader, ReadsAsQtReads) {
  for (const Case& c : cases()) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(c.text.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << c.name;
    const QJsonValue expected = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());

    // The fast reader alone (short texts go to Qt's reader in the public functions).
    const auto fast = socketio::detail::fastReadJson(c.text, true);
    const auto fastVariant = socketio::detail::fastReadJsonVariant(c.text);
    EXPECT_EQ(fast.has_value(), c.fast) << c.name;
    EXPECT_EQ(fastVariant.has_value(), c.fast) << c.name;
    if (fast) EXPECT_EQ(*fast, expected) << c.name;
    if (fastVariant) EXPECT_TRUE(sameVariant(*fastVariant, doc.toVariant())) << c.name;
    const auto value = socketio::readJsonDocument(c.text);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_EQ(*value, expected) << c.name;
    const auto variant = socketio::readJsonDocumentAsVariant(c.text);
    ASSERT_TRUE(variant.has_value()) << c.name;
    EXPECT_EQ(*variant, doc.toVariant()) << c.name;
    EXPECT_TRUE(sameVariant(*variant, doc.toVariant())) << c.name;  // also the types of the numbers
  }
}

TEST(JsonReader, RefusesWhatQtRefusesWithQtsReason) {
  const QList<QString> bad = {u""_qs, u"   "_qs, u"\"bare\""_qs, u"[1,]"_qs, u"[01]"_qs, u"[1] x"_qs, u"{\"a\" 1}"_qs,
                              u"[1e400]"_qs, u"[\"open"_qs, QString(1025, u'[') + QString(1025, u']')};
  for (const QString& text : bad) {
    QString error;
    EXPECT_FALSE(socketio::readJsonDocument(text, &error).has_value()) << qPrintable(text.left(40));
    EXPECT_FALSE(error.isEmpty()) << qPrintable(text.left(40));
    EXPECT_FALSE(socketio::readJsonDocumentAsVariant(text).has_value()) << qPrintable(text.left(40));
  }
}

TEST(JsonReader, PacketsCarryScalarsAndObjectsAsBefore) {
  struct Frame {
    const char* text;
    QJsonValue data;
  };
  const QList<Frame> frames = {
      {"4\"Not authorized\"", QJsonValue(u"Not authorized"_qs)},
      {"4{\"message\":\"no\",\"data\":{\"code\":3}}", QJsonObject{{"message", "no"}, {"data", QJsonObject{{"code", 3}}}}},
      {"2[\"ev\",1,\"x\",{\"k\":[1,2]}]", QJsonArray{"ev", 1, "x", QJsonObject{{"k", QJsonArray{1, 2}}}}},
      {"31[\"a\tb\"]", QJsonArray{"a\tb"}},
  };
  for (const Frame& f : frames) {
    const auto p = socketio::decodePacket(QString::fromUtf8(f.text));
    ASSERT_TRUE(p.has_value()) << f.text;
    EXPECT_EQ(p->data, f.data) << f.text;
  }
  EXPECT_FALSE(socketio::decodePacket(u"41,2"_qs).has_value());
}

// The arguments of an event as the fast reader takes them straight into QVariants are the
// arguments Qt's reader gives, converted; a text argument that holds JSON reads as Qt reads it.
TEST(JsonReader, EventArgumentsAreWhatQtReadsOfThePacket) {
  struct Payload {
    const char* name;
    QString text;
    bool fast;
  };
  const QList<Payload> payloads = {
      {"object, scalars and nested lists",
       u"[\"queue3\",{\"b\":1,\"a\":[true,false,null,2.5,-7],\"c\":{\"d\":\"é ✓ \\ud83d\\ude00\"}},\"x\",3,null,[[],{}]]"_qs, true},
      {"a board as JSON text", u"[\"queueCallboard\",\"[{\\\"queue\\\":\\\"600\\\",\\\"wait\\\":12},7,{\\\"q\\\":\\\"\\\\u00e9\\\"}]\"]"_qs, true},
      // JSON text read as it is written in the string, or (any other escape in it) unescaped first.
      {"boards as JSON text, indented and not",
       u"[\"b\",\"\\n[ {\\\"q\\\" : \\\"é 6\\\",\\t\\\"w\\\":[1,-2.5e1,true,null,{}]}\\r\\n]\",\"{\\\"q\\\":\\\"a\\\\\\\"b\\\"}\",\"[\\\"a\\/b\\\"]\",\"{\\\"q\\\":\\u005b]}\",1]"_qs, true},
      {"lists of rows as JSON text, some with other elements",
       u"[\"b\",\"[{\\\"a\\\":1},{\\\"a\\\":2}]\",\"[{\\\"a\\\":1},7,{\\\"a\\\":[{}]}]\",\"[[{\\\"a\\\":1}],{}]\",\"[]\",\"{\\\"a\\\":[{}]}\",\"[{\\\"a\\\":\\\"\\\\u00e9\\\"},{}]\"]"_qs, true},
      {"texts that look like JSON text and are not",
       u"[\"b\",\"[urgent] call back\",\"{\\\"q\\\":1}x\",\"[\\\"a\\\"\",\" [1]\",\"[1]\"]"_qs, true},
      {"name only", u"[\"queueOnline\"]"_qs, true},
      {"escaped name", u"[\"que\\u0075e3\",{\"k\":1}]"_qs, true},
      {"white space", u" [ \"queue3\" , { \"k\" : [ 1 , 2 ] } ] "_qs, true},
      {"rows repeating names in other orders",
       u"[\"b\",[{\"z\":1,\"a\":2},{\"a\":3,\"z\":4},{\"z\":5,\"a\":6,\"a\":7},{\"z\":8}]]"_qs, true},
      // Qt takes these; the fast reader leaves them to it.
      {"raw tab in an argument", u"[\"queue3\",\"a\tb\"]"_qs, false},
      {"escaped lone surrogate", u"[\"queue3\",{\"t\":\"\\ud800\"}]"_qs, false},
  };
  for (const Payload& p : payloads) {
    SCOPED_TRACE(p.name);
    const QJsonArray qt = QJsonDocument::fromJson(p.text.toUtf8()).array();
    ASSERT_FALSE(qt.isEmpty());
    auto args = socketio::EventArguments::read(p.text);
    ASSERT_EQ(args.has_value(), p.fast);
    if (!args) continue;
    socketio::EventArguments asRows = *args;
    EXPECT_EQ(args->name(), qt.first().toString());
    ASSERT_EQ(args->size(), qt.size() - 1);
    for (qsizetype i = 0; i < args->size(); ++i) {
      const QJsonValue expected = qt.at(i + 1);
      EXPECT_EQ(args->isText(i), expected.isString()) << i;
      EXPECT_TRUE(sameVariant(args->value(i), expected.toVariant())) << i;
      const auto asJson = args->textAsJson(i);
      const auto qtJson = expected.isString() ? socketio::readJsonDocumentAsVariant(expected.toString()) : std::nullopt;
      EXPECT_EQ(asJson.has_value(), qtJson.has_value()) << i;
      if (asJson && qtJson) EXPECT_TRUE(sameVariant(*asJson, *qtJson)) << i;
      if (asJson) EXPECT_FALSE(args->isText(i));  // used up
      if (!expected.isString()) {
        // Moved out whole, and gone after.
        EXPECT_TRUE(sameVariant(asRows.takeValue(i), expected.toVariant())) << i;
        EXPECT_FALSE(asRows.value(i).isValid()) << i;
      }
      // As rows: the objects of the list, nothing else.
      const auto rows = asRows.textAsRows(i);
      ASSERT_EQ(rows.has_value(), asJson.has_value()) << i;
      if (!rows) continue;
      QList<QVariantMap> objects;
      for (const QVariant& item : asJson->typeId() == QMetaType::QVariantList ? asJson->toList() : QVariantList()) {
        if (item.typeId() == QMetaType::QVariantMap) objects.append(item.toMap());
      }
      EXPECT_EQ(*rows, objects) << i;
    }
    EXPECT_FALSE(args->value(args->size()).isValid());  // past the end
  }
  // Not an event: no name first, not an array, not JSON.
  for (const QString& text : {u"[]"_qs, u"[1,\"x\"]"_qs, u"{\"a\":\"b\"}"_qs, u"\"x\""_qs, u"[\"x\",]"_qs, u"[\"x\"] 1"_qs})
    EXPECT_FALSE(socketio::EventArguments::read(text).has_value()) << qPrintable(text);
  // JSON text the fast reader does not take is left to Qt's reader (which gives the reason).
  auto notJson = socketio::EventArguments::read(u"[\"b\",\"[1,\",\"7\",\"[\\\"a\\u0000\\\"]\",5]"_qs);
  ASSERT_TRUE(notJson.has_value());
  EXPECT_FALSE(notJson->textAsJson(0).has_value());
  EXPECT_FALSE(notJson->textAsJson(1).has_value());  // a number as text: no document
  EXPECT_FALSE(notJson->textAsJson(2).has_value());  // NUL inside
  EXPECT_FALSE(notJson->textAsJson(3).has_value());  // no text
}

// The reader keeps the names, texts and orders of names it met for the next documents; what
// it reads of a document does not depend on what came before it.
TEST(JsonReader, WhatItKeepsFromEarlierDocumentsChangesNothing) {
  auto manyNames = [](int from, int count) {
    QString text = u"{"_qs;
    for (int i = 0; i < count; ++i) text += QStringLiteral("%1\"n%2\":%3").arg(i ? u","_qs : QString()).arg(from + i).arg(i);
    return text + u"}"_qs;
  };
  QList<QString> documents = {
      u"[{\"b\":\"x\",\"a\":1,\"c\":\"same\"},{\"b\":\"y\",\"a\":2,\"c\":\"same\"}]"_qs,
      u"[{\"c\":\"y\",\"b\":\"x\",\"a\":3}]"_qs,                        // the same names in another order
      u"[{\"b\":\"x\",\"a\":1,\"c\":\"same\",\"a\":9}]"_qs,             // a name repeated after that shape was met
      u"{\"a\":{\"b\":{\"c\":\"z\"}},\"c\":[{\"b\":1},{\"a\":2}]}"_qs,  // the same names nested otherwise
      u"[{\"b\":\"x\",\"a\":"_qs,                                               // cut short: nothing read
      u"[{\"b\":\"y\",\"a\":1,\"c\":\"samf\"}]"_qs,                       // a text as long as one kept, not the same
      u"{\""_qs + QString(70, u'n') + u"\":1,\""_qs + QString(70, u'n') + u"x\":2}"_qs,  // names too long to keep
      manyNames(0, 600),  // more names than it keeps
      // Names that are not written as they are: the one guessed next must not be taken for
      // the text as written (a quote or backslash in it would end the name there).
      u"[{\"a\\\"\":1,\"b\\\\\":2}]"_qs,   // a" and b\ kept
      u"[{\"a\"\":1}]"_qs,                 // a"" : no JSON
      u"[{\"a\\\"\":1,\"b\\\":2}]"_qs,    // b\": the name runs on
      u"[{\"queue\":1,\"wait\":2}]"_qs,
      u"[{\"queue_name\":1,\"wait\":2},{\"queue\":3,\"wai\":4}]"_qs,  // longer and shorter than the guess
  };
  for (int round = 0; round < 12; ++round) documents.append(manyNames(1000 + round * 100, 100));  // it starts over
  documents.append(documents.first());
  for (const QString& text : documents) {
    SCOPED_TRACE(qPrintable(text.left(60)));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    const auto fast = socketio::detail::fastReadJsonVariant(text);
    ASSERT_EQ(fast.has_value(), error.error == QJsonParseError::NoError);
    if (fast) EXPECT_TRUE(sameVariant(*fast, doc.toVariant()));
  }
}

// An event taken from a frame at a glance carries what decodePacket reads of the same packet.
TEST(JsonReader, InboundEventsCarryWhatDecodePacketReads) {
  const QList<QString> frames = {
      u"42[\"queue3\",{\"k\":1}]"_qs,
      u"4217[\"queue3\",\"x\",2]"_qs,
      u"42/chat,[\"queue3\"]"_qs,
      u"42[\"que\\u0075e3\",1]"_qs,    // read whole: escaped name
      u"42 [\"queue3\",1]"_qs,         // read whole: white space before the array
      u"42[\"queue3\",{]"_qs,          // name at a glance, arguments malformed
      u"42[\"queue3\"x]"_qs,
      u"42[7,\"x\"]"_qs,
      u"42[\"q\"]]"_qs,
      u"42[\"é\",1]"_qs,
      u"43[\"queue3\"]"_qs,            // an ack, no event
      u"4"_qs,
  };
  for (const QString& frame : frames) {
    SCOPED_TRACE(qPrintable(frame));
    const auto event = socketio::InboundEvent::fromFrame(frame, 1);
    const auto packet = socketio::decodePacket(QStringView(frame).sliced(1));
    const bool isEvent = packet && packet->type == socketio::PacketType::event;
    if (!event) {
      EXPECT_FALSE(isEvent);
      continue;
    }
    const auto args = event->arguments();
    ASSERT_EQ(args.has_value(), isEvent);
    if (!args) continue;
    QJsonArray data = packet->data.toArray();
    EXPECT_EQ(event->name(), data.first().toString());
    data.removeFirst();
    EXPECT_EQ(*args, data);
    EXPECT_EQ(event->nsp(), packet->nsp);
    EXPECT_EQ(event->ackId(), packet->id);
  }
}

}  // namespace
