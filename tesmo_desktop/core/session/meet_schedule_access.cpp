/*
 * Works out from an API answer whether meetings may be scheduled, and keeps the latest result for
 * the whole process. Each load computes a fresh ScheduleAccess and passes it through setValue,
 * which tells listeners only about real changes.
 */
#include "tesmo_desktop/core/session/meet_schedule_access.h"


#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
ScheduleAccess ScheduleAccess::fromApiIndex(const QVariantMap& data, const QString& host, const QString& email) {
  bool modeOk = false;
  const int mode = asText(data.value(QStringLiteral("permissionMode"))).toInt(&modeOk);

  bool sameDomainAndEmail = false;
  // Counts the pieces between dots: "a.b.example.com" has 4 and goes on to the email comparison,
  // "example.com" has 2 and skips it.
  if (host.trimmed().split(QLatin1Char('.')).size() >= 4) {
    const QVariant result2 = data.value(QStringLiteral("result2"));
    if (result2.typeId() == QMetaType::QVariantMap) {
      const QVariant inner = result2.toMap().value(QStringLiteral("data"));
      if (inner.typeId() == QMetaType::QVariantMap) {
        const QString accountEmail = asText(inner.toMap().value(QStringLiteral("email"))).trimmed();
        sameDomainAndEmail = !accountEmail.isEmpty() && accountEmail == email.trimmed();
      }
    }
  }

  ScheduleAccess access;
  const QString tz = asText(data.value(QStringLiteral("timezone"))).trimmed();
  if (!tz.isEmpty()) access.timezone = tz;
  // Text that is not a whole number leaves modeOk false, so scheduling stays off.
  access.canSchedule = modeOk && mode == 7 && !sameDomainAndEmail;
  return access;
}

MeetScheduleAccess& MeetScheduleAccess::instance() {
  static MeetScheduleAccess* access = new MeetScheduleAccess();
  return *access;
}

void MeetScheduleAccess::setValue(const ScheduleAccess& value) {
  if (value == value_) return;
  // Stored before the signal, so a slot that reads value() sees the new state.
  value_ = value;
  Q_EMIT changed(value_);
}

void MeetScheduleAccess::loadFromApiIndex(const QVariantMap& data, const QString& host, const QString& email) {
  setValue(ScheduleAccess::fromApiIndex(data, host, email));
}

void MeetScheduleAccess::reset() { setValue(ScheduleAccess{}); }

}  // namespace tesmo
