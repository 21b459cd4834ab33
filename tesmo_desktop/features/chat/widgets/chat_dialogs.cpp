/*
 * Provides two modal panels, the chat settings and the choice of an agent for a transfer, along
 * with the token field and dialog helpers they use. Each panel is an ordinary widget that a static
 * open() puts into a glass dialog; it never closes itself but emits closeRequested with its
 * answer. The settings panel copies the stored values once, then checks the fields and passes them
 * to the service in save(). The agent panel holds its choice as one transfer key in selected_, and
 * every change of query or choice runs through refresh(), which rebuilds the list from the
 * service. result() turns that key back into agents at the moment of confirming.
 */
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"

#include <QAbstractListModel>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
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
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"

namespace tesmo {
namespace {

QToolButton* closeButton(const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QStringLiteral("chatDialogClose"));
  b->setAutoRaise(true);
  b->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  b->setIconSize(QSize(20, 20));
  b->setToolTip(tip);
  return b;
}

QPushButton* chip(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCheckable(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 16px; padding: 6px 14px; }"
                                  "QPushButton:checked { border-color: #359DD9; background: rgba(53,157,217,36); }"));
  return b;
}

// Looks for the snack bar host among all descendants of the window. Without a window or a host the
// text is silently dropped.
void showSnack(QWidget* window, const QString& text) {
  if (!window) return;
  if (auto* host = window->findChild<SnackBarHost*>()) host->show(text, 4000);
}

}  // namespace

// Walks up the whole parent chain and overwrites the match each time, so the outermost widget with
// a localisation scope wins. If a pane and the frame around it both match but the window does not,
// the answer is the frame; with no match it is the window.
QWidget* chatDialogHost(QWidget* from) {
  if (!from) return nullptr;
  QWidget* host = nullptr;
  for (QWidget* w = from; w; w = w->parentWidget()) {
    if (AppLocalizationsScope::find(w)) host = w;
  }
  return host ? host : from->window();
}

// ---------------------------------------------------------------------------------------
// Token field
// ---------------------------------------------------------------------------------------

ChatTokenField::ChatTokenField(const QString& label, const QString& text, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(kitLabel(label, 9.5, QFont::DemiBold, ColorRole::textMuted, this));
  edit_ = new QLineEdit(text, this);
  // The token is shown as password dots, and the hints below ask input methods not to predict it
  // or change its case.
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  edit_->setAccessibleName(label);
  edit_->addAction(appIcon(QStringLiteral("key_outlined"), ColorRole::textMuted), QLineEdit::LeadingPosition);
  clear_ = edit_->addAction(appIcon(QStringLiteral("close"), ColorRole::textMuted), QLineEdit::TrailingPosition);
  clear_->setObjectName(QStringLiteral("chatTokenClear"));
  clear_->setToolTip(AppLocalizations::of(parent ? parent : this).chatClearToken());
  // The text came in through the constructor, before textChanged was connected, so the first state
  // has to be set by hand.
  clear_->setVisible(!text.isEmpty());
  connect(clear_, &QAction::triggered, edit_, &QLineEdit::clear);
  // The clear button follows the text.
  connect(edit_, &QLineEdit::textChanged, clear_, [this](const QString& t) { clear_->setVisible(!t.isEmpty()); });
  col->addWidget(edit_);
}

// Returned as typed; the settings panel trims it when saving.
QString ChatTokenField::text() const { return edit_->text(); }

// ---------------------------------------------------------------------------------------
// Settings panel
// ---------------------------------------------------------------------------------------

ChatSettingsPanel::ChatSettingsPanel(ChatService* chat, QWidget* parent) : QWidget(parent), chat_(chat) {
  setObjectName(QStringLiteral("chatSettingsPanel"));
  const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
  // The values are copied once, when the dialog opens.
  const ChatSettings settings = chat ? chat->settings() : ChatSettings();
  // The dialog layer lies outside the frame's localisation scope: its texts are taken now.
  texts_ = {l10n.chatSettingsInvalidEmail(), l10n.chatSettingsTokenRequired(), l10n.chatSettingsSaveFailed(),
            l10n.chatSettingsSaved()};

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(12);
  auto* title = new QHBoxLayout;
  title->addWidget(kitLabel(l10n.chatSettingsTitle(), 15, QFont::Bold, ColorRole::textPrimary, this), 1);
  auto* close = closeButton(l10n.chatCancel(), this);
  // False stands for leaving without saving; the dialog then ends as rejected.
  connect(close, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(false); });
  title->addWidget(close);
  col->addLayout(title);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* form = new QWidget(scroll);
  // Neither the form nor the viewport paints a background, so the dialog's surface shows through
  // the scrolled part.
  form->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* f = new QVBoxLayout(form);
  f->setContentsMargins(0, 0, 8, 0);
  f->setSpacing(10);

  f->addWidget(kitLabel(l10n.chatSettingsAlertEmailLabel(), 9.5, QFont::DemiBold, ColorRole::textMuted, form));
  email_ = new QLineEdit(settings.email, form);
  email_->setObjectName(QStringLiteral("chatSettingsEmail"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  email_->addAction(appIcon(QStringLiteral("alternate_email"), ColorRole::textMuted), QLineEdit::LeadingPosition);
  email_->setAccessibleName(l10n.chatSettingsAlertEmailLabel());
  f->addWidget(email_);
  alerts_ = new QCheckBox(l10n.chatSettingsEmailAlerts(), form);
  alerts_->setObjectName(QStringLiteral("chatSettingsEmailAlerts"));
  alerts_->setChecked(settings.emailAlertsEnabled);
  f->addWidget(alerts_);

  auto* line = new QFrame(form);
  line->setFrameShape(QFrame::HLine);
  f->addWidget(line);
  f->addWidget(kitLabel(l10n.chatSettingsAiSection(), 11, QFont::Bold, ColorRole::textPrimary, form));
  auto* chips = new QHBoxLayout;
  gemini_ = chip(l10n.chatSettingsGemini(), form);
  gemini_->setObjectName(QStringLiteral("chatSettingsGemini"));
  chatgpt_ = chip(l10n.chatSettingsChatgpt(), form);
  chatgpt_->setObjectName(QStringLiteral("chatSettingsChatgpt"));
  chips->addWidget(gemini_);
  chips->addWidget(chatgpt_);
  chips->addStretch(1);
  f->addLayout(chips);
  // Tapping the selected chip keeps it selected.
  connect(gemini_, &QPushButton::clicked, this, [this] { setProvider(QStringLiteral("gemini")); });
  connect(chatgpt_, &QPushButton::clicked, this, [this] { setProvider(QStringLiteral("chatgpt")); });
  geminiToken_ = new ChatTokenField(l10n.chatSettingsGeminiToken(), settings.gemini, form);
  geminiToken_->setObjectName(QStringLiteral("chatSettingsGeminiToken"));
  chatgptToken_ = new ChatTokenField(l10n.chatSettingsChatgptToken(), settings.chatgpt, form);
  chatgptToken_->setObjectName(QStringLiteral("chatSettingsChatgptToken"));
  f->addWidget(geminiToken_);
  f->addWidget(chatgptToken_);
  f->addWidget(kitLabel(l10n.chatSettingsBrain(), 9.5, QFont::DemiBold, ColorRole::textMuted, form));
  brain_ = new QPlainTextEdit(settings.brain, form);
  brain_->setObjectName(QStringLiteral("chatSettingsBrain"));
  brain_->setPlaceholderText(l10n.chatSettingsBrainHint());
  // Tab leads on to the next field instead of going into the text, so the form can be walked
  // through by keyboard.
  brain_->setTabChangesFocus(true);
  const int lh = brain_->fontMetrics().lineSpacing();
  // The field is between three and six lines high, with 16 pixels for its edges. A line spacing of
  // 18 gives 70 to 124 pixels, and longer text scrolls inside.
  brain_->setMinimumHeight(lh * 3 + 16);
  brain_->setMaximumHeight(lh * 6 + 16);
  f->addWidget(brain_);
  ai_ = new QCheckBox(l10n.chatSettingsEnableAi(), form);
  ai_->setObjectName(QStringLiteral("chatSettingsEnableAi"));
  ai_->setChecked(settings.aiEnabled);
  f->addWidget(ai_);
  f->addStretch(1);
  scroll->setWidget(form);
  col->addWidget(scroll, 1);

  error_ = kitLabel(QString(), 10, QFont::Normal, QColor(0xEF, 0x44, 0x44), this);
  error_->setObjectName(QStringLiteral("chatSettingsError"));
  error_->setWordWrap(true);
  error_->hide();
  col->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(l10n.chatCancel(), this);
  cancel->setObjectName(QStringLiteral("chatSettingsCancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(false); });
  saveButton_ = new QPushButton(appIcon(QStringLiteral("save"), QColor(Qt::white)), l10n.chatSettingsSave(), this);
  saveButton_->setObjectName(QStringLiteral("chatSettingsSave"));
  saveButton_->setProperty("primary", true);
  // As the default button it also answers Enter in the dialog's single-line fields.
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
  buttons->addWidget(cancel);
  buttons->addWidget(saveButton_);
  col->addLayout(buttons);

  // Any stored provider other than "chatgpt", an empty one included, becomes "gemini", so one chip
  // is selected from the start. The call needs both chips to exist.
  setProvider(settings.aiProvider == QLatin1String("chatgpt") ? QStringLiteral("chatgpt") : QStringLiteral("gemini"));
}

// A click has already flipped the clicked chip when this runs. Setting both chips from provider_
// undoes that flip on the selected one and keeps exactly one checked.
void ChatSettingsPanel::setProvider(const QString& provider) {
  provider_ = provider;
  gemini_->setChecked(provider == QLatin1String("gemini"));
  chatgpt_->setChecked(provider == QLatin1String("chatgpt"));
}

// isVisible() is false as long as a parent is hidden, so the text is also given when the label
// merely is not on screen.
QString ChatSettingsPanel::errorText() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }

// Checks the fields in order and stops at the first problem, so one error shows at a time and
// nothing is sent. Returns whether the service took the settings; the dialog is asked to close
// only then.
bool ChatSettingsPanel::save() {
  const Texts& l10n = texts_;
  // It always answers false, so a failed check can show its text and leave save() in one
  // statement. An empty text hides the label.
  auto showError = [this](const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    return false;
  };
  const QString email = email_->text().trimmed();
  const bool alerts = alerts_->isChecked();
  // The address matters only with alerts on: "ana" is refused then, while with alerts off it is
  // sent as typed and may even be empty.
  if (alerts && (email.isEmpty() || !email.contains(QLatin1Char('@')))) return showError(l10n.invalidEmail);
  const QString gemini = geminiToken_->text().trimmed();
  const QString chatgpt = chatgptToken_->text().trimmed();
  const bool ai = ai_->isChecked();
  // Only the chosen provider's token is required, and only with AI on. The other token is still
  // passed along below, so changing the provider does not lose it.
  const QString& chosen = provider_ == QLatin1String("chatgpt") ? chatgpt : gemini;
  if (ai && chosen.isEmpty()) return showError(l10n.tokenRequired);
  // The guard covers the panel being destroyed during the service call; after that no member may
  // be used and only the outcome is returned.
  QPointer<ChatSettingsPanel> self(this);
  const bool sent = chat_ && chat_->saveChatSettings(brain_->toPlainText().trimmed(), ai, provider_, email, chatgpt, alerts, gemini);
  if (!self) return sent;
  // A missing service also ends here, since sent is then false. The dialog stays open with
  // everything typed still in it.
  if (!sent) return showError(l10n.saveFailed);
  showError(QString());
  // Window and text are fetched before the signal, because closing may take the panel and its
  // texts_ with it. The snack bar belongs to the window and outlasts the dialog.
  QWidget* win = window();
  const QString saved = l10n.saved;
  Q_EMIT closeRequested(true);
  showSnack(win, saved);
  return true;
}

// The returned dialog deletes itself after it finishes, so callers should hold it only through a
// guarded pointer.
GlassDialog* ChatSettingsPanel::open(QWidget* window, ChatService* chat) {
  auto* panel = new ChatSettingsPanel(chat, window);
  auto* dialog = new GlassDialog(window, panel, 560, 680);
  dialog->setObjectName(QStringLiteral("chatSettingsDialog"));
  QPointer<GlassDialog> ref(dialog);
  // The panel's yes or no becomes the dialog's result here. done() leads to finished, which starts
  // the deletion connected below.
  connect(panel, &ChatSettingsPanel::closeRequested, dialog, [ref](bool saved) {
    if (ref) ref->done(saved ? GlassModal::Accepted : GlassModal::Rejected);
  });
  connect(dialog, &GlassModal::finished, dialog, &QObject::deleteLater);
  dialog->open();
  return dialog;
}

// ---------------------------------------------------------------------------------------
// Agent picker
// ---------------------------------------------------------------------------------------

class ChatAgentListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  // Both lists must have the same length and order, as online_ is read by the agent's row. A full
  // reset is enough because the choice is kept as a key and not as a view selection.
  void set(QList<ChatAgent> agents, QList<bool> online, QString selected) {
    beginResetModel();
    agents_ = std::move(agents);
    online_ = std::move(online);
    selected_ = std::move(selected);
    endResetModel();
  }
  // The list is flat: a valid parent is itself a row and has no children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(agents_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return agents_.at(index.row()).pickerLabel();
    // The choice is also given as a check state, so code that reads the model through its roles
    // can see it without the painted card.
    if (role == Qt::CheckStateRole) return isSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  const ChatAgent& agent(int row) const { return agents_.at(row); }
  // value() answers false for a row outside the list, where at() would assert.
  bool online(int row) const { return online_.value(row); }
  // An empty selected_ means no choice, so the first test keeps agents with an empty key from all
  // showing as selected.
  bool isSelected(int row) const { return !selected_.isEmpty() && agents_.at(row).transferKey() == selected_; }
  const QList<ChatAgent>& agents() const { return agents_; }

 private:
  QList<ChatAgent> agents_;
  QList<bool> online_;
  QString selected_;
};

namespace {

constexpr int kCardHeight = 68;
// The gap is part of each row, which makes a row 78 pixels high. The card is painted in the upper
// part only, which leaves space between neighbouring cards.
constexpr int kCardGap = 10;

class AgentCardDelegate : public QStyledItemDelegate {
 public:
  AgentCardDelegate(QString online, QString offline, QObject* parent)
      : QStyledItemDelegate(parent), online_(std::move(online)), offline_(std::move(offline)) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kCardHeight + kCardGap};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast needs the view to use ChatAgentListModel directly; a proxy model in between would
    // make it invalid.
    const auto* model = static_cast<const ChatAgentListModel*>(index.model());
    const ChatAgent& a = model->agent(index.row());
    AgentCardLook look;
    look.idleFill = AppColors::withOpacity(AppColors::backgroundOf(), 0.12);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The click handler of the list works out the card with these same offsets. Change both
    // together, or the tick box will react beside the place where it is drawn.
    paintAgentCard(p, QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kCardGap - 0.5), option.font, look,
                   {a.displayName(), a.pickerLabel(), model->online(index.row()), model->isSelected(index.row()), online_, offline_});
    p.restore();
  }

 private:
  QString online_;
  QString offline_;
};

}  // namespace

ChatAgentTransferPanel::ChatAgentTransferPanel(ChatService* chat, QWidget* parent)
    : QWidget(parent), chat_(chat), model_(new ChatAgentListModel(this)) {
  setObjectName(QStringLiteral("chatAgentTransferPanel"));
  const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(12);
  auto* title = new QHBoxLayout;
  title->addWidget(kitLabel(l10n.chatSelectAgents(), 15, QFont::Bold, ColorRole::textPrimary, this), 1);
  auto* close = closeButton(l10n.chatCancel(), this);
  // No value means cancelled, which the receiver can tell from an empty list.
  connect(close, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(std::nullopt); });
  title->addWidget(close);
  col->addLayout(title);

  GlassSearchField::Options options;
  options.hintText = l10n.chatSearchAgents();
  options.clearTooltip = l10n.chatClearSearch();
  options.height = 42;
  options.onChanged = [this](const QString& text) { setQuery(text); };
  options.onCleared = [this] { setQuery(QString()); };
  auto* search = new GlassSearchField(options, this);
  search->editor()->setObjectName(QStringLiteral("chatAgentSearch"));
  search_ = search;
  col->addWidget(search);

  auto* stack = new QWidget(this);
  auto* stackLayout = new QStackedLayout(stack);
  auto* view = new QListView(stack);
  view->setObjectName(QStringLiteral("chatAgentList"));
  view->setModel(model_);
  view->setItemDelegate(new AgentCardDelegate(l10n.chatOnline(), l10n.chatOffline(), view));
  view->setFrameShape(QFrame::NoFrame);
  // The view's own selection is off because the panel keeps the choice in selected_, where it
  // survives filtering and model resets.
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // All rows have the same height, so the view can measure one row and use that for the rest.
  view->setUniformItemSizes(true);
  connect(view, &QListView::clicked, this, [this, view](const QModelIndex& index) {
    const QRect r = view->visualRect(index);
    // The clicked signal carries only the index, so the place within the card comes from the
    // cursor, converted to viewport coordinates as visualRect() uses them.
    const QPoint at = view->viewport()->mapFromGlobal(QCursor::pos());
    const QRectF card = QRectF(r).adjusted(0.5, 0.5, -0.5, -kCardGap - 0.5);
    // The tick box is widened by 6 pixels on each side to make it easier to hit. The new state is
    // the opposite of the model's, as the painted box does not toggle by itself.
    if (agentCardCheckBox(card).adjusted(-6, -6, 6, 6).contains(at)) {
      setChecked(index.row(), !model_->isSelected(index.row()));
    } else {
      tapRow(index.row());
    }
  });
  list_ = view;
  empty_ = kitLabel(l10n.chatNoAgents(), 11, QFont::Normal, ColorRole::textMuted, stack);
  empty_->setAlignment(Qt::AlignCenter);
  stackLayout->addWidget(view);
  stackLayout->addWidget(empty_);
  col->addWidget(stack, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(l10n.chatCancel(), this);
  cancel->setObjectName(QStringLiteral("chatTransferCancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(std::nullopt); });
  transfer_ = new QPushButton(appIcon(QStringLiteral("forward_to_inbox"), QColor(Qt::white)), l10n.chatTransfer(), this);
  transfer_->setObjectName(QStringLiteral("chatTransferConfirm"));
  transfer_->setProperty("primary", true);
  // The agents are worked out at the click, so they come from the directory as it is then.
  connect(transfer_, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(result()); });
  buttons->addWidget(cancel);
  buttons->addWidget(transfer_);
  col->addLayout(buttons);

  // The preselection: the first directory agent the open conversation is assigned to.
  if (chat_ && chat_->selectedThread()) {
    const ChatThread thread = *chat_->selectedThread();
    // The directory is the outer loop, so its order decides and not that of the assignments. With
    // A, B, C in the directory and C, B assigned, B is preselected. Without a match selected_
    // stays empty.
    for (const ChatAgent& a : chat_->agents()) {
      const bool match = std::any_of(thread.assignedAgents.begin(), thread.assignedAgents.end(),
                                     [&a](const QString& v) { return a.matchesAssignedValue(v); });
      if (match) {
        selected_ = a.transferKey();
        break;
      }
    }
  }
  // Comes last, so that the first list already shows the preselection and the confirm button
  // starts in the right state.
  refresh();
}

QLineEdit* ChatAgentTransferPanel::searchField() const { return static_cast<GlassSearchField*>(search_)->editor(); }

void ChatAgentTransferPanel::setQuery(const QString& query) {
  query_ = query;
  refresh();
}

// Gives only the agents that pass the current search, in the order shown.
QList<ChatAgent> ChatAgentTransferPanel::listed() const { return model_->agents(); }

void ChatAgentTransferPanel::refresh() {
  // The directory is read again on every change; the list keeps its order.
  const QString q = query_.trimmed().toLower();
  QList<ChatAgent> shown;
  QList<bool> online;
  if (chat_) {
    for (const ChatAgent& a : chat_->agents()) {
      // Matches any part of the name, extension, transfer key or email without regard to case. The
      // query " ANA " is reduced to "ana" and finds "Diana"; a query of spaces only lists
      // everyone.
      const bool match = q.isEmpty() || a.displayName().toLower().contains(q) || a.displayExtension().toLower().contains(q) ||
                         a.transferKey().toLower().contains(q) || a.email.toLower().contains(q);
      if (!match) continue;
      shown << a;
      online << chat_->isAgentOnline(a);
    }
  }
  // The choice is passed on even when the search hides its agent, so it is marked again once the
  // search is cleared.
  model_->set(shown, online, selected_);
  // The stacked layout is reached through the list's parent, so list_ and empty_ must remain pages
  // of the same stack.
  static_cast<QStackedLayout*>(list_->parentWidget()->layout())->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
  // Depends on the choice alone, so a chosen agent can be confirmed while the search hides the
  // card.
  transfer_->setEnabled(!selected_.isEmpty());
}

// Only one agent can be chosen at a time. With A chosen, a tap on B moves the choice to B, and a
// second tap on B clears it. Rows outside the current list are ignored.
void ChatAgentTransferPanel::tapRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QString key = model_->agent(row).transferKey();
  selected_ = selected_ == key ? QString() : key;
  refresh();
}

void ChatAgentTransferPanel::setChecked(int row, bool checked) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QString key = model_->agent(row).transferKey();
  if (checked) {
    selected_ = key;
  } else if (selected_ == key) {
    selected_.clear();
  }
  refresh();
}

// Searches the service's full directory and not the filtered list, so a hidden choice is still
// found. Agents sharing the key are all returned. If the chosen agent has left the directory, the
// list is empty.
QList<ChatAgent> ChatAgentTransferPanel::result() const {
  QList<ChatAgent> out;
  if (selected_.isEmpty() || !chat_) return out;
  for (const ChatAgent& a : chat_->agents()) {
    if (a.transferKey() == selected_) out << a;
  }
  return out;
}

GlassDialog* ChatAgentTransferPanel::open(QWidget* window, ChatService* chat,
                                          std::function<void(std::optional<QList<ChatAgent>>)> done) {
  // The window is the parent from the start because the constructor looks up its texts through it.
  auto* panel = new ChatAgentTransferPanel(chat, window);
  return openChatPanelDialog(window, panel, &ChatAgentTransferPanel::closeRequested, 560, 620, QStringLiteral("chatTransferDialog"),
                             std::move(done));
}

}  // namespace tesmo
