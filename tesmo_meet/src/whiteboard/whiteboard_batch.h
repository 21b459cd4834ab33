// Batching of whiteboard operations within the control plane's limits, and the ids of new elements
// and pen gestures. A long stroke is cut into elements of at most 64 points and thinned until its
// operations fit one batch; an eraser's rewrites are spread over as many batches as they need.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "tesmo_meet/src/whiteboard/whiteboard_element.h"

namespace tesmo::meet {

using MeetBoardOperations = QList<QJsonObject>;
using MeetBoardBatches = QList<MeetBoardOperations>;

inline constexpr int kMeetBoardBatchOperations = 64;
inline constexpr int kMeetBoardBatchBytes = 11264;
inline constexpr int kMeetBoardPointsPerElement = 64;
inline constexpr int kMeetBoardThinningPasses = 8;
inline constexpr int kMeetBoardIdsPerErase = 100;

// A random version-4 UUID in lower case, from the system's secure random source.
QString newMeetBoardId();

// The upsert operations of a freehand stroke (pen or highlighter): elements of at most 64 points,
// consecutive ones sharing their boundary point; a single point becomes a dot [p, p]. The stroke
// is thinned until the list fits one batch; empty when eight passes do not make it fit.
MeetBoardOperations meetBoardFreehandOperations(const MeetBoardPoints& points, MeetBoardKind kind, QRgb color,
                                                double width);

// The operations of a freehand stroke in as many batches as it needs: a stroke that eight
// thinning passes cannot fit into one batch is cut in two (the halves share their boundary
// point) until every piece fits, so no stroke is dropped for its length.
void meetBoardFreehandBatches(const MeetBoardPoints& points, MeetBoardKind kind, QRgb color, double width,
                              MeetBoardBatches& out, int depth = 0);

// Roughly halves a stroke, keeping its ends: the first point, every other point from index 2,
// and the last point. Fewer than 4 points are returned unchanged.
MeetBoardPoints meetBoardThinPoints(const MeetBoardPoints& points);

// Operations in order, cut into batches of at most 64 operations and 11264 bytes of JSON; an
// operation that alone exceeds the byte limit goes out in a batch of its own.
MeetBoardBatches meetBoardSliceOperations(const MeetBoardOperations& operations);

// Erase batches for the ids, 100 ids per erase operation, one operation per batch.
MeetBoardBatches meetBoardEraseBatches(const QStringList& ids);

// The operations as a JSON array, and the size of its compact JSON text in bytes.
QJsonArray meetBoardOperationsJson(const MeetBoardOperations& operations);
qsizetype meetBoardJsonSize(const MeetBoardOperations& operations);

}  // namespace tesmo::meet
