/*
 * Lets the user tick agents from the chat service's directory, then either creates a group or
 * hands the ticked extensions back. The ticks live in the picker as trimmed extensions, not in the
 * view, so they outlast searching and directory changes. Each change of query, tick, name or
 * service state ends in refresh(), which filters the directory, resets the list model and sets the
 * state of the buttons, labels and fields from the picker's fields. submit() relies on that state,
 * since it acts only while the confirm button is enabled. Both modes end through closeRequested.
 */
#include "tesmo_desktop/features/team_chat/widgets/team_chat_member_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"

namespace tesmo {

// Replaces all rows at once. Both lists must come from the same filtering pass, because online[i]
// describes agents[i]. The selection is separate: it holds extensions, and may include agents that
// are not among the rows.
void TeamChatAgentModel::set(QList<ChatAgent> agents, QList<bool> online, QStringList selected, bool enabled) {
  beginResetModel();
  agents_ = std::move(agents);
  online_ = std::move(online);
  selected_ = std::move(selected);
  enabled_ = enabled;
  endResetModel();
}

QVariant TeamChatAgentModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return agents_.at(index.row()).pickerLabel();
  if (role == Qt::CheckStateRole) return isSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
  return {};
}

namespace {

constexpr int kRowHeight = 60;
// The gap is part of each row's height, below the card, so a click there still counts as a click
// on that row.
constexpr int kRowGap = 8;

// One agent: avatar with the presence dot, the picker label, online or offline, the checkbox.
class AgentRowDelegate : public QStyledItemDelegate {
 public:
  AgentRowDelegate(QString online, QString offline, QObject* parent)
      : QStyledItemDelegate(parent), online_(std::move(online)), offline_(std::move(offline)) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override { return {option.rect.width(), kRowHeight + kRowGap}; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast is unchecked: the list must show a TeamChatAgentModel directly. A proxy model in
    // between would make it undefined behaviour.
    const auto* model = static_cast<const TeamChatAgentModel*>(index.model());
    const ChatAgent& a = model->agent(index.row());
    AgentCardLook look;
    look.avatarInset = 10;
    look.labelTop = 8;
    look.stateTop = 30;
    look.idleFill = AppColors::withOpacity(AppColors::textPrimaryOf(), 0.03);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!model->isEnabled()) p.setOpacity(0.6);
    // The row is 68 high, and the card takes 0.5 to 59.5 of it: half a pixel off each edge, plus
    // the 8 of gap at the bottom.
    paintAgentCard(p, QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kRowGap - 0.5), option.font, look,
                   {a.pickerLabel(), a.pickerLabel(), model->online(index.row()), model->isSelected(index.row()), online_, offline_});
    p.restore();
  }

 private:
  QString online_;
  QString offline_;
};

}  // namespace

// Builds the widgets from top to bottom and fills them last. Several widget pointers have no
// initial value, so refresh() must not run before all of them are created.
TeamChatMemberPicker::TeamChatMemberPicker(ChatService* chat, Mode mode, QStringList initial, QWidget* parent)
    : QWidget(parent), chat_(chat), mode_(mode), model_(new TeamChatAgentModel(this)) {
  setObjectName(QStringLiteral("teamChatMemberPicker"));
  // The dialog layer may sit outside the window's localisation scope: texts come from the
  // widget the dialog was opened for.
  textsFrom_ = parent;
  for (const QString& e : initial) {
    // Trims the extensions and drops blanks and repeats, since later lookups compare trimmed text:
    // " 101", "101" and "" leave just "101".
    if (!e.trimmed().isEmpty() && !selected_.contains(e.trimmed())) selected_ << e.trimmed();
  }
  const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(12);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(kitLabel(mode == Mode::create ? l10n.teamChatCreateTitle() : l10n.teamChatEditMembers(), 15, QFont::Bold,
                               ColorRole::textPrimary, this),
                      1);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("teamChatPickerClose"));
  close_->setAutoRaise(true);
  close_->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  close_->setIconSize(QSize(20, 20));
  close_->setToolTip(l10n.chatCancel());
  connect(close_, &QToolButton::clicked, this, [this] {
    // While a creation is running the dialog must stay, as its result is reported here.
    if (!submitting_) Q_EMIT closeRequested(std::nullopt);
  });
  titleRow->addWidget(close_);
  col->addLayout(titleRow);

  // Edit mode has no name field, so name_ and nameError_ stay null there and every later use tests
  // them first.
  if (mode == Mode::create) {
    col->addWidget(kitLabel(l10n.teamChatNameLabel(), 10, QFont::DemiBold, ColorRole::textMuted, this));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("teamChatNameField"));
    name_->setPlaceholderText(l10n.teamChatNameHint());
    name_->setMaxLength(TeamChatContract::kMaxNameLength);
    name_->setMinimumHeight(40);
    connect(name_, &QLineEdit::textChanged, this, [this] {
      // A message from a failed creation goes away as soon as the user edits the name.
      error_.clear();
      refresh();
    });
    col->addWidget(name_);
    nameError_ = kitLabel(l10n.teamChatNameInvalid(), 9, QFont::Normal, ColorRole::textMuted, this);
    nameError_->setObjectName(QStringLiteral("teamChatNameError"));
    nameError_->setStyleSheet(QStringLiteral("color: #EF4444;"));
    col->addWidget(nameError_);
  }

  GlassSearchField::Options options;
  options.hintText = l10n.chatSearchAgents();
  options.clearTooltip = l10n.chatClearSearch();
  options.height = 42;
  options.onChanged = [this](const QString& text) { setQuery(text); };
  options.onCleared = [this] { setQuery(QString()); };
  search_ = new GlassSearchField(options, this);
  search_->editor()->setObjectName(QStringLiteral("teamChatAgentSearch"));
  col->addWidget(search_);

  auto* heading = new QHBoxLayout;
  heading->addWidget(kitLabel(l10n.teamChatMembersHeading(), 10.5, QFont::Bold, ColorRole::textPrimary, this), 1);
  count_ = kitLabel(QString(), 9.5, QFont::DemiBold, ColorRole::textMuted, this);
  count_->setObjectName(QStringLiteral("teamChatSelectedCount"));
  heading->addWidget(count_);
  col->addLayout(heading);

  auto* body = new QWidget(this);
  stack_ = new QStackedLayout(body);
  list_ = new QListView(body);
  list_->setObjectName(QStringLiteral("teamChatAgentList"));
  list_->setModel(model_);
  list_->setItemDelegate(new AgentRowDelegate(l10n.chatOnline(), l10n.chatOffline(), list_));
  list_->setFrameShape(QFrame::NoFrame);
  // The view's own selection is off because the ticks come from the model. A click only reports
  // its row to toggle().
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Lets the view measure one row and reuse the size for the rest, which holds only as long as the
  // delegate gives every row the same height.
  list_->setUniformItemSizes(true);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->setCursor(Qt::PointingHandCursor);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { toggle(index.row()); });
  empty_ = kitLabel(l10n.chatNoAgents(), 11, QFont::Normal, ColorRole::textMuted, body);
  empty_->setAlignment(Qt::AlignCenter);
  stack_->addWidget(list_);
  stack_->addWidget(empty_);
  col->addWidget(body, 1);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("teamChatPickerError"));
  // Keeps markup in a message from being rendered, as a QLabel otherwise guesses whether its text
  // is rich.
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: #EF4444; font-weight: 600;"));
  col->addWidget(errorLabel_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(l10n.chatCancel(), this);
  cancel_->setObjectName(QStringLiteral("teamChatPickerCancel"));
  cancel_->setMinimumSize(48, 48);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (!submitting_) Q_EMIT closeRequested(std::nullopt);
  });
  confirm_ = new QPushButton(this);
  confirm_->setObjectName(QStringLiteral("teamChatPickerConfirm"));
  confirm_->setProperty("primary", true);
  confirm_->setMinimumSize(48, 48);
  confirm_->setText(mode == Mode::create ? l10n.teamChatCreate() : l10n.teamChatSaveMembers());
  confirm_->setIcon(appIcon(mode == Mode::create ? QStringLiteral("group_add") : QStringLiteral("check"), QColor(Qt::white)));
  connect(confirm_, &QPushButton::clicked, this, &TeamChatMemberPicker::submit);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  col->addLayout(buttons);

  // Picks up service changes while the dialog is open, including during a creation. Qt drops the
  // connection when either object is destroyed.
  if (chat_) connect(chat_, &ChatService::changed, this, &TeamChatMemberPicker::refresh);
  if (name_) name_->setFocus();
  refresh();
}

// Gives an empty list when the service or its team chat is gone, so the picker shows the "no
// agents" label and cannot be confirmed.
QList<ChatAgent> TeamChatMemberPicker::agents() const {
  return chat_ && chat_->teamChat() ? chat_->teamChat()->selectableAgents() : QList<ChatAgent>();
}

// Counts over the whole directory, not the filtered rows, so a search does not lower the number.
// Ticked extensions that the directory lacks are left out: with "101" and "999" ticked and only
// 101 listed, the result is 1.
int TeamChatMemberPicker::selectedCount() const {
  int n = 0;
  for (const ChatAgent& a : agents()) {
    if (selected_.contains(a.extension.trimmed())) ++n;
  }
  return n;
}

// Drives the hint under the name field. A blank name gives no hint, so a freshly opened dialog
// does not start with an error; the confirm button checks the name separately.
bool TeamChatMemberPicker::isNameInvalid() const {
  return mode_ == Mode::create && name_ && !name_->text().trimmed().isEmpty() && !TeamChatContract::isValidName(name_->text());
}

QString TeamChatMemberPicker::errorText() const { return error_; }

void TeamChatMemberPicker::setQuery(const QString& query) {
  query_ = query;
  refresh();
}

// Derives everything visible from the fields, so callers change a field first and then call this.
// It is safe to repeat at any time after construction.
void TeamChatMemberPicker::refresh() {
  const QString q = query_.trimmed().toLower();
  QList<ChatAgent> shown;
  QList<bool> online;
  for (const ChatAgent& a : agents()) {
    // Matches any part of the name or extension, ignoring case: "20" finds both 204 and 1201. A
    // blank query keeps everyone.
    if (!q.isEmpty() && !a.displayName().toLower().contains(q) && !a.extension.toLower().contains(q)) continue;
    shown << a;
    online << (chat_ && chat_->isAgentOnline(a));
  }
  model_->set(shown, online, selected_, !submitting_);
  stack_->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
  const int count = selectedCount();
  if (textsFrom_) count_->setText(AppLocalizations::of(textsFrom_).teamChatSelectedCount(count));
  const bool invalid = isNameInvalid();
  if (nameError_) nameError_->setVisible(invalid);
  const bool nameOk = mode_ == Mode::edit || (name_ && TeamChatContract::isValidName(name_->text()));
  // Needs at least one ticked agent who is in the directory, a valid name in create mode, and no
  // creation under way.
  confirm_->setEnabled(!submitting_ && count >= 1 && nameOk);
  confirm_->setIcon(appIcon(submitting_ ? QStringLiteral("hourglass_top")
                                        : (mode_ == Mode::create ? QStringLiteral("group_add") : QStringLiteral("check")),
                            QColor(Qt::white)));
  cancel_->setEnabled(!submitting_);
  close_->setEnabled(!submitting_);
  search_->setInputEnabled(!submitting_);
  if (name_) name_->setEnabled(!submitting_);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
}

// The row counts within the filtered list, so it is turned into an extension through the model
// before the selection changes. Clicks during a creation are ignored.
void TeamChatMemberPicker::toggle(int row) {
  if (submitting_ || row < 0 || row >= model_->rowCount()) return;
  error_.clear();
  const QString ext = model_->agent(row).extension.trimmed();
  if (selected_.contains(ext)) {
    selected_.removeAll(ext);
  } else {
    selected_ << ext;
  }
  refresh();
}

void TeamChatMemberPicker::submit() {
  if (!confirm_->isEnabled()) return;
  if (mode_ == Mode::edit) {
    // Hands back the whole stored set, including ticks that the search hides or the directory
    // lacks.
    Q_EMIT closeRequested(selected_);
    return;
  }
  if (!chat_ || !chat_->teamChat()) return;
  QList<ChatAgent> chosen;
  for (const ChatAgent& a : agents()) {
    if (selected_.contains(a.extension.trimmed())) chosen << a;
  }
  // Set before the call so that the inputs are locked while it runs, and so that a reply arriving
  // at once would still find the state it has to undo.
  submitting_ = true;
  error_.clear();
  refresh();
  // The reply may come after the dialog is destroyed; the guarded pointer is then null and the
  // reply is dropped.
  QPointer<TeamChatMemberPicker> self(this);
  chat_->teamChat()->createGroup(name_->text(), chosen, [self](std::optional<TeamChatNotice> result) {
    if (!self) return;
    // No notice means success. The inputs stay locked while the dialog closes, which rules out a
    // second creation.
    if (!result) {
      Q_EMIT self->closeRequested(std::nullopt);
      return;
    }
    self->submitting_ = false;
    // On failure the picker unlocks with name and ticks kept, ready for another try. If the widget
    // that supplies the translations is gone, the notice's own message is shown.
    self->error_ = self->textsFrom_ ? teamChatNoticeText(AppLocalizations::of(self->textsFrom_), *result) : result->message;
    self->refresh();
  });
}

GlassDialog* TeamChatMemberPicker::showCreate(QWidget* window, ChatService* chat, std::function<void()> done) {
  auto* picker = new TeamChatMemberPicker(chat, Mode::create, {}, window);
  return openChatPanelDialog(window, picker, &TeamChatMemberPicker::closeRequested, 560, 680, QStringLiteral("teamChatMemberDialog"),
                             [done](std::optional<QStringList>) {
                               if (done) done();
                             });
}

GlassDialog* TeamChatMemberPicker::showEdit(QWidget* window, ChatService* chat, const QStringList& current,
                                            std::function<void(std::optional<QStringList>)> done) {
  auto* picker = new TeamChatMemberPicker(chat, Mode::edit, current, window);
  return openChatPanelDialog(window, picker, &TeamChatMemberPicker::closeRequested, 560, 680, QStringLiteral("teamChatMemberDialog"),
                             std::move(done));
}

}  // namespace tesmo
