/*
 * Turns one logged call into the texts and flags of a history row. describeCallLogEntry settles
 * the direction first, because the number, the fallback name, the missed state and the wording of
 * the detail depend on it. statusLine and glyph then read the finished struct, and
 * callLogGlyphIcon maps the glyph to an icon name. Nothing is kept between calls.
 */
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"

#include <QRegularExpression>

#include "tesmo_desktop/core/utils/time_format.h"

namespace tesmo {

QString CallLogPresentation::statusLine(const QString& missedLabel) const {
  QStringList parts;
  if (missed) parts << missedLabel;
  if (!detail.isEmpty()) parts << detail;
  if (!durationText.isEmpty()) parts << durationText;
  return parts.join(QStringLiteral(" \u00B7 "));
}

CallLogGlyph CallLogPresentation::glyph() const {
  // The order matters: an outgoing call that did not connect also has outgoing set, so
  // notConnected has to be tested before it.
  if (missed) return CallLogGlyph::missed;
  if (notConnected) return CallLogGlyph::notConnected;
  if (outgoing) return CallLogGlyph::outgoing;
  return CallLogGlyph::incoming;
}

QString callLogGlyphIcon(CallLogGlyph glyph) {
  switch (glyph) {
    case CallLogGlyph::missed:
      return QStringLiteral("call_missed");
    case CallLogGlyph::notConnected:
      return QStringLiteral("phone_disabled");
    case CallLogGlyph::outgoing:
      return QStringLiteral("call_made");
    case CallLogGlyph::incoming:
      return QStringLiteral("call_received");
  }
  return {};
}

CallLogPresentation describeCallLogEntry(const CallLogModel& entry, const QString& ownExtension,
                                         const ColleagueNameLookup& nameFor, const QString& noCallerLabel,
                                         const QString& voicemailLabel) {
  CallLogPresentation p;
  const QString own = ownExtension.trimmed();
  const QString source = entry.sourceNumber.value_or(QString());
  // With own "101", a call from 101 to 205 is outgoing, while one from 101 to 101 counts as
  // incoming. An unknown own extension leaves every entry incoming; without that test it would
  // match an empty source number.
  p.outgoing = !own.isEmpty() && (own == source || own == entry.callerIdNumber) && own != entry.callerDestination;

  QString number = p.outgoing ? entry.callerDestination : entry.callerIdNumber;
  // These words arrive as text in place of a number. Clearing them skips the lookup and lets the
  // title fall back to the name or noCallerLabel.
  if (number == QLatin1String("false") || number == QLatin1String("null") || number == QLatin1String("undefined")) {
    number.clear();
  }
  p.number = number;

  QString name = (number.isEmpty() || !nameFor) ? QString() : nameFor(number).trimmed();
  if (name.isEmpty() && !p.outgoing) name = entry.callerIdName.trimmed();
  // A name that merely repeats the number is not kept as a name, and the title below shows it
  // once.
  if (name != number) p.name = name;

  if (!number.isEmpty()) {
    if (name.isEmpty() || name == number) {
      p.title = number;
    } else {
      p.title = name + QLatin1Char(' ') + number;
    }
  } else {
    p.title = name.isEmpty() ? noCallerLabel : name;
  }
  // The title is replaced whatever name was found: "*99205" gives the voicemail label followed by
  // "205". p.number keeps the prefix.
  if (number.startsWith(QLatin1String("*99"))) p.title = voicemailLabel + QLatin1Char(' ') + number.mid(3);

  p.detail = entry.lastArg.value_or(QString()).trimmed();
  if (p.outgoing) {
    static const QRegularExpression inbound(QStringLiteral("^inbound\\b"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = inbound.match(p.detail);
    // "Inbound Sales" becomes "Outbound Sales" on an outgoing row; the word boundary leaves
    // "Inbounds" as it is.
    if (m.hasMatch()) p.detail = QStringLiteral("Outbound") + p.detail.mid(m.capturedLength());
  }
  // One logged flag is split by direction, so at most one of the two is set, and talk time appears
  // only when neither is.
  p.missed = entry.missedCall && !p.outgoing;
  p.notConnected = entry.missedCall && p.outgoing;
  if (!p.missed && !p.notConnected && entry.duration) p.durationText = formatCallDuration(*entry.duration);
  return p;
}

QString dialableNumber(const QString& number) {
  if (number.startsWith(QLatin1Char('+'))) return number.mid(1);
  return number;
}

}  // namespace tesmo
