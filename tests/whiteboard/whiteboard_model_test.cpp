// The element model: reading elements and documents, writing operations, the document kept up
// to date operation by operation, text layout, character clusters and text runs, element ids.
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "tesmo_meet/src/models/meet_whiteboard_records.h"
#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_document.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"
#include "tests/support/test_env.h"
#include "tests/whiteboard/whiteboard_fixture.h"

namespace {

using namespace tesmo::meet;

QStringList idsOf(const MeetBoardElements& elements) {
  QStringList ids;
  for (const MeetBoardElement& e : elements) ids.append(e.id());
  return ids;
}

QJsonObject pen(const QString& id, double x = 0.1) {
  return QJsonObject{{"id", id}, {"kind", "pen"}, {"points", QJsonArray{QJsonArray{x, 0.1}, QJsonArray{x, 0.2}}}};
}
QJsonObject upsert(const QJsonObject& element) { return {{"type", "stroke"}, {"element", element}}; }

TEST(BoardElementParse, FixtureTable) {
  const QJsonArray cases = wbtest::fixture("parse_elements.json").toObject().value("elements").toArray();
  ASSERT_GT(cases.size(), 10);
  for (const QJsonValue& value : cases) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const auto element = MeetBoardElement::parse(c.value("id").toString(), c.value("value"));
    if (c.value("expect").isNull()) {
      EXPECT_FALSE(element.has_value());
      continue;
    }
    ASSERT_TRUE(element.has_value());
    const QJsonObject expect = c.value("expect").toObject();
    EXPECT_EQ(element->id(), c.value("id").toString());
    EXPECT_EQ(meetBoardWireKind(element->kind()), expect.value("kind").toString());
    EXPECT_EQ(wbtest::toJson(element->points()), expect.value("points").toArray());
    EXPECT_EQ(wbtest::argbText(element->color()), expect.value("color").toString());
    EXPECT_DOUBLE_EQ(element->width(), expect.value("width").toDouble());
    EXPECT_EQ(element->text(), expect.value("text").toString());
  }
}

TEST(BoardElementParse, DocumentsFixtureTable) {
  const QJsonArray cases = wbtest::fixture("parse_elements.json").toObject().value("documents").toArray();
  for (const QJsonValue& value : cases) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    QStringList expected;
    for (const QJsonValue& id : c.value("ids").toArray()) expected.append(id.toString());
    EXPECT_EQ(idsOf(parseMeetBoardElements(c.value("document").toObject())), expected);
    EXPECT_EQ(idsOf(MeetBoardDocument::fromJson(c.value("document").toObject()).elements()), expected);
    const QByteArray text = QJsonDocument(c.value("document").toObject()).toJson();
    EXPECT_EQ(idsOf(MeetBoardDocument::fromJsonText(text).elements()), expected);
  }
}

TEST(BoardElementWrite, OperationsFixtureTable) {
  const QJsonArray cases = wbtest::fixture("to_operation.json").toArray();
  ASSERT_EQ(cases.size(), 7);
  for (const QJsonValue& value : cases) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const MeetBoardElement element = wbtest::element(c.value("element").toObject());
    EXPECT_EQ(element.toOperation(), c.value("operation").toObject())
        << QJsonDocument(element.toOperation()).toJson().toStdString();
    // What is written reads back as the same element (coordinates limited).
    const auto back = MeetBoardElement::parse(element.id(), element.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toOperation(), element.toOperation());
  }
}

TEST(BoardElementWrite, UnitRepairsCoordinates) {
  EXPECT_EQ(meetBoardUnit(1.3), 1.0);
  EXPECT_EQ(meetBoardUnit(-0.2), 0.0);
  EXPECT_EQ(meetBoardUnit(0.25), 0.25);
  EXPECT_EQ(meetBoardUnit(std::nan("")), 0.0);
  EXPECT_EQ(meetBoardUnit(std::numeric_limits<double>::infinity()), 0.0);
}

TEST(BoardDocument, KeepsTheWrittenOrderOfItsText) {
  // Ids chosen so that sorted order differs from the stacking order.
  const QByteArray text = R"({"elements": {
      "zeta": {"kind": "pen", "points": [[0, 0], [1, 1]]},
      "alpha": {"kind": "line", "points": [[0, 0], [1, 1]]},
      "mid\"quote": {"kind": "text", "points": [[0.5, 0.5]], "text": "x"},
      "broken": {"kind": "Pen", "points": [[0, 0], [1, 1]]},
      "beta": {"kind": "ellipse", "points": [[0, 0], [1, 1]], "nested": {"a": [1, {"b": "}"}]}}
    }, "version": 9})";
  MeetBoardDocument document = MeetBoardDocument::fromJsonText(text);
  EXPECT_TRUE(document.ok());
  EXPECT_EQ(idsOf(document.elements()), (QStringList{"zeta", "alpha", "mid\"quote", "beta"}));
  EXPECT_EQ(document.entryCount(), 5);
  // Written back in the same order, unusable entry included, and read again the same.
  const MeetBoardDocument again = MeetBoardDocument::fromJsonText(document.toJsonText());
  EXPECT_EQ(idsOf(again.elements()), idsOf(document.elements()));
  EXPECT_EQ(again.entryCount(), 5);
  // Replacing the unusable entry makes it usable in its place.
  document.apply(upsert(pen("broken")));
  EXPECT_EQ(idsOf(document.elements()), (QStringList{"zeta", "alpha", "mid\"quote", "broken", "beta"}));

  EXPECT_FALSE(MeetBoardDocument::fromJsonText("{\"elements\": {\"a\": ").ok());
  EXPECT_FALSE(MeetBoardDocument::fromJsonText("[1, 2]").ok());
  EXPECT_TRUE(MeetBoardDocument::fromJsonText("{\"elements\": [1]}").ok());
  EXPECT_TRUE(MeetBoardDocument::fromJsonText("{\"elements\": [1]}").elements().isEmpty());
}

TEST(BoardDocument, AppliesOperationsByIdInPlace) {
  MeetBoardDocument document;
  document.apply(QJsonArray{upsert(pen("a")), upsert(pen("b")), upsert(pen("c"))});
  EXPECT_EQ(idsOf(document.elements()), (QStringList{"a", "b", "c"}));

  // A replaced id keeps its place; a new id goes on top.
  document.apply(upsert(pen("a", 0.7)));
  document.apply(upsert(pen("d")));
  EXPECT_EQ(idsOf(document.elements()), (QStringList{"a", "b", "c", "d"}));
  EXPECT_DOUBLE_EQ(document.element("a")->points().front().x(), 0.7);

  // Erase ignores absent ids and reads numeric ids as text.
  document.apply(upsert(QJsonObject{{"id", 12}, {"kind", "pen"}, {"points", QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 1}}}}));
  EXPECT_TRUE(document.contains("12"));
  document.apply(QJsonObject{{"type", "erase"}, {"elementIds", QJsonArray{"b", "nope", 12}}});
  EXPECT_EQ(idsOf(document.elements()), (QStringList{"a", "c", "d"}));

  // An upsert without an id, or whose element is not an object, changes nothing.
  document.apply(QJsonObject{{"type", "shape"}, {"element", QJsonObject{{"kind", "line"}}}});
  document.apply(QJsonObject{{"type", "shape"}, {"element", "x"}});
  EXPECT_EQ(document.entryCount(), 3);

  // Clear then restore in one batch leaves exactly the restored elements.
  document.apply(QJsonArray{QJsonObject{{"type", "clear"}},
                            QJsonObject{{"type", "restore"}, {"elements", QJsonArray{pen("x"), pen("y"), QJsonObject{{"kind", "pen"}}}}}});
  EXPECT_EQ(idsOf(document.elements()), (QStringList{"x", "y"}));
}

TEST(BoardDocument, MatchesAFullParseAfterManyBatches) {
  // The document updated by operations must equal a document built from scratch every time.
  MeetBoardDocument incremental;
  QList<QPair<QString, QJsonObject>> reference;  // the same document kept as an ordered list
  auto referenceStore = [&](const QJsonObject& element) {
    const QString id = element.value("id").toString();
    for (auto& [key, value] : reference) {
      if (key == id) {
        value = element;
        return;
      }
    }
    reference.append({id, element});
  };
  std::uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int batch = 0; batch < 60; ++batch) {
    QJsonArray operations;
    for (int k = 0; k < 20; ++k) {
      const int id = int(next() % 150);
      if (next() % 3 == 0) {
        operations.append(QJsonObject{{"type", "erase"}, {"elementIds", QJsonArray{QString::number(id)}}});
        reference.removeIf([&](const auto& entry) { return entry.first == QString::number(id); });
      } else {
        const QJsonObject element = pen(QString::number(id), (next() % 1000) / 1000.0);
        operations.append(upsert(element));
        referenceStore(element);
      }
    }
    const MeetBoardElements before = incremental.elements();
    incremental.apply(operations);
    QByteArray text = "{\"elements\":{";
    for (qsizetype i = 0; i < reference.size(); ++i) {
      if (i) text += ',';
      text += '"' + reference[i].first.toUtf8() + "\":" + QJsonDocument(reference[i].second).toJson(QJsonDocument::Compact);
    }
    text += "}}";
    const MeetBoardElements full = MeetBoardDocument::fromJsonText(text).elements();
    const MeetBoardElements& mine = incremental.elements();
    ASSERT_EQ(idsOf(mine), idsOf(full)) << "batch " << batch;
    for (qsizetype i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i].toOperation(), full[i].toOperation());
    // Every change gives a new list object, which painters compare.
    EXPECT_FALSE(meetBoardSameList(before, mine));
  }
  // The list is the same object until the next change.
  const MeetBoardElements a = incremental.elements();
  EXPECT_TRUE(meetBoardSameList(a, incremental.elements()));
  const quint64 revision = incremental.revision();
  incremental.apply(upsert(pen("new")));
  EXPECT_GT(incremental.revision(), revision);
  EXPECT_FALSE(meetBoardSameList(a, incremental.elements()));
}

TEST(BoardDocument, UntouchedElementsKeepTheirParsedValues) {
  MeetBoardDocument document;
  document.apply(QJsonArray{upsert(pen("a")), upsert(pen("b"))});
  const MeetBoardElement a = document.elements().at(0);
  document.apply(upsert(pen("b", 0.5)));
  EXPECT_TRUE(document.elements().at(0).isSameAs(a));
  EXPECT_FALSE(document.elements().at(1).isSameAs(a));
}

TEST(BoardText, MeasuresAndWrapsAtReferenceSize) {
  EXPECT_EQ(MeetBoardElement::measureText(QString(), 4, 0.1), QSizeF(0, 0));
  const QSizeF one = MeetBoardElement::measureText("Hello", 4, 0.1);
  EXPECT_GT(one.width(), 0);
  EXPECT_LT(one.width(), 0.2);
  // Twice the width factor: about twice the size.
  const QSizeF big = MeetBoardElement::measureText("Hello", 8, 0.1);
  EXPECT_NEAR(big.width() / one.width(), 2.0, 0.15);
  EXPECT_NEAR(big.height() / one.height(), 2.0, 0.15);
  // Two lines are twice as high as one.
  EXPECT_NEAR(MeetBoardElement::measureText("Hello\nHello", 4, 0.1).height(), 2 * one.height(), 1e-9);
  // Anchored at x 0.99 the text wraps at 24 reference pixels, not at 0.01 of the board.
  const QSizeF narrow = MeetBoardElement::measureText("wrap me here please", 4, 0.99);
  EXPECT_LE(narrow.width(), 24.0 / 1280 + 1e-9);
  EXPECT_GT(narrow.width(), 0.01 * 0.99);
  EXPECT_GT(narrow.height(), 3 * one.height());
  // An element's bounds are its measured size at its anchor.
  const MeetBoardElement text("t", MeetBoardKind::text, {QPointF(0.3, 0.4)}, kMeetBoardDefaultColor, 4, "Hello");
  EXPECT_NEAR(text.bounds().left, 0.3, 1e-12);
  EXPECT_NEAR(text.bounds().width(), one.width(), 1e-9);
  EXPECT_NEAR(text.bounds().height(), one.height(), 1e-9);
  const MeetBoardElement empty("t", MeetBoardKind::text, {QPointF(0.3, 0.4)}, kMeetBoardDefaultColor, 4, "");
  EXPECT_EQ(empty.bounds(), (MeetBoardBox{0.3, 0.4, 0.3, 0.4}));
  EXPECT_TRUE(empty.textClusters().isEmpty());
}

TEST(BoardText, ClustersAndRunsFixtureTable) {
  const QJsonArray cases = wbtest::fixture("text_runs.json").toArray();
  for (const QJsonValue& value : cases) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c.value("name").toString().toStdString());
    const MeetBoardElement element("t", MeetBoardKind::text, {QPointF(0.2, 0.3)}, kMeetBoardDefaultColor, 4,
                                   c.value("text").toString());
    const QList<MeetBoardTextCluster>& clusters = element.textClusters();
    QSet<int> erased;
    for (const QJsonValue& i : c.value("erased").toArray()) erased.insert(i.toInt());
    const QList<MeetBoardTextRun> runs = meetBoardTextRuns(element, erased);
    const QJsonArray expected = c.value("runs").toArray();
    ASSERT_EQ(runs.size(), expected.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
      const QJsonObject run = expected[i].toObject();
      EXPECT_EQ(runs[i].text, run.value("text").toString());
      const MeetBoardTextCluster& at = clusters.at(run.value("at").toInt());
      EXPECT_EQ(runs[i].at, at.rect.topLeft());
    }
  }
}

TEST(BoardText, ClustersFollowCodePointsAndLines) {
  const QString text = QStringLiteral("ab\ncd") + QString::fromUtf16(u"\U0001F600");
  const MeetBoardElement element("t", MeetBoardKind::text, {QPointF(0.2, 0.3)}, kMeetBoardDefaultColor, 4, text);
  const QList<MeetBoardTextCluster>& c = element.textClusters();
  ASSERT_EQ(c.size(), 5);  // a, b, c, d and the emoji; the line break has no box
  EXPECT_EQ(c[4].start, 5);
  EXPECT_EQ(c[4].end, 7);
  EXPECT_DOUBLE_EQ(c[0].rect.top, c[1].rect.top);
  EXPECT_GT(c[2].rect.top, c[1].rect.top);
  EXPECT_GT(c[1].rect.left, c[0].rect.left);
  EXPECT_NEAR(c[0].rect.left, 0.2, 1e-3);
  EXPECT_NEAR(c[0].rect.top, 0.3, 1e-9);
  for (const MeetBoardTextCluster& cluster : c) {
    EXPECT_LE(cluster.rect.right, element.extent().right + 1e-9);
    EXPECT_LE(cluster.rect.bottom, element.extent().bottom + 1e-9);
  }
}

TEST(BoardText, CutsLongTextsAtACodePoint) {
  EXPECT_EQ(meetBoardCutText(QString(1500, 'x'), 1000).size(), 1000);
  EXPECT_EQ(meetBoardCutText("short", 1000), "short");
  // A surrogate pair across the limit is not split: the cut moves before it.
  const QString emoji = QString::fromUtf16(u"\U0001F600");
  const QString straddling = QString(999, 'x') + emoji + "tail";
  EXPECT_EQ(meetBoardCutText(straddling, 1000), QString(999, 'x'));
  const QString fitting = QString(998, 'x') + emoji + "tail";
  EXPECT_EQ(meetBoardCutText(fitting, 1000), QString(998, 'x') + emoji);
}

TEST(BoardIds, AreVersionFourUuidsInLowerCase) {
  static const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  QSet<QString> seen;
  QSet<QChar> variants;
  for (int i = 0; i < 400; ++i) {
    const QString id = newMeetBoardId();
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
    variants.insert(id.at(19));
  }
  EXPECT_EQ(seen.size(), 400);
  EXPECT_EQ(variants.size(), 4);  // 8, 9, a and b all occur
}

// Elements written by anyone are held to the limits the user's own drawing obeys when read: a
// text of the text field's 1,000 characters, 64 points per element (evenly chosen, the ends
// kept, only those entries read), coordinates on the board.
TEST(BoardLimits, ElementsFromOutsideAreHeldToTheLimitsOfOwnDrawing) {
  const auto text = [](const QString& t) {
    return QJsonObject{{"kind", "text"}, {"points", QJsonArray{QJsonValue(QJsonArray{0.1, 0.1})}}, {"text", t}};
  };
  const auto stroke = [](int count) {
    QJsonArray points;
    for (int i = 0; i < count; ++i) points.append(QJsonArray{double(i) / std::max(1, count - 1), 0.5});
    return QJsonObject{{"kind", "pen"}, {"points", points}};
  };
  struct Case {
    const char* name;
    QJsonObject value;
    qsizetype textLength;
    qsizetype points;
    MeetBoardElement::LimitNotes notes;
  };
  const QString emoji = QString::fromUtf16(u"\U0001F600");
  const Case cases[] = {
      {"a text of 1,000 characters stays", text(QString(1000, 'x')), 1000, 1, {}},
      {"a megabyte of text is cut", text(QString(1000000, 'x')), 1000, 1, {1, 0, 0}},
      {"never between the halves of a pair", text(QString(999, 'x') + emoji + "more"), 999, 1, {1, 0, 0}},
      {"64 points stay", stroke(64), 0, 64, {}},
      {"65 points are thinned", stroke(65), 0, 64, {0, 1, 0}},
      {"a million points are thinned", stroke(1000000), 0, 64, {0, 1, 0}},
      {"points off the board", QJsonObject{{"kind", "rectangle"}, {"points", QJsonArray{QJsonArray{-3, 0.5}, QJsonArray{0.5, 1e300}}}},
       0, 2, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeetBoardElement::LimitNotes notes;
    const auto element = MeetBoardElement::parse("e", c.value, &notes);
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ(element->text().size(), c.textLength);
    EXPECT_EQ(element->points().size(), c.points);
    EXPECT_EQ(notes.textsCut, c.notes.textsCut);
    EXPECT_EQ(notes.strokesThinned, c.notes.strokesThinned);
    EXPECT_EQ(notes.pointsMoved, c.notes.pointsMoved);
    for (const QPointF& p : element->points()) {
      EXPECT_TRUE(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1) << p.x() << ", " << p.y();
    }
  }
  // The thinned stroke keeps its ends and its shape's spread.
  const auto thinned = MeetBoardElement::parse("e", stroke(1000000));
  EXPECT_EQ(thinned->points().front(), QPointF(0, 0.5));
  EXPECT_EQ(thinned->points().back(), QPointF(1, 0.5));
  EXPECT_NEAR(thinned->points()[32].x(), 32.0 / 63, 1e-5);
  EXPECT_EQ(MeetBoardElement::parse("e", QJsonObject{{"kind", "rectangle"}, {"points", QJsonArray{QJsonArray{-3, 0.5}, QJsonArray{0.5, 1e300}}}})
                ->points(),
            (MeetBoardPoints{QPointF(0, 0.5), QPointF(0.5, 1)}));
}

// A board holds at most 10,000 entries and a batch writes at most as many: new ids beyond are
// refused (replacing and erasing still work), and both are said in the log. An element held to
// the limits is kept as it now is, not as sent.
TEST(BoardLimits, ABoardAndABatchHoldAtMostTenThousandEntries) {
  ASSERT_EQ(kMeetBoardMaxEntries, 10000);
  QJsonObject many;
  for (int i = 0; i < 10005; ++i) many.insert(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')), pen(QString()));
  testenv::LogCapture logs;
  MeetBoardDocument document = MeetBoardDocument::fromJson(QJsonObject{{"elements", many}});
  EXPECT_EQ(document.entryCount(), 10000);
  EXPECT_EQ(document.elements().size(), 10000);
  EXPECT_FALSE(document.contains("e10004"));
  EXPECT_EQ(logs.linesContainingAny({"Whiteboard: a board read held to the board's limits: 5 new element(s) refused (a board holds 10000)"}).size(), 1)
      << logs.lines().join('\n').toStdString();

  // Full: a new id is refused, a replaced one is taken, an erase makes room.
  document.apply(upsert(pen("new")));
  EXPECT_FALSE(document.contains("new"));
  document.apply(upsert(pen("e00007", 0.9)));
  EXPECT_DOUBLE_EQ(document.element("e00007")->points().front().x(), 0.9);
  document.apply(QJsonObject{{"type", "erase"}, {"elementIds", QJsonArray{"e00001"}}});
  document.apply(upsert(pen("new")));
  EXPECT_TRUE(document.contains("new"));

  // A restore of 15,000 elements after a clear writes 10,000 of them.
  QJsonArray restored;
  for (int i = 0; i < 15000; ++i) restored.append(pen(QStringLiteral("r%1").arg(i)));
  document.apply(QJsonArray{QJsonObject{{"type", "clear"}}, QJsonObject{{"type", "restore"}, {"elements", restored}}});
  EXPECT_EQ(document.entryCount(), 10000);
  EXPECT_TRUE(document.contains("r9999"));
  EXPECT_FALSE(document.contains("r10000"));
  EXPECT_EQ(logs.linesContainingAny({"5000 element(s) left out (a batch writes 10000)"}).size(), 1);

  // A batch of more operations than that: only that many are read.
  QJsonArray operations;
  for (int i = 0; i < 10003; ++i) operations.append(upsert(pen(QStringLiteral("b%1").arg(i))));
  const auto batch = MeetWhiteboardBatch::fromJson(QJsonObject{{"sequence", 2}, {"version", 2}, {"operations", operations}});
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->operations.size(), 10000);
  EXPECT_EQ(logs.linesContainingAny({"Whiteboard: a batch of 10003 operations held to the board's limits: 3 left out (a batch writes 10000)"}).size(), 1);

  // A megabyte of text is not kept for the thousand characters shown.
  MeetBoardDocument small;
  small.apply(QJsonObject{{"type", "text"},
                          {"element", QJsonObject{{"id", "t"}, {"kind", "text"}, {"points", QJsonArray{QJsonValue(QJsonArray{0.1, 0.1})}},
                                                  {"text", QString(1000000, 'x')}}}});
  EXPECT_EQ(small.element("t")->text().size(), 1000);
  EXPECT_LT(small.toJsonText().size(), 2000);
}

}  // namespace
