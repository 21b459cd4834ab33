/*
 * Shows the appearance settings as controls that hold no state of their own: a user's change goes
 * straight to ThemeService, and its changed signal leads back to refresh, which sets every control
 * from the service again. While refresh moves the sliders, refreshing_ stops their valueChanged
 * handlers from writing back. The wording is set apart from the values in retranslate, and the
 * preview line, which contains both, is written by the two of them. Sliders work in whole steps,
 * so values are scaled on the way in and out.
 */
#include "tesmo_desktop/features/settings/widgets/appearance_dialog.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// The index is the numeric ThemeMode value, as the click handler casts it and refresh compares it.
// Icons, buttons and the texts in retranslate must all keep the order system, light, dark.
const char* const kOptionIcons[3] = {"brightness_auto_outlined", "light_mode_outlined", "dark_mode_outlined"};

QSlider* makeSlider(int min, int max, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(min, max);
  return slider;
}

}  // namespace

// Truncates, so a value just short of a step never shows as the next one: 20 of 80 gives 25, and
// 37.5 of 80 is 46.875 and gives 46. A maximum of zero or less gives 0 instead of dividing by it.
int AppearanceModalContent::percentOf(double value, double maximum) {
  if (maximum <= 0) return 0;
  // A small epsilon keeps 0.06 * 100 at 6 rather than 5.999...
  return int(std::floor(value / maximum * 100.0 + 1e-9));
}

// theme must not be null: its values are read while the tiles are built. The null checks in
// refresh and retranslate cover a service destroyed later, which the QPointer notices.
AppearanceModalContent::AppearanceModalContent(ThemeService* theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  setObjectName(QStringLiteral("appearanceDialog"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(8);
  // Each call adds an empty section heading and remembers it in captions_. retranslate pairs the
  // headings with its texts by position, so a new section needs a text at the same place in that
  // list.
  auto caption = [&] {
    QLabel* label = settingsCaption(QString(), true, content);
    captions_ << label;
    column->addWidget(label);
  };

  caption();
  auto* options = new QHBoxLayout();
  options->setSpacing(8);
  for (int mode = 0; mode < 3; ++mode) {
    auto* option = new QToolButton(content);
    option->setObjectName(QStringLiteral("themeOption%1").arg(mode));
    option->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    option->setIconSize(QSize(22, 22));
    option->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    option->setMinimumHeight(64);
    option->setCursor(Qt::PointingHandCursor);
    // The click only tells the service. The highlight moves when refresh runs, so it shows the
    // mode the service really holds.
    connect(option, &QToolButton::clicked, this, [this, mode] { theme_->setThemeMode(static_cast<ThemeMode>(mode)); });
    options_[mode] = option;
    options->addWidget(option);
  }
  column->addLayout(options);

  caption();
  auto* rememberCard = new SettingsCard(false, content);
  remember_ = new SettingsSwitchTile(QStringLiteral("aspect_ratio_outlined"), QString(), QString(),
                                     theme_->rememberWindowSize(), [this](bool v) { theme_->setRememberWindowSize(v); });
  remember_->setClickable(false);
  rememberCard->addRow(remember_);
  column->addWidget(rememberCard);

  caption();
  auto* compactCard = new SettingsCard(false, content);
  compact_ = new SettingsSwitchTile(QStringLiteral("density_small"), QString(), QString(), theme_->isUltraCompact(),
                                    [this](bool v) { theme_->setUltraCompact(v); });
  compact_->setClickable(false);
  compactCard->addRow(compact_);
  column->addWidget(compactCard);

  caption();
  auto* typeCard = new SettingsCard(false, content);
  auto* typeBox = new QWidget(typeCard);
  auto* typeColumn = new QVBoxLayout(typeBox);
  typeColumn->setContentsMargins(14, 10, 14, 10);
  auto* typeRow = new QHBoxLayout();
  auto* textIcon = new QLabel(typeBox);
  textIcon->setPixmap(appIcon(QStringLiteral("format_size"), ColorRole::textMuted).pixmap(20, 20));
  // Whole steps of a tenth: 8 to 12 stands for a font scale of 0.8 to 1.2.
  fontScale_ = makeSlider(8, 12, typeBox);
  fontScale_->setObjectName(QStringLiteral("fontScaleSlider"));
  fontScale_->setPageStep(1);
  fontScale_->setTickPosition(QSlider::TicksBelow);
  fontScaleValue_ = kitLabel(QString(), 12, QFont::DemiBold, ColorRole::textPrimary, typeBox);
  fontScaleValue_->setMinimumWidth(44);
  typeRow->addWidget(textIcon);
  typeRow->addWidget(fontScale_, 1);
  typeRow->addWidget(fontScaleValue_);
  typeColumn->addLayout(typeRow);
  preview_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, typeBox);
  preview_->setAlignment(Qt::AlignCenter);
  typeColumn->addWidget(preview_);
  typeCard->addRow(typeBox);
  column->addWidget(typeCard);
  // Without the refreshing_ check, showing a value would also change it: a stored scale of 1.04
  // puts the slider at 10, and the handler would then save 1.0.
  connect(fontScale_, &QSlider::valueChanged, this, [this](int v) {
    if (!refreshing_) theme_->setFontScale(v / 10.0);
  });

  caption();
  auto* glassCard = new SettingsCard(true, content);
  // Builds one slider row and stores its three widgets in the members passed by reference. The
  // slider starts at 0, and the handlers are connected only after both rows exist.
  auto sliderRow = [&](QLabel*& captionLabel, QLabel*& valueLabel, QSlider*& slider, int max, const QString& name) {
    auto* box = new QWidget(glassCard);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 10, 14, 10);
    auto* head = new QHBoxLayout();
    captionLabel = kitLabel(QString(), 13, QFont::Medium, ColorRole::textPrimary, box);
    valueLabel = kitLabel(QString(), 12, QFont::DemiBold, ColorRole::brand, box);
    head->addWidget(captionLabel, 1);
    head->addWidget(valueLabel);
    boxColumn->addLayout(head);
    slider = makeSlider(0, max, box);
    slider->setObjectName(name);
    boxColumn->addWidget(slider);
    glassCard->addRow(box);
  };
  // Opacity uses thousandths and blur tenths: position 125 here means 0.125 and is labelled 12%,
  // while position 200 on the blur slider means 20.0 and is labelled 25% of 80.
  sliderRow(opacityCaption_, opacityValue_, opacity_, 1000, QStringLiteral("transparencySlider"));
  sliderRow(blurCaption_, blurValue_, blur_, 800, QStringLiteral("blurSlider"));
  column->addWidget(glassCard);
  connect(opacity_, &QSlider::valueChanged, this, [this](int v) {
    if (!refreshing_) theme_->setGlassOpacity(v / 1000.0);
  });
  connect(blur_, &QSlider::valueChanged, this, [this](int v) {
    if (!refreshing_) theme_->setBlurAmount(v / 10.0);
  });
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this));
  connect(theme_, &ThemeService::changed, this, &AppearanceModalContent::refresh);
  // The option buttons carry colours baked into their style sheets and icons, so a new theme needs
  // a full refresh, not just a repaint.
  onThemeApplied(this, [this] { refresh(); });
  followLanguage(this, [this](const AppLocalizations& l) { retranslate(l); });
  // Must stay after all the controls are created, as refresh touches each of them without null
  // checks.
  refresh();
}

QString AppearanceModalContent::fontScaleText() const { return fontScaleValue_->text(); }
QString AppearanceModalContent::transparencyText() const { return opacityValue_->text(); }
QString AppearanceModalContent::blurText() const { return blurValue_->text(); }

void AppearanceModalContent::retranslate(const AppLocalizations& l) {
  if (!theme_) return;
  const QStringList captions{l.appearanceThemeMode(), l.appearanceWindowLayout(), l.appearanceDensity(),
                             l.appearanceTypography(), l.appearanceGlassEffects()};
  // Runs over the headings, not the texts, so the list above must have at least as many entries as
  // there were caption() calls: five of each now.
  for (int i = 0; i < captions_.size(); ++i) captions_[i]->setText(captions[i].toUpper());
  options_[0]->setText(l.appearanceThemeSystem());
  options_[1]->setText(l.appearanceThemeLight());
  options_[2]->setText(l.appearanceThemeDark());
  remember_->setTitle(l.appearanceRememberWindowSize());
  remember_->setSubtitle(l.appearanceRememberWindowSizeSubtitle());
  compact_->setTitle(l.appearanceUltraCompact());
  compact_->setSubtitle(l.appearanceUltraCompactSubtitle());
  opacityCaption_->setText(l.appearanceTransparency());
  blurCaption_->setText(l.appearanceFrostiness());
  // The sentence contains the percentage, so it is written here when the language changes and in
  // refresh when the scale changes.
  preview_->setText(l.appearanceFontSizePreview(percentOf(theme_->fontScale(), 1.0)));
}

void AppearanceModalContent::refresh() {
  if (!theme_) return;
  // Set before the first setValue and cleared after the last one. An early return added in between
  // would leave the flag on, and the sliders would then stop saving.
  refreshing_ = true;
  const int mode = static_cast<int>(theme_->themeMode());
  for (int i = 0; i < 3; ++i) {
    const bool selected = i == mode;
    const QColor fg = selected ? AppColors::brand() : AppColors::textMutedOf();
    options_[i]->setIcon(appIcon(QString::fromLatin1(kOptionIcons[i]), fg));
    options_[i]->setProperty("selected", selected);
    // The selected option differs by a 2-pixel brand border, a 10% brand fill and brand text;
    // HexArgb keeps the alpha of that fill.
    options_[i]->setStyleSheet(
        QStringLiteral("QToolButton{border:%1px solid %2;border-radius:12px;background:%3;color:%4;padding:6px;}")
            .arg(selected ? 2 : 1)
            .arg(selected ? AppColors::brand().name() : AppColors::borderOf().name(),
                 selected ? AppColors::withOpacity(AppColors::brand(), 0.10).name(QColor::HexArgb)
                          : AppColors::surfaceOf().name(),
                 selected ? AppColors::brand().name() : AppColors::textPrimaryOf().name()));
  }
  remember_->setValue(theme_->rememberWindowSize());
  compact_->setValue(theme_->isUltraCompact());
  // Only the slider position is clamped; the label uses the stored value. A scale of 1.3 would put
  // the slider at its end, 12, and still read 130%.
  const int scaleTenths = int(std::lround(std::clamp(theme_->fontScale(), 0.8, 1.2) * 10));
  fontScale_->setValue(scaleTenths);
  fontScaleValue_->setText(QString::number(percentOf(theme_->fontScale(), 1.0)) + QLatin1Char('%'));
  QFont previewFont = preview_->font();
  // Scaled from the fixed base of 13, not from the label's current size, so repeated refreshes do
  // not compound: a scale of 1.2 gives 15.6 points each time.
  previewFont.setPointSizeF(13 * theme_->fontScale());
  preview_->setFont(previewFont);
  // When no language scope is found above this widget, the preview keeps the text it has.
  if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) {
    preview_->setText(scope->table().appearanceFontSizePreview(percentOf(theme_->fontScale(), 1.0)));
  }
  opacity_->setValue(int(std::lround(std::clamp(theme_->glassOpacity(), 0.0, 1.0) * 1000)));
  opacityValue_->setText(QString::number(percentOf(theme_->glassOpacity(), 1.0)) + QLatin1Char('%'));
  blur_->setValue(int(std::lround(std::clamp(theme_->blurAmount(), 0.0, 80.0) * 10)));
  blurValue_->setText(QString::number(percentOf(theme_->blurAmount(), 80.0)) + QLatin1Char('%'));
  refreshing_ = false;
}

}  // namespace tesmo
