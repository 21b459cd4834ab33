// The element model: reading elements and documents, writing operations, the document kept up
// to date operation by operation, text layout, character clusters and text runs, element ids.
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_document.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"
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

}  // namespace
