/*
 * Builds a scrolling list of languages, one card each, and keeps the check mark and the
 * highlighted frame on the one the service reports as current. Data flows one way round: a tap
 * only hands the new locale to the service, the service's changed signal runs refresh(), and
 * refresh() moves the mark. The tile list is filled once in the constructor, and both lookups and
 * refresh() walk it. Texts arrive through followLanguage callbacks, so they are replaced in place
 * when the language switches.
 */
#include "tesmo_desktop/features/settings/widgets/language_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// A flag stand-in: the country code on a rounded 28 by 20 plate (no flag artwork ships with
// the program).
QPixmap flagPlate(const QString& country) {
  // The pixmap holds twice the pixels, 56 by 40, but with the ratio set all painting below still
  // uses 28 by 20 coordinates. The ratio must be set before the painter opens, or the plate would
  // fill only a quarter of the pixmap.
  const qreal dpr = 2.0;
  QPixmap pixmap(QSize(28, 20) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(AppColors::borderOf(), 1));
  p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.12));
  // The half-pixel inset keeps the 1-wide outline inside the plate: centred on 0.5 and 27.5, it
  // covers 0 to 1 and 27 to 28 instead of being cut at the edge.
  p.drawRoundedRect(QRectF(0.5, 0.5, 27, 19), 3, 3);
  QFont font = p.font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(AppColors::brand());
  p.drawText(QRectF(0, 0, 28, 20), Qt::AlignCenter, country.toUpper());
  return pixmap;
}

// The language's name in the language the program speaks now (the tables name the languages
// once, for the meetings' transcription list and this list alike); the English name for a code
// they do not name.
QString languageNameIn(const AppLocalizations& l, const LanguageOption& option) {
  // Codes are compared whole, so "pt" finds its entry while a longer code such as "pt-BR" would
  // fall through to the English name at the end.
  if (option.code == QLatin1String("en")) return l.meetCaptureLanguageEnglish();
  if (option.code == QLatin1String("es")) return l.meetCaptureLanguageSpanish();
  if (option.code == QLatin1String("fr")) return l.meetCaptureLanguageFrench();
  if (option.code == QLatin1String("de")) return l.meetCaptureLanguageGerman();
  if (option.code == QLatin1String("pt")) return l.meetCaptureLanguagePortuguese();
  if (option.code == QLatin1String("ja")) return l.meetCaptureLanguageJapanese();
  if (option.code == QLatin1String("zh")) return l.meetCaptureLanguageChinese();
  return option.englishName;
}

}  // namespace

LanguageSettingsModalContent::LanguageSettingsModalContent(LanguageService* language, QWidget* parent)
    : QWidget(parent), language_(language) {
  setObjectName(QStringLiteral("languageDialog"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(8);
  QLabel* intro = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, content);
  column->addWidget(intro);
  followLanguage(intro, [intro](const AppLocalizations& l) { intro->setText(l.settingsLanguageSubtitle()); });
  for (const LanguageOption& option : LanguageService::languageOptions()) {
    // Each language gets a card of its own because the highlight is drawn by the card: a shared
    // card would frame all the languages together.
    auto* card = new SettingsCard(false, content);
    auto* tile = new SettingsTile(QString(), option.nativeName, QString(), card);
    // The option is captured by value since the callback runs again on later language switches,
    // long after this loop variable is gone.
    followLanguage(tile, [tile, option](const AppLocalizations& l) { tile->setSubtitle(languageNameIn(l, option)); });
    tile->setObjectName(QStringLiteral("language_") + option.code);
    tile->setChevron(false);
    auto* flag = new QLabel(tile);
    flag->setPixmap(flagPlate(option.flagCountry));
    // Starts from the title's present font and changes only the weight, so the size set by the
    // tile stays.
    tile->findChild<QLabel*>(QStringLiteral("tileTitle"))->setFont([&] {
      QFont f = tile->findChild<QLabel*>(QStringLiteral("tileTitle"))->font();
      f.setBold(true);
      return f;
    }());
    // The cast relies on SettingsTile building its row as a QHBoxLayout. Index 0 puts the flag
    // ahead of the icon label, which is hidden because the icon name passed is empty.
    static_cast<QHBoxLayout*>(tile->layout())->insertWidget(0, flag);
    auto* check = new QLabel(tile);
    check->setObjectName(QStringLiteral("languageCheck"));
    check->setPixmap(appIcon(QStringLiteral("check_circle"), AppColors::brand()).pixmap(20, 20));
    tile->setTrailing(check);
    const QString code = option.code;
    connect(tile, &SettingsTile::clicked, this, [this, code] {
      // Choosing the current language again does nothing, and so does a tap after the service is
      // gone, when the QPointer reads null.
      if (!language_ || code == language_->languageCode()) return;
      language_->setLocale(AppLocale::language(code));
    });
    card->addRow(tile);
    column->addWidget(card);
    tiles_ << qMakePair(code, tile);
  }
  column->addStretch(1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this));
  connect(language_, &LanguageService::changed, this, &LanguageSettingsModalContent::refresh);
  onThemeApplied(this, [this] { refresh(); });
  // The first run sets the marks from the current language; until then no check mark has been
  // shown or hidden on purpose, and selectedCode() depends on that.
  refresh();
}

SettingsTile* LanguageSettingsModalContent::tileFor(const QString& code) const {
  for (const auto& [c, tile] : tiles_) {
    if (c == code) return tile;
  }
  return nullptr;
}

// Reads the answer from the check marks, not from the service, so it tells what the dialog
// displays. isVisibleTo(tile) ignores whether the dialog itself is on screen. The result is empty
// when no tile carries the mark, as when the current code is not in the list.
QString LanguageSettingsModalContent::selectedCode() const {
  for (const auto& [c, tile] : tiles_) {
    if (tile->findChild<QLabel*>(QStringLiteral("languageCheck"))->isVisibleTo(tile)) return c;
  }
  return {};
}

// Visits every tile, so the old mark is cleared in the same pass that sets the new one. Without
// the service it returns early and the last marks stay.
void LanguageSettingsModalContent::refresh() {
  if (!language_) return;
  const QString current = language_->languageCode();
  for (const auto& [code, tile] : tiles_) {
    const bool selected = code == current;
    tile->findChild<QLabel*>(QStringLiteral("languageCheck"))->setVisible(selected);
    if (auto* card = qobject_cast<SettingsCard*>(tile->parentWidget())) card->setHighlighted(selected);
  }
}

}  // namespace tesmo
