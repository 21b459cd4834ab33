#include "tesmo_meet/src/models/meet_whiteboard_records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "tesmo_meet/src/core/meet_ordered_json.h"
#include "tesmo_meet/src/models/meet_chat_records.h"

namespace tesmo::meet {

QJsonObject meetEmptyWhiteboardDocument() { return QJsonObject{{QStringLiteral("elements"), QJsonObject()}}; }

namespace {

// A value's compact JSON text (any value, not only objects and arrays).
QByteArray valueText(const QJsonValue& value) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

MeetWhiteboardDocument MeetWhiteboardDocument::fromJson(const QJsonObject& document) {
  MeetWhiteboardDocument d;
  const QJsonValue elements = document.value(QStringLiteral("elements"));
  if (!elements.isObject()) return d;
  const QJsonObject map = elements.toObject();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) d.store(it.key(), it.value());
  return d;
}

std::optional<MeetWhiteboardDocument> MeetWhiteboardDocument::fromJsonText(QByteArrayView text) {
  if (!meetOrderedObjectMembers(text)) return std::nullopt;
  MeetWhiteboardDocument d;
  const std::optional<QByteArray> elements = meetObjectMemberText(text, QStringLiteral("elements"));
  if (!elements) return d;
  const auto members = meetOrderedObjectMembers(*elements);
  if (!members) return d;  // not an object: no elements
  for (const auto& [id, value] : *members) d.store(id, value);
  return d;
}

void MeetWhiteboardDocument::store(const QString& id, const QJsonValue& value) {
  const auto at = index_.constFind(id);
  if (at != index_.constEnd()) {
    entries_[*at].second = value;
    return;
  }
  index_.insert(id, entries_.size());
  entries_.append({id, value});
}

void MeetWhiteboardDocument::remove(const QString& id) {
  const auto at = index_.constFind(id);
  if (at == index_.constEnd()) return;
  const qsizetype position = *at;
  entries_.removeAt(position);
  index_.remove(id);
  for (qsizetype i = position; i < entries_.size(); ++i) index_[entries_.at(i).first] = i;
}

void MeetWhiteboardDocument::clear() {
  entries_.clear();
  index_.clear();
}

void MeetWhiteboardDocument::apply(const QJsonObject& operation) {
  const QString type = meetTextForm(operation.value(QStringLiteral("type")));
  const auto idOf = [](const QJsonValue& element) -> std::optional<QString> {
    if (!element.isObject()) return std::nullopt;
    const QJsonValue id = element.toObject().value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull()) return std::nullopt;
    return meetTextForm(id);
  };
  if (type == QLatin1String("clear")) {
    clear();
  } else if (type == QLatin1String("erase")) {
    const QJsonValue ids = operation.value(QStringLiteral("elementIds"));
    if (!ids.isArray()) return;
    for (const QJsonValue& id : ids.toArray()) remove(meetTextForm(id));
  } else if (type == QLatin1String("restore")) {
    const QJsonValue elements = operation.value(QStringLiteral("elements"));
    if (!elements.isArray()) return;
    for (const QJsonValue& element : elements.toArray()) {
      if (const auto id = idOf(element)) store(*id, element);
    }
  } else {
    const QJsonValue element = operation.value(QStringLiteral("element"));
    if (const auto id = idOf(element)) store(*id, element);
  }
}

QStringList MeetWhiteboardDocument::ids() const {
  QStringList list;
  list.reserve(entries_.size());
  for (const Entry& entry : entries_) list.append(entry.first);
  return list;
}

QJsonValue MeetWhiteboardDocument::element(const QString& id) const {
  const auto at = index_.constFind(id);
  return at == index_.constEnd() ? QJsonValue(QJsonValue::Undefined) : entries_.at(*at).second;
}

QJsonObject MeetWhiteboardDocument::toJson() const {
  QJsonObject elements;
  for (const Entry& entry : entries_) elements.insert(entry.first, entry.second);
  return QJsonObject{{QStringLiteral("elements"), elements}};
}

QByteArray MeetWhiteboardDocument::toJsonText() const {
  QByteArray text = QByteArrayLiteral("{\"elements\":{");
  bool first = true;
  for (const Entry& entry : entries_) {
    if (!first) text.append(',');
    first = false;
    text.append(valueText(entry.first)).append(':').append(valueText(entry.second));
  }
  text.append("}}");
  return text;
}

MeetWhiteboardBatch MeetWhiteboardBatch::read(MeetRecordReader& r) {
  MeetWhiteboardBatch b;
  b.sequence = r.integer(QStringLiteral("sequence"), 0);
  b.version = r.integer(QStringLiteral("version"), 0);
  b.operations = r.objectList(QStringLiteral("operations"));
  b.actorId = r.text(QStringLiteral("actorId"));
  b.kind = r.text(QStringLiteral("kind"), QStringLiteral("operations"));
  return b;
}

std::optional<MeetWhiteboardBatch> MeetWhiteboardBatch::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json, QStringLiteral("batch"));
  MeetWhiteboardBatch batch = read(reader);
  if (reader.malformed()) return std::nullopt;
  return batch;
}

MeetWhiteboardState MeetWhiteboardState::read(MeetRecordReader& r, QByteArrayView text) {
  MeetWhiteboardState s;
  s.version = r.integer(QStringLiteral("version"), 0);
  s.sequence = r.integer(QStringLiteral("sequence"), 0);
  s.locked = r.flagTrue(QStringLiteral("locked"));
  s.presenting = r.flagTrue(QStringLiteral("presenting"));
  s.presenterId = meetTextOrNull(r, QStringLiteral("presenterId"));
  s.presenterName = meetTextOrNull(r, QStringLiteral("presenterName"));
  if (const auto document = r.objectOrIgnored(QStringLiteral("document"))) {
    s.document = MeetWhiteboardDocument::fromJson(*document);
    if (!text.isEmpty()) {
      if (const auto documentText = meetObjectMemberText(text, QStringLiteral("document"))) {
        if (auto ordered = MeetWhiteboardDocument::fromJsonText(*documentText)) s.document = std::move(*ordered);
      }
    }
  }
  for (const QJsonObject& element : r.objectList(QStringLiteral("batches"))) {
    MeetRecordReader batch(element, QStringLiteral("batch"));
    s.batches.append(MeetWhiteboardBatch::read(batch));
    if (batch.malformed()) r.fail(batch.error());
  }
  return s;
}

MeetWhiteboardPresentation MeetWhiteboardPresentation::read(MeetRecordReader& r) {
  MeetWhiteboardPresentation p;
  p.presenting = r.flagTrue(QStringLiteral("presenting"));
  p.presenterId = meetTextOrNull(r, QStringLiteral("presenterId"));
  p.presenterName = meetTextOrNull(r, QStringLiteral("presenterName"));
  return p;
}

QString meetWhiteboardStatusText(MeetWhiteboardStatus status) {
  switch (status) {
    case MeetWhiteboardStatus::ready: return {};
    case MeetWhiteboardStatus::syncing: return QStringLiteral("Syncing changes…");
    case MeetWhiteboardStatus::reconnecting: return QStringLiteral("Reconnecting the whiteboard…");
    case MeetWhiteboardStatus::unavailable:
      return QStringLiteral("The whiteboard is unavailable right now. The rest of the meeting is not affected.");
    case MeetWhiteboardStatus::permissionChanged: return QStringLiteral("Editing permission for this whiteboard changed.");
  }
  return {};
}

QString meetWhiteboardActionName(MeetWhiteboardAction action) {
  switch (action) {
    case MeetWhiteboardAction::lock: return QStringLiteral("lock");
    case MeetWhiteboardAction::undo: return QStringLiteral("undo");
    case MeetWhiteboardAction::redo: return QStringLiteral("redo");
    case MeetWhiteboardAction::clear: return QStringLiteral("clear");
  }
  return QStringLiteral("undo");
}

}  // namespace tesmo::meet
