// One element of the shared whiteboard (or a mark on a presented page): its kinds, how it is read
// from and written to JSON, the document that holds the elements, and the text layout that gives a
// text element its size and its characters' boxes. Geometric operations on elements (hit test,
// move, resize) live here too; the plane geometry under them is in whiteboard_geometry.h.
//
// Coordinates are board coordinates (0..1 on both axes). Sizes that belong to an element (stroke
// width, font size) are pixels of a 1280 x 720 reference board and scale with the board's height.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_geometry.h"

class QPainter;
class QTextLayout;

namespace tesmo::meet {

class MeetBoardInk;
struct MeetBoardGlyphPlan;

// The order is significant: hit tests and painters branch on it.
enum class MeetBoardKind { pen, highlighter, line, arrow, rectangle, ellipse, text };

// The kind's `kind` in element JSON ("pen", "highlighter", ...).
QString meetBoardWireKind(MeetBoardKind kind);
// The `type` of the upsert operation that writes such an element ("stroke", "shape", ...).
QString meetBoardOperationType(MeetBoardKind kind);
// The kind whose wire kind equals the text exactly (case-sensitive), else none.
std::optional<MeetBoardKind> parseMeetBoardKind(const QString& wireKind);

// Colour of an element written when JSON carries none: opaque blue.
inline constexpr QRgb kMeetBoardDefaultColor = 0xFF2563EB;
// Width of the reference board in pixels, and its height.
inline constexpr double kMeetBoardReferenceWidth = 1280;
inline constexpr double kMeetBoardReferenceHeight = 720;

// One character (one Unicode code point) of a laid-out text element: the UTF-16 range it covers
// and its box in board coordinates.
struct MeetBoardTextCluster {
  int start = 0;
  int end = 0;
  MeetBoardBox rect;
};

// A piece of a text element left after erasing characters, drawn as a text element of its own.
struct MeetBoardTextRun {
  QPointF at;  // top-left of the run's first character box
  QString text;
};

// A text laid out at reference size: the font size is 4.5 x width reference pixels in the
// application's default font, wrapped at the given line width, anchored at its top-left. Painters
// draw this same layout scaled to the board, so painted text wraps exactly where measured text does.
class MeetBoardTextLayout {
 public:
  MeetBoardTextLayout(const QString& text, double width, double wrapWidth);
  ~MeetBoardTextLayout();
  MeetBoardTextLayout(const MeetBoardTextLayout&) = delete;
  MeetBoardTextLayout& operator=(const MeetBoardTextLayout&) = delete;

  // The wrap width used by the text at anchor x: (1 - x) x 1280, never less than 24.
  static double referenceWrapWidth(double anchorX);

  double wrapWidth() const { return wrapWidth_; }
  // Laid-out width (the unwrapped width, at most the wrap width) and the height of all lines.
  QSizeF size() const { return size_; }
  // Everything the layout may paint, relative to its top-left (trailing spaces and words longer
  // than a line included), in reference pixels.
  MeetBoardBox extent() const { return extent_; }
  // The boxes of the characters in [start, end), reference pixels; empty for a line break.
  std::optional<MeetBoardBox> selectionBox(int start, int end) const;
  // Paints the text with its top-left at the painter's origin, at reference size.
  void draw(QPainter& painter, QRgb color) const;
  // The glyphs that draw() paints, made on first use (application thread).
  const MeetBoardGlyphPlan& glyphPlan() const;

 private:
  std::unique_ptr<QTextLayout> layout_;
  QString shown_;
  double wrapWidth_ = 0;
  QSizeF size_;
  MeetBoardBox extent_;
  mutable std::unique_ptr<MeetBoardGlyphPlan> plan_;
};

// An immutable element value. Copies share one body; derived values (bounds, text layout,
// character boxes) are computed on first use and kept with that body, since it never changes.
class MeetBoardElement {
 public:
  MeetBoardElement(QString id, MeetBoardKind kind, MeetBoardPoints points, QRgb color, double width,
                   QString text = {});

  // What reading an element did to hold it to the limits of the user's own drawing.
  struct LimitNotes {
    int textsCut = 0;        // texts longer than the text field takes, cut to its 1,000 characters
    int strokesThinned = 0;  // more points than a stroke's element carries, thinned evenly to 64
    int pointsMoved = 0;     // elements with points off the board, moved onto its edge
    bool any() const { return textsCut + strokesThinned + pointsMoved > 0; }
  };

  // Reads one element (the id is the document key); none when the value is unusable. The
  // element is held to the limits the user's own drawing obeys, whoever wrote it: a text of at
  // most 1,000 UTF-16 units, at most 64 points (evenly chosen, the first and the last kept; only
  // those entries are read), every coordinate within 0..1 and a width of 1..24. What had to be
  // changed is counted in notes.
  static std::optional<MeetBoardElement> parse(const QString& id, const QJsonValue& value,
                                               LimitNotes* notes = nullptr);

  const QString& id() const;
  MeetBoardKind kind() const;
  const MeetBoardPoints& points() const;
  QRgb color() const;
  double width() const;
  const QString& text() const;

  // The element's box in board coordinates (stroke width not included; text: its measured size).
  const MeetBoardBox& bounds() const;
  // Text elements: the box of everything the text paints (bounds plus overflow). Others: bounds.
  const MeetBoardBox& extent() const;
  // Text elements with a non-empty text: one cluster per character that has a box.
  const QList<MeetBoardTextCluster>& textClusters() const;
  // Text elements with a non-empty text: the reference layout; none otherwise.
  const MeetBoardTextLayout* textLayout() const;
  // The layout for another wrap width (painting on a board whose shape is not 16:9).
  std::shared_ptr<const MeetBoardTextLayout> textLayoutWrappedAt(double wrapWidth) const;

  // The element JSON {id, kind, color, width, points, text (text kind only)}.
  QJsonObject toJson() const;
  // The upsert operation {type, element} of this element.
  QJsonObject toOperation() const;

  // A new element with these points, the given id and text when given, else this element's.
  MeetBoardElement copyWith(MeetBoardPoints points, std::optional<QString> id = {},
                            std::optional<QString> text = {}) const;

  // Whether the element is under point p; tolerance in board units of height.
  bool hitTest(QPointF p, double tolerance, bool includeInterior = false) const;
  // The element moved by the offset, limited so that it stays on the board.
  MeetBoardElement translated(QPointF offset) const;
  // The element fitted to the (normalised) box.
  MeetBoardElement resizedTo(const MeetBoardBox& box) const;

  // What painters last made of the element for a board view (its coverage at one placement),
  // kept with the element so that repainting it only blends. Application thread.
  std::shared_ptr<const MeetBoardInk> keptInk() const;
  void keepInk(std::shared_ptr<const MeetBoardInk> ink) const;

  // Same body: the very same element value, not merely equal fields.
  bool isSameAs(const MeetBoardElement& other) const { return d_ == other.d_; }
  const void* identity() const { return d_.get(); }

  // Size (width, height) in board units of a text laid out at reference size at anchor x.
  static QSizeF measureText(const QString& text, double width, double x);
  static std::shared_ptr<const MeetBoardTextLayout> layoutTextAtReference(const QString& text, double width,
                                                                          double x);

 private:
  struct Data;
  explicit MeetBoardElement(std::shared_ptr<Data> d) : d_(std::move(d)) {}
  std::shared_ptr<Data> d_;
};

using MeetBoardElements = QList<MeetBoardElement>;

// Two element lists are the same when they are the same list object (shared data), not merely
// equal: painters decide on repainting this way.
inline bool meetBoardSameList(const MeetBoardElements& a, const MeetBoardElements& b) {
  return a.size() == b.size() && a.constData() == b.constData();
}

// A coordinate for JSON: infinite or NaN gives 0, anything else is limited to 0..1.
double meetBoardUnit(double value);

// Every entry of the document's `elements` object that parses, in document order; empty when
// `elements` is missing or not an object.
MeetBoardElements parseMeetBoardElements(const QJsonObject& document);

// What is left of a text element once the given character indices are erased, as runs that are
// each drawn as a text element of their own (one per line piece; runs of white space dropped).
QList<MeetBoardTextRun> meetBoardTextRuns(const MeetBoardElement& element, const QSet<int>& erased);

// The indices of the element's characters whose box is within radius of the sweep a-b.
QList<int> meetBoardTextClustersHit(const MeetBoardElement& element, QPointF a, QPointF b, double radius);

}  // namespace tesmo::meet
