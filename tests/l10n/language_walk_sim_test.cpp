// Every page of the navigation window and every settings dialog (with the reset question and the
// required-update dialog) in every language, through the running root signed in to the
// simulator: no page needs a horizontal scroll bar at the window's size, no one-line label is cut
// without the "…" of an elided text, no field's hint is cut without being its tooltip, and no
// text of a non-English page (label, button, tooltip, hint, list entry) is an English text of
// the localisation tables that the page's language translates otherwise; nor is any page's
// content wider than the scroll area that shows it (the Meetings tab's home, whose texts the
// meetings package gives through the tables, included), and the status panel over the dialer;
// the home page's heading and figure captions and the dialogs' switch descriptions are never
// cut. Walked at the navigation window's own size (920x660) and at the smallest size a
// user can give it (800x620).
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/update_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_catalog.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/dashboard/widgets/kpi_card.h"
#include "tesmo_desktop/core/widgets/placeholder_tip.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/settings/widgets/update_dialog.h"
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

// The home page's heading and figure captions and the switch descriptions of the settings
// dialogs are never cut: they wrap (or a caption takes a smaller size).
QStringList cutWholeTextsIn(const QWidget* root) {
  QStringList faults;
  for (const ElidingLabel* label : root->findChildren<ElidingLabel*>()) {
    bool onHome = false;
    for (const QWidget* p = label; p && !onHome; p = p->parentWidget()) onHome = qobject_cast<const DashboardScreen*>(p) != nullptr;
    const bool mustBeWhole = onHome && label->objectName() == QLatin1String("pageTitle");
    if (mustBeWhole && label->isVisible() && label->text() != label->fullText())
      faults << QStringLiteral("heading cut: \"%1\"").arg(label->fullText());
  }
  for (const SettingsSwitchTile* tile : root->findChildren<SettingsSwitchTile*>()) {
    const auto* subtitle = tile->findChild<ElidingLabel*>(QStringLiteral("tileSubtitle"));
    if (tile->isVisible() && subtitle && subtitle->isVisible() && subtitle->text() != subtitle->fullText())
      faults << QStringLiteral("switch description cut: \"%1\"").arg(subtitle->fullText());
  }
  for (const KpiCard* card : root->findChildren<KpiCard*>())
    if (card->isVisible() && !card->captionWhole()) faults << QStringLiteral("figure caption cut: \"%1\"").arg(card->label());
  return faults;
}

bool shownOnScreen(const QWidget* w) { return w->isVisible() && w->width() > 0 && w->height() > 0 && !w->visibleRegion().isEmpty(); }

// A dialog's content counts whole, also the part that its scroll area shows only when scrolled.
bool shownIn(const QWidget* w, bool wholeContent) {
  return wholeContent ? w->isVisible() && w->width() > 0 && w->height() > 0 : shownOnScreen(w);
}

// The settings dialogs that the settings page's tiles open, by tile.
const QStringList kSettingsDialogs{QStringLiteral("audio"),    QStringLiteral("notifications"), QStringLiteral("appearance"),
                                   QStringLiteral("keyBindings"), QStringLiteral("language"),   QStringLiteral("dialPrefix"),
                                   QStringLiteral("emergency"), QStringLiteral("about"),         QStringLiteral("bugReport")};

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

  // What is wrong with one page or dialog, one line per fault.
  QStringList faultsOf(QWidget* page, const QSet<QString>& english, bool wholeContent = false) {
    QStringList faults;
    // Measured after the layouts have taken the last changes (a badge that just appeared), and
    // after a scroll area has shown or hidden the scroll bar they called for (Qt does that at
    // its next turn) and fitted its content to the new width.
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto shown = [wholeContent](const QWidget* w) { return shownIn(w, wholeContent); };
    // A control that its row could not fit runs past the row's right edge and is cut there.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      QWidget* parent = w->parentWidget();
      if (!shown(w) || w->isWindow() || !parent || !parent->layout() || parent->layout()->indexOf(w) < 0) continue;
      if (w->geometry().right() > parent->contentsRect().right() + 1)
        faults << QStringLiteral("cut at the right edge: %1 %2 (%3 of %4 px)")
                      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                      .arg(w->geometry().right() + 1)
                      .arg(parent->contentsRect().right() + 1);
    }
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
      if (shown(area) && area->horizontalScrollBar()->isVisible())
        faults << QStringLiteral("horizontal scroll bar: %1 %2 in %3")
                      .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName(),
                           area->parentWidget() ? area->parentWidget()->objectName() : QString());
    }
    // A scroll area without a horizontal scroll bar cuts content wider than itself.
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
      QWidget* content = area->widget();
      if (!shown(area) || !content || content->width() <= area->viewport()->width() + 1) continue;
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
      if (!shown(label) || label->text().isEmpty()) continue;
      const QString text = label->text();
      if (english.contains(text.trimmed())) faults << QStringLiteral("English text: \"%1\"").arg(text);
      if (label->wordWrap() || label->textFormat() == Qt::RichText) continue;
      const int needed = label->fontMetrics().horizontalAdvance(text);
      if (!text.contains(QLatin1Char('\n')) && needed > label->contentsRect().width() + 1)
        faults << QStringLiteral("clipped label: \"%1\" (%2 of %3 px)").arg(text).arg(needed).arg(label->contentsRect().width());
      if (text.endsWith(QChar(0x2026)) && label->toolTip().isEmpty())
        faults << QStringLiteral("cut label without its whole text as tooltip: \"%1\"").arg(text);
    }
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
      if (shown(edit) && english.contains(edit->placeholderText().trimmed()))
        faults << QStringLiteral("English hint: \"%1\"").arg(edit->placeholderText());
      if (!shown(edit) || !edit->text().isEmpty() || !isPlaceholderCut(edit)) continue;
      if (edit->toolTip() != edit->placeholderText())
        faults << QStringLiteral("cut hint without its whole text as tooltip: \"%1\"").arg(edit->placeholderText());
    }
    for (QPlainTextEdit* edit : page->findChildren<QPlainTextEdit*>()) {
      if (shown(edit) && english.contains(edit->placeholderText().trimmed()))
        faults << QStringLiteral("English hint: \"%1\"").arg(edit->placeholderText());
    }
    for (QComboBox* box : page->findChildren<QComboBox*>()) {
      if (!shown(box)) continue;
      for (int i = 0; i < box->count(); ++i)
        if (english.contains(box->itemText(i).trimmed())) faults << QStringLiteral("English list entry: \"%1\"").arg(box->itemText(i));
    }
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
      if (!shown(button)) continue;
      if (english.contains(button->text().trimmed())) faults << QStringLiteral("English button: \"%1\"").arg(button->text());
      if (english.contains(button->toolTip().trimmed())) faults << QStringLiteral("English tooltip: \"%1\"").arg(button->toolTip());
    }
    faults.removeDuplicates();
    return faults;
  }

  // With TESMO_WALK_SHOTS set, the window on each page and dialog in English and German, light
  // and dark, at the smallest window.
  void snapshot(const QString& code, int page) { snapshot(code, QStringLiteral("page%1").arg(page, 2, 10, QLatin1Char('0'))); }
  void snapshot(const QString& code, const QString& name) {
    const QString dir = qEnvironmentVariable("TESMO_WALK_SHOTS");
    if (!shots_ || dir.isEmpty() || (code != QLatin1String("en") && code != QLatin1String("de"))) return;
    QDir().mkpath(dir);
    ThemeService* theme = app->services().theme;
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      theme->setThemeMode(mode);
      QTest::qWait(400);  // after the cross-fade
      window.grab().save(QStringLiteral("%1/%2-%3-%4.png")
                             .arg(dir, code, name, mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    theme->setThemeMode(ThemeMode::light);
    QTest::qWait(400);
  }

  // The open layer over the window with that object name, or nullptr.
  GlassModal* openLayer(const QString& name) const {
    for (GlassModal* modal : window.findChildren<GlassModal*>(name))
      if (modal->isVisible()) return modal;
    return nullptr;
  }
  // Closes a layer and waits until it is gone.
  void close(GlassModal* layer) {
    QPointer<GlassModal> gone(layer);
    layer->reject();
    waitUntil([&] { return !gone || !gone->isVisible(); });
  }

  // Every settings dialog, the reset question and the required-update dialog in the language.
  QStringList dialogFaults(const QString& code, const QSet<QString>& english) {
    QStringList faults;
    QWidget* page = layout()->pageSwitcher()->page();
    auto* settings = qobject_cast<SettingsScreen*>(page) ? qobject_cast<SettingsScreen*>(page) : page->findChild<SettingsScreen*>();
    if (!settings) return {QStringLiteral("no settings screen")};
    for (const QString& name : kSettingsDialogs) {
      SettingsTile* tile = settings->tile(name);
      if (!tile || !tile->isEnabled()) {
        faults << QStringLiteral("no settings tile %1").arg(name);
        continue;
      }
      Q_EMIT tile->clicked();
      GlassModal* dialog = nullptr;
      if (!waitUntil([&] { return (dialog = openLayer(QStringLiteral("settingsDialog"))) != nullptr; })) {
        faults << QStringLiteral("dialog %1 did not open").arg(name);
        continue;
      }
      QTest::qWait(50);  // the dialog's first layout pass
      if (name == QLatin1String("bugReport")) {
        // An empty report shows what the form says about missing fields.
        if (auto* submit = dialog->findChild<QPushButton*>(QStringLiteral("submitReport"))) submit->click();
      }
      for (const QString& fault : faultsOf(dialog, english, true)) faults << QStringLiteral("%1 dialog: %2").arg(name, fault);
      for (const QString& fault : cutWholeTextsIn(dialog)) faults << QStringLiteral("%1 dialog: %2").arg(name, fault);
      snapshot(code, QStringLiteral("dialog-") + name);
      close(dialog);
    }
    if (auto* reset = settings->findChild<QPushButton*>(QStringLiteral("resetAllSettings"))) {
      reset->click();
      GlassModal* alert = nullptr;
      if (waitUntil([&] { return (alert = openLayer(QStringLiteral("resetAlert"))) != nullptr; })) {
        for (const QString& fault : faultsOf(alert, english, true)) faults << QStringLiteral("reset alert: %1").arg(fault);
        snapshot(code, QStringLiteral("alert-reset"));
        close(alert);
      } else {
        faults << QStringLiteral("the reset question did not open");
      }
    }
    UpdateInfo info;
    info.version = QStringLiteral("99.0.0");
    info.critical = true;
    if (UpdateDialog* update = UpdateDialog::showFor(&window, info, nullptr)) {
      waitUntil([&] { return update->isVisible(); });
      QTest::qWait(50);
      for (const QString& fault : faultsOf(update, english, true)) faults << QStringLiteral("update dialog: %1").arg(fault);
      snapshot(code, QStringLiteral("dialog-update"));
      close(update);
    }
    return faults;
  }

  // The status (call-profiles) panel that the dialer's status pill opens, in the language.
  QStringList statusPanelFaults(const QString& code, const QSet<QString>& english) {
    AuxCodeDropdown* pill = nullptr;
    for (AuxCodeDropdown* shown : window.findChildren<AuxCodeDropdown*>())
      if (shown->isVisible()) pill = shown;
    if (!pill) return {QStringLiteral("no status pill on the dialer")};
    pill->openPanel();
    QWidget* panel = nullptr;
    if (!waitUntil([&] { return (panel = pill->panel()) && panel->isVisible(); })) return {QStringLiteral("the status panel did not open")};
    QTest::qWait(50);  // the panel's first layout pass
    QStringList faults;
    for (const QString& fault : faultsOf(panel, english, true)) faults << QStringLiteral("status panel: %1").arg(fault);
    snapshot(code, QStringLiteral("sheet-status"));
    for (QWidget* p = panel; p; p = p->parentWidget())
      if (auto* layer = qobject_cast<GlassModal*>(p)) {
        close(layer);
        break;
      }
    return faults;
  }

  // Walks every page and dialog in every language; the faults found, one per line.
  QStringList walk() {
    const auto en = lookupAppLocalizations(AppLocale::language(QStringLiteral("en")));
    QStringList all;
    for (const QString& code : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es"),
                                QStringLiteral("pt"), QStringLiteral("ja"), QStringLiteral("zh")}) {
      app->services().language->setLocale(AppLocale::language(code));
      if (!waitUntil([&] { return app->services().language->languageCode() == code && layout(); }))
        return all << QStringLiteral("language %1 not applied").arg(code);
      const auto l10n = lookupAppLocalizations(AppLocale::language(code));
      QSet<QString> english = code == QLatin1String("en") ? QSet<QString>() : untranslatedIn(*en, *l10n);
      // The language list names each language in itself ("English" under German too).
      for (const LanguageOption& option : LanguageService::languageOptions()) english.remove(option.nativeName);
      for (int page = 0; page < NavPage::count; ++page) {
        QWidget* shown = open(page);
        if (!shown) return all << QStringLiteral("page %1 in %2 did not open").arg(page).arg(code);
        QTest::qWait(50);  // the page's first layout pass
        if (auto* meet = shown->findChild<MeetScreen*>()) {
          // The Meetings tab shows its home (or why it cannot) once the service has answered.
          waitUntil([&] { return meet->view() != MeetScreen::View::loading; });
          QTest::qWait(200);
        }
        for (const QString& fault : faultsOf(layout(), english))
          all << QStringLiteral("%1 page %2: %3").arg(code).arg(page).arg(fault);
        for (const QString& fault : cutWholeTextsIn(layout()))
          all << QStringLiteral("%1 page %2: %3").arg(code).arg(page).arg(fault);
        snapshot(code, page);
        if (page == NavPage::dashboard)
          for (const QString& fault : statusPanelFaults(code, english)) all << QStringLiteral("%1 %2").arg(code, fault);
        if (page == NavPage::settings)
          for (const QString& fault : dialogFaults(code, english)) all << QStringLiteral("%1 %2").arg(code, fault);
      }
    }
    all.removeDuplicates();
    return all;
  }

  bool shots_ = false;
};

TEST_F(LanguageWalkSim, EveryPageInEveryLanguageFitsTheWindowAndSpeaksItsLanguage) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  // The navigation window's own size, which it keeps unless the user lets it remember another.
  ASSERT_TRUE(waitUntil([&] { return window.size() == WindowModeService::kNavSize; })) << window.width() << "x" << window.height();
  const QStringList faults = walk();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LanguageWalkSim, EveryPageInEveryLanguageFitsTheSmallestWindow) {
  signIn();
  ASSERT_NE(layout(), nullptr);
  // A window that remembers its size can be made as small as the navigation window's minimum.
  app->services().theme->setRememberWindowSize(true);
  ASSERT_TRUE(waitUntil([&] { return window.minimumSize() == WindowModeService::kNavMinimum && window.maximumWidth() > 920; }));
  window.resize(window.minimumSize());
  ASSERT_TRUE(waitUntil([&] { return window.size() == WindowModeService::kNavMinimum; })) << window.width() << "x" << window.height();
  shots_ = true;
  const QStringList faults = walk();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
