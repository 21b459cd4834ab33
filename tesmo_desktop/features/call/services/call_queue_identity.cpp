/*
 * Turns the far-end texts of a call into a number, a name and an optional queue, and does the
 * callboard and queue-name lookups around that. parseCallerIdentity is the main path: it cuts out
 * the user part, percent-decodes it and the display name, looks for a queue marker, and tries a
 * glued queue extension only when no marker named one. queueValue is the shared range test, so
 * markers, known extensions and callboard rows are judged alike.
 */
#include "tesmo_desktop/features/call/services/call_queue_identity.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

// "(9001)": an opening parenthesis, optional blanks, ASCII digits, optional blanks, a
// closing parenthesis.
const QRegularExpression& queueMarker() {
  // Compiled once and shared; capture 1 holds the bare digits, so "( 9001 )" yields "9001". The
  // pattern takes digits of any length, which is why a caller that wants a queue also has to check
  // the range.
  static const QRegularExpression marker(QStringLiteral("\\(\\s*([0-9]+)\\s*\\)"));
  return marker;
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool allAsciiDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (!isAsciiDigit(c)) return false;
  return true;
}

QString asciiDigitsOf(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (isAsciiDigit(c)) out += c;
  return out;
}

// Nine digits at most always fit an int (999999999), so toInt cannot overflow. "+9001" gives 9001,
// while "8999", "9001a" and the empty text give none.
std::optional<int> queueValue(const QString& text) {
  QString digits = text;
  if (digits.startsWith(QLatin1Char('+'))) digits.remove(0, 1);
  // More than a handful of digits cannot be in range (and must not overflow).
  if (!allAsciiDigits(digits) || digits.size() > 9) return std::nullopt;
  const int value = digits.toInt();
  if (value < 9000 || value > 9999) return std::nullopt;
  return value;
}

int hexValue(QChar c) {
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
  if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
  if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
  return -1;
}

// Strict percent-decoding: none when an escape is truncated or the bytes are not UTF-8.
std::optional<QString> percentDecode(const QString& text) {
  // Bytes are gathered first and decoded together, because one character may span several escapes:
  // "%C3%A9" is two bytes but the single letter "é".
  QByteArray bytes;
  bytes.reserve(text.size());
  qsizetype runStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != QLatin1Char('%')) continue;
    bytes += text.mid(runStart, i - runStart).toUtf8();
    // Both hex digits must exist: in "%2" i is 0 and the size 2, so 2 >= 2 rejects it, while "%20"
    // with size 3 passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text.at(i + 1));
    const int low = hexValue(text.at(i + 2));
    if (high < 0 || low < 0) return std::nullopt;
    bytes += char(high * 16 + low);
    i += 2;
    runStart = i + 1;
  }
  bytes += text.mid(runStart).toUtf8();
  // Stateless makes a character cut off at the end count as an error instead of being held back
  // for a later call. The error shows only once the bytes are converted to a QString, so hasError
  // has to come after that.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

}  // namespace

QString CallerIdentity::toString() const {
  return QStringLiteral("CallerIdentity(number: ") + number + QStringLiteral(", name: ") + name +
         QStringLiteral(", queue: ") + (queue ? *queue : QStringLiteral("null")) + QLatin1Char(')');
}

void QueueNames::insert(const QString& extension, const QString& name) {
  // A repeated extension takes the new name but keeps its first place, so order_ lists each
  // extension once and its size matches the table.
  if (!names_.contains(extension)) order_.append(extension);
  names_.insert(extension, name);
}

bool isQueueExtension(const QString& text) { return queueValue(text).has_value(); }

QString sipUserPart(const QString& uri) {
  QString text = uri.trimmed();
  const qsizetype open = text.indexOf(QLatin1Char('<'));
  if (open >= 0) {
    const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
    text = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
  }
  if (text.startsWith(QLatin1String("sips:"))) text.remove(0, 5);
  else if (text.startsWith(QLatin1String("sip:"))) text.remove(0, 4);
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  return at < 0 ? text : text.left(at);
}

QString decodeSipText(const QString& text) {
  if (!text.contains(QLatin1Char('%'))) return text;
  if (const std::optional<QString> decoded = percentDecode(text)) return *decoded;
  QString fallback = text;
  return fallback.replace(QLatin1String("%20"), QLatin1String(" "));
}

QString stripQueueMarker(const QString& text) {
  QString out = text;
  return out.remove(queueMarker()).trimmed();
}

std::optional<std::pair<QString, QString>> splitGluedQueue(const QString& number, const QStringList& knownQueueExtensions) {
  // Example: "55512345679001" with "9001" known has 14 digits, cut is 10, and the result is
  // ("5551234567", "9001"). A plain 10-digit number ending in 9001 is too short and stays whole.
  if (number.size() < 12 || !allAsciiDigits(number)) return std::nullopt;
  for (const QString& entry : knownQueueExtensions) {
    if (!isQueueExtension(entry)) continue;
    const qsizetype cut = number.size() - entry.size();
    if (cut >= 7 && number.endsWith(entry)) return std::make_pair(number.left(cut), entry);
  }
  return std::nullopt;
}

CallerIdentity parseCallerIdentity(const std::optional<QString>& displayName, const std::optional<QString>& remoteUri,
                                   const QStringList& knownQueueExtensions) {
  // Decoding comes before the marker search because the parentheses may themselves be escaped, as
  // in "%289001%29".
  const QString user = stripUnsafeCharacters(decodeSipText(sipUserPart(remoteUri.value_or(QString()))));
  const QString display = stripUnsafeCharacters(decodeSipText(displayName.value_or(QString()).trimmed()));

  // The display first, then the user part; in each only the first marker counts.
  std::optional<QString> queue;
  for (const QString* candidate : {&display, &user}) {
    const QRegularExpressionMatch match = queueMarker().match(*candidate);
    if (match.hasMatch() && isQueueExtension(match.captured(1))) {
      queue = match.captured(1);
      break;
    }
  }

  QString number = stripQueueMarker(user);
  // A user part that is nothing but a marker would leave no number, so the unstripped text is
  // kept.
  if (number.isEmpty()) number = user;
  QString name = stripQueueMarker(display);

  if (!queue) {
    if (const auto split = splitGluedQueue(number, knownQueueExtensions)) {
      number = split->first;
      queue = split->second;
      // A display name that only repeats the glued number is no name.
      if (!name.isEmpty() && asciiDigitsOf(name) == asciiDigitsOf(split->first + split->second)) name.clear();
    }
  }

  // Placeholder texts and a name equal to the number say nothing about the caller. The comparison
  // runs after the split, so it sees the number without its queue.
  const QString lower = name.toLower();
  if (lower.isEmpty() || lower == QLatin1String("outbound call") || lower == QLatin1String("inbound call") ||
      lower == QLatin1String("unknown") || name == number) {
    name.clear();
  }
  return CallerIdentity{number, name, queue};
}

QueueNames queueNamesFromApi(const QVariantList& queues) {
  QueueNames names;
  for (const QVariant& item : queues) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = item.toMap();
    const QString extension = asText(map.value(QStringLiteral("queue_extension"))).trimmed();
    if (extension.isEmpty()) continue;
    names.insert(extension, asText(map.value(QStringLiteral("queue_name"))).trimmed());
  }
  return names;
}

std::optional<QString> queueFromCallboard(const QString& callerNumber, const QList<QVariantMap>& rows) {
  const QString caller = asciiDigitsOf(callerNumber);
  if (caller.isEmpty()) return std::nullopt;
  QSet<QString> found;
  for (const QVariantMap& row : rows) {
    if (asciiDigitsOf(asText(row.value(QStringLiteral("cid_number")))) != caller) continue;
    QString queue = asText(row.value(QStringLiteral("queue")));
    if (const qsizetype at = queue.indexOf(QLatin1Char('@')); at >= 0) queue.truncate(at);
    // Stored as a normalised number, so "9001@host" and "+9001" count as one queue. Two different
    // queues for the same caller are ambiguous and give none.
    if (const std::optional<int> value = queueValue(queue.trimmed())) found.insert(QString::number(*value));
  }
  if (found.size() != 1) return std::nullopt;
  return *found.cbegin();
}

QSet<QString> callboardRowsOf(const QString& callerNumber, const QList<QVariantMap>& rows) {
  const QString caller = asciiDigitsOf(callerNumber);
  QSet<QString> found;
  if (caller.isEmpty()) return found;
  for (const QVariantMap& row : rows) {
    const QString uuid = asText(row.value(QStringLiteral("uuid")));
    if (!uuid.isEmpty() && asciiDigitsOf(asText(row.value(QStringLiteral("cid_number")))) == caller) found.insert(uuid);
  }
  return found;
}

QString queueChipLabel(const QString& queue, const QueueNames& names, const std::function<QString(const QString&)>& fallback) {
  // An unknown extension and a stored empty name both read as empty here; without a fallback the
  // bare extension is shown.
  const QString name = names.value(queue).trimmed();
  if (!name.isEmpty()) return name + QStringLiteral(" (") + queue + QLatin1Char(')');
  return fallback ? fallback(queue) : queue;
}

}  // namespace tesmo
