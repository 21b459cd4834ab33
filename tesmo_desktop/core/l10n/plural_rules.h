#pragma once
// CLDR plural categories for the plural keys of the localisation tables.
#include <QString>

namespace tesmo {

// Whether count falls in the CLDR category "one" of the language: "de", "en", "es" for 1;
// "fr", "pt" for 0 and 1; never for "ja", "zh".
bool pluralCategoryIsOne(const QString& languageCode, qint64 count);

}  // namespace tesmo
