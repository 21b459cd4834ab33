#include "tesmo_desktop/core/telephony/dial_number.h"

#include <QRegularExpression>

namespace tesmo {

QString normalizeDialNumber(const QString& number) {
  const QString text = number.trimmed();
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('*') || c == QLatin1Char('#')) {
      out += c;
    } else if (c == QLatin1Char('+')) {
      if (out.isEmpty()) out += c;  // only in front
    } else if (c.isDigit()) {
      out += QChar(u'0' + c.digitValue());
    }
  }
  return out == QLatin1String("+") ? QString() : out;
}

ContactDialNumber contactDialNumber(const QString& written) {
  const QString text = written.trimmed();
  qsizetype start = 0;
  while (start < text.size()) {
    const QChar c = text.at(start);
    if (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('*') || c == QLatin1Char('#')) break;
    ++start;
  }
  // A label before the number ("Tel:", "Mobile :") is not part of it; other text is.
  const QString label = text.left(start).trimmed();
  if (!label.isEmpty() && !label.endsWith(QLatin1Char(':'))) {
    for (const QChar c : label) {
      if (c.isLetter()) return {};
    }
  }
  QString rest = text.mid(start);
  ContactDialNumber out;
  // An extension at the end: a marker that is not part of a word, then its digits.
  static const QRegularExpression extension(
      QStringLiteral(R"((?:;\s*ext\s*=|(?<!\p{L})(?:extension|extn|ext|x)\.?\s*:?)\s*(\d{1,7})\s*$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  const QRegularExpressionMatch ext = extension.match(rest);
  if (ext.hasMatch()) {
    out.extension = normalizeDialNumber(ext.captured(1));
    rest.truncate(ext.capturedStart());
  }
  // "+44 (0)20 ...": the trunk prefix is dialled only inside the country.
  if (rest.startsWith(QLatin1Char('+'))) {
    static const QRegularExpression trunk(QStringLiteral(R"(\(\s*0\s*\))"));
    rest.remove(trunk);
  }
  for (const QChar c : std::as_const(rest)) {
    if (c.isLetter()) return {};
  }
  out.number = normalizeDialNumber(rest);
  if (out.number.isEmpty()) out.extension.clear();
  return out;
}

}  // namespace tesmo
