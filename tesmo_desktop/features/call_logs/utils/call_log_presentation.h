#pragma once
// What one call-history row shows of an entry: the other party, direction, missed or not
// connected, and the talk time. Pure rules; the screens pass the localised labels.
#include <QString>
#include <functional>

#include "tesmo_desktop/features/call_logs/models/call_log_model.h"

namespace tesmo {

enum class CallLogGlyph { missed, notConnected, outgoing, incoming };

struct CallLogPresentation {
  QString number;
  QString name;  // the other party's name; empty when only the number is known
  QString title;
  QString detail;
  bool missed = false;
  bool notConnected = false;
  bool outgoing = false;
  QString durationText;

  // missedLabel, detail and talk time, those present, joined with " · ".
  QString statusLine(const QString& missedLabel) const;
  CallLogGlyph glyph() const;
};

// The material icon drawn for a glyph.
QString callLogGlyphIcon(CallLogGlyph glyph);

// The name the program knows for a number (the dialer's and the call screen's), else empty.
using ColleagueNameLookup = std::function<QString(const QString& number)>;

// The other party is named by the lookup first (one name for a caller everywhere), else by the
// name the entry was logged with (incoming calls only: an outgoing entry carries the user's own).

CallLogPresentation describeCallLogEntry(const CallLogModel& entry, const QString& ownExtension,
                                         const ColleagueNameLookup& nameFor, const QString& noCallerLabel,
                                         const QString& voicemailLabel);

// The number a row dials: nothing for an empty number, one leading "+" removed.
QString dialableNumber(const QString& number);

}  // namespace tesmo
