#include "tesmo_desktop/core/utils/safe_text.h"

#include <QList>
#include <algorithm>

namespace tesmo {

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
