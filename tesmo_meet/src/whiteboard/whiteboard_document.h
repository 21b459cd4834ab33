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

// Entries a board holds at most (whoever writes them): a new id beyond them is refused with a log
// line, replacing or erasing one still works. A batch writes at most this many elements too.
inline constexpr qsizetype kMeetBoardMaxEntries = 10000;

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
  // Elements are held to the limits of MeetBoardElement::parse and the board to
  // kMeetBoardMaxEntries; what that changed or refused is written to the log once per call.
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
  // What one read or one batch held to the limits, and what it refused.
  struct Held {
    MeetBoardElement::LimitNotes notes;
    qsizetype refused = 0;   // new entries beyond the board's limit
    qsizetype skipped = 0;   // element writes beyond a batch's limit
    qsizetype written = 0;   // element writes of the batch so far
    // Elements read ahead on all cores, in the order they are stored.
    struct Parsed {
      QString id;
      std::optional<MeetBoardElement> element;
      MeetBoardElement::LimitNotes notes;
    };
    std::vector<Parsed> ahead;
    size_t next = 0;
    void log(const char* what) const;
  };
  // Reads the elements of many writes on all cores before they are stored one by one.
  static void readAhead(std::vector<std::pair<QString, QJsonValue>> values, Held& held);
  void readAhead(const QList<QJsonObject>& operations, Held& held) const;
  void applyOne(const QJsonObject& operation, Held& held);
  void store(const QString& id, const QJsonValue& raw, Held& held);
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
