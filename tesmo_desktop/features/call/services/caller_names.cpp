/*
 * Resolves a number to a name, asking the extension directory before the names learnt from
 * look-ups, so a learnt name never overrides the directory's. Learnt names are keyed by digits
 * alone, which lets "+1 (415) 555-0199" and "14155550199" share one entry. labelFor() builds on
 * nameFor() and adds the call's own details as fallbacks.
 */
#include "tesmo_desktop/features/call/services/caller_names.h"

#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/services/call_queue_identity.h"

namespace tesmo {
namespace {

QString digitsOf(const QString& number) {
  QString out;
  for (const QChar c : number)
    if (c.isDigit()) out += c;
  return out;
}

// The extension a feature code reaches ("*991002" is the voicemail of 1002).
QString withoutFeatureCode(const QString& number) {
  // Longer codes first: with "*" in front, "*991002" would become "991002" instead of "1002". Only
  // one prefix is removed.
  for (const QLatin1String prefix : {QLatin1String("*99"), QLatin1String("*98"), QLatin1String("*")}) {
    if (number.startsWith(prefix)) return number.mid(prefix.size());
  }
  return number;
}

}  // namespace

CallerNames::CallerNames(BlfService* directory, QObject* parent) : QObject(parent), directory_(directory) {}

QString CallerNames::nameFor(const QString& number) const {
  const QString trimmed = number.trimmed();
  if (trimmed.isEmpty()) return {};
  if (directory_) {
    for (const QString& extension : {trimmed, withoutFeatureCode(trimmed)}) {
      const QString name = directory_->nameFor(extension).trimmed();
      if (!name.isEmpty()) return name;
    }
  }
  const QString digits = digitsOf(trimmed);
  if (digits.isEmpty()) return {};
  return learnt_.value(digits);
}

QString CallerNames::labelFor(const CallerIdentity& identity) const {
  const QString known = nameFor(identity.number);
  if (!known.isEmpty()) return known;
  if (!identity.name.trimmed().isEmpty()) return identity.name.trimmed();
  return identity.number;
}

void CallerNames::learn(const QString& number, const QString& name) {
  const QString digits = digitsOf(number);
  const QString clean = name.trimmed();
  // A repeated name stops here, so learned is emitted only when the stored name changes.
  if (digits.isEmpty() || clean.isEmpty() || learnt_.value(digits) == clean) return;
  learnt_.insert(digits, clean);
  Q_EMIT learned(number);
}

void CallerNames::clear() { learnt_.clear(); }

}  // namespace tesmo
