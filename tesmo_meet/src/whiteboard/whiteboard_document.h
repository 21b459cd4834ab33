// The whiteboard document (also a presented page's annotation document) kept as parsed elements
// and updated operation by operation: an upsert parses only its own element, an erase removes by
// id, and the element list handed to painters is rebuilt from the parsed entries without
// re-reading any JSON.
//
// The document's `elements` object is ordered: its order is the stacking order. A QJsonObject
// keeps its keys sorted, not in the order they were written, so a document that arrives as text
// should be read with fromJsonText, which keeps the written order.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "tesmo_meet/src/whiteboard/whiteboard_element.h"

namespace tesmo::meet {

class MeetBoardDocument {
 public:
  MeetBoardDocument() = default;

  // A document read from its JSON text, entries in the order written. Unreadable text gives an
  // empty document (and false from ok()).
  static MeetBoardDocument fromJsonText(QByteArrayView json);
  // A document read from a parsed object; entries in the object's (sorted) key order.
  static MeetBoardDocument fromJson(const QJsonObject& document);

  bool ok() const { return ok_; }

  // Applies one operation by its `type`: "clear" removes everything; "erase" removes every id of
  // `elementIds`; "restore" stores every object of `elements` that has an id; any other type
  // stores its `element` (when it is an object with an id) in place, or on top when new.
  void apply(const QJsonObject& operation);
  void apply(const QJsonArray& operations);
  void apply(const QList<QJsonObject>& operations);

  // The elements that parse, bottom to top. The same list object is returned until a change.
  const MeetBoardElements& elements() const;
  // Increases with every change; painters compare it to decide on repainting.
  quint64 revision() const { return revision_; }

  // Entries, including stored values that are not usable elements.
  qsizetype entryCount() const { return index_.size(); }
  bool contains(const QString& id) const { return index_.contains(id); }
  std::optional<MeetBoardElement> element(const QString& id) const;
  // The document JSON text {"elements": {...}}, entries in stacking order.
  QByteArray toJsonText() const;

 private:
  struct Entry {
    QString id;
    QJsonValue raw;
    std::optional<MeetBoardElement> element;
    bool live = false;
  };
  void store(const QString& id, const QJsonValue& raw);
  void remove(const QString& id);
  void clearAll();
  void changed();
  void compact();

  std::vector<Entry> entries_;
  QHash<QString, qsizetype> index_;
  qsizetype dead_ = 0;
  quint64 revision_ = 0;
  bool ok_ = true;
  mutable std::optional<MeetBoardElements> cache_;
};

// The members of a JSON object's text in the order written (values parsed, keys decoded); none
// when the text is not a JSON object. A repeated key keeps its first place and its last value.
std::optional<QList<std::pair<QString, QJsonValue>>> meetJsonOrderedMembers(QByteArrayView objectText);
// The text of one top-level member's value of a JSON object's text; none when absent or unreadable.
std::optional<QByteArrayView> meetJsonMemberText(QByteArrayView objectText, QStringView key);

}  // namespace tesmo::meet
