#pragma once
// Records of the shared whiteboard as the control plane answers them: one applied batch of
// operations, the board's snapshot, who presents it, and the sync state shown over it. The
// elements inside the document and the operations belong to the whiteboard's element model;
// here they stay JSON.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "tesmo_meet/src/core/meet_json.h"

namespace tesmo::meet {

// {"elements": {}}
QJsonObject meetEmptyWhiteboardDocument();

// A whiteboard document (also a presented page's annotation document): {"elements": {id:
// element}}, whose entries are in stacking order (the first is drawn first). Replacing an
// entry keeps its place; a new one goes on top. The elements themselves stay JSON.
class MeetWhiteboardDocument {
 public:
  using Entry = std::pair<QString, QJsonValue>;

  MeetWhiteboardDocument() = default;
  // From a parsed object: entries in its (sorted) key order. "elements" that is missing or not
  // an object gives the empty document.
  static MeetWhiteboardDocument fromJson(const QJsonObject& document);
  // From the document's text: entries in the order written. None when the text is not a JSON
  // object.
  static std::optional<MeetWhiteboardDocument> fromJsonText(QByteArrayView text);

  // Applies one operation by its "type": "clear" removes every element; "erase" those of
  // "elementIds" (ids that are not texts in their text form); "restore" stores every object of
  // "elements" that has a non-null "id"; any other type stores its "element" when that is an
  // object with a non-null "id". Operations lacking what they need change nothing.
  void apply(const QJsonObject& operation);

  const QList<Entry>& entries() const { return entries_; }
  QStringList ids() const;
  qsizetype size() const { return entries_.size(); }
  bool contains(const QString& id) const { return index_.contains(id); }
  QJsonValue element(const QString& id) const;
  // The document as an object (its keys then sorted) and as text (entries in stacking order).
  QJsonObject toJson() const;
  QByteArray toJsonText() const;

  bool operator==(const MeetWhiteboardDocument& other) const { return entries_ == other.entries_; }

 private:
  void store(const QString& id, const QJsonValue& value);
  void remove(const QString& id);
  void clear();

  QList<Entry> entries_;
  QHash<QString, qsizetype> index_;
};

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
  MeetWhiteboardDocument document;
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
