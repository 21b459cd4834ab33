#include "tesmo_desktop/features/settings/widgets/emergency_settings_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/preferences.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"

namespace tesmo {
namespace {

const QColor kRed(0xEF, 0x44, 0x44);
const QColor kGreen(0x22, 0xC5, 0x5E);

QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
  QLabel* label = kitLabel(text, 9, QFont::Bold, color, parent);
  label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:2px 6px;}")
                           .arg(AppColors::withOpacity(color, 0.15).name(QColor::HexArgb)));
  return label;
}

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

EmergencyMethod EmergencySettingsModalContent::storedMethod() {
  return platform::Preferences::instance().getString(kMethodKey) == QLatin1String("sipCallerId") ? EmergencyMethod::sipCallerId
                                                                                                 : EmergencyMethod::location;
}

bool EmergencySettingsModalContent::storedShareLocation() {
  return platform::Preferences::instance().getBool(kShareLocationKey, true);
}

EmergencySettingsModalContent::EmergencySettingsModalContent(QWidget* parent)
    : QWidget(parent), method_(storedMethod()), share_(storedShareLocation()) {
  setObjectName(QStringLiteral("emergencyDialog"));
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
  titles->addWidget(kitLabel(QStringLiteral("911 Emergency Settings"), 18, QFont::Bold, ColorRole::textPrimary, content));
  titles->addWidget(kitLabel(QStringLiteral("Configure how emergency calls are handled"), 12, QFont::Normal,
                             ColorRole::textHint, content));
  header->addLayout(titles, 1);
  column->addLayout(header);

  column->addWidget(settingsCaption(QStringLiteral("Emergency Call Method"), true, content));
  struct CardText {
    EmergencyMethod method;
    const char* title;
    const char* badge;
    QColor badgeColor;
    const char* icon;
    const char* text;
  };
  const CardText cards[2] = {
      {EmergencyMethod::location, "Use Location", "DEFAULT", kGreen, "my_location",
       "911 calls share your current location with dispatch so responders can find you. Recommended on desktop."},
      {EmergencyMethod::sipCallerId, "Use SIP Caller ID", "ADVANCED", kRed, "badge_outlined",
       "911 calls are routed through Tesmo's SIP trunk and identified by your registered caller ID number."}};
  for (int i = 0; i < 2; ++i) {
    const EmergencyMethod m = cards[i].method;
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
    head->addWidget(kitLabel(QString::fromLatin1(cards[i].title), 14, QFont::DemiBold, ColorRole::textPrimary, body));
    head->addWidget(badge(QString::fromLatin1(cards[i].badge), cards[i].badgeColor, body));
    head->addStretch(1);
    texts->addLayout(head);
    QLabel* text = kitLabel(QString::fromLatin1(cards[i].text), 12, QFont::Normal, ColorRole::textHint, body);
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    card->addRow(body);
    cards_[i] = card;
    column->addWidget(card);
  }

  column->addWidget(settingsCaption(QStringLiteral("Location for 911"), true, content));
  auto* locationCard = new SettingsCard(false, content);
  auto* locationRow = new QWidget(locationCard);
  auto* locationLayout = new QHBoxLayout(locationRow);
  locationLayout->setContentsMargins(14, 10, 14, 10);
  auto* pin = new QLabel(locationRow);
  pin->setPixmap(appIcon(QStringLiteral("location_on_outlined"), AppColors::brand()).pixmap(20, 20));
  locationLayout->addWidget(pin);
  auto* locationTexts = new QVBoxLayout();
  locationTexts->addWidget(kitLabel(QStringLiteral("Share Location on 911 Call"), 13, QFont::Medium, ColorRole::textPrimary, locationRow));
  shareSubtitle_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::textHint, locationRow);
  shareSubtitle_->setWordWrap(true);
  locationTexts->addWidget(shareSubtitle_);
  locationLayout->addLayout(locationTexts, 1);
  shareSwitch_ = new SettingsSwitch(locationRow);
  shareSwitch_->setObjectName(QStringLiteral("shareLocation"));
  connect(shareSwitch_, &QAbstractButton::clicked, this, [this] {
    if (method_ == EmergencyMethod::sipCallerId) share_ = !share_;
    refresh();
  });
  locationLayout->addWidget(shareSwitch_);
  locationCard->addRow(locationRow);
  column->addWidget(locationCard);

  column->addWidget(settingsCaption(QStringLiteral("Current Configuration"), true, content));
  auto* summaryCard = new SettingsCard(true, content);
  const char* rows[3] = {"911 Route", "Location Sharing", "Identified By"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QWidget(summaryCard);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->addWidget(kitLabel(QString::fromLatin1(rows[i]), 13, QFont::Normal, ColorRole::textMuted, row), 1);
    summary_[i] = kitLabel(QString(), 13, QFont::DemiBold, ColorRole::textPrimary, row);
    layout->addWidget(summary_[i]);
    summaryCard->addRow(row);
  }
  column->addWidget(summaryCard);
  // What the choice does and does not do, in plain words.
  notice_ = kitLabel(QStringLiteral("Your choice is kept on this computer only. Tesmo Desktop does not send your location "
                                    "or this choice to the phone system or to dispatch; emergency calls are routed by your "
                                    "phone system's own emergency settings. Ask your administrator to check your registered "
                                    "emergency address."),
                     11, QFont::Normal, ColorRole::textMuted, content);
  notice_->setObjectName(QStringLiteral("emergencyNotice"));
  notice_->setWordWrap(true);
  column->addWidget(notice_);
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this), 1);
  auto* footer = new QVBoxLayout();
  footer->setContentsMargins(16, 8, 16, 12);
  save_ = settingsFilledButton(QString(), QStringLiteral("Save Emergency Settings"), AppColors::brand(), this);
  save_->setObjectName(QStringLiteral("saveEmergency"));
  connect(save_, &QPushButton::clicked, this, &EmergencySettingsModalContent::save);
  footer->addWidget(save_);
  QLabel* hint = kitLabel(QStringLiteral("Changes take effect immediately. Test before an emergency."), 11, QFont::Normal,
                          ColorRole::textHint, this);
  hint->setAlignment(Qt::AlignCenter);
  footer->addWidget(hint);
  outer->addLayout(footer);
  refresh();
}

void EmergencySettingsModalContent::chooseMethod(EmergencyMethod method) {
  method_ = method;
  refresh();
}

QStringList EmergencySettingsModalContent::summary() const {
  return {summary_[0]->text(), summary_[1]->text(), summary_[2]->text()};
}

QString EmergencySettingsModalContent::noticeText() const { return notice_->text(); }

void EmergencySettingsModalContent::refresh() {
  const bool location = method_ == EmergencyMethod::location;
  for (int i = 0; i < 2; ++i) {
    const bool chosen = (i == 0) == location;
    cards_[i]->setHighlighted(chosen);
    radios_[i]->setPixmap(appIcon(chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                                  chosen ? AppColors::brand() : AppColors::textHintOf())
                              .pixmap(20, 20));
  }
  shareSwitch_->setChecked(effectiveSharing());
  shareSwitch_->setEnabled(!location);
  shareSubtitle_->setText(location ? QStringLiteral("Required — location is how dispatch finds you in this mode")
                                   : QStringLiteral("Sends GPS coordinates to SIP trunk & dispatch"));
  summary_[0]->setText(location ? QStringLiteral("Location") : QStringLiteral("SIP Caller ID"));
  summary_[1]->setText(effectiveSharing() ? QStringLiteral("On") : QStringLiteral("Off"));
  setLabelColor(summary_[1], effectiveSharing() ? kGreen : kRed);
  summary_[2]->setText(location ? QStringLiteral("GPS Location") : QStringLiteral("Caller ID Number"));
}

void EmergencySettingsModalContent::save() {
  auto& prefs = platform::Preferences::instance();
  prefs.setString(kMethodKey, method_ == EmergencyMethod::location ? QStringLiteral("location") : QStringLiteral("sipCallerId"));
  prefs.setBool(kShareLocationKey, share_);
  if (SnackBarHost* host = RootFrame::snackBar()) host->show(kSavedText, kSavedSnackMs);
  Q_EMIT saved();
  // Close the dialog this content sits in.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* modal = qobject_cast<GlassModal*>(w)) {
      modal->accept();
      break;
    }
  }
}

}  // namespace tesmo
