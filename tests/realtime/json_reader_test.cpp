// The fast JSON reader of inbound frames reads every text exactly as Qt's reader does.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "socketio/json_reader.h"
#include "socketio/packet.h"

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
      // Whole numbers beyond 2^53 written with a fraction: Qt keeps them as integers.
      {"whole numbers with a fraction", u"[24444444444444444.4444, -24444444444444444.5, 9223372036854775807.0, -9223372036854775808.0, 4.5e17]"_qs, true},
      {"escapes and surrogate pairs", u"[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\", \"\U0001F600\"]"_qs, true},
      {"repeated member keeps the last", u"{\"a\":1,\"b\":2,\"a\":3}"_qs, true},
      {"nested empty", u" {\"x\":[],\"y\":{},\"z\":[[{}]]} "_qs, true},
      {"member names in any order", u"[{\"z\":1,\"a\":2,\"m\":3},{\"m\":4,\"z\":5,\"a\":6,\"new\":7}]"_qs, true},
      // Qt takes these; the fast reader hands them over.
      {"raw tab in a string", u"[\"a\tb\"]"_qs, false},
      {"escaped lone surrogate", u"[\"\\ud800\"]"_qs, false},
      {"NUL inside a string", QString(reinterpret_cast<const QChar*>(u"[\"a\0b\"]"), 7), false},
  };
}

// Equal and of the same types all the way down (QVariant's == takes 1 and 1.0 as equal).
bool sameVariant(const QVariant& a, const QVariant& b) {
  if (a.typeId() != b.typeId()) return false;
  if (a.typeId() == QMetaType::QVariantMap) {
    const QVariantMap ma = a.toMap(), mb = b.toMap();
    if (ma.keys() != mb.keys()) return false;
    for (auto it = ma.cbegin(); it != ma.cend(); ++it)
      if (!sameVariant(it.value(), mb.value(it.key()))) return false;
    return true;
  }
  if (a.typeId() == QMetaType::QVariantList) {
    const QVariantList la = a.toList(), lb = b.toList();
    if (la.size() != lb.size()) return false;
    for (qsizetype i = 0; i < la.size(); ++i)
      if (!sameVariant(la[i], lb[i])) return false;
    return true;
  }
  return a == b;
}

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

}  // namespace
