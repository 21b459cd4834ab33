/*
 * Turns element JSON into immutable values that can be hit tested, moved, resized and painted, and
 * writes them back as JSON or upsert operations. parse limits its input before building a value,
 * while the plain constructor checks nothing. Derived data is filled in behind const methods on
 * first use: text bounds and character boxes come from a layout made at 1280 x 720 reference size
 * and divided down to board units. Moves and resizes go through copyWith, which starts a new body,
 * so kept values never go stale. These lazy fields have no lock, so copies sharing a body must
 * stay on one thread.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_element.h"

#include <QGuiApplication>

#include "tesmo_meet/src/whiteboard/whiteboard_glyphs.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tesmo::meet {

namespace {

struct KindNames {
  const char* wire;
  const char* operation;
};
// Indexed by the value of MeetBoardKind, so the rows must stay in the enum's order: arrow is 3 and
// finds {"arrow", "shape"}. Four kinds share "shape", so an operation's type alone does not tell
// the kind.
constexpr KindNames kKindNames[] = {
    {"pen", "stroke"},      {"highlighter", "highlighter"}, {"line", "shape"}, {"arrow", "shape"},
    {"rectangle", "shape"}, {"ellipse", "shape"},           {"text", "text"},
};

// Reference text is laid out for a device of 72 dots per inch, where a point is a pixel: font
// sizes can then be given as fractional pixels, independent of the screen's density.
const QPaintDevice* referenceDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2835);  // 72.01 dpi, read back as 72
    image.setDotsPerMeterY(2835);
    return image;
  }();
  return &device;
}

// Line breaks as the layout engine understands them: '\n', '\r' and "\r\n" end a line. The text
// keeps its length so that character indices stay those of the element's text.
QString shownText(const QString& text) {
  QString shown = text;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QChar c = shown.at(i);
    if (c == u'\n') {
      shown[i] = QChar::LineSeparator;
    } else if (c == u'\r') {
      // In "\r\n" the '\r' becomes a zero-width space and the '\n' that follows becomes the break,
      // so the pair ends one line, not two. "a\r\nb" stays four units long.
      const bool pair = i + 1 < shown.size() && shown.at(i + 1) == u'\n';
      shown[i] = pair ? QChar(0x200B) : QChar(QChar::LineSeparator);
    }
  }
  return shown;
}

double readColorNumber(double value) {
  // The low 32 bits of the value truncated to an integer, for any finite value.
  double v = std::fmod(std::trunc(value), 4294967296.0);
  // fmod keeps the sign of its first operand, so negative values are shifted up: -1 becomes
  // 4294967295, which is 0xFFFFFFFF. Converting a negative double straight to quint32 would be
  // undefined.
  if (v < 0) v += 4294967296.0;
  return v;
}

}  // namespace

QString meetBoardWireKind(MeetBoardKind kind) {
  return QString::fromLatin1(kKindNames[static_cast<int>(kind)].wire);
}

QString meetBoardOperationType(MeetBoardKind kind) {
  return QString::fromLatin1(kKindNames[static_cast<int>(kind)].operation);
}

// The row index is cast back to the enum, the reverse of the lookup in meetBoardWireKind, so both
// depend on the same row order.
std::optional<MeetBoardKind> parseMeetBoardKind(const QString& wireKind) {
  for (int i = 0; i < int(std::size(kKindNames)); ++i) {
    if (wireKind == QLatin1String(kKindNames[i].wire)) return static_cast<MeetBoardKind>(i);
  }
  return std::nullopt;
}

double meetBoardUnit(double value) {
  if (!std::isfinite(value)) return 0;
  return meetBoardLimit(value, 0, 1);
}

// ---- Text layout ------------------------------------------------------------------------

MeetBoardTextLayout::MeetBoardTextLayout(const QString& text, double width, double wrapWidth)
    : shown_(shownText(text)), wrapWidth_(wrapWidth) {
  QFont font = QGuiApplication::font();
  // A width of 4 gives 18 points, which are 18 pixels on the reference device. The floor keeps the
  // size positive as setPointSizeF requires, and with the constant as first argument a NaN width
  // gives 0.1 too.
  font.setPointSizeF(std::max(0.1, 4.5 * width));
  // Without hinting the glyph advances are not rounded to the pixel grid, so the layout can be
  // painted at another scale with the same proportions.
  font.setHintingPreference(QFont::PreferNoHinting);
  layout_ = std::make_unique<QTextLayout>(shown_, font, referenceDevice());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);

  double y = 0;
  double widest = 0;
  bool wrapped = false;
  extent_ = {};
  layout_->beginLayout();
  for (;;) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(wrapWidth_);
    line.setPosition(QPointF(0, y));
    const int end = line.textStart() + line.textLength();
    // A line that stops before the end of the text without a separator was broken by wrapping, not
    // by the writer. One such line is enough to make the whole text count as wrapped.
    if (end < shown_.size() && shown_.at(end - 1) != QChar::LineSeparator) wrapped = true;
    widest = std::max(widest, line.naturalTextWidth());
    // The reach takes the larger of the two widths, so that extent_ also covers trailing spaces
    // and overlong words that size_ can leave out.
    const double reach = std::max({line.naturalTextWidth(), line.horizontalAdvance(), 0.0});
    extent_ = extent_.united({line.x(), y, line.x() + reach, y + line.height()});
    y += line.height();
  }
  layout_->endLayout();
  // Wrapped text takes the full wrap width: at 300 pixels it is 300 wide even if its longest line
  // measures 280. Unwrapped text takes its widest line, and an empty text is 0 x 0 whatever height
  // the loop added up.
  size_ = shown_.isEmpty() ? QSizeF(0, 0) : QSizeF(wrapped ? wrapWidth_ : std::min(widest, wrapWidth_), y);
  extent_ = extent_.united({0, 0, size_.width(), size_.height()});
}

MeetBoardTextLayout::~MeetBoardTextLayout() = default;

// An anchor at 0.25 leaves 0.75 x 1280 = 960 pixels up to the right edge. At 0.99 only 12.8 would
// be left, so the minimum of 24 applies.
double MeetBoardTextLayout::referenceWrapWidth(double anchorX) {
  const double wrap = (1 - anchorX) * kMeetBoardReferenceWidth;
  // A NaN anchor gets the smallest width rather than an undefined layout.
  return wrap >= 24 ? wrap : 24;
}

std::optional<MeetBoardBox> MeetBoardTextLayout::selectionBox(int start, int end) const {
  if (start < 0 || start >= shown_.size()) return std::nullopt;
  const QChar c = shown_.at(start);
  if (c == QChar::LineSeparator) return std::nullopt;
  const QTextLine line = layout_->lineForTextPosition(start);
  if (!line.isValid()) return std::nullopt;
  const int lineEnd = line.textStart() + line.textLength();
  const double x1 = line.cursorToX(start);
  // The range is cut at the end of the line that holds start, so a range running over a break gets
  // a box on its first line only. In right-to-left text the end lies left of the start, which is
  // why the box below sorts the two.
  const double x2 = line.cursorToX(std::min(end, lineEnd));
  return MeetBoardBox{std::min(x1, x2), line.y(), std::max(x1, x2), line.y() + line.height()};
}

void MeetBoardTextLayout::draw(QPainter& painter, QRgb color) const {
  painter.setPen(QColor::fromRgba(color));
  layout_->draw(&painter, QPointF(0, 0));
}

const MeetBoardGlyphPlan& MeetBoardTextLayout::glyphPlan() const {
  // The layout is final once the constructor returns, so the plan is made once and never has to be
  // renewed.
  if (!plan_) plan_ = std::make_unique<MeetBoardGlyphPlan>(MeetBoardGlyphPlan::of(*layout_));
  return *plan_;
}

// ---- Element ----------------------------------------------------------------------------

struct MeetBoardElement::Data {
  QString id;
  MeetBoardKind kind = MeetBoardKind::pen;
  MeetBoardPoints points;
  QRgb color = kMeetBoardDefaultColor;
  double width = 4;
  QString text;

  // Derived once, on first use. The element is used on the UI thread only.
  mutable std::optional<MeetBoardBox> bounds;
  mutable std::optional<MeetBoardBox> extent;
  // Kept apart from the pointer because a null layout is a valid result, for example for a shape
  // or an empty text.
  mutable bool layoutDone = false;
  mutable std::shared_ptr<const MeetBoardTextLayout> layout;
  mutable std::shared_ptr<const MeetBoardTextLayout> otherLayout;  // another wrap width
  // Optional, so that an empty list counts as computed and is not built again.
  mutable std::optional<QList<MeetBoardTextCluster>> clusters;
  mutable std::shared_ptr<const MeetBoardInk> ink;
};

// Takes the fields as they are; callers must bring their own limits. A line, arrow, rectangle or
// ellipse needs at least one point, since hitTest reads the first and last without checking.
MeetBoardElement::MeetBoardElement(QString id, MeetBoardKind kind, MeetBoardPoints points, QRgb color,
                                   double width, QString text)
    : d_(std::make_shared<Data>()) {
  d_->id = std::move(id);
  d_->kind = kind;
  d_->points = std::move(points);
  d_->color = color;
  d_->width = width;
  d_->text = std::move(text);
}

std::optional<MeetBoardElement> MeetBoardElement::parse(const QString& id, const QJsonValue& value,
                                                        LimitNotes* notes) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue kindValue = object.value(QLatin1String("kind"));
  const auto kind = parseMeetBoardKind(kindValue.isString() ? kindValue.toString() : QString());
  if (!kind) return std::nullopt;

  MeetBoardPoints points;
  // A missing or wrongly typed `points` reads as an empty array and ends in the refusal after the
  // loop.
  const QJsonArray entries = object.value(QLatin1String("points")).toArray();
  const qsizetype count = entries.size();
  // A stroke with more points than the user's own strokes carry per element is thinned evenly:
  // only the chosen entries are read, so its cost does not grow with what was sent.
  const bool thinned = count > kMeetBoardPointsPerElement;
  const qsizetype taken = thinned ? kMeetBoardPointsPerElement : count;
  points.reserve(taken);
  bool moved = false;
  for (qsizetype k = 0; k < taken; ++k) {
    // Spreads the picks from the first entry to the last, rounded to the nearest index: with 127
    // entries and 64 picks the step is 126 / 63 = 2, giving 0, 2, 4 up to 126. The step is above 1
    // whenever thinning happens, so no entry is picked twice.
    const qsizetype i = thinned ? qsizetype((double(k) * double(count - 1)) / double(taken - 1) + 0.5) : k;
    const QJsonValue entry = entries.at(i);
    // A malformed entry is passed over and its neighbours are joined. Picks are made before this
    // check, so a thinned stroke can end up with fewer points than the limit.
    if (!entry.isArray()) continue;
    const QJsonArray pair = entry.toArray();
    if (pair.size() < 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble()) continue;
    const double x = pair.at(0).toDouble();
    const double y = pair.at(1).toDouble();
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // On the board, as the user's own drawing is.
    const QPointF p(meetBoardLimit(x, 0, 1), meetBoardLimit(y, 0, 1));
    // (1.2, 0.5) becomes (1, 0.5) and sets the flag. However many points are moved, the element
    // adds one to pointsMoved.
    if (p.x() != x || p.y() != y) moved = true;
    points.append(p);
  }
  if (points.isEmpty()) return std::nullopt;
  // Counted after bad entries are dropped: a stroke with two entries, one of them malformed, is
  // refused. Text needs only its anchor.
  if (points.size() < 2 && *kind != MeetBoardKind::text) return std::nullopt;

  // A colour or width that is present but not a number is read as missing.
  const QJsonValue colorValue = object.value(QLatin1String("color"));
  const QRgb color =
      colorValue.isDouble() ? QRgb(quint32(readColorNumber(colorValue.toDouble()))) : kMeetBoardDefaultColor;
  const QJsonValue widthValue = object.value(QLatin1String("width"));
  const double width = meetBoardLimit(widthValue.isDouble() ? widthValue.toDouble() : 4.0, 1, 24);

  const QJsonValue textValue = object.value(QLatin1String("text"));
  QString text;
  // Numbers and booleans are accepted as text, so 12.5 reads as "12.5". Null, arrays and objects
  // leave the text empty, but the element is still accepted.
  if (textValue.isString()) {
    text = textValue.toString();
  } else if (textValue.isDouble()) {
    text = QString::number(textValue.toDouble(), 'g', QLocale::FloatingPointShortest);
  } else if (textValue.isBool()) {
    text = textValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  }
  // No longer than the text field lets the user type.
  const bool cut = text.size() > MeetBoardTextSession::kMaxTextLength;
  if (cut) text = meetBoardCutText(text, MeetBoardTextSession::kMaxTextLength);
  // The counts are added to, not reset, so one LimitNotes can sum up a whole batch. Refused
  // elements have returned by now and are not counted.
  if (notes) {
    notes->textsCut += cut ? 1 : 0;
    notes->strokesThinned += thinned ? 1 : 0;
    notes->pointsMoved += moved ? 1 : 0;
  }
  return MeetBoardElement(id, *kind, std::move(points), color, width, std::move(text));
}

const QString& MeetBoardElement::id() const { return d_->id; }
MeetBoardKind MeetBoardElement::kind() const { return d_->kind; }
const MeetBoardPoints& MeetBoardElement::points() const { return d_->points; }
QRgb MeetBoardElement::color() const { return d_->color; }
double MeetBoardElement::width() const { return d_->width; }
const QString& MeetBoardElement::text() const { return d_->text; }

const MeetBoardTextLayout* MeetBoardElement::textLayout() const {
  if (!d_->layoutDone) {
    d_->layoutDone = true;
    if (d_->kind == MeetBoardKind::text && !d_->text.isEmpty() && !d_->points.isEmpty()) {
      // The wrap width depends on the anchor's x, so a text moved sideways is laid out again in
      // its new element and may break its lines elsewhere.
      d_->layout = layoutTextAtReference(d_->text, d_->width, d_->points.front().x());
    }
  }
  return d_->layout.get();
}

std::shared_ptr<const MeetBoardTextLayout> MeetBoardElement::textLayoutWrappedAt(double wrapWidth) const {
  const MeetBoardTextLayout* own = textLayout();
  if (!own) return nullptr;
  // The tolerance is relative, about 0.001 pixels at a width of 960, so rounding noise in the
  // caller's width does not cause a new layout.
  if (std::abs(own->wrapWidth() - wrapWidth) <= 1e-6 * std::max(1.0, wrapWidth)) return d_->layout;
  // There is one slot for other widths: asking for a different one replaces it. A caller still
  // holding the earlier layout keeps it alive through its shared pointer.
  if (!d_->otherLayout || std::abs(d_->otherLayout->wrapWidth() - wrapWidth) > 1e-6 * std::max(1.0, wrapWidth)) {
    d_->otherLayout = std::make_shared<MeetBoardTextLayout>(d_->text, d_->width, wrapWidth);
  }
  return d_->otherLayout;
}

std::shared_ptr<const MeetBoardInk> MeetBoardElement::keptInk() const { return d_->ink; }

// Writes to the shared body, so every copy of this element sees the new ink. Whether kept ink
// still suits a placement is not checked here; the caller has to decide that.
void MeetBoardElement::keepInk(std::shared_ptr<const MeetBoardInk> ink) const { d_->ink = std::move(ink); }

const MeetBoardBox& MeetBoardElement::bounds() const {
  if (!d_->bounds) {
    if (d_->kind == MeetBoardKind::text) {
      const QPointF anchor = d_->points.isEmpty() ? QPointF() : d_->points.front();
      const MeetBoardTextLayout* layout = textLayout();
      // A layout of 320 x 36 pixels becomes 0.25 x 0.05 board units. Empty text has no layout and
      // gives a box of no size at the anchor.
      const QSizeF size = layout ? QSizeF(layout->size().width() / kMeetBoardReferenceWidth,
                                          layout->size().height() / kMeetBoardReferenceHeight)
                                 : QSizeF(0, 0);
      d_->bounds = MeetBoardBox{anchor.x(), anchor.y(), anchor.x() + size.width(), anchor.y() + size.height()};
    } else {
      d_->bounds = MeetBoardBox::around(d_->points);
    }
  }
  return *d_->bounds;
}

const MeetBoardBox& MeetBoardElement::extent() const {
  if (!d_->extent) {
    MeetBoardBox box = bounds();
    if (const MeetBoardTextLayout* layout = textLayout()) {
      // The layout's extent is relative to its own top-left, so it is scaled and shifted to the
      // element's corner. Uniting it with the bounds means the result is never smaller than them.
      const MeetBoardBox e = layout->extent();
      box = box.united({box.left + e.left / kMeetBoardReferenceWidth, box.top + e.top / kMeetBoardReferenceHeight,
                        box.left + e.right / kMeetBoardReferenceWidth,
                        box.top + e.bottom / kMeetBoardReferenceHeight});
    }
    d_->extent = box;
  }
  return *d_->extent;
}

const QList<MeetBoardTextCluster>& MeetBoardElement::textClusters() const {
  if (!d_->clusters) {
    QList<MeetBoardTextCluster> clusters;
    if (const MeetBoardTextLayout* layout = textLayout()) {
      const QPointF anchor = d_->points.front();
      const QString& text = d_->text;
      int b = 0;
      while (b < text.size()) {
        // A surrogate pair is taken as one step, so a character outside the basic plane is never
        // split into two clusters.
        const int end = (text.at(b).isHighSurrogate() && b + 1 < text.size()) ? b + 2 : b + 1;
        // Line breaks have no box and add no cluster, so cluster indices differ from text indices:
        // in "a\nb" cluster 1 covers the range [2, 3).
        if (const auto box = layout->selectionBox(b, end)) {
          clusters.append({b, end,
                           MeetBoardBox{box->left / kMeetBoardReferenceWidth + anchor.x(),
                                        box->top / kMeetBoardReferenceHeight + anchor.y(),
                                        box->right / kMeetBoardReferenceWidth + anchor.x(),
                                        box->bottom / kMeetBoardReferenceHeight + anchor.y()}});
        }
        b = end;
      }
    }
    d_->clusters = std::move(clusters);
  }
  return *d_->clusters;
}

QJsonObject MeetBoardElement::toJson() const {
  QJsonArray points;
  for (const QPointF& p : d_->points) points.append(QJsonArray{meetBoardUnit(p.x()), meetBoardUnit(p.y())});
  // The colour goes through quint32 so that it is written as a positive number: the default
  // 0xFF2563EB becomes 4280640491, which parse reads back unchanged.
  QJsonObject element{
      {QStringLiteral("id"), d_->id},
      {QStringLiteral("kind"), meetBoardWireKind(d_->kind)},
      {QStringLiteral("color"), qint64(quint32(d_->color))},
      {QStringLiteral("width"), d_->width},
      {QStringLiteral("points"), points},
  };
  if (d_->kind == MeetBoardKind::text) element.insert(QStringLiteral("text"), d_->text);
  return element;
}

QJsonObject MeetBoardElement::toOperation() const {
  return QJsonObject{{QStringLiteral("type"), meetBoardOperationType(d_->kind)}, {QStringLiteral("element"), toJson()}};
}

// The new body starts with nothing derived and no kept ink. With the id left out it keeps the old
// one, so applying its operation to a document replaces the original in place.
MeetBoardElement MeetBoardElement::copyWith(MeetBoardPoints points, std::optional<QString> id,
                                            std::optional<QString> text) const {
  return MeetBoardElement(id ? *id : d_->id, d_->kind, std::move(points), d_->color, d_->width,
                          text ? *text : d_->text);
}

bool MeetBoardElement::hitTest(QPointF p, double tolerance, bool includeInterior) const {
  using namespace boardgeom;
  if (d_->kind == MeetBoardKind::text) return bounds().inflated(tolerance).contains(p);
  // Half the stroke width as a share of the board's height, plus the tolerance: a width of 4 adds
  // 4 / 720 / 2, about 0.0028.
  const double reach = d_->width / kMeetBoardReferenceHeight / 2 + tolerance;
  // Rejects distant points by the box alone, before a freehand stroke has to be walked segment by
  // segment.
  if (!bounds().inflated(reach).contains(p)) return false;
  const MeetBoardPoints& pts = d_->points;
  switch (d_->kind) {
    case MeetBoardKind::pen:
    case MeetBoardKind::highlighter:
      for (qsizetype i = 0; i + 1 < pts.size(); ++i) {
        if (distanceToSegment(pts[i], pts[i + 1], p) <= reach) return true;
      }
      return false;
    case MeetBoardKind::line:
    case MeetBoardKind::arrow:
      return distanceToSegment(pts.front(), pts.back(), p) <= reach;
    case MeetBoardKind::rectangle: {
      // The corners are sorted first, since a shape may have been dragged up or to the left.
      const MeetBoardBox box = MeetBoardBox::normalised(pts.front(), pts.back());
      return includeInterior ? box.contains(p) : distanceToRectOutline(box, p) <= reach;
    }
    case MeetBoardKind::ellipse: {
      const MeetBoardBox box = MeetBoardBox::normalised(pts.front(), pts.back());
      return includeInterior ? insideEllipse(box, p) : distanceToEllipseOutline(box, p) <= reach;
    }
    case MeetBoardKind::text:
      break;
  }
  return false;
}

MeetBoardElement MeetBoardElement::translated(QPointF offset) const {
  const MeetBoardBox& box = bounds();
  // Limit the move so that the element stays on the board. An element wider (or taller) than
  // the board has no such range: it does not move along that axis at all.
  auto limitAxis = [](double d, double low, double high) { return low <= high ? meetBoardLimit(d, low, high) : 0.0; };
  // A box spanning 0.6 to 0.9 can move right by 0.1 at most, so an offset of 0.3 becomes 0.1. One
  // that overhangs an edge but would fit is pulled back in, even by an offset of zero.
  const double dx = limitAxis(offset.x(), -box.left, 1 - box.right);
  const double dy = limitAxis(offset.y(), -box.top, 1 - box.bottom);
  MeetBoardPoints moved;
  moved.reserve(d_->points.size());
  for (const QPointF& p : d_->points) moved.append(QPointF(p.x() + dx, p.y() + dy));
  return copyWith(std::move(moved));
}

MeetBoardElement MeetBoardElement::resizedTo(const MeetBoardBox& target) const {
  const MeetBoardBox box{meetBoardLimit(target.left, 0, 1), meetBoardLimit(target.top, 0, 1),
                         meetBoardLimit(target.right, 0, 1), meetBoardLimit(target.bottom, 0, 1)};
  switch (d_->kind) {
    case MeetBoardKind::line:
    case MeetBoardKind::arrow:
    case MeetBoardKind::rectangle:
    case MeetBoardKind::ellipse:
      return copyWith({box.topLeft(), box.bottomRight()});
    case MeetBoardKind::pen:
    case MeetBoardKind::highlighter:
    case MeetBoardKind::text:
      break;
  }
  const MeetBoardBox& old = bounds();
  // Points keep their relative place: with an old box of 0.2 to 0.4 and a new one of 0.5 to 0.9
  // the factor is 2, and x = 0.3 lands on 0.7. A flat stroke gets factor 1 instead of a division
  // by zero. Text only has its anchor moved; its font size stays.
  const double xFactor = !(old.width() <= 1e-6) ? box.width() / old.width() : 1.0;
  const double yFactor = !(old.height() <= 1e-6) ? box.height() / old.height() : 1.0;
  MeetBoardPoints points;
  points.reserve(d_->points.size());
  for (const QPointF& p : d_->points) {
    points.append(QPointF(meetBoardLimit(box.left + (p.x() - old.left) * xFactor, 0, 1),
                          meetBoardLimit(box.top + (p.y() - old.top) * yFactor, 0, 1)));
  }
  return copyWith(std::move(points));
}

QSizeF MeetBoardElement::measureText(const QString& text, double width, double x) {
  if (text.isEmpty()) return {0, 0};
  // Uses the same layout routine as textLayout, so a text measured before it is created gets the
  // size its element will have.
  const auto layout = layoutTextAtReference(text, width, x);
  return {layout->size().width() / kMeetBoardReferenceWidth, layout->size().height() / kMeetBoardReferenceHeight};
}

std::shared_ptr<const MeetBoardTextLayout> MeetBoardElement::layoutTextAtReference(const QString& text, double width,
                                                                                   double x) {
  return std::make_shared<MeetBoardTextLayout>(text, width, MeetBoardTextLayout::referenceWrapWidth(x));
}

// ---- Documents, runs and character hits ----------------------------------------------------

MeetBoardElements parseMeetBoardElements(const QJsonObject& document) {
  MeetBoardElements elements;
  const QJsonValue value = document.value(QLatin1String("elements"));
  if (!value.isObject()) return elements;
  const QJsonObject map = value.toObject();
  elements.reserve(map.size());
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    // The id is the key, whatever `id` the value itself carries. Values that do not parse are left
    // out without a note.
    if (auto element = MeetBoardElement::parse(it.key(), it.value())) elements.append(std::move(*element));
  }
  return elements;
}

// Joins neighbouring characters that survive and share a line. Erasing index 2 of "hello" leaves
// "he" at the corner of its first box and "lo" at the corner of the box of the second "l". The
// indices in erased count clusters, not UTF-16 units.
QList<MeetBoardTextRun> meetBoardTextRuns(const MeetBoardElement& element, const QSet<int>& erased) {
  QList<MeetBoardTextRun> runs;
  const QList<MeetBoardTextCluster>& clusters = element.textClusters();
  int first = -1;
  int last = -1;
  auto flush = [&] {
    if (first >= 0) {
      const MeetBoardTextCluster& a = clusters[first];
      const MeetBoardTextCluster& b = clusters[last];
      const QString text = element.text().mid(a.start, b.end - a.start);
      // Only runs that are entirely white space are dropped; the others keep their leading and
      // trailing spaces, so the text still matches the position of its first box.
      if (!text.trimmed().isEmpty()) runs.append({a.rect.topLeft(), text});
    }
    first = last = -1;
  };
  for (int i = 0; i < clusters.size(); ++i) {
    if (erased.contains(i)) {
      flush();
      continue;
    }
    // A different top means the next line has begun, and each line piece becomes a run of its own.
    if (first >= 0 && std::abs(clusters[i].rect.top - clusters[first].rect.top) > 1e-9) flush();
    if (first < 0) first = i;
    last = i;
  }
  // The loop ends a run only at an erased character or a new line, so the last one is still open
  // here.
  flush();
  return runs;
}

// The result holds cluster indices in ascending order, the same numbering that meetBoardTextRuns
// expects in erased.
QList<int> meetBoardTextClustersHit(const MeetBoardElement& element, QPointF a, QPointF b, double radius) {
  QList<int> hits;
  const QList<MeetBoardTextCluster>& clusters = element.textClusters();
  for (int i = 0; i < clusters.size(); ++i) {
    if (boardgeom::segmentToRectDistance(a, b, clusters[i].rect) <= radius) hits.append(i);
  }
  return hits;
}

}  // namespace tesmo::meet
