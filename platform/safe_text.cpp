#include "platform/safe_text.h"

#include <QChar>
#include <algorithm>

namespace platform {

namespace {

bool isBreakOrTab(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void appendCodePoint(QString& out, char32_t c) {
  if (QChar::requiresSurrogates(c)) {
    out.append(QChar(QChar::highSurrogate(c)));
    out.append(QChar(QChar::lowSurrogate(c)));
  } else {
    out.append(QChar(char16_t(c)));
  }
}

// Appends the code point; false when it does not fit within maxChars units.
bool appendWithin(QString& out, char32_t c, qsizetype maxChars) {
  if (out.size() + (QChar::requiresSurrogates(c) ? 2 : 1) > maxChars) return false;
  appendCodePoint(out, c);
  return true;
}

// Walks the code points of the text; a lone surrogate comes as itself (an unsafe character).
template <typename Visit>
void forEachCodePoint(QStringView text, Visit&& visit) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
      ++i;
    }
    if (!visit(c)) return;
  }
}

}  // namespace

bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isUnsafeTextCharacter(char32_t c) {
  if (isControl(c) || isBreakOrTab(c) || isBidiControl(c)) return true;
  // Joiners of real scripts and emoji sequences.
  if (c == 0x200C || c == 0x200D) return false;
  if (QChar::isSurrogate(c) || QChar::isNonCharacter(c)) return true;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:  // soft hyphen, zero-width space, word joiner, BOM, tags, ...
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      break;
  }
  // Invisible fillers that are letters by category and show as nothing.
  return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x180E ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

QString stripUnsafeCharacters(QStringView text) {
  QString out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t c) {
    if (isBreakOrTab(c)) {
      out.append(QLatin1Char(' '));
    } else if (!isUnsafeTextCharacter(c)) {
      appendCodePoint(out, c);
    }
    return true;
  });
  return out;
}

QString safeName(QStringView name, qsizetype maxChars) {
  // Leading blanks are skipped before the cut, so that a name padded in front still shows; the
  // walk stops once the name is full, whatever the length of what was given.
  QString out;
  out.reserve(std::min(name.size(), maxChars));
  bool started = false;
  forEachCodePoint(name, [&](char32_t c) {
    if (isBreakOrTab(c)) c = U' ';
    if (c != U' ' && isUnsafeTextCharacter(c)) return true;
    if (!started && QChar::isSpace(c)) return true;
    started = true;
    return appendWithin(out, c, std::max<qsizetype>(0, maxChars));
  });
  while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
  return out;
}

QString safeFileName(QStringView name, const QString& fallback) {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  QString out;
  out.reserve(std::min<qsizetype>(name.size(), 4 * kSafeFileNameChars));
  forEachCodePoint(name, [&](char32_t c) {
    // Control characters stand in as "_" (a name with a line break in it stays readable); the
    // other unsafe characters go.
    if (isControl(c) || (c < 0x80 && forbidden.contains(QChar(char16_t(c))))) {
      out.append(QLatin1Char('_'));
    } else if (!isUnsafeTextCharacter(c)) {
      appendCodePoint(out, c);
    }
    // Far more than a name keeps is never looked at.
    return out.size() < 4 * kSafeFileNameChars;
  });
  out = out.trimmed();
  // "." and ".." name directories, not files.
  if (out == QLatin1String(".") || out == QLatin1String("..")) out.fill(QLatin1Char('_'));
  if (out.size() > kSafeFileNameChars) {
    const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 && out.size() - dot <= 12 ? out.mid(dot) : QString();
    qsizetype keep = kSafeFileNameChars - ext.size();
    if (keep > 0 && out.at(keep - 1).isHighSurrogate()) --keep;
    out = out.left(keep) + ext;
  }
  out = out.trimmed();
  return out.isEmpty() ? fallback : out;
}

}  // namespace platform
