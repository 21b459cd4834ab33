#pragma once
// A fast reader of JSON text for the inbound hot path. It reads the UTF-16 text of a frame
// as it is (no copy to UTF-8 first) and builds the same values as QJsonDocument::fromJson:
// whole numbers that fit 64 bits are integers, a repeated member keeps its last value.
// Text the fast reader does not take is handed to QJsonDocument, so what Qt accepts (raw
// control characters in strings, escaped lone surrogates) is still accepted and read alike.
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace socketio {

// An object or an array, as QJsonDocument::fromJson(text.toUtf8()) reads it. `error` gets
// Qt's reason when the text is not JSON.
std::optional<QJsonValue> readJsonDocument(QStringView text, QString* error = nullptr);

// Any JSON value (also a bare string or number), as Qt reads it inside an array.
std::optional<QJsonValue> readJsonValue(QStringView text);

// readJsonDocument(text)->toVariant() without the QJsonValue in between: objects become
// QVariantMap, arrays QVariantList. Repeated member names share one string.
std::optional<QVariant> readJsonDocumentAsVariant(QStringView text, QString* error = nullptr);

// The object elements of a list read as variants (rows); nothing of anything else, nothing
// when it is no list.
QList<QVariantMap> objectRows(const QVariant& decoded);

// The arguments of an event, read by the fast reader from its payload `["name", arg, ...]` in
// one pass over one UTF-8 copy of the text: objects and arrays straight into QVariants (as
// QJsonValue::toVariant() gives them); a text argument stays as its bytes until it is asked
// for, so that JSON text in it (a board) is read without making a QString of it first. JSON
// text with no escapes in it but its quotes is read in the same pass, as it is written.
class EventArguments {
 public:
  // None when the fast reader does not take the payload (Qt's reader may still take it, see
  // InboundEvent::arguments()) or when it is not an array whose first element is a text.
  static std::optional<EventArguments> read(QStringView payload);
  // Its buffer goes back to the thread's spare, for the next frame.
  ~EventArguments();
  EventArguments(const EventArguments&) = default;
  EventArguments(EventArguments&&) = default;
  EventArguments& operator=(const EventArguments&) = default;
  EventArguments& operator=(EventArguments&&) = default;

  // The event's name.
  QString name() const;
  // The arguments after the name.
  qsizetype size() const { return arguments_.size() - 1; }
  bool isText(qsizetype i) const;
  // Argument i as QJsonValue::toVariant() gives it (a text as a QString); invalid past the end.
  QVariant value(qsizetype i) const;
  // The same, moved out: an argument that is no text is left invalid.
  QVariant takeValue(qsizetype i);
  // Argument i, a text, read as a JSON object or array as readJsonDocumentAsVariant() reads it.
  // None when it is no text, or the fast reader does not take the text (Qt's reader may). The
  // text is read where it lies and used up: the argument is no text after this.
  std::optional<QVariant> textAsJson(qsizetype i);
  // The same, as the objects in the list read (nothing of any other element, and no rows when
  // it holds no list), without a QVariant for each row. Uses the text up.
  std::optional<QList<QVariantMap>> textAsRows(qsizetype i);

 private:
  EventArguments() = default;
  void ownBuffer();
  static constexpr qsizetype kUsedUp = -2;
  struct Argument {
    QVariant value;           // all but texts; a text read as JSON already: that value
    qsizetype textFrom = -1;  // a text: where its bytes (unescaped, NUL after them) lie in utf8_
    qsizetype textSize = 0;
    qsizetype quotedFrom = -1;  // a text read as JSON already: its bytes as written (escaped)
    qsizetype quotedSize = 0;
    bool isRows = false;        // ... a list of objects, read as these rows
    QList<QVariantMap> rows;
  };
  QByteArray utf8_;
  QList<Argument> arguments_;
};

namespace detail {
// The fast reader alone (no fallback to Qt's): none for what it does not take. For tests
// and the fuzz target, which compare it with Qt's reader.
std::optional<QJsonValue> fastReadJson(QStringView text, bool documentOnly);
std::optional<QVariant> fastReadJsonVariant(QStringView text);
}  // namespace detail

}  // namespace socketio
