// The painters, checked by sampling pixels: strokes at their centres, widths scaled with the
// board, dots, arrow heads, wrapped text, clipping, the overlay's pens and selection, the eraser
// nib, the export; and the cached document layer, whose partial updates must give the same image
// as painting everything again.
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <limits>
#include <gtest/gtest.h>

#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"
#include "tests/whiteboard/whiteboard_fixture.h"

namespace {

using namespace tesmo::meet;

constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kRed = 0xFFFF0000;

QImage paintDocument(const MeetBoardDocumentPainter& painter, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::magenta);
  QPainter p(&image);
  painter.paint(p, QSizeF(size));
  return image;
}

// Rows of column x whose pixel is mostly blue (the surface is nearly white, so red is high there).
int blueRows(const QImage& image, int x) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) rows += qRed(image.pixel(x, y)) < 128;
  return rows;
}

bool near(QRgb a, QRgb b, int tolerance = 3) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

MeetBoardElement line(const QString& id, QPointF a, QPointF b, QRgb color, double width,
                      MeetBoardKind kind = MeetBoardKind::pen) {
  return MeetBoardElement(id, kind, {a, b}, color, width);
}

TEST(BoardPainter, StrokesPaintAtTheirCentresOnTheBoard) {
  MeetBoardDocumentPainter doc;
  doc.elements = {line("p", {0.1, 0.5}, {0.9, 0.5}, kBlue, 4)};
  const QImage image = paintDocument(doc, QSize(800, 800));  // board (0, 175)-(800, 625)
  EXPECT_TRUE(near(image.pixel(400, 400), kBlue));                    // stroke centre: y = 175 + 0.5 * 450
  EXPECT_TRUE(near(image.pixel(400, 420), kMeetBoardSurface));        // on the board, off the stroke
  EXPECT_TRUE(near(image.pixel(400, 100), kMeetBoardViewBackground));  // around the board
  EXPECT_TRUE(near(image.pixel(400, 700), kMeetBoardViewBackground));
}

TEST(BoardPainter, WidthsScaleWithTheBoardHeight) {
  struct Case {
    QSize view;
    int rows;
  };
  for (const Case c : {Case{{640, 360}, 2}, Case{{1280, 720}, 4}, Case{{2560, 1440}, 8}}) {
    MeetBoardDocumentPainter doc;
    doc.elements = {line("p", {0.1, 0.5}, {0.9, 0.5}, kBlue, 4)};
    const QImage image = paintDocument(doc, c.view);
    EXPECT_EQ(blueRows(image, c.view.width() / 2), c.rows) << c.view.height() << " px high";
  }
}

TEST(BoardPainter, DotsAndArrowHeads) {
  MeetBoardDocumentPainter doc;
  // A stroke whose two points coincide is a round dot of the stroke's width (24 px here).
  doc.elements = {line("dot", {0.25, 0.5}, {0.25, 0.5}, kBlue, 24),
                  line("a1", {0.4, 0.25}, {0.9, 0.25}, kBlue, 1, MeetBoardKind::arrow),
                  line("a6", {0.4, 0.75}, {0.9, 0.75}, kBlue, 6, MeetBoardKind::arrow)};
  const QImage image = paintDocument(doc, QSize(1280, 720));
  EXPECT_TRUE(near(image.pixel(320, 360), kBlue));
  EXPECT_TRUE(near(image.pixel(320 + 9, 360), kBlue));
  EXPECT_TRUE(near(image.pixel(320, 360 - 9), kBlue));
  EXPECT_TRUE(near(image.pixel(320 + 14, 360), kMeetBoardSurface));
  EXPECT_TRUE(near(image.pixel(320 + 9, 360 + 9), kMeetBoardSurface));  // round, not square

  // Barbs leave the tip at 0.55 rad either side of the shaft, 12 px long at width 1, 24 at 6.
  auto along = [](QPointF tip, double length) {
    return (tip - length * QPointF(std::cos(-0.55), std::sin(-0.55))).toPoint();
  };
  // The least red in the 3 x 3 pixels around a point: blue ink there makes it low.
  auto leastRed = [&image](QPoint at) {
    int least = 255;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) least = std::min(least, qRed(image.pixel(at + QPoint(dx, dy))));
    }
    return least;
  };
  const QPointF tip1(1152, 180);
  EXPECT_LT(leastRed(along(tip1, 8)), 150);
  EXPECT_LT(leastRed(along(tip1, 11)), 150);
  EXPECT_GT(leastRed(along(tip1, 16)), 240);
  const QPointF tip6(1152, 540);
  EXPECT_LT(leastRed(along(tip6, 20)), 20);
  EXPECT_GT(leastRed(along(tip6, 31)), 240);
}

TEST(BoardPainter, WideTranslucentStrokesAreEvenAlongTheirPath) {
  // Dense points under a wide translucent pen: no seams at the joins, no darker overlaps.
  MeetBoardPoints wave;
  for (int i = 0; i < 64; ++i) wave.append(QPointF(0.1 + i * 0.008, 0.5 + 0.05 * std::sin(i * 0.25)));
  MeetBoardDocumentPainter doc;
  doc.elements = {MeetBoardElement("h", MeetBoardKind::highlighter, wave, 0x59D97706, 24)};
  const QImage image = paintDocument(doc, QSize(1280, 720));
  const QRgb first = image.pixel(QPointF(wave[1].x() * 1280, wave[1].y() * 720).toPoint());
  EXPECT_FALSE(near(first, kMeetBoardSurface, 10));
  for (qsizetype i = 1; i + 1 < wave.size(); ++i) {
    for (const double offset : {-8.0, 0.0, 8.0}) {  // across the stroke, 12 pixels to either side
      const QPoint at = QPointF(wave[i].x() * 1280, wave[i].y() * 720 + offset).toPoint();
      EXPECT_TRUE(near(image.pixel(at), first, 2)) << "point " << i << " offset " << offset;
    }
  }
}

TEST(BoardPainter, TextIsPaintedWhereItIsMeasured) {
  for (const double x : {0.2, 0.99}) {
    SCOPED_TRACE(x);
    const MeetBoardElement text("t", MeetBoardKind::text, {{x, 0.2}}, kBlue, 4, "Wrap these words");
    MeetBoardDocumentPainter doc;
    doc.elements = {text};
    // A board twice the reference size, with room to the right of the board for overflowing ink.
    const QSize view(2560, 1440);
    const QImage image = paintDocument(doc, view);
    QRect ink;
    for (int y = 0; y < view.height(); ++y) {
      for (int px = 0; px < view.width(); ++px) {
        if (qRed(image.pixel(px, y)) < 160) ink |= QRect(px, y, 1, 1);
      }
    }
    ASSERT_FALSE(ink.isEmpty());
    const MeetBoardBox b = text.bounds();
    const QRectF measured(QPointF(b.left * 2560, b.top * 1440), QPointF(b.right * 2560, b.bottom * 1440));
    EXPECT_GE(ink.left(), measured.left() - 4);
    EXPECT_LE(ink.right(), measured.right() + 8);
    EXPECT_GE(ink.top(), measured.top() - 2);
    EXPECT_LE(ink.bottom(), measured.bottom() + 2);
    // Ink reaches into the last line: the painted text wraps into as many lines as measured.
    EXPECT_GT(ink.bottom(), measured.bottom() - measured.height() / 3);
    if (x > 0.9) EXPECT_GT(measured.height(), 5 * 2 * 4.5 * 4);  // one word per line, or less
  }
}

TEST(BoardPainter, ClipsHidesAndStaysTransparent) {
  MeetBoardDocumentPainter doc;
  doc.camera = MeetBoardCamera(0.5, QPointF(0, 0));
  doc.elements = {line("across", {-0.5, 0.5}, {0.5, 0.5}, kBlue, 8), line("hidden", {0.6, 0.3}, {0.9, 0.3}, kRed, 8)};
  doc.hiddenIds = {"hidden"};
  const QSize view(1600, 900);  // board (400, 225)-(1200, 675)
  QImage image = paintDocument(doc, view);
  EXPECT_TRUE(near(image.pixel(600, 450), kBlue));
  EXPECT_TRUE(near(image.pixel(395, 450), kMeetBoardViewBackground));  // clipped at the board's edge
  EXPECT_TRUE(near(image.pixel(960, 360), kMeetBoardSurface));         // hidden element not painted

  doc.transparent = true;
  image = paintDocument(doc, view);
  EXPECT_EQ(image.pixel(800, 300), QColor(Qt::magenta).rgba());  // the slide underneath shows
  EXPECT_EQ(image.pixel(100, 100), QColor(Qt::magenta).rgba());
  EXPECT_TRUE(near(image.pixel(600, 450), kBlue));
}

TEST(BoardPainter, ElementsAnyParticipantCanSendPaintSafely) {
  // U+072C (Syriac) is in no font installed here: Qt lays it out in its placeholder font, which
  // has no family. The Latin words around it are still drawn.
  const MeetBoardElement syriac("s", MeetBoardKind::text, {{0.1, 0.2}}, kBlue, 8,
                                QStringLiteral("Hi \u072C\u0710 there \U000F0000\U0010FFFD"));
  // Shapes whose radius is infinite or nearly so once mapped onto the board.
  const double huge = std::numeric_limits<double>::max();
  MeetBoardElements shapes;
  for (const MeetBoardKind kind : {MeetBoardKind::ellipse, MeetBoardKind::rectangle, MeetBoardKind::arrow,
                                   MeetBoardKind::line, MeetBoardKind::pen}) {
    shapes << MeetBoardElement(QStringLiteral("inf%1").arg(int(kind)), kind, {{-huge, -huge}, {huge, huge}}, kRed, 4)
           << MeetBoardElement(QStringLiteral("big%1").arg(int(kind)), kind, {{0.5, 0.5}, {1e300, 1e17}}, kRed, 4);
  }
  for (const bool withText : {true, false}) {
    SCOPED_TRACE(withText ? "text" : "shapes");
    MeetBoardDocumentPainter doc;
    doc.elements = withText ? MeetBoardElements{syriac} : shapes;
    doc.elements << line("p", {0.1, 0.9}, {0.9, 0.9}, kBlue, 8);
    const QImage image = paintDocument(doc, QSize(1280, 720));
    EXPECT_TRUE(near(image.pixel(640, 648), kBlue));  // the stroke beside them
    if (withText) {
      int ink = 0;
      for (int y = 100; y < 250; ++y)
        for (int x = 100; x < 700; ++x) ink += qRed(image.pixel(x, y)) < 160;
      EXPECT_GT(ink, 100) << "the words in a covered script are drawn";
    }
    // The same through QPainter alone (a target the board's rasteriser does not draw on).
    QImage plain(QSize(640, 360), QImage::Format_RGB16);
    plain.fill(Qt::white);
    QPainter p(&plain);
    doc.paint(p, QSizeF(plain.size()));
  }
}

TEST(BoardPainter, RepaintTests) {
  MeetBoardDocumentPainter a;
  a.elements = {line("p", {0.1, 0.5}, {0.9, 0.5}, kBlue, 4)};
  a.version = 3;
  a.hiddenIds = {"x"};
  MeetBoardDocumentPainter b = a;
  EXPECT_FALSE(b.shouldRepaint(a));
  b.hiddenIds = QSet<QString>{"x"};  // a different set with the same content
  EXPECT_FALSE(b.shouldRepaint(a));
  b.hiddenIds = {"y"};
  EXPECT_TRUE(b.shouldRepaint(a));
  b = a;
  b.version = 4;
  EXPECT_TRUE(b.shouldRepaint(a));
  b = a;
  b.elements = MeetBoardElements{a.elements.at(0)};  // equal content, another list
  EXPECT_TRUE(b.shouldRepaint(a));
  b = a;
  b.camera = MeetBoardCamera(2, QPointF());
  EXPECT_TRUE(b.shouldRepaint(a));
  b = a;
  b.transparent = true;
  EXPECT_TRUE(b.shouldRepaint(a));

  MeetBoardOverlayPainter o1;
  o1.draft = a.elements.at(0);
  MeetBoardOverlayPainter o2 = o1;
  EXPECT_FALSE(o2.shouldRepaint(o1));
  o2.draft = a.elements.at(0).copyWith(a.elements.at(0).points());
  EXPECT_TRUE(o2.shouldRepaint(o1));
  o2 = o1;
  o2.handles = true;
  EXPECT_TRUE(o2.shouldRepaint(o1));
  o2 = o1;
  o2.pens = {MeetWhiteboardPresence{}};
  EXPECT_TRUE(o2.shouldRepaint(o1));

  const MeetBoardEraserNibPainter n1{{10, 10}, 20};
  EXPECT_FALSE((MeetBoardEraserNibPainter{{10, 10}, 20}).shouldRepaint(n1));
  EXPECT_TRUE((MeetBoardEraserNibPainter{{11, 10}, 20}).shouldRepaint(n1));
  EXPECT_TRUE((MeetBoardEraserNibPainter{{10, 10}, 21}).shouldRepaint(n1));
}

QImage paintOverlay(const MeetBoardOverlayPainter& overlay, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  overlay.paint(p, QSizeF(size));
  return image;
}

MeetWhiteboardPresence penPoint(const QString& gesture, QPointF point, double width = 8) {
  MeetWhiteboardPresence p;
  p.gestureId = gesture;
  p.participantId = "ada";
  p.participantName = "Ada Lovelace";
  p.point = point;
  p.color = kRed;
  p.width = width;
  return p;
}

TEST(BoardOverlay, PaintsPensWithLabelsAsSeparateGestures) {
  MeetBoardOverlayPainter overlay;
  // Two gestures of one participant, interleaved; a third that has sent only its start point.
  overlay.pens = {penPoint("g1", {0.1, 0.2}), penPoint("g2", {0.1, 0.6}), penPoint("g1", {0.4, 0.2}),
                  penPoint("g2", {0.4, 0.6}), penPoint("g3", {0.7, 0.5}, 24)};
  MeetWhiteboardPresence broken = penPoint("g1", {0.9, 0.9});
  broken.hasPoint = false;  // a point with fewer than two numbers is left out
  overlay.pens.append(broken);
  const QImage image = paintOverlay(overlay, QSize(1280, 720));
  EXPECT_TRUE(near(image.pixel(256, 144), kRed));  // on g1
  EXPECT_TRUE(near(image.pixel(256, 432), kRed));  // on g2
  EXPECT_EQ(qAlpha(image.pixel(256, 288)), 0);     // not joined into one line
  // Each gesture is labelled below-right of its last point, on a light background.
  for (const QPoint end : {QPoint(512, 144), QPoint(512, 432)}) {
    EXPECT_GE(qAlpha(image.pixel(end + QPoint(9, 9))), 0xE0);
    EXPECT_EQ(qAlpha(image.pixel(end + QPoint(-9, 9))), 0);
  }
  // The start point alone is a filled circle of half its width (12 px).
  EXPECT_TRUE(near(image.pixel(896, 360), kRed));
  EXPECT_TRUE(near(image.pixel(896 - 10, 360), kRed));
  EXPECT_EQ(qAlpha(image.pixel(896 - 14, 360)), 0);
  EXPECT_EQ(qAlpha(image.pixel(1152, 648 + 4)), 0);  // the broken point drew nothing
}

TEST(BoardOverlay, PaintsFragmentsDraftAndSelection) {
  MeetBoardOverlayPainter overlay;
  overlay.fragments = {line("f", {0.1, 0.1}, {0.3, 0.1}, kBlue, 8)};
  overlay.draft = line("draft", {0.1, 0.9}, {0.3, 0.9}, kRed, 8);
  overlay.selected = MeetBoardElement("r", MeetBoardKind::rectangle, {{0.5, 0.5}, {0.75, 0.75}}, kBlue, 4);
  overlay.handles = true;
  const QImage image = paintOverlay(overlay, QSize(1280, 720));
  EXPECT_TRUE(near(image.pixel(256, 72), kBlue));
  EXPECT_TRUE(near(image.pixel(256, 648), kRed));
  // Frame 6 px outside the element's box: left edge at x = 640 - 6.
  EXPECT_GT(qAlpha(image.pixel(634, 450)), 100);
  EXPECT_GT(qBlue(image.pixel(634, 450)), 150);
  EXPECT_EQ(qAlpha(image.pixel(640, 450)), 0);
  // A white handle square centred on the frame's top-left corner.
  EXPECT_TRUE(near(image.pixel(634 + 3, 354 + 3), 0xFFFFFFFF));
  overlay.handles = false;
  EXPECT_EQ(qAlpha(paintOverlay(overlay, QSize(1280, 720)).pixel(634 + 3, 354 + 3)), 0);
}

TEST(BoardOverlay, EraserNibRadiusIsLimited) {
  struct Case {
    double radius;
    double drawn;
  };
  for (const Case c : {Case{2, 6}, Case{40, 40}, Case{500, 200}}) {
    SCOPED_TRACE(c.radius);
    QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    MeetBoardEraserNibPainter{{300, 300}, c.radius}.paint(p, QSizeF(600, 600));
    p.end();
    EXPECT_GT(qAlpha(image.pixel(300 + int(c.drawn), 300)), 100);
    EXPECT_EQ(qAlpha(image.pixel(300 + int(c.drawn) + 4, 300)), 0);
    EXPECT_EQ(qAlpha(image.pixel(300 + int(c.drawn) - 4, 300)), 0);
  }
}

TEST(BoardExport, IsTheWholeBoardAt1920By1080) {
  const MeetBoardElements elements{line("p", {0.1, 0.5}, {0.9, 0.5}, kBlue, 4),
                                   line("edge", {0.95, 0.2}, {1.3, 0.2}, kRed, 8)};
  const QImage image = renderMeetBoardExport(elements);
  EXPECT_EQ(image.size(), QSize(1920, 1080));
  for (const QPoint corner : {QPoint(0, 0), QPoint(1919, 0), QPoint(0, 1079), QPoint(1919, 1079)}) {
    EXPECT_EQ(image.pixel(corner), kMeetBoardSurface);
  }
  EXPECT_EQ(blueRows(image, 960), 6);  // a 4-pixel pen is 6 pixels wide at 1080
  EXPECT_TRUE(near(image.pixel(1915, 216), kRed));  // drawn to the canvas edge, whatever the view
  // The PNG is the same picture.
  const QByteArray png = meetBoardExportPng(elements);
  QBuffer buffer;
  buffer.setData(png);
  QImageReader reader(&buffer, "PNG");
  const QImage decoded = reader.read();
  EXPECT_EQ(decoded.size(), QSize(1920, 1080));
  EXPECT_EQ(decoded.pixel(5, 5), kMeetBoardSurface);
  EXPECT_TRUE(near(decoded.pixel(960, 540), kBlue));
}

// A mixed document for the layer tests: strokes, shapes and texts scattered over the board.
MeetBoardElements mixedElements(int count, int seed, const QString& prefix = "e") {
  std::uint32_t state = std::uint32_t(seed);
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1 << 24);
  };
  MeetBoardElements out;
  for (int i = 0; i < count; ++i) {
    const QString id = prefix + QString::number(i);
    const QPointF at(next() * 0.9, next() * 0.9);
    const QRgb color = 0xFF000000 | (std::uint32_t(next() * 0xFFFFFF));
    switch (i % 4) {
      case 0: {
        MeetBoardPoints points;
        for (int k = 0; k < 16; ++k) points.append(at + QPointF(k * 0.004, 0.02 * std::sin(k + i)));
        out.append(MeetBoardElement(id, MeetBoardKind::pen, points, color, 2 + next() * 6));
        break;
      }
      case 1:
        out.append(MeetBoardElement(id, i % 8 == 1 ? MeetBoardKind::arrow : MeetBoardKind::rectangle,
                                    {at, at + QPointF(0.05, 0.04)}, color, 3));
        break;
      case 2:
        out.append(MeetBoardElement(id, MeetBoardKind::text, {at}, color, 3, QStringLiteral("Note %1").arg(i)));
        break;
      default:
        out.append(MeetBoardElement(id, MeetBoardKind::highlighter, {at, at + QPointF(0.06, 0.01)},
                                    (color & 0x00FFFFFF) | 0x59000000, 12));
    }
  }
  return out;
}

void expectSameImage(const QImage& a, const QImage& b) {
  ASSERT_EQ(a.size(), b.size());
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) differing += !near(ra[x], rb[x], 1);
  }
  EXPECT_EQ(differing, 0);
  if (differing && qEnvironmentVariableIsSet("WB_DUMP")) {
    static int n = 0;
    a.save(QStringLiteral("/tmp/wb_layer_%1.png").arg(n));
    b.save(QStringLiteral("/tmp/wb_full_%1.png").arg(n++));
  }
}

TEST(BoardDocumentLayer, PartialUpdatesMatchAFullRepaint) {
  const QSize view(960, 600);
  MeetBoardDocumentLayer layer;
  MeetBoardDocumentPainter doc;
  doc.camera = MeetBoardCamera(1.2, QPointF(20, -10));
  doc.elements = mixedElements(240, 1);
  auto reference = [&] {
    QImage image(view, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);  // what a transparent layer starts from
    QPainter p(&image);
    doc.paint(p, QSizeF(view));
    p.end();
    return image;
  };
  // Painted three times from scratch at one camera: straight from the rasteriser, then with the
  // inks it makes, then with the inks kept.
  std::vector<size_t> inkMemory;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    layer.invalidate();
    EXPECT_EQ(layer.update(doc, view), MeetBoardDocumentLayer::Repaint::full);
    expectSameImage(layer.image(), reference());
    inkMemory.push_back(MeetBoardInk::memoryInUse());
  }
  EXPECT_GT(inkMemory[1], inkMemory[0] + 50000);   // the strokes' coverage, made the second time
  EXPECT_EQ(inkMemory[2], inkMemory[1]);            // and then only blended
  EXPECT_EQ(layer.update(doc, view), MeetBoardDocumentLayer::Repaint::none);
  auto check = [&](MeetBoardDocumentLayer::Repaint expected) {
    SCOPED_TRACE(doc.version);
    ++doc.version;
    EXPECT_EQ(layer.update(doc, view), expected);
    expectSameImage(layer.image(), reference());
  };

  // A batch of new elements on top.
  doc.elements = doc.elements + mixedElements(12, 2, "new");
  check(MeetBoardDocumentLayer::Repaint::appended);
  // An element replaced in place (moved), and one under others.
  MeetBoardElements edited = doc.elements;
  edited[5] = edited[5].translated({0.05, 0.05});
  edited[120] = edited[120].copyWith(edited[120].points(), std::nullopt, QStringLiteral("Changed"));
  doc.elements = edited;
  check(MeetBoardDocumentLayer::Repaint::partial);
  // Elements erased.
  edited = doc.elements;
  edited.remove(200, 3);
  edited.remove(7);
  doc.elements = edited;
  check(MeetBoardDocumentLayer::Repaint::partial);
  // The eraser hides elements while its gesture runs, then shows one again.
  doc.hiddenIds = {doc.elements[10].id(), doc.elements[11].id(), doc.elements[150].id()};
  check(MeetBoardDocumentLayer::Repaint::partial);
  doc.hiddenIds.remove(doc.elements[11].id());
  check(MeetBoardDocumentLayer::Repaint::partial);
  // Hidden ids and new elements at once.
  doc.elements = doc.elements + mixedElements(3, 3, "late");
  doc.hiddenIds.insert(doc.elements[20].id());
  check(MeetBoardDocumentLayer::Repaint::partial);
  // A new stacking order repaints everything.
  edited = doc.elements;
  std::swap(edited[30], edited[40]);
  doc.elements = edited;
  check(MeetBoardDocumentLayer::Repaint::full);
  // So do a clear and a new camera.
  doc.elements = {};
  check(MeetBoardDocumentLayer::Repaint::full);
  doc.elements = mixedElements(50, 4);
  check(MeetBoardDocumentLayer::Repaint::appended);
  doc.camera = MeetBoardCamera();
  check(MeetBoardDocumentLayer::Repaint::full);
  // The transparent layer of a slide, updated partially too.
  doc.transparent = true;
  check(MeetBoardDocumentLayer::Repaint::full);
  edited = doc.elements;
  edited.remove(3);
  doc.elements = edited;
  check(MeetBoardDocumentLayer::Repaint::partial);
}

TEST(BoardDocumentLayer, DrawsItsImageIntoTheView) {
  MeetBoardDocumentLayer layer;
  MeetBoardDocumentPainter doc;
  doc.elements = {line("p", {0.1, 0.5}, {0.9, 0.5}, kBlue, 4)};
  layer.update(doc, QSize(640, 400), 2);
  EXPECT_EQ(layer.image().size(), QSize(1280, 800));
  QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(2);
  target.fill(Qt::black);
  QPainter p(&target);
  layer.draw(p);
  p.end();
  EXPECT_TRUE(near(target.pixel(640, 400), kBlue));
  EXPECT_TRUE(near(target.pixel(640, 430), kMeetBoardSurface));
  EXPECT_TRUE(near(target.pixel(640, 10), kMeetBoardViewBackground));
}

// A repaint of everything with a time budget goes in steps, each call doing one when the budget
// is nothing; meanwhile the view shows the image as it was (same view and camera) or the
// background, never half an element. The result is the image a repaint at once gives; a change
// of camera, or a board read anew, drops the work for the old one; elements added meanwhile are
// painted once it is done.
TEST(BoardDocumentLayer, ARepaintOfEverythingGoesInStepsAndDropsTheWorkOfABoardThatChanged) {
  const QSize view(960, 600);
  const auto reference = [&](const MeetBoardDocumentPainter& doc) {
    MeetBoardDocumentLayer once;
    EXPECT_EQ(once.update(doc, view), MeetBoardDocumentLayer::Repaint::full);
    return once.image();
  };
  const auto drawn = [&](const MeetBoardDocumentLayer& layer) {
    QImage target(view, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::magenta);
    QPainter p(&target);
    layer.draw(p);
    p.end();
    return target;
  };
  // Calls update with no budget until the layer is done; how many calls it took.
  const auto steps = [&](MeetBoardDocumentLayer& layer, const MeetBoardDocumentPainter& doc) {
    int calls = 0;
    MeetBoardDocumentLayer::Repaint r = MeetBoardDocumentLayer::Repaint::pending;
    while (r == MeetBoardDocumentLayer::Repaint::pending && calls < 100000) {
      r = layer.update(doc, view, 1, 0);
      ++calls;
      EXPECT_EQ(layer.pending(), r == MeetBoardDocumentLayer::Repaint::pending);
    }
    EXPECT_EQ(r, MeetBoardDocumentLayer::Repaint::full);
    return calls;
  };

  MeetBoardDocumentPainter doc;
  doc.camera = MeetBoardCamera(1.1, QPointF(10, 5));
  doc.elements = mixedElements(600, 6);
  MeetBoardDocumentLayer layer;
  // The first step: nothing is painted yet, the view shows the background alone.
  EXPECT_EQ(layer.update(doc, view, 1, 0), MeetBoardDocumentLayer::Repaint::pending);
  MeetBoardDocumentPainter empty = doc;
  empty.elements = {};
  expectSameImage(drawn(layer), reference(empty));
  EXPECT_GT(steps(layer, doc), 10);
  const QImage first = reference(doc);
  expectSameImage(layer.image(), first);
  expectSameImage(drawn(layer), first);

  // A new stacking order repaints everything; until some tiles are done the old image shows.
  MeetBoardElements swapped = doc.elements;
  std::swap(swapped[10], swapped[500]);
  MeetBoardDocumentPainter next = doc;
  next.elements = swapped;
  ++next.version;
  EXPECT_EQ(layer.update(next, view, 1, 0), MeetBoardDocumentLayer::Repaint::pending);
  expectSameImage(drawn(layer), first);
  // Elements added on top meanwhile: the repaint goes on, then they are painted.
  MeetBoardDocumentPainter more = next;
  more.elements = swapped + mixedElements(5, 7, "late");
  ++more.version;
  EXPECT_GT(steps(layer, more), 1);
  expectSameImage(layer.image(), reference(more));

  // The camera changes half way: the repaint for the old one is dropped, and the new one is
  // painted from the start.
  MeetBoardDocumentPainter zoomed = more;
  zoomed.camera = MeetBoardCamera(2, QPointF(-200, -100));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(layer.update(zoomed, view, 1, 0), MeetBoardDocumentLayer::Repaint::pending);
  MeetBoardDocumentPainter back = more;
  back.camera = MeetBoardCamera(1.5, QPointF(30, 0));
  steps(layer, back);
  expectSameImage(layer.image(), reference(back));

  // A board read anew (another bottom element) drops the work for the old one too.
  MeetBoardDocumentPainter reread = back;
  reread.elements = swapped;
  std::swap(reread.elements[0], reread.elements[1]);
  ++reread.version;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(layer.update(reread, view, 1, 0), MeetBoardDocumentLayer::Repaint::pending);
  MeetBoardDocumentPainter fresh = back;
  fresh.elements = mixedElements(300, 8, "fresh");
  ++fresh.version;
  steps(layer, fresh);
  expectSameImage(layer.image(), reference(fresh));
}

}  // namespace
