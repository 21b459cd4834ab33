/*
 * Turns a component and a message into one debug line and hands it to Qt's message handler. Text
 * that is all printable ASCII is copied whole; other text is walked character by character, with
 * isUnsafeTextCharacter deciding what becomes an escape. Both logLine forms ask the category
 * filter first, so a disabled debug level costs no string building.
 */
#include "platform/log.h"

#include <QLoggingCategory>

#include "platform/safe_text.h"

namespace platform {

namespace {

// Accepts 0x20 to 0x7E, and so an empty text too. A false result only selects the slower walk: "é"
// fails here and is then judged on its own.
bool plainAscii(QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u >= 0x7F) return false;
  }
  return true;
}

void appendEscaped(QString& out, char32_t c) {
  switch (c) {
    case U'\n': out.append(u"\\n"); return;
    case U'\r': out.append(u"\\r"); return;
    case U'\t': out.append(u"\\t"); return;
    default: break;
  }
  if (c < 0x100) {
    out.append(QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')));
  } else {
    out.append(QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')));
  }
}

void appendSafe(QString& out, QStringView text) {
  if (plainAscii(text)) {
    out.append(text);
    return;
  }
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A surrogate pair is judged as the one code point it encodes, then kept or escaped whole. A
    // lone half goes to the check below as it stands.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      const char32_t u = QChar::surrogateToUcs4(c, text[i + 1]);
      if (isUnsafeTextCharacter(u)) {
        appendEscaped(out, u);
      } else {
        out.append(c).append(text[i + 1]);
      }
      ++i;
      continue;
    }
    if (c.unicode() != u' ' && isUnsafeTextCharacter(c.unicode())) {
      appendEscaped(out, c.unicode());
    } else {
      out.append(c);
    }
  }
}

void output(const QString& line) {
  // What qDebug() does with one text, without making a text stream for it: the same category
  // filter, the same type and context for the message handler.
  const QLoggingCategory* category = QLoggingCategory::defaultCategory();
  const QMessageLogContext context(nullptr, 0, nullptr, category->categoryName());
  qt_message_output(QtDebugMsg, context, line);
}

bool debugEnabled() {
  const QLoggingCategory* category = QLoggingCategory::defaultCategory();
  return category && category->isDebugEnabled();
}

}  // namespace

QString logSafe(QStringView text) {
  if (plainAscii(text)) return text.toString();
  QString out;
  out.reserve(text.size() + 8);
  appendSafe(out, text);
  return out;
}

void logLine(const QString& component, const QString& message) {
  if (!debugEnabled()) return;
  QString line;
  line.reserve(component.size() + 2 + message.size());
  // The component is appended unescaped, so it must be a fixed name and not text from outside.
  line.append(component).append(u": ");
  appendSafe(line, message);
  output(line);
}

void logLine(const QString& component, QStringView message, QStringView more) {
  if (!debugEnabled()) return;
  QString line;
  line.reserve(component.size() + 2 + message.size() + more.size());
  line.append(component).append(u": ");
  // Each part is escaped separately, so a surrogate pair split between the two would be seen as
  // two lone halves.
  appendSafe(line, message);
  appendSafe(line, more);
  output(line);
}

}  // namespace platform
