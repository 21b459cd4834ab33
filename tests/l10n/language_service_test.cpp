// The chosen language: where it is kept, when listeners hear of it, what is ignored.
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AppLocale;
using tesmo::LanguageService;

class LanguageServiceTest : public ::testing::Test {
 protected:
  // Clears what an earlier test stored, since the preferences are reached through one shared
  // instance.
  void SetUp() override { testenv::resetStores(); }
  static platform::Preferences& prefs() { return platform::Preferences::instance(); }
  // Lets the service finish reading the saved language.
  static void settle() {
    // Handling one event can post another, so a single pass might stop before the read has been
    // delivered.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
};

TEST_F(LanguageServiceTest, SavedLanguageAtStart) {
  struct Row {
    const char* stored;  // nullptr: never chosen
    const char* locale;
    // Depends on whether something was stored, not on whether the language changes: "en_US" ends
    // at "en" with 1, nothing stored ends at "en" with 0.
    int notifications;
  };
  const Row rows[] = {
      {nullptr, "en", 0},  // English, and nobody is told
      {"ja", "ja", 1},
      {"it", "en", 1},  // not one of ours: English, listeners still told once
      {"de", "de", 1},
      {"en_US", "en", 1},
  };
  for (const Row& row : rows) {
    // SetUp runs once for the whole test, so each row has to clear the previous row's language
    // itself.
    testenv::resetStores();
    if (row.stored) prefs().setString("language_code", row.stored);
    LanguageService service;
    // Attached before settle(), because the saved language arrives only while events are
    // processed.
    QSignalSpy changed(&service, &LanguageService::changed);
    EXPECT_EQ(service.languageCode(), "en") << (row.stored ? row.stored : "none");  // until the read completes
    settle();
    EXPECT_EQ(service.locale(), AppLocale::language(row.locale)) << (row.stored ? row.stored : "none");
    EXPECT_EQ(changed.count(), row.notifications) << (row.stored ? row.stored : "none");
    EXPECT_EQ(tesmo::lookupAppLocalizations(service.locale())->localeName(), row.locale);
  }
}

TEST_F(LanguageServiceTest, SetLocaleNotifiesBeforeStoringAndSurvivesARestart) {
  LanguageService service;
  settle();
  QStringList storedWhenNotified;
  QObject::connect(&service, &LanguageService::changed, [&] {
    // The fallback text makes a key that is not stored visible in the list.
    storedWhenNotified << prefs().getString("language_code", "<none>");
    EXPECT_EQ(service.languageCode(), "de");  // the new language is active when listeners run
  });
  service.setLocale(AppLocale::language("de"));
  // One entry shows that listeners ran once, and its value that nothing had been stored by then.
  // The next line needs no settle(): the value is stored when setLocale() returns.
  EXPECT_EQ(storedWhenNotified, QStringList{"<none>"});
  EXPECT_EQ(prefs().getString("language_code"), "de");

  LanguageService next;  // the next start
  settle();
  EXPECT_EQ(next.languageCode(), "de");
}

TEST_F(LanguageServiceTest, LocalesOutsideTheListAreIgnored) {
  LanguageService service;
  settle();
  QSignalSpy changed(&service, &LanguageService::changed);
  // The first has the active language but adds a country, so matching the language code alone is
  // not enough; the third does the same with a script.
  for (const AppLocale& locale : {AppLocale{"en", {}, "US"}, AppLocale::language("it"), AppLocale{"zh", "Hans", {}},
                                  AppLocale::language("")}) {
    service.setLocale(locale);
  }
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(service.languageCode(), "en");
  // An ignored locale must not be stored either, or the next start would read it.
  EXPECT_FALSE(prefs().contains("language_code"));
}

TEST_F(LanguageServiceTest, PickerRows) {
  QStringList codes;
  for (const auto& l : LanguageService::supportedLocales()) codes << l.name();
  EXPECT_EQ(codes, (QStringList{"en", "es", "fr", "de", "pt", "ja", "zh"}));
  const auto& options = LanguageService::languageOptions();
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(options.size(), 7);
  EXPECT_EQ(options[4].nativeName, "Português");
  EXPECT_EQ(options[4].flagCountry, "br");
  EXPECT_EQ(options[5].nativeName, "日本語");
  // Every language offered must have its text table.
  for (const auto& o : options) EXPECT_NO_THROW(tesmo::lookupAppLocalizations(AppLocale::language(o.code))) << o.code;
}

}  // namespace
