#pragma once
// Records of the shared whiteboard as the control plane answers them: one applied batch of
// operations, the board's snapshot, who presents it, and the sync state shown over it. The
// document is the whiteboard's own (MeetBoardDocument); the operations stay JSON.
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/whiteboard/whiteboard_document.h"

namespace tesmo::meet {

struct MeetWhiteboardBatch {
  qint64 sequence = 0;  // orders all batches of the board
  qint64 version = 0;   // the document version after this batch
  QList<QJsonObject> operations;
  QString actorId;  // the participant whose request made it
  // "operations", "undo" and "redo" count towards the undo and redo depth; others do not.
  QString kind = QStringLiteral("operations");

  // "operations" that is not a list makes the record malformed.
  static MeetWhiteboardBatch read(MeetRecordReader& reader);
  // None when malformed.
  static std::optional<MeetWhiteboardBatch> fromJson(const QJsonObject& json);
  bool operator==(const MeetWhiteboardBatch&) const = default;
};

struct MeetWhiteboardState {
  qint64 version = 0;
  qint64 sequence = 0;  // of the last batch contained in the document
  bool locked = false;  // only the host and co-hosts may edit
  bool presenting = false;
  std::optional<QString> presenterId;
  std::optional<QString> presenterName;
  MeetBoardDocument document;  // the elements in stacking order
  QList<MeetWhiteboardBatch> batches;  // as far as the server keeps them

  // "batches" (or a batch's "operations") that is not a list makes the record malformed. With
  // the record's text the document keeps the order in which its elements were written.
  static MeetWhiteboardState read(MeetRecordReader& reader, QByteArrayView text = {});
};

// The answer of the present endpoint.
struct MeetWhiteboardPresentation {
  bool presenting = false;
  std::optional<QString> presenterId;
  std::optional<QString> presenterName;
  static MeetWhiteboardPresentation read(MeetRecordReader& reader);
};

// The sync state shown over the board, in this order.
enum class MeetWhiteboardStatus { ready, syncing, reconnecting, unavailable, permissionChanged };

// What the surface shows for a status ("" for ready).
QString meetWhiteboardStatusText(MeetWhiteboardStatus status);
// Only "unavailable" is shown in red.
inline bool meetWhiteboardStatusIsError(MeetWhiteboardStatus status) {
  return status == MeetWhiteboardStatus::unavailable;
}

// The board actions of the action endpoint; their names are path segments.
enum class MeetWhiteboardAction { lock, undo, redo, clear };
QString meetWhiteboardActionName(MeetWhiteboardAction action);

}  // namespace tesmo::meet
