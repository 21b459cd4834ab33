// The longest texts of the sign-in form and the call controls fit the compact window in every
// language, and every character has a glyph (Japanese and Chinese need the CJK fonts).
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tests/l10n/sample_form.h"
#include "tests/support/test_env.h"

namespace {

TEST(TextFit, SampleFormInEveryLanguage) {
  for (const QString& lang : tesmo::AppLocalizations::supportedLanguageCodes()) {
    const auto l10n = tesmo::lookupAppLocalizations(tesmo::AppLocale::language(lang));
    std::unique_ptr<QWidget> form(l10ntest::buildSampleForm(*l10n));
    l10ntest::showFitted(form.get());
    QCoreApplication::processEvents();
    // The form asks no more width than two compact panels: nothing was pushed wider.
    EXPECT_LE(form->width(), 2 * l10ntest::kPanelWidth + 40) << lang;
    EXPECT_EQ(l10ntest::clippedTexts(form.get()), QStringList()) << lang;
    EXPECT_EQ(l10ntest::textsWithMissingGlyphs(form.get()), QStringList()) << lang;
  }
}

// The check does see clipping: a button squeezed below its text's width is reported.
TEST(TextFit, SqueezedButtonIsReported) {
  const auto l10n = tesmo::lookupAppLocalizations(tesmo::AppLocale::language("de"));
  std::unique_ptr<QWidget> form(l10ntest::buildSampleForm(*l10n));
  l10ntest::showFitted(form.get());
  QCoreApplication::processEvents();
  auto* complete = form->findChild<QWidget*>("attendedComplete");
  ASSERT_NE(complete, nullptr);
  complete->setMaximumWidth(40);
  complete->resize(40, complete->height());
  EXPECT_TRUE(l10ntest::clippedTexts(form.get()).join('\n').contains("attendedComplete")) << "not reported";
}

}  // namespace
