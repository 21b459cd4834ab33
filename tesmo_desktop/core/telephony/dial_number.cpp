#include "tesmo_desktop/core/telephony/dial_number.h"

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

}  // namespace tesmo
