#include "tesmo_desktop/core/utils/time_format.h"

#include <map>
#include <memory>
#include <string>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tesmo {

namespace {

QDateTime localTime(qint64 seconds, const QTimeZone& zone) {
  return QDateTime::fromSecsSinceEpoch(seconds, zone.isValid() ? zone : QTimeZone::systemTimeZone());
}

// Date and time texts in a language's own form (CLDR through ICU): "1:07 PM" or "13:07",
// "Wed" or "Mi.", "Mar 5" or "5. März". A formatter is made once per language and pattern.
class LocalFormats {
 public:
  explicit LocalFormats(const QString& localeName) : locale_(localeName.toLatin1().constData()) {}

  // skeleton: the fields wanted ("jmm" the hour as the language counts it, "EEE", "MMMd", "MEd", ...).
  QString format(const char* skeleton, const QDateTime& local) {
    icu::DateFormat* formatter = cached(QByteArray("s:") + skeleton, [&](UErrorCode& status) -> icu::DateFormat* {
      if (!generator_) {
        generator_.reset(icu::DateTimePatternGenerator::createInstance(locale_, status));
        if (U_FAILURE(status)) return nullptr;
      }
      const icu::UnicodeString pattern = generator_->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
      return U_SUCCESS(status) ? new icu::SimpleDateFormat(pattern, locale_, status) : nullptr;
    });
    return write(formatter, local);
  }
  // The long date with the short time, joined as the language joins them.
  QString full(const QDateTime& local) {
    icu::DateFormat* formatter = cached(QByteArray("full"), [&](UErrorCode&) {
      return icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong, icu::DateFormat::kShort, locale_);
    });
    return write(formatter, local);
  }

  static LocalFormats& of(const QString& localeName) {
    static std::map<QString, std::unique_ptr<LocalFormats>> all;
    auto& slot = all[localeName];
    if (!slot) slot = std::make_unique<LocalFormats>(localeName);
    return *slot;
  }
  static LocalFormats& of(const AppLocalizations& l10n) { return of(l10n.localeName()); }

 private:
  template <typename Make>
  icu::DateFormat* cached(const QByteArray& key, Make make) {
    auto it = formatters_.find(key);
    if (it != formatters_.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> formatter(make(status));
    if (U_FAILURE(status)) formatter.reset();
    // The texts are written from the local fields of the moment, so the formatter works in UTC.
    if (formatter) formatter->setTimeZone(*icu::TimeZone::getGMT());
    return formatters_.emplace(key, std::move(formatter)).first->second.get();
  }
  static QString write(icu::DateFormat* formatter, const QDateTime& local) {
    if (!formatter) return local.toString(Qt::ISODate);
    const QDateTime fields(local.date(), local.time(), QTimeZone::utc());
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(fields.toMSecsSinceEpoch()), out);
    std::string utf8;
    out.toUTF8String(utf8);
    // CLDR puts narrow no-break spaces before "AM"/"PM" and inside some dates; plain spaces read
    // (and search) the same.
    return QString::fromStdString(utf8).replace(QChar(0x202F), QLatin1Char(' '));
  }

  icu::Locale locale_;
  std::unique_ptr<icu::DateTimePatternGenerator> generator_;
  std::map<QByteArray, std::unique_ptr<icu::DateFormat>> formatters_;
};

// Calendar days from the timestamp's local date to today's local date (past positive). Dates,
// not 24-hour spans, so that a change of daylight saving time moves nothing.
qint64 dayDifference(const QDate& date, const LocalClock& clock) {
  const QDate today = clock.now.toTimeZone(clock.zone.isValid() ? clock.zone : QTimeZone::systemTimeZone()).date();
  return date.daysTo(today);
}

}  // namespace

QString formatEventTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  LocalFormats& formats = LocalFormats::of(l10n);
  const QDateTime t = localTime(seconds, clock.zone);
  const QDate date = t.date();
  const QString time = formats.format("jmm", t);
  const qint64 diff = dayDifference(date, clock);
  if (diff == 0) return l10n.timeToday() + QStringLiteral(", ") + time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  if (diff >= 2 && diff <= 6) return formats.format("EEE", t) + QStringLiteral(", ") + time;
  const QDate today = date.addDays(diff);
  return formats.format(date.year() == today.year() ? "MMMd" : "yMMMd", t) + QStringLiteral(", ") + time;
}

QString formatCallLogTime(const AppLocalizations& l10n, qint64 seconds, const LocalClock& clock) {
  if (seconds == 0) return {};
  LocalFormats& formats = LocalFormats::of(l10n);
  const QDateTime t = localTime(seconds, clock.zone);
  const QString time = formats.format("jmm", t);
  const qint64 diff = dayDifference(t.date(), clock);
  if (diff == 0) return time;
  if (diff == 1) return l10n.timeYesterday() + QStringLiteral(", ") + time;
  return formats.format("MEd", t) + QStringLiteral(", ") + time;
}

QString fullTimestamp(const AppLocalizations& l10n, qint64 seconds, const QTimeZone& zone) {
  if (seconds == 0) return {};
  return LocalFormats::of(l10n).full(localTime(seconds, zone));
}

QString formatClockTime(const QString& localeName, const QDateTime& time) {
  if (!time.isValid()) return {};
  return LocalFormats::of(localeName).format("jmm", time);
}

QString formatShortDateTime(const QString& localeName, const QDateTime& time) {
  if (!time.isValid()) return {};
  LocalFormats& formats = LocalFormats::of(localeName);
  const QDateTime local = time.toLocalTime();
  return formats.format("yMd", local) + QStringLiteral(", ") + formats.format("jmm", local);
}

QString formatDayOfYear(const QString& localeName, const QDate& day, bool withYear) {
  if (!day.isValid()) return {};
  return LocalFormats::of(localeName).format(withYear ? "yMMMd" : "MMMd", QDateTime(day, QTime(12, 0)));
}

QString formatCallDuration(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds % 3600) / 60;
  const qint64 secs = seconds % 60;
  auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return two(minutes) + QLatin1Char(':') + two(secs);
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

bool timestampMatches(const AppLocalizations& l10n, qint64 seconds, const QString& query, const LocalClock& clock) {
  if (seconds == 0 || query.isEmpty()) return false;
  if (formatEventTime(l10n, seconds, clock).toLower().contains(query)) return true;
  if (formatCallLogTime(l10n, seconds, clock).toLower().contains(query)) return true;
  if (fullTimestamp(l10n, seconds, clock.zone).toLower().contains(query)) return true;
  const QDate date = localTime(seconds, clock.zone).date();
  const QString plain = QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
  const QString padded = QStringLiteral("%1/%2/%3")
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.day(), 2, 10, QLatin1Char('0'))
                             .arg(date.year());
  return plain.contains(query) || padded.contains(query);
}

}  // namespace tesmo
