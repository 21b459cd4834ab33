/*
 * Shows the keyboard shortcuts in sections and lets the user record a new key for an action. A tap
 * on a row starts recording and puts this widget on the application as an event filter; the next
 * usable key press ends the recording and is either stored in the KeyBindingService or, if another
 * action already has it, held as a conflict until the banner is answered. recording_ and conflict_
 * hold this state and are never both set. Code that changes them ends by calling rebuild, which
 * redraws the chips and the banner from them and from the service. The service may be null: the
 * chips are then blank and nothing is recorded.
 */
#include "tesmo_desktop/features/settings/widgets/keybindings_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/desktop/key_binding_service.h"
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

const QColor kOrange(0xFF, 0x98, 0x00);

// An action's name in the table's language.
QString actionText(const AppLocalizations& l, KeyBindingAction action) {
  // A value without a case here falls out of the switch and gets the text of keyBindingActionLabel
  // instead.
  switch (action) {
    case KeyBindingAction::dial: return l.keyActionDial();
    case KeyBindingAction::answer: return l.keyActionAnswer();
    case KeyBindingAction::hangup: return l.keyActionHangup();
    case KeyBindingAction::mute: return l.keyActionMute();
    case KeyBindingAction::hold: return l.keyActionHold();
    case KeyBindingAction::transfer: return l.keyActionTransfer();
    case KeyBindingAction::conference: return l.keyActionConference();
    case KeyBindingAction::openDialer: return l.keyActionOpenDialer();
    case KeyBindingAction::openContacts: return l.keyActionOpenContacts();
    case KeyBindingAction::openCallLogs: return l.keyActionOpenCallLogs();
    case KeyBindingAction::openVoicemails: return l.keyActionOpenVoicemails();
    case KeyBindingAction::deleteDigit: return l.keyActionDeleteDigit();
    case KeyBindingAction::minimizeToTray: return l.keyActionMinimizeToTray();
  }
  return keyBindingActionLabel(action);
}

// Ctrl+K arrives as two presses, first Control alone and then K with the Ctrl modifier. The
// recorder uses this test to pass over the first and wait for the second.
bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_AltGr:
      return true;
    default:
      return false;
  }
}

// A row of the list: one tap target.
class BindingRow : public QWidget {
 public:
  explicit BindingRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt sends the release to the widget that got the press, even if the pointer has left it. The
    // position test lets the user cancel a tap by dragging off the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// Decides which actions get a row and in what order. The titles are just starting texts: apply
// replaces them by position, so the translated titles there have to be in the same order as these
// sections.
const QList<std::pair<QString, QList<KeyBindingAction>>>& KeyBindingsModalContent::sections() {
  using A = KeyBindingAction;
  // Built once on the first call, so the returned reference stays valid for the whole run of the
  // program.
  static const QList<std::pair<QString, QList<KeyBindingAction>>> list{
      {QStringLiteral("CALL ACTIONS"), {A::answer, A::hangup, A::dial, A::mute, A::hold, A::transfer, A::conference}},
      {QStringLiteral("NAVIGATION"), {A::openDialer, A::openContacts, A::openCallLogs, A::openVoicemails, A::deleteDigit}},
      {QStringLiteral("WINDOW"), {A::minimizeToTray}}};
  return list;
}

KeyBindingsModalContent::KeyBindingsModalContent(KeyBindingService* service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("keyBindingsDialog"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  banner_ = new QWidget(this);
  banner_->setObjectName(QStringLiteral("conflictBanner"));
  banner_->setStyleSheet(QStringLiteral("#conflictBanner{background:%1;border-bottom:1px solid %2;}")
                             .arg(AppColors::withOpacity(kOrange, 0.12).name(QColor::HexArgb), kOrange.name()));
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(14, 8, 8, 8);
  auto* warn = new QLabel(banner_);
  warn->setPixmap(appIcon(QStringLiteral("warning_amber"), kOrange).pixmap(18, 18));
  bannerRow->addWidget(warn);
  bannerText_ = kitLabel(QString(), 12, QFont::Normal, kOrange, banner_);
  bannerText_->setWordWrap(true);
  bannerRow->addWidget(bannerText_, 1);
  override_ = new QPushButton(banner_);
  override_->setObjectName(QStringLiteral("overrideBinding"));
  override_->setFlat(true);
  override_->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:700;border:none;padding:4px 8px;}").arg(kOrange.name()));
  cancel_ = new QPushButton(banner_);
  cancel_->setObjectName(QStringLiteral("cancelOverride"));
  cancel_->setFlat(true);
  cancel_->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:4px 8px;}"));
  bannerRow->addWidget(override_);
  bannerRow->addWidget(cancel_);
  outer->addWidget(banner_);
  // The conflict is copied and cleared before the service is called: if the service emits changed
  // during the call, rebuild already finds no conflict and hides the banner.
  connect(override_, &QPushButton::clicked, this, [this] {
    if (!conflict_ || !service_) return;
    const KeyBindingConflict c = *conflict_;
    conflict_.reset();
    service_->overrideBinding(c.action, c.binding, c.other);
    rebuild();
  });
  // The recorded key was not given to the service when the conflict arose, so forgetting it here
  // leaves both bindings as they were.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    conflict_.reset();
    rebuild();
  });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(6);
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  QList<QLabel*> captions;
  for (const auto& [title, actions] : sections()) {
    captions << settingsCaption(title, true, content);
    column->addWidget(captions.last());
    auto* card = new SettingsCard(true, content);
    for (KeyBindingAction action : actions) {
      // The action is captured by value because the row outlives the loop variable.
      auto* row = new BindingRow([this, action] { tapRow(action); }, card);
      row->setObjectName(QStringLiteral("binding_") + keyBindingActionName(action));
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(14, 9, 12, 9);
      // A name longer than the row ends with "…" (and is the tooltip) instead of widening the dialog.
      QLabel* name = kitElidingLabel(13, QFont::Medium, ColorRole::textPrimary, row);
      // apply finds the label by this name to set its translated text, so the two strings have to
      // match.
      name->setObjectName(QStringLiteral("bindingName"));
      layout->addWidget(name, 1);
      QLabel* chip = kitLabel(QString(), 11, QFont::DemiBold, ColorRole::textPrimary, row);
      QFont chipFont = mono;
      // Replacing the whole font also drops the size kitLabel gave it, so the text scale is
      // applied again: at a scale of 1.5, 11 becomes 16.5 points.
      chipFont.setPointSizeF(11 * AppTheme::textScale());
      chipFont.setWeight(QFont::DemiBold);
      chip->setFont(chipFont);
      chip->setObjectName(QStringLiteral("keyChip"));
      layout->addWidget(chip);
      auto* icon = new QLabel(row);
      layout->addWidget(icon);
      card->addRow(row);
      // The three maps share the action's integer value as key. rebuild uses the chip and the icon
      // without a null check, so each action in sections() needs an entry in both maps.
      rows_.insert(int(action), row);
      chips_.insert(int(action), chip);
      rowIcons_.insert(int(action), icon);
    }
    column->addWidget(card);
    column->addSpacing(12);
  }
  column->addStretch(1);
  outer->addWidget(settingsScroll(content, this), 1);

  reset_ = settingsOutlinedButton(QStringLiteral("restore"), QString(), AppColors::brand(), this);
  reset_->setObjectName(QStringLiteral("resetBindings"));
  // Also ends a running recording, so that the next key press is not swallowed, and drops an open
  // conflict, which was found against the old bindings.
  connect(reset_, &QPushButton::clicked, this, [this] {
    if (service_) service_->resetToDefaults();
    stopRecording();
    conflict_.reset();
    rebuild();
  });
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(16, 8, 16, 16);
  footer->addWidget(reset_);
  outer->addLayout(footer);

  if (service_) connect(service_, &KeyBindingService::changed, this, &KeyBindingsModalContent::rebuild);
  // The style sheets and icons hold colours already worked out for one theme, so they have to be
  // made again when the theme changes.
  onThemeApplied(this, [this] { rebuild(); });
  auto apply = [this, captions](const AppLocalizations& l) {
    const QStringList titles{l.keyBindingsSectionCall(), l.keyBindingsSectionNavigation(), l.keyBindingsSectionWindow()};
    // The double bound keeps the loop within both lists: a section added without a translated
    // title would keep its starting text.
    for (int i = 0; i < captions.size() && i < titles.size(); ++i) captions[i]->setText(titles[i].toUpper());
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
      // The cast relies on the label being the one made by kitElidingLabel, and the lookup result
      // is used unchecked, so every row must contain a label of that name.
      static_cast<ElidingLabel*>(it.value()->findChild<QLabel*>(QStringLiteral("bindingName")))
          ->setFullText(actionText(l, KeyBindingAction(it.key())));
    }
    override_->setText(l.keyBindingsOverride());
    cancel_->setText(l.commonCancel());
    reset_->setText(l.settingsResetDefaults());
    rebuild();
  };
  // Runs after all rows are built, since it ends in rebuild. That first rebuild is also what hides
  // the conflict banner.
  apply(AppLocalizations::of(this));
  followLanguage(this, apply);
}

// The application would otherwise still have this object as a filter while its members are being
// destroyed.
KeyBindingsModalContent::~KeyBindingsModalContent() {
  // Nothing is saved for an unfinished recording or an unanswered conflict.
  removeRecorder();
}

// Null for an action that has no row.
QWidget* KeyBindingsModalContent::row(KeyBindingAction action) const { return rows_.value(int(action)); }

QString KeyBindingsModalContent::chipText(KeyBindingAction action) const {
  QLabel* chip = chips_.value(int(action));
  return chip ? chip->text() : QString();
}

// Goes by the banner's own hidden flag, so it also works while the dialog is not on screen.
QString KeyBindingsModalContent::conflictText() const { return banner_->isHidden() ? QString() : bannerText_->text(); }

// A second tap on the row being recorded cancels it; a tap on a different row moves the recording
// there.
void KeyBindingsModalContent::tapRow(KeyBindingAction action) {
  if (recording_ && *recording_ == action) {
    stopRecording();
  } else {
    startRecording(action);
  }
  rebuild();
}

// Starting to record drops an unanswered conflict, which keeps recording_ and conflict_ from being
// set together.
void KeyBindingsModalContent::startRecording(KeyBindingAction action) {
  recording_ = action;
  conflict_.reset();
  installRecorder();
}

// Leaves the action's binding as it was. The caller has to call rebuild so that the chip shows its
// key again.
void KeyBindingsModalContent::stopRecording() {
  removeRecorder();
  recording_.reset();
}

// The flag makes a repeated call harmless, as when the recording moves from one row to another.
void KeyBindingsModalContent::installRecorder() {
  if (recorderInstalled_) return;
  // Installed last, the recorder runs before the program's shortcut filter.
  qApp->installEventFilter(this);
  recorderInstalled_ = true;
}

void KeyBindingsModalContent::removeRecorder() {
  if (!recorderInstalled_) return;
  qApp->removeEventFilter(this);
  recorderInstalled_ = false;
}

// As a filter on the application it sees the events of other widgets too, so anything but key
// events has to pass through. Returning true stops an event here, and during a recording that
// happens to all key presses and releases.
bool KeyBindingsModalContent::eventFilter(QObject* watched, QEvent* event) {
  if (!recorderInstalled_ || !recording_) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  // An accepted override makes Qt deliver the key as an ordinary KeyPress instead of firing a
  // shortcut, and that KeyPress is what gets recorded below.
  if (type == QEvent::ShortcutOverride) {
    // No shortcut of the program may act on a key that is being recorded.
    event->accept();
    return true;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QWidget::eventFilter(watched, event);
  // The first receiver that sees a key press (the focus widget or the window) is where it
  // is recorded; swallowing it there ends its way through the program.
  auto* key = static_cast<QKeyEvent*>(event);
  // Dropping repeats means that a key already held down when the recording starts is not taken as
  // the new binding.
  if (type == QEvent::KeyRelease || key->isAutoRepeat()) return true;
  if (isModifierKey(key->key())) return true;  // a modifier alone is never recorded
  // Escape cancels whatever modifiers are held with it, so it cannot be recorded as a binding
  // here.
  if (key->key() == Qt::Key_Escape) {
    stopRecording();
    rebuild();
    return true;
  }
  const std::optional<qint64> logical = logicalKeyFromQt(key->key(), key->modifiers());
  if (!logical || !service_) return true;  // a key the table cannot hold: keep waiting
  // Copied out because recording_ is cleared before the action is used for the last time.
  const KeyBindingAction action = *recording_;
  KeyBinding binding;
  binding.key = *logical;
  binding.modifiers = extractPressedModifiers(key->modifiers());
  // A key press says nothing about this flag, so it is carried over from the present binding;
  // otherwise recording a new key would reset it.
  binding.isGlobal = service_->binding(action).isGlobal;
  const std::optional<KeyBindingAction> other = service_->conflictFor(binding.key, binding.modifiers, action);
  // The recording ends before the service is told, so a rebuild set off by its changed signal
  // shows the new key and not the prompt.
  removeRecorder();
  recording_.reset();
  if (other) {
    // Nothing is stored yet. If hold is given Ctrl+K while mute has it, this keeps hold, Ctrl+K
    // and mute, and the override button later hands all three to the service.
    conflict_ = KeyBindingConflict{action, binding, *other};
  } else {
    service_->updateBinding(action, binding);
  }
  rebuild();
  return true;
}

// Reads the state and never changes it, so running twice for one change, once from the service's
// signal and once from the caller, gives the same picture.
void KeyBindingsModalContent::rebuild() {
  const AppLocalizations& l = AppLocalizations::of(this);
  for (const auto& [title, actions] : sections()) {
    for (KeyBindingAction action : actions) {
      QLabel* chip = chips_.value(int(action));
      QLabel* icon = rowIcons_.value(int(action));
      const bool recordingThis = recording_ && *recording_ == action;
      if (recordingThis) {
        chip->setText(l.keyBindingsPressKey());
        setLabelColor(chip, AppColors::brand());
        chip->setStyleSheet(QStringLiteral("QLabel{background:%1;border:1.5px solid %2;border-radius:6px;padding:3px 8px;font-weight:700;}")
                                .arg(AppColors::withOpacity(AppColors::brand(), 0.12).name(QColor::HexArgb),
                                     AppColors::brand().name()));
        icon->setPixmap(appIcon(QStringLiteral("close"), AppColors::brand()).pixmap(16, 16));
      } else {
        // Read from the service at each redraw, so the chip follows changes made elsewhere;
        // without a service it is blank.
        chip->setText(service_ ? service_->binding(action).displayLabel() : QString());
        setLabelColor(chip, ColorRole::textPrimary);
        chip->setStyleSheet(QStringLiteral("QLabel{background:%1;border:1px solid %2;border-radius:6px;padding:3px 8px;}")
                                .arg(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.05).name(QColor::HexArgb),
                                     AppColors::borderOf().name()));
        icon->setPixmap(appIcon(QStringLiteral("edit_outlined"), ColorRole::textHint).pixmap(16, 16));
      }
    }
  }
  banner_->setVisible(conflict_.has_value());
  if (conflict_) {
    // The keys in the language's quotes, then the rest of the sentence (which starts with its own
    // space where the language writes one).
    bannerText_->setText(l.keyBindingsQuotedKeys(conflict_->binding.displayLabel()) +
                         l.keyBindingsConflict(actionText(l, conflict_->other)));
  }
}

}  // namespace tesmo
