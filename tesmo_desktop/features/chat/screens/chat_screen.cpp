/*
 * Lays out the chat page: a header with title or search field, the thread list, one right-hand
 * pane and an info drawer on top. The page keeps hardly any state of its own; selection, lobby,
 * errors and permissions live in ChatService and its team chat. User actions go to the service,
 * whose changed signal leads to refresh(), which updates the widgets and ends in layoutBody().
 * That method decides which panes are visible and where they stand, according to the width and to
 * whether a conversation is open.
 */
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_conversation_pane.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_info_panel.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_conversation.h"

namespace tesmo {
namespace {

constexpr int kDrawerWidth = 360;
constexpr int kOwnerMode = 7;

QToolButton* iconButton(const QString& name, const QString& icon, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setIcon(appIcon(icon, ColorRole::textPrimary));
  b->setIconSize(QSize(22, 22));
  b->setFixedSize(40, 40);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// A null chat leaves the page built but inert: no service signals are connected and refresh()
// returns at once. The one image cache, owned by the page, is shared by the thread list and both
// conversation panes.
ChatScreen::ChatScreen(ChatService* chat, QWidget* parent)
    : QWidget(parent), chat_(chat), images_(new ChatImageCache(QSize(480, 360), this)) {
  setObjectName(QStringLiteral("chatScreen"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 32, 24, 16);
  col->setSpacing(12);
  titleBarGap::follow(this, 32, 12);

  // Header: the title row or the search field, 40 px high.
  auto* header = new QWidget(this);
  header->setFixedHeight(40);
  headerStack_ = new QStackedLayout(header);
  titleRow_ = new QWidget(header);
  titleRow_->setObjectName(QStringLiteral("chat-title"));
  auto* row = new QHBoxLayout(titleRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  title_ = kitLabel(QString(), 16.5, QFont::Bold, ColorRole::textPrimary, titleRow_);
  title_->setObjectName(QStringLiteral("pageTitle"));
  // The label's text width is ignored, so a long translated title is cut short instead of pushing
  // the buttons out or widening the page.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(title_, 1);
  searchButton_ = iconButton(QStringLiteral("chatSearchButton"), QStringLiteral("search"), titleRow_);
  settingsButton_ = iconButton(QStringLiteral("chatSettingsButton"), QStringLiteral("settings_outlined"), titleRow_);
  refreshButton_ = iconButton(QStringLiteral("chatRefreshButton"), QStringLiteral("refresh"), titleRow_);
  row->addWidget(searchButton_);
  row->addWidget(settingsButton_);
  row->addWidget(refreshButton_);
  connect(searchButton_, &QToolButton::clicked, this, &ChatScreen::openSearch);
  connect(settingsButton_, &QToolButton::clicked, this, &ChatScreen::openSettings);
  connect(refreshButton_, &QToolButton::clicked, this, [this] {
    // The callback has nothing to do, because the page redraws on the service's changed signal.
    if (chat_) QCoro::connect(chat_->loadThreads(), this, [] {});
  });
  GlassSearchField::Options options;
  options.alwaysShowClear = true;
  options.height = 40;
  // Typing only sets the search term; the global search runs when the text is submitted.
  options.onChanged = [this](const QString& text) {
    if (chat_) chat_->setSearchTerm(text);
  };
  options.onSubmitted = [this](const QString& text) {
    if (chat_) chat_->runGlobalSearch(text);
  };
  options.onCleared = [this] {
    if (chat_) chat_->setSearchTerm(QString());
    closeHeaderSearch();
  };
  search_ = new GlassSearchField(options, header);
  search_->setObjectName(QStringLiteral("chat-search"));
  search_->editor()->setObjectName(QStringLiteral("chatSearchField"));
  headerStack_->addWidget(titleRow_);
  headerStack_->addWidget(search_);
  col->addWidget(header);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("chatErrorBanner"));
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("#chatErrorBanner { color: #EF4444; background: rgba(239,68,68,24);"
                                       " border: 1px solid rgba(239,68,68,110); border-radius: 10px; padding: 8px 12px;"
                                       " font-weight: 600; }"));
  error_->hide();
  col->addWidget(error_);

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("chatBody"));
  // body_ has no layout: layoutBody() places these four children by hand, so a pane added here has
  // to be handled there as well.
  threads_ = new ChatThreadPane(chat, images_, body_);
  conversation_ = new ChatConversationPane(chat, images_, body_);
  teamConversation_ = new TeamChatConversation(chat, images_, body_);
  teamNoRoom_ = new ChatEmptyState(body_);
  teamNoRoom_->setObjectName(QStringLiteral("teamChatNoRoom"));
  col->addWidget(body_, 1);
  connect(threads_, &ChatThreadPane::lobbySelected, this, &ChatScreen::selectLobby);
  connect(teamConversation_, &TeamChatConversation::notice, this, &ChatScreen::showNotice);
  if (chat_) connect(chat_->teamChat(), &TeamChatService::notice, this, &ChatScreen::showTeamNotice);
  connect(conversation_, &ChatConversationPane::infoRequested, this, &ChatScreen::openInfo);
  connect(conversation_, &ChatConversationPane::notice, this, &ChatScreen::showNotice);

  // A child of the page, not of body_, and left out of the column layout, so it can lie over the
  // header as well as the panes.
  drawer_ = new QWidget(this);
  drawer_->setObjectName(QStringLiteral("chatInfoDrawer"));
  drawer_->setAttribute(Qt::WA_StyledBackground, true);
  auto* shadow = new QGraphicsDropShadowEffect(drawer_);
  shadow->setBlurRadius(24);
  shadow->setOffset(-4, 0);
  shadow->setColor(QColor(0, 0, 0, 60));
  drawer_->setGraphicsEffect(shadow);
  auto* drawerCol = new QVBoxLayout(drawer_);
  drawerCol->setContentsMargins(0, 0, 0, 0);
  info_ = new ChatDisplayInfoPanel(chat, drawer_);
  drawerCol->addWidget(info_);
  connect(info_, &ChatDisplayInfoPanel::closeRequested, this, &ChatScreen::closeInfo);
  drawer_->hide();

  if (chat_) connect(chat_, &ChatService::changed, this, &ChatScreen::refresh);
  // Set up after all the widgets it writes to exist. It ends with refresh() so that the panes are
  // refreshed after a change of language too.
  followLanguage(this, [this](const AppLocalizations& l10n) {
    title_->setText(l10n.chatTitle());
    searchButton_->setToolTip(l10n.chatSearchHint());
    settingsButton_->setToolTip(l10n.chatSettingsTooltip());
    refreshButton_->setToolTip(l10n.chatRefreshTooltip());
    search_->editor()->setPlaceholderText(l10n.chatSearchHint());
    search_->clearButton()->setToolTip(l10n.chatClearSearch());
    teamNoRoom_->setTexts(l10n.teamChatNoRoomTitle(), l10n.teamChatNoRoomBody());
    refresh();
  });
  // Whether the page is on screen (toasts rather than desktop notifications) is the
  // navigation layout's to say: it knows which page is current.
  refresh();
}

ChatScreen::~ChatScreen() = default;

void ChatScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first load is tried on the first show only. Without a service started_ stays false.
  if (started_ || !chat_) return;
  started_ = true;
  // After the first frame: the first load, when the layout has not started it already.
  QPointer<ChatScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    // Tested when the timer fires, not when it is set, because a load may have begun in between;
    // an identity already known or a running load means there is nothing to start.
    if (self && self->chat_ && !self->chat_->identity() && !self->chat_->isLoading()) {
      QCoro::connect(self->chat_->loadInitial(), self.data(), [] {});
    }
  });
}

// Measures body_, as layoutBody() does, not the window, so both agree on when the page is wide.
bool ChatScreen::isWide() const { return body_->width() >= kWideWidth; }

void ChatScreen::openSearch() {
  searchOpen_ = true;
  headerStack_->setCurrentWidget(search_);
  search_->editor()->setFocus();
}

void ChatScreen::closeHeaderSearch() {
  searchOpen_ = false;
  // Blocked while clearing, so nothing listening to the editor's own signals sees the change; the
  // service gets the empty term explicitly at the end.
  search_->editor()->blockSignals(true);
  search_->editor()->clear();
  search_->editor()->blockSignals(false);
  headerStack_->setCurrentWidget(titleRow_);
  if (chat_) chat_->setSearchTerm(QString());
}

void ChatScreen::openSettings() {
  // The same test that shows the button in refresh(), repeated so that a button still on screen
  // after the mode has changed opens nothing.
  if (!chat_ || chat_->permissions().permissionMode != kOwnerMode) return;
  ChatSettingsPanel::open(chatDialogHost(this), chat_);
}

void ChatScreen::openInfo() {
  if (!chat_ || !chat_->selectedThread()) return;
  info_->setThread(*chat_->selectedThread());
  // Shown before layoutBody(), which gives the drawer a position only while it is visible. Raised
  // last, to lie above its siblings.
  drawer_->show();
  layoutBody();
  drawer_->raise();
}

void ChatScreen::closeInfo() { drawer_->hide(); }

// Also false while the page itself is hidden, since isVisible() depends on the parents.
bool ChatScreen::isInfoOpen() const { return drawer_->isVisible(); }

void ChatScreen::selectLobby(bool team) {
  if (!chat_) return;
  // The team lobby hides the search button, so an open search field is closed first; this also
  // drops the customer search term.
  if (team && searchOpen_) closeHeaderSearch();
  chat_->teamChat()->setLobbyActive(team);
}

void ChatScreen::showTeamNotice(const TeamChatNotice& notice) {
  // A notice that arrives while the page is not shown is dropped.
  if (!isVisible()) return;
  showNotice(teamChatNoticeText(AppLocalizations::of(this), notice));
}

void ChatScreen::showNotice(const QString& text) {
  if (text.isEmpty()) return;
  // The host is looked up in the window at each call; a window without one drops the notice.
  if (auto* host = window() ? window()->findChild<SnackBarHost*>() : nullptr) host->show(text, 4000);
}

// Copies the service's current state into the widgets and can be called at any time. The panes are
// refreshed before layoutBody() runs, which must come last because a changed selection or lobby
// can change which of them is shown.
void ChatScreen::refresh() {
  if (!chat_) return;
  const bool teamLobby = chat_->teamChat()->lobbyActive();
  // Search and refresh act on the customer threads and disappear in the team lobby; the settings
  // button depends on the permission mode alone.
  searchButton_->setVisible(!teamLobby);
  settingsButton_->setVisible(chat_->permissions().permissionMode == kOwnerMode);
  refreshButton_->setVisible(!teamLobby);
  refreshButton_->setEnabled(!chat_->isLoading());
  error_->setText(chat_->error());
  error_->setVisible(!chat_->error().isEmpty());
  threads_->refresh();
  conversation_->refresh();
  teamConversation_->refresh();
  // The drawer belongs to the open conversation.
  if (drawer_->isVisible()) {
    if (chat_->selectedThread()) {
      info_->setThread(*chat_->selectedThread());
    } else {
      // The selected conversation has gone, so the drawer would otherwise go on showing a customer
      // who is no longer selected.
      drawer_->hide();
    }
  }
  layoutBody();
}

void ChatScreen::resizeEvent(QResizeEvent* event) {
  // Needed because the children of body_ do not follow its size by themselves.
  QWidget::resizeEvent(event);
  layoutBody();
}

// Picks the pane for the right side, hides the other two, then arranges list and pane: side by
// side when wide, otherwise one of them over the full area. The drawer is placed last, over the
// result.
void ChatScreen::layoutBody() {
  const QRect area = body_->rect();
  const bool teamLobby = chat_ && chat_->teamChat()->lobbyActive();
  // The lobby decides what counts as open: an active group in the team lobby, a selected thread
  // otherwise. A thread still selected does not count while the team lobby is active.
  const bool open = chat_ && (teamLobby ? chat_->teamChat()->activeGroup().has_value() : chat_->selectedThread().has_value());
  // The right side: the customer conversation, or the open team room (or its empty state).
  QWidget* right = conversation_;
  if (teamLobby) right = open ? static_cast<QWidget*>(teamConversation_) : static_cast<QWidget*>(teamNoRoom_);
  for (QWidget* w : {static_cast<QWidget*>(conversation_), static_cast<QWidget*>(teamConversation_), static_cast<QWidget*>(teamNoRoom_)}) {
    if (w != right) w->hide();
  }
  if (area.width() >= kWideWidth) {
    threads_->setGeometry(0, 0, kThreadPaneWidth, area.height());
    // The right pane gets what the list and the gap leave over. It is shown even with nothing
    // open, so its empty state can fill the space.
    right->setGeometry(kThreadPaneWidth + kPaneGap, 0, area.width() - kThreadPaneWidth - kPaneGap, area.height());
    threads_->show();
    right->show();
    conversation_->setCompact(false);
    teamConversation_->setCompact(false);
  } else if (open) {
    // Narrow with a conversation open: only the conversation, with a back arrow.
    right->setGeometry(area);
    // Both conversation panes get the flag whichever is shown; the empty state has none and cannot
    // be on the right here, since a team room is open.
    conversation_->setCompact(true);
    teamConversation_->setCompact(true);
    right->show();
    threads_->hide();
  } else {
    threads_->setGeometry(area);
    threads_->show();
    // With nothing open the list takes the whole area, so the empty team state is seen only on a
    // wide page.
    right->hide();
  }
  // The drawer describes a customer, so entering the team lobby closes it; it does not come back
  // by itself afterwards.
  if (drawer_->isVisible() && teamLobby) drawer_->hide();
  if (drawer_->isVisible()) {
    // A page 1000 wide puts the drawer at x 640 with its full 360; a page 300 wide is covered
    // completely.
    const int w = std::min(kDrawerWidth, width());
    drawer_->setGeometry(width() - w, 0, w, height());
    // Set again at each layout, so the drawer takes the surface colour that applies at that
    // moment.
    drawer_->setStyleSheet(QStringLiteral("#chatInfoDrawer { background: %1; }").arg(AppColors::surfaceOf().name()));
  }
}

}  // namespace tesmo
