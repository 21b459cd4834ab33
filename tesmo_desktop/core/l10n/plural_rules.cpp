#include "tesmo_desktop/core/l10n/plural_rules.h"

#include <string_view>

#include "tesmo_desktop/core/l10n/cldr_table.h"

namespace tesmo {

namespace {

const cldr::PluralLanguage* findPluralLanguage(std::string_view language) {
  for (std::size_t i = 0; i < cldr::kPluralLanguageCount; ++i) {
    if (language == cldr::kPluralLanguages[i].language) return &cldr::kPluralLanguages[i];
  }
  return nullptr;
}

}  // namespace

bool pluralCategoryIsOne(const QString& languageCode, qint64 count) {
  // "pt_BR" and "pt-BR" count as "pt". A language without rules of its own has no "one" (CLDR's root).
  QByteArray language = languageCode.toLatin1();
  const qsizetype cut = language.indexOf('_') >= 0 ? language.indexOf('_') : language.indexOf('-');
  if (cut >= 0) language.truncate(cut);
  const cldr::PluralLanguage* rules = findPluralLanguage(std::string_view(language.constData(), language.size()));
  if (!rules) return false;
  return (count == 0 && rules->zeroIsOne) || ((count == 1 || count == -1) && rules->oneIsOne);
}

}  // namespace tesmo
