/*
 * Provides the input widgets of the meeting scheduling form and the style they share. Each field
 * draws itself from a value it keeps, and setting that value from the program emits no change
 * signal; the signals report what the user did. The host permissions store an edit themselves and
 * then announce it. The internal users field instead announces the list it proposes and shows it
 * once the owner hands it back through setSelected().
 */
#include "tesmo_desktop/features/meetings/scheduling/schedule_fields.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/flow_layout.h"
#include "tesmo_desktop/core/widgets/placeholder_tip.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_meet/src/views/meet_plain_label.h"

namespace tesmo {

namespace {

// Writes a colour for a style sheet with its alpha as a fraction, so an opaque colour ends in 1
// and not in 255.
QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

// The border is there but transparent without focus, so gaining focus changes its colour and does
// not shift the text. The colours are read at the call: a widget keeps the ones it was given until
// the style is set again.
QString scheduleInputStyle() {
  return QStringLiteral(
             "QLineEdit, QPlainTextEdit, QComboBox { background: %1; border: 1.5px solid transparent; border-radius: 8px;"
             " padding: 12px 14px; font-size: 14px; color: %3; }"
             " QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: %2; }")
      .arg(rgba(AppColors::surfaceLightOf()), rgba(AppColors::brand()), rgba(AppColors::textPrimaryOf()));
}

QLabel* scheduleFieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps characters such as "<" in a label from being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600; margin-left: 2px; color: %1;")
                           .arg(rgba(AppColors::textPrimaryOf())));
  return label;
}

QLabel* scheduleSectionHeading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text.toUpper(), parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 800; letter-spacing: 1px; color: %1;")
                           .arg(rgba(AppColors::textMutedOf())));
  return label;
}

// ---- action pill ---------------------------------------------------------------------------

ScheduleActionPill::ScheduleActionPill(const QString& icon, const QString& label, const QColor& color, bool filled,
                                       std::function<void()> onPressed, const std::optional<QString>& tooltip,
                                       QWidget* parent)
    : QPushButton(label, parent) {
  setIcon(appIcon(icon, filled ? QColor(Qt::white) : color));
  setIconSize(QSize(16, 16));
  setMinimumHeight(36);
  setCursor(Qt::PointingHandCursor);
  if (filled) {
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                 " padding: 0 14px; font-size: 13px; }"
                                 " QPushButton:disabled { background: %2; }")
                      .arg(rgba(color), rgba(AppColors::withOpacity(color, 0.38))));
  } else {
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 18px;"
                                 " padding: 0 14px; font-size: 13px; }")
                      .arg(rgba(AppColors::withOpacity(color, 0.08)), rgba(color), rgba(AppColors::withOpacity(color, 0.3))));
  }
  // Whether the pill can be pressed is settled here: without a callback it is disabled, and the
  // connection below is not made.
  setEnabled(bool(onPressed));
  if (onPressed) connect(this, &QPushButton::clicked, this, [onPressed] { onPressed(); });
  if (tooltip) setToolTip(*tooltip);
  // A disabled button still shows its tooltip.
  setAttribute(Qt::WA_AlwaysShowToolTips);
}

// ---- picker field --------------------------------------------------------------------------

SchedulePickerField::SchedulePickerField(const QString& icon, std::function<void()> onTap, QWidget* parent)
    : QPushButton(parent), icon_(icon), error_(new QLabel) {
  // The error label is created without a parent, so it has to be placed in a layout before an
  // error is set; a parentless label that is made visible becomes a window of its own.
  setMinimumHeight(48);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(AppColors::missedRedOf())));
  error_->hide();
  connect(this, &QPushButton::clicked, this, [onTap] {
    if (onTap) onTap();
  });
}

void SchedulePickerField::setValueText(const QString& text) {
  text_ = text;
  // The value is painted by paintEvent() and is not the button's own text, so assistive tools are
  // given it here.
  setAccessibleDescription(text);
  update();
}

// No error and an empty error are treated alike: both hide the label, so it takes no room in the
// layout.
void SchedulePickerField::setErrorText(const std::optional<QString>& error) {
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value() && !error->isEmpty());
}

// Replaces the button's own painting completely, so the focus ring has to be drawn here as well.
void SchedulePickerField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The inset is half the 1.5 pixel pen. The stroke is centred on the path, so without the inset
  // its outer half would be cut off at the widget's edge.
  path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
  p.fillPath(path, AppColors::surfaceLightOf());
  if (hasFocus()) p.strokePath(path, QPen(AppColors::brand(), 1.5));
  // The right margin covers the icon and a gap. At a width of 200 the text runs from 16 to 156 and
  // the icon from 164 to 184, which leaves 16 pixels at both ends.
  const QRect textBox = rect().adjusted(16, 0, -44, 0);
  QFont font = p.font();
  font.setPixelSize(14);
  p.setFont(font);
  p.setPen(AppColors::textPrimaryOf());
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(text_, Qt::ElideRight, textBox.width()));
  paintAppIcon(p, QRectF(width() - 36, (height() - 20) / 2.0, 20, 20), icon_, AppColors::textHintOf());
}

// ---- time zone -----------------------------------------------------------------------------

ScheduleTimezoneField::ScheduleTimezoneField(QWidget* parent) : QComboBox(parent) {
  // The width follows a minimum of 12 characters and not the longest zone name, so long names do
  // not stretch the form.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  setStyleSheet(scheduleInputStyle());
  // QComboBox emits activated for a choice by the user and not for setCurrentIndex(), so
  // setValue() does not come back as a change.
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QString zone = index >= 0 ? itemText(index) : value_;
    value_ = zone;
    Q_EMIT changed(zone);
  });
  setValue(QString());
}

void ScheduleTimezoneField::setValue(const QString& zone) {
  value_ = zone;
  const QStringList options = scheduleTimezoneOptions(zone);
  filling_ = true;
  clear();
  addItems(options);
  // The zone is trimmed for the search, while value_ keeps it as given. When it is not among the
  // options, the first row is shown and value_ stays untouched.
  const int index = options.indexOf(zone.trimmed());
  setCurrentIndex(index >= 0 ? index : 0);
  filling_ = false;
}

// ---- host permissions ----------------------------------------------------------------------

ScheduleHostPermissions::ScheduleHostPermissions(QWidget* parent)
    : QWidget(parent), header_(new QPushButton(this)), summary_(new QLabel), body_(new QWidget(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  header_->setMinimumHeight(56);
  header_->setCheckable(true);
  header_->setCursor(Qt::PointingHandCursor);
  header_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 8px; padding: 0; }"));
  // The header's icon and texts are laid out inside the button itself. Plain labels let mouse
  // presses through, so a click anywhere on the row opens or closes the body.
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(12, 6, 12, 6);
  auto* shield = new QLabel;
  shield->setPixmap(appIcon(QStringLiteral("shield"), ColorRole::textMuted).pixmap(20, 20));
  auto* titles = new QVBoxLayout;
  auto* title = new QLabel;
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppColors::textMutedOf())));
  titles->addWidget(title);
  titles->addWidget(summary_);
  auto* arrow = new QLabel;
  row->addWidget(shield);
  row->addLayout(titles, 1);
  row->addWidget(arrow);
  col->addWidget(header_);
  connect(header_, &QPushButton::clicked, this, [this] { setOpen(!open_); });

  auto* bodyCol = new QVBoxLayout(body_);
  bodyCol->setContentsMargins(12, 0, 12, 0);
  auto* hint = new QLabel;
  hint->setTextFormat(Qt::PlainText);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppColors::textMutedOf())));
  bodyCol->addWidget(hint);
  // The controls come from the meetings package's table of policy fields: a check box for a toggle
  // and a combo box for the rest. Both are stored under the field's key, which is how refresh()
  // finds them again.
  for (const meet::MeetPolicyField& field : meet::kMeetPolicyFields()) {
    const QString key = field.key;
    if (field.control == meet::MeetPolicyControl::toggle) {
      auto* box = new QCheckBox(field.label);
      box->setObjectName(key);
      if (field.help) box->setToolTip(*field.help);
      // toggled also fires when refresh() sets the box. Without the filling_ check, showing a
      // policy would be taken for an edit by the user and emitted as a change.
      connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (!filling_) set(key, on);
      });
      bodyCol->addWidget(box);
      if (field.help) {
        auto* help = new QLabel(*field.help);
        help->setTextFormat(Qt::PlainText);
        help->setWordWrap(true);
        help->setStyleSheet(QStringLiteral("color: %1; margin-left: 24px;").arg(rgba(AppColors::textMutedOf())));
        bodyCol->addWidget(help);
      }
      controls_.insert(key, box);
    } else {
      bodyCol->addWidget(scheduleFieldLabel(field.label));
      auto* combo = new QComboBox;
      combo->setObjectName(key);
      combo->setStyleSheet(scheduleInputStyle());
      // Each choice carries its JSON value as item data, so picking one stores that value and not
      // the translated or displayed label.
      for (const meet::MeetPolicyChoice& choice : field.choices) combo->addItem(choice.label, choice.value.toVariant());
      connect(combo, &QComboBox::activated, this, [this, key, combo](int index) {
        if (!filling_ && index >= 0) set(key, QJsonValue::fromVariant(combo->itemData(index)));
      });
      bodyCol->addWidget(combo);
      controls_.insert(key, combo);
    }
  }
  col->addWidget(body_);
  body_->hide();

  // The summary is built from translated text too, so a change of language has to run refresh() as
  // well as set the fixed texts. The arrow is drawn from open_, since this can run with the body
  // open or closed.
  followLanguage(this, [this, title, hint, arrow](const AppLocalizations& l10n) {
    title->setText(l10n.scheduleHostPermissions());
    hint->setText(l10n.scheduleHostPermissionsHint());
    header_->setAccessibleName(l10n.scheduleHostPermissions());
    arrow->setPixmap(appIcon(open_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), ColorRole::textMuted)
                         .pixmap(20, 20));
    refresh();
  });
  // The arrow follows toggled and not clicked, so it also turns when setOpen() is called from the
  // program.
  connect(header_, &QPushButton::toggled, this, [arrow](bool on) {
    arrow->setPixmap(appIcon(on ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), ColorRole::textMuted)
                         .pixmap(20, 20));
  });
  setPolicy(meet::meetPolicyDefaults());
}

// setChecked() emits toggled but not clicked, so this does not call itself again through the
// header's click handler.
void ScheduleHostPermissions::setOpen(bool open) {
  open_ = open;
  header_->setChecked(open);
  body_->setVisible(open);
}

// A key that is missing or stored as null takes the field's default, so an empty policy reads as
// all defaults. A key that is not in the table and has no stored value gives a null value.
QJsonValue ScheduleHostPermissions::valueOf(const QString& key) const {
  if (policy_.contains(key) && !policy_.value(key).isNull()) return policy_.value(key);
  for (const auto& field : meet::kMeetPolicyFields()) {
    if (field.key == key) return field.defaultValue;
  }
  return {};
}

int ScheduleHostPermissions::changedCount() const {
  int count = 0;
  for (const auto& field : meet::kMeetPolicyFields()) {
    // Values are compared, not the presence of keys: a field stored with its default value is not
    // counted. Three stored keys of which one equals its default give 2.
    if (valueOf(field.key) != field.defaultValue) ++count;
  }
  return count;
}

QString ScheduleHostPermissions::summary() const { return summary_->text(); }

// Null for a key that has no control.
QWidget* ScheduleHostPermissions::control(const QString& key) const { return controls_.value(key); }

void ScheduleHostPermissions::setPolicy(const QJsonObject& policy) {
  policy_ = policy;
  refresh();
}

// The new policy is stored and shown before the signal goes out, so a receiver that asks valueOf()
// gets the new value. Stored keys that are not in the table stay in the copy and are passed on.
void ScheduleHostPermissions::set(const QString& key, const QJsonValue& value) {
  QJsonObject copy = policy_;
  copy.insert(key, value);
  policy_ = copy;
  refresh();
  Q_EMIT changed(copy);
}

void ScheduleHostPermissions::refresh() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const int count = changedCount();
  summary_->setText(count > 0 ? l10n.scheduleHostPermissionsChanged(count) : l10n.scheduleHostPermissionsDefault());
  // Held until all controls are set, because setChecked() fires the same signal as a click by the
  // user.
  filling_ = true;
  for (const auto& field : meet::kMeetPolicyFields()) {
    QWidget* control = controls_.value(field.key);
    const QJsonValue value = valueOf(field.key);
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      box->setChecked(value.toBool());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // A stored value that is not among the choices falls back to the default. With choices a, b,
      // c, a stored x and the default b, the first loop leaves -1 and the second gives 1. If the
      // default is not listed either, -1 leaves the box without a selection.
      int index = -1;
      for (int i = 0; i < field.choices.size(); ++i) {
        if (field.choices[i].value == value) index = i;
      }
      if (index < 0) {
        for (int i = 0; i < field.choices.size(); ++i) {
          if (field.choices[i].value == field.defaultValue) index = i;
        }
      }
      combo->setCurrentIndex(index);
    }
  }
  filling_ = false;
}

// ---- internal users ------------------------------------------------------------------------

ScheduleInternalUsersField::ScheduleInternalUsersField(QWidget* parent)
    : QWidget(parent),
      chipBox_(new QWidget(this)),
      chipLayout_(new FlowLayout(chipBox_, 8, 8)),
      search_(new QLineEdit(this)),
      options_(new QListWidget(this)),
      error_(new QLabel(this)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(chipBox_);
  chipBox_->hide();
  search_->setStyleSheet(scheduleInputStyle());
  search_->setClearButtonEnabled(false);
  showCutPlaceholderAsTooltip(search_);
  col->addWidget(search_);
  options_->setMaximumHeight(280);
  // The list takes no focus, so typing stays in the search field, and eventFilter() moves the
  // list's current row from there.
  options_->setFocusPolicy(Qt::NoFocus);
  options_->setUniformItemSizes(true);
  options_->setStyleSheet(QStringLiteral("QListWidget { border-radius: 8px; padding: 4px 0; }"
                                         " QListWidget::item { min-height: 48px; padding: 0 12px; }"
                                         " QListWidget::item:selected { background: %1; color: %2; }")
                              .arg(rgba(AppColors::withOpacity(AppColors::brand(), 0.1)), rgba(AppColors::textPrimaryOf())));
  options_->hide();
  col->addWidget(options_);
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgba(AppColors::missedRedOf())));
  error_->hide();
  col->addWidget(error_);

  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(options_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Row n of the list stands for shown_[n]; refresh() fills both together, and the bounds are
    // checked before the entry is used.
    const int row = options_->row(item);
    if (row >= 0 && row < shown_.size()) add(shown_[row]);
  });
  // The chips are rebuilt along with the list because their tooltips are translated.
  followLanguage(this, [this](const AppLocalizations& l10n) {
    search_->setPlaceholderText(l10n.scheduleSearchUsers());
    rebuildChips();
    refresh();
  });
}

void ScheduleInternalUsersField::setUsers(const ScheduleResult<QList<ScheduleInternalUser>>& result) {
  // A failed load stores an empty list and does not leave users_ unset, since unset means still
  // loading. The flag is what tells a failure from a tenant without users.
  usersFailed_ = !result.ok();
  users_ = result.ok() ? result.value() : QList<ScheduleInternalUser>{};
  refresh();
}

void ScheduleInternalUsersField::setSelected(const QList<ScheduleInternalUser>& users) {
  selected_ = users;
  // Chips and list both depend on the selection: a selected user gets a chip and drops out of the
  // options.
  rebuildChips();
  refresh();
}

// Finds the users not yet selected whose name, e-mail or extension contains the query; a blank
// query gives all of them. " AN " is searched as "an" and finds Joanna, and "12" finds extension
// 4120. Before the users have arrived the result is empty.
QList<ScheduleInternalUser> ScheduleInternalUsersField::matches(const QString& query) const {
  const QString q = query.trimmed().toLower();
  QList<ScheduleInternalUser> out;
  for (const ScheduleInternalUser& user : users_.value_or(QList<ScheduleInternalUser>{})) {
    if (selected_.contains(user)) continue;
    if (q.isEmpty() || user.name().toLower().contains(q) || user.userEmail.toLower().contains(q) ||
        user.extension.contains(q)) {
      out << user;
    }
  }
  return out;
}

QList<QPushButton*> ScheduleInternalUsersField::chips() const { return chipBox_->findChildren<QPushButton*>(); }

// Leaves selected_ as it is and proposes the longer list; the chip appears when the owner answers
// with setSelected().
void ScheduleInternalUsersField::add(const ScheduleInternalUser& user) {
  QList<ScheduleInternalUser> next = selected_;
  // Copied before the field is cleared: callers pass a reference into shown_, and clear() replaces
  // shown_ through textChanged and refresh().
  next << user;
  search_->clear();
  search_->setFocus();
  Q_EMIT changed(next);
}

// Proposes the list without any entry equal to the user and, like add(), waits for setSelected().
// The order of the others is kept.
void ScheduleInternalUsersField::remove(const ScheduleInternalUser& user) {
  QList<ScheduleInternalUser> next;
  for (const auto& u : selected_) {
    if (!(u == user)) next << u;
  }
  Q_EMIT changed(next);
}

void ScheduleInternalUsersField::rebuildChips() {
  for (QPushButton* chip : chips()) {
    // A chip may be the one whose click got here: it goes once its signal is done.
    chip->hide();
    // Deletion waits for the event loop, so the chip is detached at once; otherwise chips() would
    // still find it among the children of chipBox_.
    chip->setParent(nullptr);
    chip->deleteLater();
  }
  while (QLayoutItem* item = chipLayout_->takeAt(0)) delete item;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  for (const ScheduleInternalUser& user : selected_) {
    QString label = user.name().isEmpty() ? user.userEmail : user.name();
    // Ana with extension 204 reads "Ana (204)"; without a name the e-mail takes its place.
    if (!user.extension.isEmpty()) label += QStringLiteral(" (") + user.extension + QLatin1Char(')');
    auto* chip = new QPushButton(label, chipBox_);
    chip->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
    // Right-to-left layout puts the close icon after the text.
    chip->setLayoutDirection(Qt::RightToLeft);
    // The user's name comes from the server: shown as the text it is.
    chip->setToolTip(meet::meetPlainToolTip(l10n.scheduleRemoveUser(label)));
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 10px; }")
                            .arg(rgba(AppColors::borderOf())));
    // The user is captured by value, because selected_ may be replaced while the chip's click is
    // still being handled.
    connect(chip, &QPushButton::clicked, this, [this, user] { remove(user); });
    chipLayout_->addWidget(chip);
  }
  chipBox_->setVisible(!selected_.isEmpty());
}

// Rebuilds the options from the search text, the loaded users and the selection, so it has to run
// after a change to any of them.
void ScheduleInternalUsersField::refresh() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  shown_ = matches(search_->text());
  options_->clear();
  for (const ScheduleInternalUser& user : shown_) {
    auto* item = new QListWidgetItem(user.userEmail.isEmpty() ? user.label() : user.label() + QLatin1Char('\n') + user.userEmail);
    options_->addItem(item);
  }
  // The first match is preselected, so Enter adds it without an arrow key being pressed first.
  if (!shown_.isEmpty()) options_->setCurrentRow(0);
  // Without focus the list stays hidden, so users arriving in the background do not open it.
  options_->setVisible(search_->hasFocus() && !shown_.isEmpty());
  QString error;
  // A failed load is reported whatever has been typed. "No users found" needs loaded users and a
  // query that is not blank, so it does not appear while loading or when everyone is already
  // selected.
  if (usersFailed_) {
    error = l10n.scheduleUsersLoadFailed();
  } else if (users_ && !search_->text().trimmed().isEmpty() && shown_.isEmpty()) {
    error = l10n.scheduleNoUsersFound();
  }
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  search_->setEnabled(true);
  search_->setAccessibleDescription(users_ ? QString() : QStringLiteral("loading"));
}

bool ScheduleInternalUsersField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_) {
    if (event->type() == QEvent::FocusIn) {
      // Qt has already moved the focus when this event arrives, so hasFocus() is true in refresh()
      // and the list opens.
      refresh();
    } else if (event->type() == QEvent::FocusOut) {
      // A click on an option arrives after the field lost the focus to nothing (the list takes
      // none), so the list stays until the next refresh.
      if (!options_->underMouse()) options_->hide();
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
        if (options_->count() > 0) {
          const int step = key->key() == Qt::Key_Down ? 1 : -1;
          // The row stops at both ends and does not wrap: in a list of three, Down on row 2 stays
          // on row 2.
          options_->setCurrentRow(qBound(0, options_->currentRow() + step, options_->count() - 1));
        }
        // Up and Down are consumed even with an empty list, so the line edit does not see them.
        return true;
      }
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const int row = options_->currentRow();
        if (row >= 0 && row < shown_.size()) add(shown_[row]);
        // Enter is consumed even when there is nothing to add, so it cannot go on to press the
        // default button of a dialog around the field.
        return true;
      }
    }
  }
  // Focus events and all other keys go on to the search field, which still handles them itself.
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
