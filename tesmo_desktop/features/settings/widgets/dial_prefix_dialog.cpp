/*
 * Lets the user pick, add and remove dial prefixes, with a DialPrefixService as the holder of the
 * list and of the current choice. Clicks on a row, on its remove button or on the add button call
 * the service, and the service's changed signal leads back to rebuild, which makes the option rows
 * anew from what the service then holds. No copy of the list is kept here, so a change made
 * elsewhere arrives by the same path. The error line is the widget's own state and is carried
 * through a rebuild. The service is used without a null check and has to outlive the widget.
 */
#include "tesmo_desktop/features/settings/widgets/dial_prefix_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kRed(0xEF, 0x44, 0x44);

}  // namespace

// Every widget that rebuild and setError touch has to exist before apply runs near the end,
// because apply ends in rebuild and rebuild ends in setError.
DialPrefixModalContent::DialPrefixModalContent(DialPrefixService* service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("dialPrefixDialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(8);
  QLabel* intro = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, this);
  intro->setWordWrap(true);
  column->addWidget(intro);
  optionsBox_ = new QWidget(this);
  options_ = new QVBoxLayout(optionsBox_);
  options_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(optionsBox_);

  inputBox_ = new QWidget(this);
  inputBox_->setObjectName(QStringLiteral("prefixInputBox"));
  inputBox_->setFixedHeight(40);
  auto* inputRow = new QHBoxLayout(inputBox_);
  inputRow->setContentsMargins(10, 0, 4, 0);
  input_ = new QLineEdit(inputBox_);
  input_->setObjectName(QStringLiteral("prefixInput"));
  input_->setFrame(false);
  input_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;}"));
  inputRow->addWidget(input_, 1);
  auto* separator = new QWidget(inputBox_);
  separator->setFixedSize(1, 22);
  separator->setStyleSheet(QStringLiteral("background:%1;").arg(AppColors::dividerOf().name()));
  inputRow->addWidget(separator);
  add_ = new QPushButton(inputBox_);
  add_->setObjectName(QStringLiteral("addPrefix"));
  add_->setFlat(true);
  add_->setCursor(Qt::PointingHandCursor);
  inputRow->addWidget(add_);
  column->addWidget(inputBox_);
  error_ = kitLabel(QString(), 11, QFont::Normal, kRed, this);
  error_->setObjectName(QStringLiteral("prefixError"));
  error_->hide();
  column->addWidget(error_);
  counter_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::textHint, this);
  counter_->setObjectName(QStringLiteral("prefixCounter"));
  column->addWidget(counter_);
  column->addStretch(1);

  connect(add_, &QPushButton::clicked, this, &DialPrefixModalContent::handleAdd);
  connect(input_, &QLineEdit::returnPressed, this, &DialPrefixModalContent::handleAdd);
  // textEdited fires for the user's typing but not for clear() or setText(), so the old error goes
  // away at the first keystroke, while handleAdd has to reset it itself after clearing the field.
  connect(input_, &QLineEdit::textEdited, this, [this] { setError(QString()); });
  connect(service_, &DialPrefixService::changed, this, &DialPrefixModalContent::rebuild);
  auto apply = [this, intro](const AppLocalizations& l) {
    intro->setText(l.dialPrefixIntro());
    add_->setText(l.dialPrefixAdd());
    rebuild();
  };
  // The intro and the button were created without text, so this first call fills them; the same
  // lambda then serves later language changes.
  apply(AppLocalizations::of(this));
  followLanguage(this, apply);
  // The field's box is drawn in the theme's colours: a theme switch while the dialog is open
  // redraws it (it kept the light surface in the dark theme).
  setError(QString());
  onThemeApplied(this, [this] { setError(error_->text()); });
}

// Keeps the message and the field's frame in step: an empty text hides the label and gives the
// normal border, any other text shows it with a red border. Calling it again with the current text
// just redraws the frame in the theme's present colours.
void DialPrefixModalContent::setError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  const bool full = service_->customPrefixes().size() >= DialPrefixService::kMaxPrefixes;
  Q_UNUSED(full);
  // The id selector limits the border to the box itself; a bare rule would also reach the line
  // edit and the button inside it.
  inputBox_->setStyleSheet(QStringLiteral("#prefixInputBox{border:1px solid %1;border-radius:10px;background:%2;}")
                               .arg(text.isEmpty() ? AppColors::borderOf().name()
                                                   : AppColors::withOpacity(kRed, 0.6).name(QColor::HexArgb),
                                    AppColors::surfaceOf().name()));
}

void DialPrefixModalContent::handleAdd() {
  // The trimmed text is what gets compared and stored, so " 9 " counts as "9", and a field with
  // nothing but spaces is ignored without a message.
  const QString text = input_->text().trimmed();
  if (text.isEmpty()) return;
  const QStringList list = service_->customPrefixes();
  // The limit is tested before the duplicate, so with a full list even a prefix that is already
  // there gets the limit message.
  if (list.size() >= DialPrefixService::kMaxPrefixes) {
    setError(AppLocalizations::of(this).dialPrefixMaxReached());
    return;
  }
  if (list.contains(text)) {
    setError(AppLocalizations::of(this).dialPrefixDuplicate(text));
    return;
  }
  // The field is emptied only when the service accepts the prefix; otherwise the typed text stays
  // for the user to change.
  if (service_->addCustomPrefix(text)) {
    input_->clear();
    setError(QString());
  }
}

void DialPrefixModalContent::selectOption(const QString& prefix) { service_->setPrefix(prefix); }
void DialPrefixModalContent::removePrefix(const QString& prefix) { service_->removeCustomPrefix(prefix); }

// isHidden() reports the label's own flag, not whether it is on screen, so the answer is also
// right before the dialog has been shown.
QString DialPrefixModalContent::errorText() const { return error_->isHidden() ? QString() : error_->text(); }
QString DialPrefixModalContent::counterText() const { return counter_->isHidden() ? QString() : counter_->text(); }

// Titles come in the order the rows were created. Rows replaced by a rebuild can still be children
// of the box until the event loop deletes them, so those marked stale are left out.
QStringList DialPrefixModalContent::optionTitles() const {
  QStringList out;
  for (SettingsTile* t : optionsBox_->findChildren<SettingsTile*>(QStringLiteral("prefixOption"))) {
    if (!t->property("stale").toBool()) out << t->title();
  }
  return out;
}

// Returns the row's title, which for no prefix is the translated "none" text and not an empty
// string. An empty result means that no row matches the service's current prefix.
QString DialPrefixModalContent::selectedOption() const {
  for (SettingsTile* t : optionsBox_->findChildren<SettingsTile*>(QStringLiteral("prefixOption"))) {
    if (!t->property("stale").toBool() && t->property("selected").toBool()) return t->title();
  }
  return {};
}

void DialPrefixModalContent::rebuild() {
  while (QLayoutItem* item = options_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater leaves the old tiles findable for a while; the mark keeps optionTitles and
      // selectedOption from counting them beside the new ones. Deletion has to wait because a
      // rebuild can be started by a click on one of these very tiles.
      for (SettingsTile* t : w->findChildren<SettingsTile*>()) t->setProperty("stale", true);
      w->deleteLater();
    }
    // takeAt hands the layout item to the caller, and deleting it does not delete the widget it
    // held.
    delete item;
  }
  const AppLocalizations& l = AppLocalizations::of(this);
  auto* card = new SettingsCard(true, optionsBox_);
  // The empty string stands for "no prefix" and comes first. It also matches an empty prefix() in
  // the comparison below, which is how that row gets selected.
  QStringList prefixes{QString()};
  prefixes << service_->customPrefixes();
  for (const QString& prefix : prefixes) {
    const bool selected = prefix == service_->prefix();
    // The example line puts the prefix before a sample number: "9" gives "91234567890". The row
    // for no prefix has no example.
    auto* option = new SettingsTile(selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                                    prefix.isEmpty() ? l.settingsDialPrefixNone() : prefix,
                                    prefix.isEmpty() ? QString() : l.dialPrefixExample(prefix + QStringLiteral("1234567890")),
                                    card);
    option->setObjectName(QStringLiteral("prefixOption"));
    option->setProperty("selected", selected);
    option->setChevron(false);
    // The prefix is captured by value, since the list being looped over is gone by the time of a
    // click.
    connect(option, &SettingsTile::clicked, this, [this, prefix] { selectOption(prefix); });
    if (!prefix.isEmpty()) {
      auto* remove = new QToolButton(option);
      remove->setObjectName(QStringLiteral("removePrefix"));
      remove->setAutoRaise(true);
      remove->setIcon(appIcon(QStringLiteral("close"), ColorRole::textHint));
      connect(remove, &QToolButton::clicked, this, [this, prefix] { removePrefix(prefix); });
      option->setTrailing(remove);
    }
    card->addRow(option);
  }
  options_->addWidget(card);

  const int count = service_->customPrefixes().size();
  const bool full = count >= DialPrefixService::kMaxPrefixes;
  // A full list disables the field, but the add button is only greyed and still clickable, so
  // handleAdd needs its own limit check.
  input_->setEnabled(!full);
  input_->setPlaceholderText(full ? l.dialPrefixLimitReached() : l.dialPrefixHint());
  add_->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;border:none;padding:4px 10px;}")
                          .arg(full ? AppColors::textHintOf().name() : AppColors::brand().name()));
  counter_->setVisible(count > 0);
  counter_->setText(l.dialPrefixCount(count));
  // Passes the shown message through setError again, so a rebuild keeps the error and refreshes
  // the frame's colours.
  setError(error_->isHidden() ? QString() : error_->text());
}

}  // namespace tesmo
