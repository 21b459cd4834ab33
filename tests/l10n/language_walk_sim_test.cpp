// Every page of the navigation window in every language, through the running root signed in to
// the simulator: no page needs a horizontal scroll bar at the window's size, no one-line label
// is cut without the "…" of an elided text, no field's hint is cut without being its tooltip,
// and no text of a non-English page is an English
// text of the localisation tables that the page's language translates otherwise; nor is any
// page's content wider than the scroll area that shows it. The window's
// size is the smallest navigation window (800x620).
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_catalog.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/placeholder_tip.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"
#include "tests/chat/chat_root_fixture.h"

namespace {

using namespace tesmo;
using testenv::waitUntil;

// The English texts of the tables that a language writes otherwise (texts every language
// shares, such as "OK" or "Tesmo", are left out).
QSet<QString> untranslatedIn(const AppLocalizations& en, const AppLocalizations& other) {
  // A text the language itself uses for some key is its own ("Voicemail" in German).
  QSet<QString> own;
  for (const AppLocalizationsKey& key : appLocalizationsCatalog())
    if (key.kind == AppLocalizationsKey::Plain) own.insert(key.text(other, {}).trimmed());
  QSet<QString> out;
  for (const AppLocalizationsKey& key : appLocalizationsCatalog()) {
    if (key.kind != AppLocalizationsKey::Plain || key.sameInAllLanguages) continue;
    const QString english = key.text(en, {}).trimmed();
    if (english.size() < 3 || own.contains(english)) continue;
    out.insert(english);
  }
  return out;
}

bool shownOnScreen(const QWidget* w) { return w->isVisible() && w->width() > 0 && w->height() > 0 && !w->visibleRegion().isEmpty(); }

class LanguageWalkSim : public chattest::ChatRootFixture {
 protected:
  MainLayoutV2* layout() const { return shell() ? qobject_cast<MainLayoutV2*>(shell()->layout()) : nullptr; }
  QWidget* open(int page) {
    layout()->onNavTap(page);
    QWidget* shown = nullptr;
    waitUntil([&] {
      QWidget* p = layout()->pageSwitcher()->page();
      const bool ready = layout()->currentPage() == page && p && p->isVisible() &&
                         p->objectName() == QStringLiteral("page_") + QString::number(page);
      shown = ready ? p : nullptr;
      return ready;
    });
    return shown;
  }

  // What is wrong with one page, one line per fault.
  QStringList faultsOf(QWidget* page, const QSet<QString>& english) {
    QStringList faults;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
      if (shownOnScreen(area) && area->horizontalScrollBar()->isVisible())
        faults << QStringLiteral("horizontal scroll bar: %1 %2 in %3")
                      .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName(),
                           area->parentWidget() ? area->parentWidget()->objectName() : QString());
    }
    // A scroll area without a horizontal scroll bar cuts content wider than itself.
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
      QWidget* content = area->widget();
      if (!shownOnScreen(area) || !content || content->width() <= area->viewport()->width() + 1) continue;
      QString widest;
      int widestWidth = 0;
      // The widest control that a layout cannot make narrower (one with controls inside it
      // is only as wide as they are).
      for (QWidget* child : content->findChildren<QWidget*>()) {
        if (!child->isVisible() || !child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) continue;
        const int least = child->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored
                              ? child->minimumWidth()
                              : std::max(child->minimumWidth(), child->minimumSizeHint().width());
        if (least <= widestWidth) continue;
        widestWidth = least;
        auto* label = qobject_cast<QLabel*>(child);
        widest = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(child->metaObject()->className()), label ? label->text() : child->objectName());
      }
      faults << QStringLiteral("content wider than its scroll area: %1 (%2 of %3 px; widest: %4)")
                    .arg(area->objectName())
                    .arg(content->width())
                    .arg(area->viewport()->width())
                    .arg(widest);
    }
    for (QLabel* label : page->findChildren<QLabel*>()) {
      if (!shownOnScreen(label) || label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
      const QString text = label->text();
      if (english.contains(text.trimmed())) faults << QStringLiteral("English text: \"%1\"").arg(text);
      const int needed = label->fontMetrics().horizontalAdvance(text);
      if (!text.contains(QLatin1Char('\n')) && needed > label->contentsRect().width() + 1)
        faults << QStringLiteral("clipped label: \"%1\" (%2 of %3 px)").arg(text).arg(needed).arg(label->contentsRect().width());
      if (text.endsWith(QChar(0x2026)) && label->toolTip().isEmpty())
        faults << QStringLiteral("cut label without its whole text as tooltip: \"%1\"").arg(text);
    }
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
      if (!shownOnScreen(edit) || !edit->text().isEmpty() || !isPlaceholderCut(edit)) continue;
      if (edit->toolTip() != edit->placeholderText())
        faults << QStringLiteral("cut hint without its whole text as tooltip: \"%1\"").arg(edit->placeholderText());
    }
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
      if (!shownOnScreen(button)) continue;
      if (english.contains(button->text().trimmed())) faults << QStringLiteral("English button: \"%1\"").arg(button->text());
      if (english.contains(button->toolTip().trimmed())) faults << QStringLiteral("English tooltip: \"%1\"").arg(button->toolTip());
    }
    faults.removeDuplicates();
    return faults;
  }

  // With TESMO_WALK_SHOTS set, the window on each page in English and German, light and dark.
  void snapshot(const QString& code, int page) {
    const QString dir = qEnvironmentVariable("TESMO_WALK_SHOTS");
    if (dir.isEmpty() || (code != QLatin1String("en") && code != QLatin1String("de"))) return;
    ThemeService* theme = app->services().theme;
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      theme->setThemeMode(mode);
      QTest::qWait(400);  // after the cross-fade
      window.grab().save(QStringLiteral("%1/%2-page%3-%4.png")
                             .arg(dir, code)
                             .arg(page, 2, 10, QLatin1Char('0'))
                             .arg(mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    theme->setThemeMode(ThemeMode::light);
    QTest::qWait(400);
  }
};

TEST_F(LanguageWalkSim, EveryPageInEveryLanguageFitsTheWindowAndSpeaksItsLanguage) {
  window.resize(800, 620);
  signIn();
  ASSERT_NE(layout(), nullptr);
  const auto en = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
  QStringList all;
  for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es"),
                              QStringLiteral("pt"), QStringLiteral("ja"), QStringLiteral("zh")}) {
    app->services().language->setLocale(AppLocale::language(code));
    ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == code && layout(); })) << code.toStdString();
    const auto l10n = lookupAppLocalizations(AppLocale::language(code));
    const QSet<QString> english = code == QLatin1String("en") ? QSet<QString>() : untranslatedIn(*en, *l10n);
    for (int page = 0; page < NavPage::count; ++page) {
      QWidget* shown = open(page);
      ASSERT_NE(shown, nullptr) << "page " << page << " in " << code.toStdString();
      QTest::qWait(50);  // the page's first layout pass
      // The Meetings tab's home is the meetings package's, whose texts are English in every
      // language for now: only its fit is checked.
      const QSet<QString> noEnglish = page == NavPage::meet ? QSet<QString>() : english;
      for (const QString& fault : faultsOf(layout(), noEnglish))
        all << QStringLiteral("%1 page %2: %3").arg(code).arg(page).arg(fault);
      snapshot(code, page);
    }
  }
  all.removeDuplicates();
  EXPECT_TRUE(all.isEmpty()) << all.size() << " faults:\n" << all.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
