/*
 * Lets the user choose how emergency calls are identified and whether the location is shared, and
 * stores that choice in the preferences. The constructor loads the stored values into method_ and
 * share_; the two cards and the switch change just these fields, and refresh then derives the
 * highlights, the switch and the summary from them. Nothing is written before save, so leaving the
 * dialog another way drops the edits. After saving, the content announces it and closes the modal
 * it sits in. A new control should follow the same path: change a field, then call refresh.
 */
#include "tesmo_desktop/features/settings/widgets/emergency_settings_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/preferences.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGreen(0x22, 0xC5, 0x5E);

// HexArgb keeps the alpha in the colour's name; the default name() would drop it and paint the
// badge's background solid.
QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
  QLabel* label = kitLabel(text, 9, QFont::Bold, color, parent);
  label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:2px 6px;}")
                           .arg(AppColors::withOpacity(color, 0.15).name(QColor::HexArgb)));
  return label;
}

// A card that acts as one large button. The callback is called without a check for an empty
// function, so a valid one has to be passed in.
class ClickCard : public SettingsCard {
 public:
  ClickCard(std::function<void()> onTap, QWidget* parent) : SettingsCard(false, parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// Any stored value other than exactly "sipCallerId" is read as location, so an unknown string
// falls back to the default instead of failing.
EmergencyMethod EmergencySettingsModalContent::storedMethod() {
  return platform::Preferences::instance().getString(kMethodKey) == QLatin1String("sipCallerId") ? EmergencyMethod::sipCallerId
                                                                                                 : EmergencyMethod::location;
}

// The second argument is the fallback, so sharing counts as on until a value has been stored.
bool EmergencySettingsModalContent::storedShareLocation() {
  return platform::Preferences::instance().getBool(kShareLocationKey, true);
}

// Both fields are read in the initialiser list because the constructor's last steps call refresh,
// which already depends on them.
EmergencySettingsModalContent::EmergencySettingsModalContent(QWidget* parent)
    : QWidget(parent), method_(storedMethod()), share_(storedShareLocation()) {
  setObjectName(QStringLiteral("emergencyDialog"));
  // Created without a parent because settingsScroll takes it further down; its child widgets can
  // be built on it before that.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  auto* plate = new QLabel(content);
  plate->setFixedSize(48, 48);
  plate->setAlignment(Qt::AlignCenter);
  plate->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;").arg(AppColors::withOpacity(kRed, 0.12).name(QColor::HexArgb)));
  plate->setPixmap(appIcon(QStringLiteral("emergency_share"), kRed).pixmap(26, 26));
  header->addWidget(plate);
  auto* titles = new QVBoxLayout();
  QLabel* title = kitLabel(QString(), 18, QFont::Bold, ColorRole::textPrimary, content);
  title->setWordWrap(true);
  titles->addWidget(title);
  QLabel* subtitle = kitLabel(QString(), 12, QFont::Normal, ColorRole::textHint, content);
  subtitle->setWordWrap(true);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  column->addLayout(header);

  QLabel* methodCaption = settingsCaption(QString(), true, content);
  column->addWidget(methodCaption);
  struct CardLook {
    EmergencyMethod method;
    QColor badgeColor;
    const char* icon;
  };
  // The order is fixed: index 0 is location and index 1 is the SIP caller ID. The object names,
  // the texts set in apply and the test in refresh all go by these positions, so reordering the
  // entries means changing those places too.
  const CardLook cards[2] = {{EmergencyMethod::location, kGreen, "my_location"},
                             {EmergencyMethod::sipCallerId, kRed, "badge_outlined"}};
  QLabel* cardTitles[2];
  QLabel* cardBadges[2];
  QLabel* cardTexts[2];
  for (int i = 0; i < 2; ++i) {
    const EmergencyMethod m = cards[i].method;
    // The method is captured by value, as the cards array is gone once the constructor returns.
    auto* card = new ClickCard([this, m] { chooseMethod(m); }, content);
    card->setObjectName(i == 0 ? QStringLiteral("methodLocation") : QStringLiteral("methodSipCallerId"));
    auto* body = new QWidget(card);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(14, 12, 14, 12);
    radios_[i] = new QLabel(body);
    row->addWidget(radios_[i], 0, Qt::AlignTop);
    auto* icon = new QLabel(body);
    icon->setPixmap(appIcon(QString::fromLatin1(cards[i].icon), AppColors::brand()).pixmap(20, 20));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    auto* head = new QHBoxLayout();
    cardTitles[i] = kitLabel(QString(), 14, QFont::DemiBold, ColorRole::textPrimary, body);
    cardTitles[i]->setWordWrap(true);
    head->addWidget(cardTitles[i], 1);
    cardBadges[i] = badge(QString(), cards[i].badgeColor, body);
    head->addWidget(cardBadges[i], 0, Qt::AlignTop);
    texts->addLayout(head);
    QLabel* text = kitLabel(QString(), 12, QFont::Normal, ColorRole::textHint, body);
    cardTexts[i] = text;
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    card->addRow(body);
    cards_[i] = card;
    column->addWidget(card);
  }

  QLabel* locationCaption = settingsCaption(QString(), true, content);
  column->addWidget(locationCaption);
  auto* locationCard = new SettingsCard(false, content);
  auto* locationRow = new QWidget(locationCard);
  auto* locationLayout = new QHBoxLayout(locationRow);
  locationLayout->setContentsMargins(14, 10, 14, 10);
  auto* pin = new QLabel(locationRow);
  pin->setPixmap(appIcon(QStringLiteral("location_on_outlined"), AppColors::brand()).pixmap(20, 20));
  locationLayout->addWidget(pin);
  auto* locationTexts = new QVBoxLayout();
  QLabel* shareTitle = kitLabel(QString(), 13, QFont::Medium, ColorRole::textPrimary, locationRow);
  shareTitle->setWordWrap(true);
  locationTexts->addWidget(shareTitle);
  shareSubtitle_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::textHint, locationRow);
  shareSubtitle_->setWordWrap(true);
  locationTexts->addWidget(shareSubtitle_);
  locationLayout->addLayout(locationTexts, 1);
  shareSwitch_ = new SettingsSwitch(locationRow);
  shareSwitch_->setObjectName(QStringLiteral("shareLocation"));
  // clicked comes from the user and not from setChecked, so refresh can set the switch without
  // running this handler again. share_ is the real state, and refresh sets the switch back to
  // match it whatever the click did to the button.
  connect(shareSwitch_, &QAbstractButton::clicked, this, [this] {
    // With location chosen, sharing is forced on and the user's own share_ value must stay
    // untouched, so only the SIP method may flip it.
    if (method_ == EmergencyMethod::sipCallerId) share_ = !share_;
    refresh();
  });
  locationLayout->addWidget(shareSwitch_);
  locationCard->addRow(locationRow);
  column->addWidget(locationCard);

  QLabel* summaryCaption = settingsCaption(QString(), true, content);
  column->addWidget(summaryCaption);
  auto* summaryCard = new SettingsCard(true, content);
  QLabel* rowTitles[3];
  for (int i = 0; i < 3; ++i) {
    auto* row = new QWidget(summaryCard);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 14, 8);
    rowTitles[i] = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, row);
    layout->addWidget(rowTitles[i], 1);
    summary_[i] = kitLabel(QString(), 13, QFont::DemiBold, ColorRole::textPrimary, row);
    layout->addWidget(summary_[i]);
    summaryCard->addRow(row);
  }
  column->addWidget(summaryCard);
  // What the choice does and does not do, in plain words.
  notice_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::textMuted, content);
  notice_->setObjectName(QStringLiteral("emergencyNotice"));
  notice_->setWordWrap(true);
  column->addWidget(notice_);
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The scroll area takes all the spare height, and the footer lies outside it, so Save stays in
  // view however long the content is.
  outer->addWidget(settingsScroll(content, this), 1);
  auto* footer = new QVBoxLayout();
  footer->setContentsMargins(16, 8, 16, 12);
  save_ = settingsFilledButton(QString(), QString(), AppColors::brand(), this);
  save_->setObjectName(QStringLiteral("saveEmergency"));
  connect(save_, &QPushButton::clicked, this, &EmergencySettingsModalContent::save);
  footer->addWidget(save_);
  QLabel* hint = kitLabel(QString(), 11, QFont::Normal, ColorRole::textHint, this);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  footer->addWidget(hint);
  outer->addLayout(footer);

  // The capture copies the local label pointers, including the arrays of them, so the lambda still
  // works after the constructor returns. The labels themselves belong to the widget tree.
  auto apply = [=, this](const AppLocalizations& l) {
    title->setText(l.emergencyTitle());
    subtitle->setText(l.settingsEmergencySubtitle());
    // The captions are put in upper case here, so the translations can be written in normal case.
    methodCaption->setText(l.emergencyMethodCaption().toUpper());
    cardTitles[0]->setText(l.emergencyUseLocation());
    cardBadges[0]->setText(l.emergencyBadgeDefault());
    cardTexts[0]->setText(l.emergencyLocationText());
    cardTitles[1]->setText(l.emergencyUseSipCallerId());
    cardBadges[1]->setText(l.emergencyBadgeAdvanced());
    cardTexts[1]->setText(l.emergencySipText());
    locationCaption->setText(l.emergencyLocationCaption().toUpper());
    shareTitle->setText(l.emergencyShareLocation());
    summaryCaption->setText(l.emergencyConfigCaption().toUpper());
    rowTitles[0]->setText(l.emergencyRoute());
    rowTitles[1]->setText(l.emergencyLocationSharing());
    rowTitles[2]->setText(l.emergencyIdentifiedBy());
    notice_->setText(l.emergencyNotice());
    save_->setText(l.emergencySave());
    hint->setText(l.emergencyHint());
    // The share subtitle and the summary values depend on the choice as well as on the language,
    // so refresh has to set them again after a language change.
    refresh();
  };
  // This first call has to come after all the widgets are built, because refresh uses the cards,
  // the radio icons, the switch and the summary labels.
  apply(AppLocalizations::of(this));
  followLanguage(this, apply);
}

// Leaves share_ alone. Example: with the SIP method and sharing off, picking location shows
// sharing as on, and going back to SIP shows it off again.
void EmergencySettingsModalContent::chooseMethod(EmergencyMethod method) {
  method_ = method;
  refresh();
}

// Reads the labels' texts, so the values are in the language shown at the moment.
QStringList EmergencySettingsModalContent::summary() const {
  return {summary_[0]->text(), summary_[1]->text(), summary_[2]->text()};
}

QString EmergencySettingsModalContent::noticeText() const { return notice_->text(); }

// Derives everything that depends on the choice from method_ and share_ and changes neither, so it
// can be called at any time once the widgets exist.
void EmergencySettingsModalContent::refresh() {
  const bool location = method_ == EmergencyMethod::location;
  for (int i = 0; i < 2; ++i) {
    // True for the card that matches the method. With location, i = 0 gives true == true and i = 1
    // gives false == true; with SIP the two results swap.
    const bool chosen = (i == 0) == location;
    cards_[i]->setHighlighted(chosen);
    radios_[i]->setPixmap(appIcon(chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                                  chosen ? AppColors::brand() : AppColors::textHintOf())
                              .pixmap(20, 20));
  }
  // Shows the effective value: with location the switch is on and disabled even if share_ is
  // false, and with SIP it shows share_ and can be clicked.
  shareSwitch_->setChecked(effectiveSharing());
  shareSwitch_->setEnabled(!location);
  const AppLocalizations& l = AppLocalizations::of(this);
  shareSubtitle_->setText(location ? l.emergencyShareRequired() : l.emergencyShareSends());
  summary_[0]->setText(location ? l.emergencyRouteLocation() : l.emergencyRouteSip());
  summary_[1]->setText(effectiveSharing() ? l.emergencyOn() : l.emergencyOff());
  setLabelColor(summary_[1], effectiveSharing() ? kGreen : kRed);
  summary_[2]->setText(location ? l.emergencyByGps() : l.emergencyByCallerId());
}

// Writes both preferences first, then reports, then closes, so the values are already set when a
// receiver of saved() reads them.
void EmergencySettingsModalContent::save() {
  auto& prefs = platform::Preferences::instance();
  prefs.setString(kMethodKey, method_ == EmergencyMethod::location ? QStringLiteral("location") : QStringLiteral("sipCallerId"));
  // Stores the user's own flag, not the effective one. With location and share_ false, the summary
  // says on while false is stored, and that value counts again once SIP is chosen.
  prefs.setBool(kShareLocationKey, share_);
  // There may be no snack bar host; the message is then skipped, but the choice is stored all the
  // same.
  if (SnackBarHost* host = RootFrame::snackBar()) host->show(AppLocalizations::of(this).emergencySaved(), kSavedSnackMs);
  Q_EMIT saved();
  // Close the dialog this content sits in.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    // The walk starts at the parent and stops at the nearest modal, so an outer dialog is not
    // closed as well. If no ancestor is a GlassModal, nothing is closed.
    if (auto* modal = qobject_cast<GlassModal*>(w)) {
      modal->accept();
      break;
    }
  }
}

}  // namespace tesmo
