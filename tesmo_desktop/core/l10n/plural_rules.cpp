#include "tesmo_desktop/core/l10n/plural_rules.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace tesmo {

bool pluralCategoryIsOne(const QString& languageCode, qint64 count) {
  static QMutex mutex;
  static QHash<QString, std::shared_ptr<icu::PluralRules>> rules;
  std::shared_ptr<icu::PluralRules> rule;
  {
    QMutexLocker lock(&mutex);
    auto it = rules.find(languageCode);
    if (it == rules.end()) {
      UErrorCode status = U_ZERO_ERROR;
      std::shared_ptr<icu::PluralRules> created(
          icu::PluralRules::forLocale(icu::Locale(languageCode.toLatin1().constData()), status));
      if (U_FAILURE(status)) created.reset();
      it = rules.insert(languageCode, created);
    }
    rule = it.value();
  }
  if (!rule) return count == 1;
  return rule->select(static_cast<double>(count)) == icu::UnicodeString(u"one");
}

}  // namespace tesmo
