/*
 * Supplies the measurements that hit testing and erasing rest on: box building, point and segment
 * distances, and the splitting of a stroke by a sweep. Most distances reduce to the
 * point-to-segment one, which the segment, rectangle and stroke functions build on. The functions
 * keep no state. Several comparisons are written in negated form so that NaN takes a chosen
 * branch, and turning them round would change that.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_geometry.h"

#include <algorithm>
#include <cmath>

namespace tesmo::meet {

MeetBoardBox MeetBoardBox::united(const MeetBoardBox& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

// Sorting the coordinates matters for a sweep going left or up, whose box would otherwise be
// inverted and give wrong answers in apartFrom.
MeetBoardBox MeetBoardBox::normalised(QPointF a, QPointF b) {
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

MeetBoardBox MeetBoardBox::around(const MeetBoardPoints& points) {
  if (points.isEmpty()) return {};
  // Starts from the first point, not from zeros, which would pull the board's origin into every
  // box.
  MeetBoardBox box{points.front().x(), points.front().y(), points.front().x(), points.front().y()};
  for (const QPointF& p : points) {
    box.left = std::min(box.left, p.x());
    box.top = std::min(box.top, p.y());
    box.right = std::max(box.right, p.x());
    box.bottom = std::max(box.bottom, p.y());
  }
  return box;
}

QPointF meetBoardClampWorld(QPointF p) { return {meetBoardLimit(p.x(), 0, 1), meetBoardLimit(p.y(), 0, 1)}; }

namespace boardgeom {

namespace {
double cross(QPointF u, QPointF v) { return u.x() * v.y() - u.y() * v.x(); }
double length(QPointF v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); }
bool oppositeSigns(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }
}  // namespace

// Projects p onto the line and limits the position to 0..1, so beyond an end the distance is to
// that end. Segments of length 1e-6 or less count as the point a, which avoids dividing by almost
// zero.
double distanceToSegment(QPointF a, QPointF b, QPointF p) {
  const QPointF d = b - a;
  const double len2 = d.x() * d.x() + d.y() * d.y();
  QPointF nearest = a;
  if (!(len2 <= 1e-12)) {
    const double t = meetBoardLimit(QPointF::dotProduct(p - a, d) / len2, 0, 1);
    nearest = a + t * d;
  }
  return length(p - nearest);
}

// Measures to the edges only, so a point inside is not at distance 0: in the unit box, (0.5, 0.4)
// gives 0.4, from the top edge.
double distanceToRectOutline(const MeetBoardBox& box, QPointF p) {
  const double top = distanceToSegment(box.topLeft(), box.topRight(), p);
  const double right = distanceToSegment(box.topRight(), box.bottomRight(), p);
  const double bottom = distanceToSegment(box.bottomRight(), box.bottomLeft(), p);
  const double left = distanceToSegment(box.bottomLeft(), box.topLeft(), p);
  return std::min({top, right, bottom, left});
}

// Scales the ellipse to a unit circle and multiplies the radial error by the mean half-axis. It is
// exact for circles only: with half-axes 0.4 and 0.2, a point 0.6 right of the centre gives 0.5 *
// 0.3 = 0.15, while the true distance is 0.2. A flat box is measured as its diagonal.
double distanceToEllipseOutline(const MeetBoardBox& box, QPointF p) {
  const double a = (box.right - box.left) / 2;
  const double b = (box.bottom - box.top) / 2;
  if (!(a <= 1e-9) && !(b <= 1e-9)) {
    const double cx = (box.left + box.right) / 2;
    const double cy = (box.top + box.bottom) / 2;
    const double nx = (p.x() - cx) / a;
    const double ny = (p.y() - cy) / b;
    const double r = std::sqrt(nx * nx + ny * ny) - 1;
    return std::abs(r) * (a + b) / 2;
  }
  return distanceToSegment(box.topLeft(), box.bottomRight(), p);
}

bool insideEllipse(const MeetBoardBox& box, QPointF p) {
  const double a = (box.right - box.left) / 2;
  const double b = (box.bottom - box.top) / 2;
  if (!(a > 1e-9) || !(b > 1e-9)) return false;
  const double nx = (p.x() - (box.left + box.right) / 2) / a;
  const double ny = (p.y() - (box.top + box.bottom) / 2) / b;
  return nx * nx + ny * ny <= 1;
}

// Each segment's ends must lie strictly on opposite sides of the other's line. A zero product,
// from touching or collinear ends, is no crossing.
bool segmentsCross(QPointF p1, QPointF p2, QPointF q1, QPointF q2) {
  const double d1 = cross(p2 - p1, q1 - p1);
  const double d2 = cross(p2 - p1, q2 - p1);
  if (!oppositeSigns(d1, d2)) return false;
  const double d3 = cross(q2 - q1, p1 - q1);
  const double d4 = cross(q2 - q1, p2 - q1);
  return oppositeSigns(d3, d4);
}

double segmentDistance(QPointF p1, QPointF p2, QPointF q1, QPointF q2) {
  if (segmentsCross(p1, p2, q1, q2)) return 0;
  // Without a crossing, the shortest link starts at an end of one segment, so four checks suffice;
  // touching segments still give 0 here.
  return std::min({distanceToSegment(p1, p2, q1), distanceToSegment(p1, p2, q2), distanceToSegment(q1, q2, p1),
                   distanceToSegment(q1, q2, p2)});
}

double segmentToRectDistance(QPointF a, QPointF b, const MeetBoardBox& box) {
  // A segment that passes right through with both ends outside is caught below, as it crosses an
  // edge.
  if (box.contains(a) || box.contains(b)) return 0;
  return std::min({segmentDistance(a, b, box.topLeft(), box.topRight()),
                   segmentDistance(a, b, box.topRight(), box.bottomRight()),
                   segmentDistance(a, b, box.bottomRight(), box.bottomLeft()),
                   segmentDistance(a, b, box.bottomLeft(), box.topLeft())});
}

}  // namespace boardgeom

QList<MeetBoardPoints> meetBoardEraseRuns(const MeetBoardPoints& points, QPointF a, QPointF b, double r) {
  QList<MeetBoardPoints> runs;
  MeetBoardPoints run;
  auto close = [&] {
    if (run.size() > 1) runs.append(run);
    run.clear();
  };
  const qsizetype n = points.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF p = points[i];
    // A point with a NaN coordinate has a NaN distance and is therefore kept.
    if (!(boardgeom::distanceToSegment(a, b, p) <= r)) {
      run.append(p);
      // The last point has no following segment, and reading points[i + 1] would run past the end.
      if (i == n - 1) break;
      if (!(boardgeom::segmentDistance(p, points[i + 1], a, b) <= r)) continue;
      // Both ends can survive while the segment between them is cut. With points at x = 0, 0.1,
      // 0.2, 0.3, 0.4 and a sweep resting at 0.2 with r 0.05, the run 0, 0.1 closes here, 0.2 is
      // dropped, and 0.3, 0.4 form the second run.
      close();
    } else {
      close();
    }
  }
  close();
  return runs;
}

}  // namespace tesmo::meet
