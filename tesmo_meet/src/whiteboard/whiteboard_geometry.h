// Plane geometry of the shared board: boxes, distances between points, segments, box outlines
// and ellipses, and the stroke cutter of the eraser. Everything is in board coordinates, where
// (0, 0) is the top-left and (1, 1) the bottom-right corner of the board.
#pragma once

#include <QList>
#include <QPointF>

namespace tesmo::meet {

using MeetBoardPoints = QList<QPointF>;

// An axis-aligned box (left, top, right, bottom). A box contains a point when
// left <= x < right and top <= y < bottom: the right and bottom edges are outside.
struct MeetBoardBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  // Empty when it has no area; a box with NaN edges is not called empty here.
  bool isEmpty() const { return left >= right || top >= bottom; }
  bool contains(QPointF p) const { return left <= p.x() && p.x() < right && top <= p.y() && p.y() < bottom; }
  MeetBoardBox inflated(double d) const { return {left - d, top - d, right + d, bottom + d}; }
  MeetBoardBox united(const MeetBoardBox& o) const;
  // True only when the two boxes are certainly apart (edges touching count as together);
  // a NaN edge never proves that they are apart.
  bool apartFrom(const MeetBoardBox& o) const {
    return right < o.left || o.right < left || bottom < o.top || o.bottom < top;
  }
  QPointF topLeft() const { return {left, top}; }
  QPointF topRight() const { return {right, top}; }
  QPointF bottomLeft() const { return {left, bottom}; }
  QPointF bottomRight() const { return {right, bottom}; }

  // The box of two points with the smaller coordinates as left and top.
  static MeetBoardBox normalised(QPointF a, QPointF b);
  // The smallest box that holds every point; the zero box for no points.
  static MeetBoardBox around(const MeetBoardPoints& points);

  friend bool operator==(const MeetBoardBox&, const MeetBoardBox&) = default;
};

// The point with x and y each limited to 0..1 (a NaN coordinate stays NaN).
QPointF meetBoardClampWorld(QPointF p);

// value limited to low..high; NaN stays NaN. The caller guarantees low <= high.
inline double meetBoardLimit(double value, double low, double high) {
  return value < low ? low : (value > high ? high : value);
}

namespace boardgeom {

// Distance from p to the segment a-b.
double distanceToSegment(QPointF a, QPointF b, QPointF p);
// Distance from p to the nearest edge of the box.
double distanceToRectOutline(const MeetBoardBox& box, QPointF p);
// Approximate distance from p to the outline of the ellipse inscribed in the box.
double distanceToEllipseOutline(const MeetBoardBox& box, QPointF p);
// Whether p lies inside or on the ellipse inscribed in the box.
bool insideEllipse(const MeetBoardBox& box, QPointF p);
// Whether the segments p1-p2 and q1-q2 properly cross (touching or collinear is no crossing).
bool segmentsCross(QPointF p1, QPointF p2, QPointF q1, QPointF q2);
// Distance between the segments p1-p2 and q1-q2 (0 when they cross).
double segmentDistance(QPointF p1, QPointF p2, QPointF q1, QPointF q2);
// Distance between the segment a-b and the box (0 when the box contains an end).
double segmentToRectDistance(QPointF a, QPointF b, const MeetBoardBox& box);

}  // namespace boardgeom

// Cuts a stroke with the eraser's sweep (the segment a-b with radius r): the runs of points that
// survive, in order. Points within r of the sweep are dropped, segments that pass within r are
// cut, and runs of a single point are dropped. The result may be empty.
QList<MeetBoardPoints> meetBoardEraseRuns(const MeetBoardPoints& points, QPointF a, QPointF b, double r);

}  // namespace tesmo::meet
