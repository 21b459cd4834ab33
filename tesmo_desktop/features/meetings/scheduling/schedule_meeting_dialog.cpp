/*
 * Shows the form for creating or editing a scheduled meeting and sends the result to the service.
 * The dialog's own fields hold the state: handlers change them and then usually call refresh(),
 * which writes them back into the widgets. Start, end and duration depend on each other, so a
 * change to one of them goes through the duration rules. submit() validates the form, builds the
 * request with body() and waits for the service, while the shared flag alive_ tells a resumed
 * coroutine whether the dialog still exists. showDialog() puts the form into a modal frame and
 * waits until that frame finishes.
 */
#include "tesmo_desktop/features/meetings/scheduling/schedule_meeting_dialog.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimeZone>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_fields.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_helpers.h"

namespace tesmo {

namespace {

// These names are the values a meeting stores, not display texts. The same strings appear in
// durationValues() and durationLabel(), so a new or renamed preset has to be changed in all three
// places.
const QList<std::pair<QString, int>>& presets() {
  static const QList<std::pair<QString, int>> list{
      {QStringLiteral("30 min"), 30}, {QStringLiteral("1 hr"), 60}, {QStringLiteral("1 hr 30 min"), 90}};
  return list;
}

// None means that the value is no preset; callers then take the length from the custom fields or
// from the times.
std::optional<int> presetMinutes(const QString& name) {
  for (const auto& [preset, minutes] : presets()) {
    if (preset == name) return minutes;
  }
  return std::nullopt;
}

// The reverse of presetMinutes(): 90 gives "1 hr 30 min", while 45 gives none and ends up as a
// custom duration.
std::optional<QString> presetOf(int minutes) {
  for (const auto& [preset, length] : presets()) {
    if (length == minutes) return preset;
  }
  return std::nullopt;
}

const QRegularExpression& emailPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s,]+@[^@\\s,]+\\.[^@\\s,]+$"));
  return pattern;
}

// Translates for display only; comparisons and saving use the untranslated value. A value outside
// the known ones, such as a stored length, is shown as it is.
QString durationLabel(const AppLocalizations& l10n, const QString& value) {
  if (value == ScheduleMeetingDialog::kSelectTime) return l10n.scheduleDurationUnset();
  if (value == QStringLiteral("30 min")) return l10n.scheduleDuration30min();
  if (value == QStringLiteral("1 hr")) return l10n.scheduleDuration1hr();
  if (value == QStringLiteral("1 hr 30 min")) return l10n.scheduleDuration1hr30min();
  if (value == ScheduleMeetingDialog::kCustom) return l10n.scheduleDurationCustom();
  return value;
}

QString repeatLabel(const AppLocalizations& l10n, const QString& value) {
  if (value == ScheduleMeetingDialog::kDoesNotRepeat) return l10n.scheduleDoesNotRepeat();
  if (value == QStringLiteral("Repeat")) return l10n.scheduleRepeats();
  return value;
}

// Pairs texts with values by position, so the order of bypassValues() must not change without
// changing these lines too.
QString bypassLabel(const AppLocalizations& l10n, const QString& value) {
  const QStringList& v = ScheduleMeetingDialog::bypassValues();
  if (value == v[0]) return l10n.scheduleBypassEveryone();
  if (value == v[1]) return l10n.scheduleBypassTeamTrustedGuest();
  if (value == v[2]) return l10n.scheduleBypassTeamGuest();
  if (value == v[3]) return l10n.scheduleBypassTeam();
  if (value == v[4]) return l10n.scheduleBypassInvited();
  if (value == v[5]) return l10n.scheduleBypassOrganizerOnly();
  return value;
}

// The translated label is what the user sees, and the raw value travels as item data for the
// handlers to read. Signals are blocked because clearing and refilling moves the current index. A
// current value missing from the list selects the first entry on screen without changing the
// dialog's field.
void fillCombo(QComboBox* box, const QStringList& values, const QString& current,
               const std::function<QString(const QString&)>& label) {
  const QSignalBlocker block(box);
  box->clear();
  for (const QString& value : values) box->addItem(label(value), value);
  box->setCurrentIndex(int(std::max<qsizetype>(0, values.indexOf(current))));
}

QLabel* errorLabel() {
  auto* label = new QLabel;
  // Plain text, because the message may contain a typed address or a server's text, and any markup
  // in it must show literally.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AppColors::missedRedOf().name()));
  label->hide();
  return label;
}

// None hides the label as well as emptying it. revealFirstError() depends on this, since it finds
// the failing field by which label is visible.
void showError(QLabel* label, const std::optional<QString>& text) {
  label->setText(text.value_or(QString()));
  label->setVisible(text.has_value());
}

// The layout makes the box the parent of field and below, so they are deleted with it. An error
// label passed as below shares the box with its field, which lets revealFirstError() scroll both
// into view through their parent.
QWidget* column(const QString& label, QWidget* field, QWidget* below = nullptr) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(scheduleFieldLabel(label));
  col->addWidget(field);
  if (below) col->addWidget(below);
  return box;
}

// Both halves get the same stretch and are aligned at the top, so an error text under one field
// does not move the other down.
QWidget* pair(QWidget* left, QWidget* right) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(left, 1, Qt::AlignTop);
  if (right) row->addWidget(right, 1, Qt::AlignTop);
  return box;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  return line;
}

// The dialog's modal frame: no closing by Escape while a save runs.
class ScheduleDialogFrame : public GlassDialog {
 public:
  ScheduleDialogFrame(QWidget* window, ScheduleMeetingDialog* content, int maxHeight)
      : GlassDialog(window, content, 640, maxHeight), content_(content) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && content_ && content_->busy()) return;
    GlassDialog::keyPressEvent(event);
  }

 private:
  // Becomes null by itself when the form is destroyed, so a late key press goes to the base class
  // instead of reading a deleted form.
  QPointer<ScheduleMeetingDialog> content_;
};

// Refers to the dialog opened last. The pointer clears itself when that dialog is deleted, so
// closing needs no reset, and the pointer owns nothing.
QPointer<ScheduleMeetingDialog>& openDialog() {
  static QPointer<ScheduleMeetingDialog> dialog;
  return dialog;
}

}  // namespace

const QStringList& ScheduleMeetingDialog::durationValues() {
  static const QStringList values{kSelectTime, QStringLiteral("30 min"), QStringLiteral("1 hr"),
                                  QStringLiteral("1 hr 30 min"), kCustom};
  return values;
}

const QStringList& ScheduleMeetingDialog::repeatValues() {
  static const QStringList values{kDoesNotRepeat, QStringLiteral("Repeat")};
  return values;
}

// The position of each entry matters: bypassLabel() reads indexes 0 to 5.
const QStringList& ScheduleMeetingDialog::bypassValues() {
  static const QStringList values{QStringLiteral("Everyone"),
                                  QStringLiteral("People in my team, trusted teams, and guest"),
                                  QStringLiteral("People in my team and guest"),
                                  QStringLiteral("People in my team"),
                                  QStringLiteral("People who were invited"),
                                  kOrganizersOnly};
  return values;
}

ScheduleMeetingDialog::ScheduleMeetingDialog(std::shared_ptr<const ScheduleService> service,
                                             std::optional<ScheduledMeeting> meeting, std::optional<QString> timezone,
                                             QDateTime now, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), meeting_(std::move(meeting)), tenantZone_(std::move(timezone)) {
  // The process's own locale may be C (which writes seconds): dates and times follow the
  // window's language instead.
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(this);
  locale_ = scope ? scope->locale().toQLocale() : QLocale();
  // Must come before any value is loaded, as the code below writes straight into title_, emails_,
  // description_ and the custom duration fields.
  build();
  if (!meeting_) {
    timezone_ = scheduleResolvedTimezone(tenantZone_);
    // The form's times are wall-clock times in its zone: the next quarter hour is taken from
    // the clock there, so that a tenant zone ahead of or behind this machine never offers a
    // start that has already passed.
    const QTimeZone zone(timezone_.toUtf8());
    // With an unknown zone the clock of now itself is used.
    const QDateTime there = zone.isValid() ? now.toTimeZone(zone) : now;
    const int minute = there.time().hour() * 60 + there.time().minute();
    // Always moves on to the next quarter: 10:07 is minute 607, 607 / 15 + 1 = 41, so 10:15;
    // exactly 10:15 gives 10:30. At 23:50 the result is 1440 minutes, which is 00:00 of the next
    // day, and date_ follows. Counting in UTC keeps daylight saving changes out of the sum.
    const QDateTime start = QDateTime(there.date(), QTime(0, 0), Qt::UTC).addSecs(qint64(minute / 15 + 1) * 15 * 60);
    date_ = start.date();
    start_ = start.time();
    end_ = start_.addSecs(3600);
    duration_ = QStringLiteral("1 hr");
    repeat_ = kDoesNotRepeat;
    bypass_ = kOrganizersOnly;
    policy_ = meet::meetPolicyDefaults();
  } else {
    const ScheduledMeeting& m = *meeting_;
    title_->setText(m.title);
    emails_->setText(m.emailAddresses);
    description_->setPlainText(m.description);
    date_ = m.date;
    const auto s = scheduleTimeOfDay(m.startTime);
    const auto e = scheduleTimeOfDay(m.endTime);
    start_ = QTime(s.hour, s.minute);
    end_ = QTime(e.hour, e.minute);
    // Equal start and end times also count as all day; as a timed meeting they would have length
    // zero, which submit() refuses.
    allDay_ = m.allDay || m.startTime == m.endTime;
    internalUsers_ = m.internalUsers;
    timezone_ = m.timezone.value_or(scheduleResolvedTimezone(tenantZone_));
    repeat_ = m.repeat.value_or(kDoesNotRepeat);
    bypass_ = m.bypassLobby.value_or(kOrganizersOnly);
    // Defaults first, then the stored keys over them, so a stored policy that lacks a key still
    // gives a complete one.
    policy_ = meet::meetPolicyDefaults();
    if (const auto stored = m.hostPermissions()) {
      for (auto it = stored->begin(); it != stored->end(); ++it) policy_.insert(it.key(), it.value());
    }
    // Has to follow start_ and end_, because a duration text that cannot be parsed is worked out
    // from those times.
    initDuration(m.duration.value_or(QString()));
  }
  // Both lists are made once from the opening value and stay the same while the dialog is open,
  // unlike the duration choices, which refresh() rebuilds.
  repeatOptions_ = scheduleOptionsWith(repeat_, repeatValues());
  bypassOptions_ = scheduleOptionsWith(bypass_, bypassValues());
  // Registered only now: the start values above change nothing.
  customListening_ = true;

  // refresh() does not touch these three fields, so they get their opening values here; later
  // changes come back through their changed signals.
  zoneField_->setValue(timezone_);
  usersField_->setSelected(internalUsers_);
  permissions_->setPolicy(policy_);
  refresh();

  // The users load once per dialog.
  auto loadUsers = [](ScheduleMeetingDialog* self, std::shared_ptr<const ScheduleService> service,
                      std::shared_ptr<bool> alive) -> QCoro::Task<void> {
    // The lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine's own frame. Captures would be gone once the constructor has returned, while this
    // request may still be running.
    const auto users = co_await service->fetchInternalUsers();
    // The dialog may have been destroyed during the wait, so the flag is tested before self is
    // used.
    if (*alive) self->usersField_->setUsers(users);
  };
  QCoro::connect(loadUsers(this, service_, alive_), this, [] {});
}

// Running coroutines hold their own copy of the shared pointer, so the flag outlives the dialog
// and they can still read it.
ScheduleMeetingDialog::~ScheduleMeetingDialog() { *alive_ = false; }

// Creates the widgets and their connections without reading any form value, so it can run before
// the state is loaded. Handlers that fire later change the state, and refresh() shows it.
void ScheduleMeetingDialog::build() {
  setMinimumWidth(360);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 16, 16, 16);
  heading_ = new QLabel;
  heading_->setTextFormat(Qt::PlainText);
  heading_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
  close_ = new QPushButton;
  close_->setFlat(true);
  close_->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  connect(close_, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(false); });
  header->addWidget(heading_, 1);
  header->addWidget(close_);
  col->addLayout(header);
  col->addWidget(divider());

  auto* scroll = new QScrollArea;
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* form = new QWidget;
  form->setStyleSheet(scheduleInputStyle());
  auto* f = new QVBoxLayout(form);
  f->setContentsMargins(24, 24, 24, 24);
  f->setSpacing(16);
  scroll->setWidget(form);
  col->addWidget(scroll, 1);

  const AppLocalizations& l10n = AppLocalizations::of(this);
  f->addWidget(scheduleSectionHeading(l10n.scheduleSectionTitle()));
  allDayBox_ = new QCheckBox(l10n.scheduleAllDay());
  connect(allDayBox_, &QCheckBox::toggled, this, [this](bool on) { setAllDay(on); });
  f->addWidget(allDayBox_);

  dateField_ = new SchedulePickerField(QStringLiteral("calendar_today"), [this] { pickDate(); });
  durationBox_ = new QComboBox;
  // activated comes only from a choice made by the user, so refilling the box in refresh() cannot
  // lead back into chooseDuration().
  connect(durationBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) chooseDuration(durationBox_->itemData(index).toString());
  });
  durationColumn_ = column(l10n.scheduleDuration(), durationBox_);
  f->addWidget(pair(column(l10n.scheduleDate(), dateField_), durationColumn_));

  // The length limits bound the sum as well: at most 99 hours and 999 minutes, 6939 minutes in
  // all. The validator accepts an empty field, which counts as 0.
  const auto digits = [this](int maxDigits) {
    auto* field = new QLineEdit;
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), field));
    field->setMaxLength(maxDigits);
    field->setPlaceholderText(QStringLiteral("0"));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // textChanged also fires for setText(). Without the flag, loading a stored duration would
    // recompute end_ from half-filled fields and overwrite the stored end time.
    connect(field, &QLineEdit::textChanged, this, [this] {
      if (customListening_) onCustomDurationTyped();
    });
    return field;
  };
  hours_ = digits(2);
  minutes_ = digits(3);
  customRow_ = pair(column(l10n.scheduleHours(), hours_), column(l10n.scheduleMinutes(), minutes_));
  f->addWidget(customRow_);

  startField_ = new SchedulePickerField(QStringLiteral("schedule"), [this] { pickTime(true); });
  endField_ = new SchedulePickerField(QStringLiteral("schedule"), [this] { pickTime(false); });
  endColumn_ = column(l10n.scheduleEndTime(), endField_);
  f->addWidget(pair(column(l10n.scheduleStartTime(), startField_, startField_->errorLabel()), endColumn_));

  zoneField_ = new ScheduleTimezoneField;
  connect(zoneField_, &ScheduleTimezoneField::changed, this, [this](const QString& zone) { timezone_ = zone; });
  f->addWidget(column(l10n.scheduleTimezone(), zoneField_));

  f->addWidget(scheduleSectionHeading(l10n.scheduleMeetingDetails()));
  title_ = new QLineEdit;
  title_->setPlaceholderText(l10n.scheduleTitleHint());
  titleError_ = errorLabel();
  f->addWidget(column(l10n.scheduleTitleLabel(), title_, titleError_));

  usersField_ = new ScheduleInternalUsersField;
  // internalUsers_ is the list that validateEmails() and body() read; handing it back to the field
  // keeps the two the same.
  connect(usersField_, &ScheduleInternalUsersField::changed, this, [this](const QList<ScheduleInternalUser>& users) {
    internalUsers_ = users;
    usersField_->setSelected(users);
  });
  f->addWidget(column(l10n.scheduleInternalUsers(), usersField_));

  emails_ = new QLineEdit;
  emails_->setPlaceholderText(l10n.scheduleEmailHint());
  emails_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  emailsError_ = errorLabel();
  f->addWidget(column(l10n.scheduleEmailLabel(), emails_, emailsError_));

  repeatBox_ = new QComboBox;
  connect(repeatBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) repeat_ = repeatBox_->itemData(index).toString();
  });
  bypassBox_ = new QComboBox;
  connect(bypassBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) bypass_ = bypassBox_->itemData(index).toString();
  });
  f->addWidget(pair(column(l10n.scheduleRepeat(), repeatBox_), column(l10n.scheduleBypassLobby(), bypassBox_)));

  description_ = new QPlainTextEdit;
  description_->setPlaceholderText(l10n.scheduleDetailsHint());
  // Sized by the font, from three to five text lines plus 28 pixels: with a 17 pixel line that is
  // 79 to 113. Longer text scrolls inside the field.
  const int line = description_->fontMetrics().lineSpacing();
  description_->setMinimumHeight(line * 3 + 28);
  description_->setMaximumHeight(line * 5 + 28);
  f->addWidget(column(l10n.scheduleDetails(), description_));

  permissions_ = new ScheduleHostPermissions;
  connect(permissions_, &ScheduleHostPermissions::changed, this, [this](const QJsonObject& policy) {
    policy_ = policy;
    permissions_->setPolicy(policy);
  });
  f->addWidget(permissions_);
  f->addStretch(1);

  // A box of choices keeps its value while the wheel scrolls the form over it: the wheel
  // changes a value only once the box has the focus (a click or Tab gives it).
  for (QComboBox* box : form->findChildren<QComboBox*>()) {
    // StrongFocus leaves out focus by wheel, which would otherwise defeat the test for focus in
    // eventFilter().
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
    // A long choice (German ones are) narrows to the box's column rather than widening the
    // form past the dialog; the open list still shows it whole.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
  }
  // Like the loop above, this finds only widgets already in the form, so a new field has to be
  // added before this point to get the same wheel handling.
  for (QAbstractSpinBox* box : form->findChildren<QAbstractSpinBox*>()) {
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
  }

  col->addWidget(divider());
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(24, 16, 24, 16);
  actions->setSpacing(12);
  submitError_ = errorLabel();
  // At most about three lines, so a long message from the server cannot squeeze the form out of
  // the dialog.
  submitError_->setMaximumHeight(submitError_->fontMetrics().lineSpacing() * 3 + 4);
  cancel_ = new QPushButton(l10n.commonCancel());
  cancel_->setMinimumSize(96, 48);
  connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(false); });
  save_ = new QPushButton;
  save_->setMinimumSize(120, 48);
  save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; }"
                                      " QPushButton:disabled { background: %2; }")
                           .arg(AppColors::brand().name(), AppColors::withOpacity(AppColors::brand(), 0.5).name(QColor::HexArgb)));
  // submit() shows its own failures and asks for closing itself, so nothing is left to do when it
  // ends.
  connect(save_, &QPushButton::clicked, this, [this] { QCoro::connect(submit(), this, [] {}); });
  actions->addWidget(submitError_, 1);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  col->addLayout(actions);
}

// Writes the state into the widgets and changes no state, so it can be called after any change. It
// must leave hours_ and minutes_ alone, because it also runs while the user is typing in them.
void ScheduleMeetingDialog::refresh() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  heading_->setText(editing() ? l10n.scheduleUpdateTitle() : l10n.scheduleMeetingTitle());
  close_->setToolTip(l10n.commonClose());
  close_->setEnabled(!busy_);
  cancel_->setEnabled(!busy_);
  save_->setEnabled(!busy_);
  save_->setText(busy_ ? QStringLiteral("…") : editing() ? l10n.scheduleSaveUpdate() : l10n.scheduleSaveCreate());
  {
    // An unblocked setChecked() would emit toggled and so run setAllDay(), which clears timeError_
    // and calls refresh() again from within itself.
    const QSignalBlocker block(allDayBox_);
    allDayBox_->setChecked(allDay_);
  }
  dateField_->setValueText(formatLocale().toString(date_, QLocale::LongFormat));
  // The choices are rebuilt around duration_ each time, so a duration that is not a fixed choice
  // can still be listed.
  fillCombo(durationBox_, scheduleOptionsWith(duration_, durationValues()), duration_,
            [&](const QString& v) { return durationLabel(l10n, v); });
  fillCombo(repeatBox_, repeatOptions_, repeat_, [&](const QString& v) { return repeatLabel(l10n, v); });
  fillCombo(bypassBox_, bypassOptions_, bypass_, [&](const QString& v) { return bypassLabel(l10n, v); });
  durationColumn_->setVisible(!allDay_);
  customRow_->setVisible(!allDay_ && duration_ == kCustom);
  endColumn_->setVisible(!allDay_);
  startField_->setValueText(clock(start_));
  endField_->setValueText(clock(end_));
  startField_->setErrorText(allDay_ ? std::nullopt : timeError_);
  showError(submitError_, submitErrorText_);
}

// The language's short form: hours and minutes, never seconds.
QString ScheduleMeetingDialog::clock(const QTime& time) const {
  return formatLocale().toString(QTime(time.hour(), time.minute()), QLocale::ShortFormat);
}

bool ScheduleMeetingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    // Returning true below keeps the wheel from the box, so its value stays. A box that has the
    // focus gets the event as usual.
    auto* box = qobject_cast<QWidget*>(watched);
    if (box && !box->hasFocus() && scroll_) {
      // Scroll the form instead, as if the wheel were over its empty space.
      QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The first field in the form that shows an error is scrolled into view with its label.
void ScheduleMeetingDialog::revealFirstError() {
  // The tests follow the order of the fields from top to bottom, so the topmost error wins. The
  // labels must already be up to date, which is why submit() calls showError() first.
  QWidget* target = nullptr;
  if (!allDay_ && timeError_) {
    target = startField_;
  } else if (titleError_->isVisibleTo(this)) {
    target = titleError_;
  } else if (emailsError_->isVisibleTo(this)) {
    target = emailsError_;
  }
  if (!target || !scroll_) return;
  QWidget* field = target->parentWidget() ? target->parentWidget() : target;
  QPointer<QWidget> guard(field);
  // Only up or down: the form never moves sideways.
  const auto reveal = [this, guard] {
    if (!guard || !scroll_) return;
    // Settles pending layout changes first, since a label just shown or hidden moves the fields
    // below it.
    if (QLayout* layout = scroll_->widget()->layout()) layout->activate();
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Keeps a 16 pixel margin on both sides. A box at 600 with height 80 gives top 584 and bottom
    // 696; in a 400 pixel view scrolled to 0 the bar moves to 696 - 400 = 296. For a box taller
    // than the view std::min picks top, so its label stays visible.
    const int top = guard->mapTo(scroll_->widget(), QPoint(0, 0)).y() - 16;
    const int bottom = top + guard->height() + 32;
    const int shown = scroll_->viewport()->height();
    if (top < bar->value()) {
      bar->setValue(top);
    } else if (bottom > bar->value() + shown) {
      bar->setValue(std::min(top, bottom - shown));
    }
  };
  reveal();
  // Once more after the shown error text has been laid out.
  QTimer::singleShot(0, this, reveal);
}

// ---- duration rules ------------------------------------------------------------------------

int ScheduleMeetingDialog::lengthMinutes() const {
  const int s = start_.hour() * 60 + start_.minute();
  const int e = end_.hour() * 60 + end_.minute();
  // An end earlier in the day counts as the next day: 23:30 to 00:15 is 15 - 1410 + 1440 = 45
  // minutes. Equal times give 0, not a whole day.
  return e < s ? e - s + 1440 : e - s;
}

int ScheduleMeetingDialog::customLengthMinutes() const {
  return hours_->text().toInt() * 60 + minutes_->text().toInt();
}

// duration_ is set first because each setText() may run onCustomDurationTyped(), which acts only
// on a custom duration. The first call can briefly compute end_ from a mixed pair; the second
// corrects it. Callers must therefore work out both numbers beforehand. Zero is shown as an empty
// field.
void ScheduleMeetingDialog::setCustom(int hours, int minutes) {
  duration_ = kCustom;
  hours_->setText(hours > 0 ? QString::number(hours) : QString());
  minutes_->setText(minutes > 0 ? QString::number(minutes) : QString());
}

// Makes the duration follow the times: 14:00 to 15:30 picks the 90 minute preset, 14:00 to 14:45
// becomes custom with 0 hours and 45 minutes.
void ScheduleMeetingDialog::snapDurationToTimes() {
  const int n = lengthMinutes();
  if (const auto preset = presetOf(n)) {
    duration_ = *preset;
  } else {
    setCustom(n / 60, n % 60);
  }
}

// Tries the preset name, then a readable label, and only then the times. A stored label wins even
// when it disagrees with the stored times, and end_ stays as loaded.
void ScheduleMeetingDialog::initDuration(const QString& stored) {
  if (presetMinutes(stored)) {
    duration_ = stored;
    return;
  }
  if (const auto parsed = scheduleParseDuration(stored)) {
    setCustom(parsed->hours, parsed->minutes);
  } else {
    snapDurationToTimes();
  }
}

QTime ScheduleMeetingDialog::startPlus(int minutes) const {
  // Wraps within one day: 23:30 plus 90 minutes is 1500, which becomes 60 and so 01:00. The second
  // modulo keeps the result in range for a negative sum too.
  const int total = ((start_.hour() * 60 + start_.minute() + minutes) % 1440 + 1440) % 1440;
  return QTime(total / 60, total % 60);
}

// A preset moves the end and keeps the start. Custom keeps both times and fills its fields with
// their present length, and the unset choice leaves the times alone.
void ScheduleMeetingDialog::chooseDuration(const QString& value) {
  if (value.isEmpty()) return;
  timeError_.reset();
  if (value == kCustom) {
    const int n = lengthMinutes();
    setCustom(n / 60, n % 60);
  } else {
    duration_ = value;
    if (const auto minutes = presetMinutes(value)) end_ = startPlus(*minutes);
  }
  refresh();
}

void ScheduleMeetingDialog::onCustomDurationTyped() {
  if (duration_ != kCustom) return;
  end_ = startPlus(customLengthMinutes());
  refresh();
}

// Moves the end along so that the length stays: with "1 hr", a start changed from 09:00 to 10:30
// puts the end at 11:30. With no duration chosen the end stays where it is.
void ScheduleMeetingDialog::applyStart(const QTime& time) {
  timeError_.reset();
  start_ = QTime(time.hour(), time.minute());
  if (const auto minutes = presetMinutes(duration_)) {
    end_ = startPlus(*minutes);
  } else if (duration_ == kCustom) {
    end_ = startPlus(customLengthMinutes());
  }
  refresh();
}

// Here the end is fixed and the duration gives way, the opposite of applyStart(). end_ must be set
// before the snap, which measures from it.
void ScheduleMeetingDialog::applyEnd(const QTime& time) {
  timeError_.reset();
  end_ = QTime(time.hour(), time.minute());
  snapDurationToTimes();
  refresh();
}

void ScheduleMeetingDialog::applyDate(const QDate& date) {
  date_ = QDate(date.year(), date.month(), date.day());
  refresh();
}

// start_, end_ and duration_ are kept while their fields are hidden or unused, so clearing the box
// brings the earlier values back.
void ScheduleMeetingDialog::setAllDay(bool allDay) {
  allDay_ = allDay;
  timeError_.reset();
  refresh();
}

// Gives the text that is saved. An unset duration is measured from the times and takes a preset
// name if one fits. A custom one is always written as hours and minutes, with the minutes carried
// over: 0 hours and 75 minutes becomes 1 and 15.
QString ScheduleMeetingDialog::durationValue() const {
  if (presetMinutes(duration_)) return duration_;
  const int n = duration_ == kCustom ? customLengthMinutes() : lengthMinutes();
  if (duration_ != kCustom) {
    if (const auto preset = presetOf(n)) return *preset;
  }
  return scheduleCustomDuration(n / 60, n % 60);
}

// ---- pickers -------------------------------------------------------------------------------

void ScheduleMeetingDialog::pickDate() {
  auto* calendar = new QCalendarWidget;
  const QDate today = QDate::currentDate();
  // The range is widened to take in date_, because the calendar would otherwise move a past or
  // far-off date to its nearest limit.
  calendar->setMinimumDate(std::min(today, date_));
  calendar->setMaximumDate(std::max(QDate(today.year() + 5, 12, 31), date_));
  calendar->setSelectedDate(date_);
  calendar->setLocale(formatLocale());
  auto* modal = new GlassDialog(window(), calendar, 360);
  // The picker belongs to the window and may outlast this form, so its result is applied only if
  // the form still exists.
  QPointer<ScheduleMeetingDialog> self(this);
  connect(calendar, &QCalendarWidget::activated, modal, [modal] { modal->accept(); });
  connect(calendar, &QCalendarWidget::clicked, modal, [modal] { modal->accept(); });
  connect(modal, &GlassModal::finished, modal, [self, calendar, modal](int result) {
    if (self && result == GlassModal::Accepted) self->applyDate(calendar->selectedDate());
    // Runs for a cancelled picker too, so each one is freed. The deletion is deferred because this
    // code runs inside the picker's own signal.
    modal->deleteLater();
  });
  modal->open();
}

void ScheduleMeetingDialog::pickTime(bool forStart) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(16, 16, 16, 16);
  auto* edit = new QTimeEdit(forStart ? start_ : end_);
  // Uses the same locale as clock(), so the time reads the same here as in the field.
  edit->setLocale(formatLocale());
  edit->setDisplayFormat(formatLocale().timeFormat(QLocale::ShortFormat));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  col->addWidget(edit);
  col->addWidget(buttons);
  auto* modal = new GlassDialog(window(), box, 320);
  QPointer<ScheduleMeetingDialog> self(this);
  connect(buttons, &QDialogButtonBox::accepted, modal, [modal] { modal->accept(); });
  connect(buttons, &QDialogButtonBox::rejected, modal, [modal] { modal->reject(); });
  connect(modal, &GlassModal::finished, modal, [self, edit, modal, forStart](int result) {
    if (self && result == GlassModal::Accepted) {
      if (forStart) {
        self->applyStart(edit->time());
      } else {
        self->applyEnd(edit->time());
      }
    }
    modal->deleteLater();
  });
  modal->open();
  edit->setFocus();
}

// ---- validation and saving -----------------------------------------------------------------

std::optional<QString> ScheduleMeetingDialog::validateTitle() const {
  // Spaces at the ends do not count: " abc " has three characters and is refused.
  if (title_->text().trimmed().size() < 4) return AppLocalizations::of(this).scheduleTitleTooShort();
  return std::nullopt;
}

std::optional<QString> ScheduleMeetingDialog::validateEmails() const {
  QStringList addresses;
  for (const QString& part : emails_->text().split(QLatin1Char(','))) {
    // Blank parts are dropped, so a trailing comma or ", ," is no error.
    if (!part.trimmed().isEmpty()) addresses << part.trimmed();
  }
  const AppLocalizations& l10n = AppLocalizations::of(this);
  // Either an address or a chosen internal user is enough. When addresses are given they are all
  // checked, and the message names the first bad one.
  if (addresses.isEmpty() && internalUsers_.isEmpty()) return l10n.scheduleInviteRequired();
  for (const QString& address : addresses) {
    if (!emailPattern().match(address).hasMatch()) return l10n.scheduleInvalidEmail(address);
  }
  return std::nullopt;
}

JsonFields ScheduleMeetingDialog::body() const {
  QJsonArray users;
  for (const ScheduleInternalUser& user : internalUsers_) users.append(user.toJson());
  // The date is sent as midnight without a zone; the zone and the times go in fields of their own.
  // Times are seconds since midnight written as text, so 14:30 is "52200". For an all-day meeting
  // they are sent as well.
  const QString date = date_.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
  JsonFields fields{{QStringLiteral("meetingTitle"), title_->text().trimmed()},
                    {QStringLiteral("emailAddresses"), emails_->text().trimmed()},
                    {QStringLiteral("meetingDescription"), description_->toPlainText()},
                    {QStringLiteral("date"), date},
                    {QStringLiteral("startTime"), QString::number(start_.hour() * 3600 + start_.minute() * 60)},
                    {QStringLiteral("endTime"), QString::number(end_.hour() * 3600 + end_.minute() * 60)},
                    {QStringLiteral("allDay"), allDay_},
                    {QStringLiteral("repeat"), repeat_},
                    {QStringLiteral("bypassLobby"), bypass_},
                    {QStringLiteral("duration"), durationValue()},
                    {QStringLiteral("internalUsers"), users},
                    {QStringLiteral("timezone"), timezone_}};
  // A default policy is left out. On an update that alone would not clear a stored one, so
  // submit() also names the key for removal.
  if (!schedulePolicyIsDefault(policy_)) fields.append({QStringLiteral("hostPermissions"), policy_});
  return fields;
}

QCoro::Task<void> ScheduleMeetingDialog::submit() {
  // One save at a time: a second call during the wait ends here.
  if (busy_) co_return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  std::optional<QString> timeError;
  if (!allDay_) {
    if (duration_ == kCustom && customLengthMinutes() == 0) {
      timeError = l10n.scheduleDurationRequired();
    } else if (lengthMinutes() == 0 || end_ < start_) {
      // A meeting is a date with a start and an end on that day: an end earlier in the day than
      // the start cannot be told from a mistyped one, and calendars would get it wrong.
      timeError = l10n.scheduleEndBeforeStart();
    }
  }
  const auto titleError = validateTitle();
  const auto emailsError = validateEmails();
  // All checks run before any result is shown, so the user sees every failing field at once, and
  // old messages disappear from fields that now pass.
  showError(titleError_, titleError);
  showError(emailsError_, emailsError);
  timeError_ = timeError;
  submitErrorText_.reset();
  refresh();
  if (titleError || emailsError || timeError) {
    revealFirstError();
    co_return;
  }

  // Taken before the wait, so anything typed while the save runs is not part of it.
  const JsonFields fields = body();
  // Besides disabling the buttons, this makes the frame ignore Escape until the answer arrives.
  busy_ = true;
  refresh();
  // Local copies live in the coroutine's frame and stay valid if the dialog is destroyed during
  // the wait.
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<const ScheduleService> service = service_;
  ScheduleDone result = ScheduleFailure{};
  if (!meeting_) {
    result = co_await service->create(fields);
  } else {
    QVariantMap changes;
    for (const auto& [key, value] : fields) changes.insert(key, value.toVariant());
    QStringList remove;
    // Going back to the defaults has to delete the stored policy, or the previous one would remain
    // in force.
    if (schedulePolicyIsDefault(policy_)) remove << QStringLiteral("hostPermissions");
    result = co_await service->update(*meeting_, changes, remove);
  }
  // No member may be used after the wait until this test has passed.
  if (!*alive) co_return;
  // busy_ stays true after a success, so the form remains locked while it closes and cannot be
  // sent twice.
  if (result.ok()) {
    Q_EMIT closeRequested(true);
    co_return;
  }
  busy_ = false;
  const ScheduleFailure& failure = result.failure();
  const AppLocalizations& texts = AppLocalizations::of(this);
  switch (failure.kind) {
    case ScheduleFailureKind::network:
      submitErrorText_ = texts.scheduleNetworkError();
      break;
    case ScheduleFailureKind::http:
      // A failure without a status code passes an empty text to the message.
      submitErrorText_ = texts.scheduleServerError(failure.statusCode ? QString::number(*failure.statusCode) : QString());
      break;
    case ScheduleFailureKind::server:
      // The server's own message is preferred to the general one.
      submitErrorText_ = failure.message.value_or(texts.scheduleSaveFailed());
      break;
  }
  refresh();
}

// ---- showing -------------------------------------------------------------------------------

ScheduleMeetingDialog* ScheduleMeetingDialog::current() { return openDialog().data(); }

QCoro::Task<bool> ScheduleMeetingDialog::showDialog(QWidget* context, std::optional<ScheduledMeeting> meeting,
                                              std::optional<QString> timezone,
                                              std::shared_ptr<const ScheduleService> service) {
  QWidget* window = context->window();
  // Made under the context (below the root frame that carries the language) so that it reads the
  // window's language; the frame takes it over.
  auto* content = new ScheduleMeetingDialog(std::move(service), std::move(meeting), std::move(timezone),
                                            QDateTime::currentDateTime(), context);
  // Nine tenths of the window's height but at least 320: a window of 1000 gives 900, one of 300
  // gives 320 instead of 270.
  auto* frame = new ScheduleDialogFrame(window, content, std::max(320, int(window->height() * 0.9)));
  // The frame lies over the whole window, outside the root frame's language: it takes the
  // language the dialog was made in, so that every text it looks up later reads the same.
  if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(context))
    AppLocalizationsScope::install(frame, scope->locale());
  openDialog() = content;
  // Carries the outcome in the frame's result code, which is how a save becomes the true returned
  // below.
  QObject::connect(content, &ScheduleMeetingDialog::closeRequested, frame,
                   [frame](bool saved) { frame->done(saved ? GlassModal::Accepted : GlassModal::Rejected); });
  // The frame may be deleted while this coroutine waits, for example along with its window, so it
  // is freed afterwards only if it still exists.
  QPointer<ScheduleDialogFrame> guard(frame);
  frame->open();
  const int result = co_await qCoro(frame, &GlassModal::finished);
  if (guard) guard->deleteLater();
  co_return result == GlassModal::Accepted;
}

}  // namespace tesmo
