// Reading the whiteboard tests' JSON fixtures and turning their values into board values.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

#include "tesmo_meet/src/whiteboard/whiteboard_element.h"

namespace wbtest {

// Loads the JSON tables that drive the whiteboard tests and converts their values to board values
// and back. A file that cannot be opened, or text that does not parse, records a non-fatal failure
// and yields a null value or an empty object, so a test looping over the table then runs no cases
// yet still fails. The other helpers read points, colours and elements out of a case and print
// values for messages.
inline QJsonValue fixture(const char* name) {
  QFile file(QStringLiteral(TESMO_TEST_SOURCE_DIR "/tests/whiteboard/fixtures/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "fixture missing: " << name;
    return {};
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) ADD_FAILURE() << name << ": " << error.errorString().toStdString();
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

inline QPointF point(const QJsonValue& v) { return {v.toArray().at(0).toDouble(), v.toArray().at(1).toDouble()}; }

inline tesmo::meet::MeetBoardPoints points(const QJsonValue& v) {
  tesmo::meet::MeetBoardPoints out;
  for (const QJsonValue& p : v.toArray()) out.append(point(p));
  return out;
}

inline QJsonArray toJson(const tesmo::meet::MeetBoardPoints& pts) {
  QJsonArray out;
  for (const QPointF& p : pts) out.append(QJsonArray{p.x(), p.y()});
  return out;
}

// "#aarrggbb" as an ARGB number.
inline QRgb argb(const QJsonValue& v) { return QRgb(v.toString().mid(1).toUInt(nullptr, 16)); }
// Pads to eight digits, the inverse of argb(): 0x00ff0000 becomes "#00ff0000", keeping the zero
// alpha.
inline QString argbText(QRgb c) { return QStringLiteral("#%1").arg(quint32(c), 8, 16, QLatin1Char('0')); }

inline tesmo::meet::MeetBoardElement element(const QJsonObject& o) {
  return tesmo::meet::MeetBoardElement(o.value("id").toString(),
                                       *tesmo::meet::parseMeetBoardKind(o.value("kind").toString()),
                                       points(o.value("points")), argb(o.value("color")), o.value("width").toDouble(),
                                       o.value("text").toString());
}

// Points equal within rounding.
inline void expectPoints(const tesmo::meet::MeetBoardPoints& actual, const tesmo::meet::MeetBoardPoints& expected) {
  // Stops this helper before a shorter expected list is indexed; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (qsizetype i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-12) << "point " << i;
    EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-12) << "point " << i;
  }
}

// A JSON document needs an array or object at its top, so other values are wrapped: 3 prints as
// "[3]".
inline std::string str(const QJsonValue& v) {
  if (v.isString()) return v.toString().toStdString();
  return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace wbtest
