/*
 * Turns strokes, erased ids and ready-made operations into batches that keep to fixed operation
 * and byte limits. A stroke goes through meetBoardFreehandBatches, which asks
 * meetBoardFreehandOperations for one batch and, when even the thinned stroke is too big, halves
 * the original points and tries each half again. Ready-made operations are packed in order by
 * meetBoardSliceOperations, and ids are grouped by meetBoardEraseBatches. Nothing is kept between
 * calls.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace tesmo::meet {

QString newMeetBoardId() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  unsigned char bytes[16];
  std::memcpy(bytes, words, sizeof bytes);
  // The version goes in the high half of byte 6 and the variant in the top two bits of byte 8:
  // 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static const char digits[] = "0123456789abcdef";
  QString id;
  id.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.append(u'-');
    id.append(QLatin1Char(digits[bytes[i] >> 4]));
    id.append(QLatin1Char(digits[bytes[i] & 0x0F]));
  }
  return id;
}

QJsonArray meetBoardOperationsJson(const MeetBoardOperations& operations) {
  QJsonArray array;
  for (const QJsonObject& operation : operations) array.append(operation);
  return array;
}

qsizetype meetBoardJsonSize(const MeetBoardOperations& operations) {
  return QJsonDocument(meetBoardOperationsJson(operations)).toJson(QJsonDocument::Compact).size();
}

MeetBoardOperations meetBoardFreehandOperations(const MeetBoardPoints& points, MeetBoardKind kind, QRgb color,
                                                double width) {
  if (points.isEmpty()) return {};
  MeetBoardPoints p = points;
  for (int pass = 0; pass < kMeetBoardThinningPasses; ++pass) {
    MeetBoardOperations operations;
    const qsizetype n = p.size();
    qsizetype b = 0;
    while (b < n - 1) {
      const qsizetype end = std::min<qsizetype>(b + kMeetBoardPointsPerElement, n);
      MeetBoardPoints chunk = p.mid(b, end - b);
      if (chunk.size() >= 2) {
        operations.append(MeetBoardElement(newMeetBoardId(), kind, std::move(chunk), color, width).toOperation());
      }
      // The next chunk starts on the last point of this one, so the drawn line has no gap: 130
      // points give chunks 0..63, 63..126 and 126..129.
      b = end - 1;
    }
    if (operations.isEmpty()) {
      operations.append(MeetBoardElement(newMeetBoardId(), kind, {p.front(), p.front()}, color, width).toOperation());
    }
    if (operations.size() <= kMeetBoardBatchOperations && meetBoardJsonSize(operations) <= kMeetBoardBatchBytes) {
      return operations;
    }
    p = meetBoardThinPoints(p);
  }
  return {};
}

void meetBoardFreehandBatches(const MeetBoardPoints& points, MeetBoardKind kind, QRgb color, double width,
                              MeetBoardBatches& out, int depth) {
  MeetBoardOperations operations = meetBoardFreehandOperations(points, kind, color, width);
  // Splitting two points gives a first half of two points again, so short strokes must stop here;
  // the depth limit bounds the recursion for the rest.
  if (!operations.isEmpty() || points.size() < 4 || depth > 24) {
    if (!operations.isEmpty()) out.append(operations);
    return;
  }
  const qsizetype middle = points.size() / 2;
  meetBoardFreehandBatches(points.mid(0, middle + 1), kind, color, width, out, depth + 1);
  meetBoardFreehandBatches(points.mid(middle), kind, color, width, out, depth + 1);
}

MeetBoardPoints meetBoardThinPoints(const MeetBoardPoints& points) {
  const qsizetype n = points.size();
  if (n < 4) return points;
  MeetBoardPoints thinned;
  thinned.reserve(n / 2 + 2);
  thinned.append(points.front());
  // 10 points keep indexes 0, 2, 4, 6, 8 and 9; stopping before n - 1 keeps the last point from
  // being added twice.
  for (qsizetype i = 2; i < n - 1; i += 2) thinned.append(points[i]);
  thinned.append(points.back());
  return thinned;
}

MeetBoardBatches meetBoardSliceOperations(const MeetBoardOperations& operations) {
  MeetBoardBatches batches;
  MeetBoardOperations current;
  qsizetype running = 2;  // the brackets of the JSON array
  for (const QJsonObject& operation : operations) {
    // The extra byte is the separating comma. It is counted for the last operation too, so two
    // operations of 100 bytes cost 204 against a real 203, and the sum is never too low.
    const qsizetype cost = QJsonDocument(operation).toJson(QJsonDocument::Compact).size() + 1;
    if (!current.isEmpty() &&
        (current.size() >= kMeetBoardBatchOperations || running + cost > kMeetBoardBatchBytes)) {
      batches.append(current);
      current.clear();
      running = 2;
    }
    current.append(operation);
    running += cost;
  }
  if (!current.isEmpty()) batches.append(current);
  return batches;
}

MeetBoardBatches meetBoardEraseBatches(const QStringList& ids) {
  MeetBoardBatches batches;
  // 250 ids give batches of 100, 100 and 50; no ids give no batches.
  for (qsizetype i = 0; i < ids.size(); i += kMeetBoardIdsPerErase) {
    const QStringList slice = ids.mid(i, kMeetBoardIdsPerErase);
    batches.append({QJsonObject{{QStringLiteral("type"), QStringLiteral("erase")},
                                {QStringLiteral("elementIds"), QJsonArray::fromStringList(slice)}}});
  }
  return batches;
}

}  // namespace tesmo::meet
