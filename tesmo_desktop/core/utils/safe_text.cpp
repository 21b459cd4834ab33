#include "tesmo_desktop/core/utils/safe_text.h"

#include <QList>
#include <algorithm>

namespace tesmo {

bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString stripUnsafeCharacters(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const char32_t c : text.toUcs4()) {
    if (c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      out += QLatin1Char(' ');
      continue;
    }
    if (QChar::category(c) == QChar::Other_Control || isBidiControl(c) || (c >= 0xFFF9 && c <= 0xFFFB)) continue;
    out += QString::fromUcs4(&c, 1);
  }
  return out;
}

QString clipForDisplay(const QString& text, qsizetype maxChars) {
  qsizetype start = 0;
  while (start < text.size() && text.at(start).isSpace()) ++start;
  if (text.size() - start <= maxChars) return start == 0 ? text : text.mid(start);
  qsizetype end = start + std::max<qsizetype>(0, maxChars);
  // Never between the two halves of a character outside the basic plane.
  if (end > start && text.at(end - 1).isHighSurrogate()) --end;
  QString out = text.mid(start, end - start);
  // Trailing blanks before the mark would only push it away.
  while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
  out += QChar(0x2026);
  return out;
}

}  // namespace tesmo
