/*
 * Shows the selected customer conversation and turns the user's clicks into calls on the chat
 * service. The flow goes one way: buttons, menu and composer call the service, and refresh() later
 * reads the service back into header, messages, typing line and composer, so no handler repaints
 * the conversation itself. Scrolling rests on shared state: the seen values decide when to jump to
 * the newest message, and preserving_ blocks that jump while an older page goes in above. Work
 * that outlives a call, such as loading, exporting, dialogs and downloads, holds guarded pointers
 * or a connection context because the pane may be gone when it ends.
 */
#include "tesmo_desktop/features/chat/widgets/chat_conversation_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_attachment_actions.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_message_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/chat/widgets/chat_pane_parts.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// The round channel badge of the header.
class ChannelIconWidget : public QWidget {
 public:
  explicit ChannelIconWidget(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
  void setChannel(ChatChannel c) {
    channel_ = c;
    update();
  }

 protected:
  // The one-pixel inset leaves a 38 by 38 badge inside the 40 by 40 widget, so its smoothed edge
  // is not cut off.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintChannelIcon(p, QRectF(rect()).adjusted(1, 1, -1, -1), 20, channel_);
  }

 private:
  ChatChannel channel_;
};

// The channel label in brand blue and the status in red (closed) or green.
class ConversationPills : public QWidget {
 public:
  explicit ConversationPills(QWidget* parent) : QWidget(parent) { setFixedHeight(24); }
  // The fixed width must be worked out with the same font and the same gap of 8 that paintEvent
  // uses. With pills 60 and 50 wide the widget becomes 118 wide, and the second pill is painted
  // from 68 to 118.
  void set(const QString& channel, const QString& status, bool closed) {
    channel_ = channel;
    status_ = status;
    closed_ = closed;
    const QFont f = chatFont(font(), 8.5, QFont::Bold);
    setFixedWidth(int(pillWidth(f, channel_) + pillWidth(f, status_) + 8));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFont f = chatFont(font(), 8.5, QFont::Bold);
    const QColor blue = AppColors::brand();
    const QColor state = closed_ ? QColor(0xEF, 0x44, 0x44) : QColor(0x22, 0xC5, 0x5E);
    const qreal w1 = pillWidth(f, channel_);
    paintPill(p, QRectF(0, 2, w1, 20), channel_, f, AppColors::withOpacity(blue, 0.12), blue, blue);
    paintPill(p, QRectF(w1 + 8, 2, pillWidth(f, status_), 20), status_, f, AppColors::withOpacity(state, 0.12), state, state);
  }

 private:
  QString channel_;
  QString status_;
  bool closed_ = false;
};

}  // namespace

// Builds every child before it registers for language changes, because applyTexts() reaches into
// the empty page, the menu, the message list and the buttons. The closing refresh() fills the
// header and picks the page to show.
ChatConversationPane::ChatConversationPane(ChatService* chat, ChatImageCache* images, QWidget* parent)
    : QWidget(parent), chat_(chat), images_(images) {
  setObjectName(QStringLiteral("chatConversationPane"));
  stack_ = new QStackedLayout(this);
  noThread_ = new ChatEmptyState(this);
  conversation_ = new QWidget(this);
  conversation_->setObjectName(QStringLiteral("chatConversation"));
  stack_->addWidget(noThread_);
  stack_->addWidget(conversation_);

  auto* col = new QVBoxLayout(conversation_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  // Header bar.
  QHBoxLayout* row = chatHeaderRow(QStringLiteral("chatConversationHeader"), conversation_);
  QWidget* header = row->parentWidget();
  back_ = chatHeaderButton(QStringLiteral("chatBackButton"), QStringLiteral("arrow_back"), header);
  // Only the service's selection is cleared here; the page without a conversation appears with the
  // refresh that follows.
  connect(back_, &QToolButton::clicked, this, [this] {
    if (chat_) chat_->clearSelection();
  });
  row->addWidget(back_);
  auto* icon = new ChannelIconWidget(header);
  channelIcon_ = icon;
  row->addWidget(icon);
  const ChatHeaderTitles titles = addChatHeaderTitles(row);
  title_ = titles.title;
  title_->setObjectName(QStringLiteral("chatConversationTitle"));
  title_->setMinimumWidth(40);
  bot_ = titles.subtitle;
  pills_ = new ConversationPills(header);
  row->addWidget(pills_);
  transfer_ = chatHeaderButton(QStringLiteral("chatTransferButton"), QStringLiteral("swap_horiz"), header);
  connect(transfer_, &QToolButton::clicked, this, &ChatConversationPane::openTransferDialog);
  row->addWidget(transfer_);
  actions_ = chatHeaderButton(QStringLiteral("chatActionsButton"), QStringLiteral("more_vert"), header);
  menu_ = new QMenu(actions_);
  menu_->setObjectName(QStringLiteral("chatActionsMenu"));
  // The entries start without text and carry their key as data. applyTexts() and refresh() find
  // them by that key, so the keys here, there and in runAction() must stay the same. Capturing the
  // plain pointer is fine since string literals live as long as the program.
  for (const char* value : {"info", "transfer", "take", "export", "resolve"}) {
    QAction* a = menu_->addAction(QString());
    a->setData(QString::fromLatin1(value));
    connect(a, &QAction::triggered, this, [this, value] { runAction(QString::fromLatin1(value)); });
  }
  actions_->setMenu(menu_);
  // With InstantPopup a click opens the menu at once, so the button needs no click handler of its
  // own.
  actions_->setPopupMode(QToolButton::InstantPopup);
  row->addWidget(actions_);
  col->addWidget(header);

  // Messages.
  messages_ = new ChatLoadStack(conversation_);
  list_ = new ChatMessageListView(images, messages_);
  messages_->setContent(list_);
  col->addWidget(messages_, 1);
  connect(list_, &ChatMessageListView::nearTop, this, &ChatConversationPane::handleMessageScroll);
  // The signal carries a row of the list's model, so the message is looked up at the moment of the
  // tap.
  connect(list_, &ChatMessageListView::attachmentActivated, this, [this](int i) {
    const auto& m = list_->messageModel()->message(i);
    if (m.attachment) openAttachment(*m.attachment);
  });
  connect(list_, &ChatMessageListView::messageMenuRequested, this, &ChatConversationPane::showMessageMenu);

  typing_ = kitLabel(QString(), 9.5, QFont::Normal, ColorRole::textMuted, conversation_);
  typing_->setObjectName(QStringLiteral("chatTypingLine"));
  QFont italic = typing_->font();
  italic.setItalic(true);
  typing_->setFont(italic);
  typing_->hide();
  col->addWidget(typing_);

  downloads_ = new QWidget(conversation_);
  downloads_->setObjectName(QStringLiteral("chatDownloads"));
  downloadsColumn_ = new QVBoxLayout(downloads_);
  downloadsColumn_->setContentsMargins(0, 0, 0, 0);
  downloadsColumn_->setSpacing(4);
  downloads_->hide();
  col->addWidget(downloads_);

  ChatComposer::Options options;
  // When the service is gone this answers false, which the composer takes as a refusal, and the
  // typed text and files stay in place.
  options.onSend = [this](const QString& text, const QList<ChatAttachment>& files) {
    return chat_ && chat_->sendMessage(text, files);
  };
  options.onTyping = [this] {
    if (chat_) chat_->emitTyping();
  };
  // Only the count and the size of files are limited here. No extension list and no text length
  // are set, so any file type may be picked.
  options.maxAttachments = ChatComposer::kCustomerMaxFiles;
  options.maxAttachmentBytes = ChatComposer::kCustomerMaxBytes;
  // All problems of one pick go out as a single notice, one per line.
  options.onAttachmentProblems = [this](const QStringList& problems) { Q_EMIT notice(problems.join(QLatin1Char('\n'))); };
  composer_ = new ChatComposer(options, conversation_);
  col->addWidget(composer_);

  // The dialog returns an empty path when the user cancels, and downloadAttachment() reads an
  // empty path as "do nothing".
  savePicker_ = [](QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, AppLocalizations::of(parent).chatDownloadTitle(),
                                        QDir::home().filePath(suggested));
  };
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  setCompact(false);
  refresh();
}

// Sets the texts that do not depend on the open conversation, then calls refresh() for those that
// do, such as the status pill and the typing line.
void ChatConversationPane::applyTexts() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  noThread_->setTexts(l10n.chatNoThreadTitle(), l10n.chatNoThreadBody());
  messages_->emptyView()->setTexts(l10n.chatNoMessagesTitle(), l10n.chatNoMessagesBody());
  transfer_->setToolTip(l10n.chatTransfer());
  actions_->setToolTip(l10n.chatActions());
  // The last branch has no test of its own: a key that is not listed gets the "resolve" text, so a
  // new menu entry needs its own branch here.
  for (QAction* a : menu_->actions()) {
    const QString v = a->data().toString();
    a->setText(v == QLatin1String("info")       ? l10n.chatInfo()
               : v == QLatin1String("transfer") ? l10n.chatTransfer()
               : v == QLatin1String("take")     ? l10n.chatTakeClient()
               : v == QLatin1String("export")   ? l10n.chatExport()
                                                : l10n.chatResolve());
  }
  list_->messageDelegate()->setDayTexts(l10n.teamChatToday(), l10n.teamChatYesterday(), QLocale(l10n.localeName()));
  list_->messageDelegate()->showMoreText = l10n.chatShowMore();
  // The delegate holds these texts and the rows are painted from them, so the visible rows need a
  // repaint to show the new language.
  list_->viewport()->update();
  refresh();
}

void ChatConversationPane::setCompact(bool compact) {
  compact_ = compact;
  back_->setVisible(compact);
}

// Can be called at any time and as often as wanted, since it takes everything anew from the
// service. Once the service is gone it leaves the pane as it is.
void ChatConversationPane::refresh() {
  if (!chat_) return;
  const std::optional<ChatThread> open = chat_->selectedThread();
  if (!open) {
    stack_->setCurrentWidget(noThread_);
    list_->messageModel()->clear();
    // Forgetting the thread makes a later opening of the same conversation count as a change, so
    // it again starts at its newest message.
    seenThreadId_.clear();
    seenCount_ = 0;
    return;
  }
  stack_->setCurrentWidget(conversation_);
  const ChatThread& t = *open;
  const bool closed = t.roomStatus == ChatRoomStatus::closed;
  const bool noAgents = chat_->agents().isEmpty();
  // The members are held as plain QWidget pointers because both classes are local to this file.
  // The casts hold as long as the constructor creates exactly these types.
  static_cast<ChannelIconWidget*>(channelIcon_)->setChannel(t.channel);
  title_->setText(t.title());
  const QString bot = chatBotLabel(t);
  bot_->setText(bot);
  bot_->setVisible(!bot.isEmpty());
  static_cast<ConversationPills*>(pills_)->set(t.channel.label(), roomStatusText(AppLocalizations::of(this), t.roomStatus), closed);
  // A transfer needs an open conversation and someone to hand it to, so an empty agent directory
  // disables both the button and the menu entry.
  transfer_->setEnabled(!closed && !noAgents);
  for (QAction* a : menu_->actions()) {
    const QString v = a->data().toString();
    if (v == QLatin1String("transfer")) a->setEnabled(!closed && !noAgents);
    if (v == QLatin1String("take") || v == QLatin1String("resolve")) a->setEnabled(!closed);
  }
  composer_->setEnabledState(!closed);

  const QList<ChatMessage> messages = chat_->messages();
  QList<std::optional<ChatAgent>> agents;
  agents.reserve(messages.size());
  // The agents run parallel to the messages: entry i belongs to message i and is empty where no
  // agent was found. Skipping a message here would shift every sender after it.
  for (const ChatMessage& m : messages) agents << chat_->agentForMessage(m);
  // The flag is true only while an older page loads above messages that are already there; an
  // empty list never gets it.
  list_->messageModel()->setMessages(messages, agents, chat_->isLoadingOlder() && !messages.isEmpty());
  messages_->showState(chat_->isLoadingMessages(), messages.isEmpty());
  const QStringList typing = chat_->typingUsers();
  typing_->setVisible(!typing.isEmpty());
  typing_->setText(typing.isEmpty() ? QString() : AppLocalizations::of(this).chatTyping(typing.join(QStringLiteral(", "))));
  // Must come after setMessages(), because it lays out and scrolls the list with the rows just
  // set.
  scheduleBottomScrollIfNeeded();
}

// Compares the service with what the last call saw and scrolls to the end on a new thread, a
// finished first page or a changed count. While an older page loads it returns before touching the
// seen values, so that growth does not count as a new message.
void ChatConversationPane::scheduleBottomScrollIfNeeded() {
  if (!chat_ || preserving_ || chat_->isLoadingOlder()) return;
  const std::optional<ChatThread> open = chat_->selectedThread();
  const QString id = open ? open->id : QString();
  const int count = int(chat_->messages().size());
  const bool loading = chat_->isLoadingMessages();
  const bool changedThread = id != seenThreadId_;
  const bool firstPageDone = seenLoading_ && !loading;
  const bool countChanged = count != seenCount_;
  // The values are stored before the decision. Opening a thread first gives loading = true, so
  // nothing scrolls, but this is remembered; the next call finds loading = false, firstPageDone
  // becomes true and the list goes to its end.
  seenThreadId_ = id;
  seenCount_ = count;
  seenLoading_ = loading;
  if (!open || loading || count == 0 || !(changedThread || firstPageDone || countChanged)) return;
  list_->layoutNow();
  list_->scrollToBottom();
  // Once more after the next layout pass (the view may still change size on this turn).
  QPointer<ChatMessageListView> view(list_);
  // The pane as context drops the timer if the pane is destroyed first, and the guarded pointer
  // covers the list alone.
  QTimer::singleShot(0, this, [view] {
    if (!view) return;
    view->layoutNow();
    view->scrollToBottom();
  });
}

// Asks for the next older page when the reader comes near the top. The checks keep one approach to
// the top from starting several loads, and stop asking once the service has no more messages.
void ChatConversationPane::handleMessageScroll() {
  if (!chat_ || preserving_ || !list_->isVisible()) return;
  if (chat_->isLoadingMessages() || chat_->isLoadingOlder() || !chat_->hasMoreMessages() || chat_->messages().isEmpty()) return;
  // Nothing is done with the finished task: the coroutine restores the position itself before it
  // ends.
  QCoro::connect(loadOlderPreservingPosition(), this, [] {});
}

// The layout runs first so that the stored maximum is up to date; rows still waiting for layout
// would later be counted as growth.
ChatConversationPane::ScrollMark ChatConversationPane::beginPreserve() {
  list_->layoutNow();
  preserving_ = true;
  return {list_->verticalScrollBar()->maximum(), list_->verticalScrollBar()->value()};
}

void ChatConversationPane::endPreserve(const ScrollMark& mark) {
  // The messages on screen stay where they were while older ones went in above.
  list_->layoutNow();
  QScrollBar* bar = list_->verticalScrollBar();
  // The offset moves by what the list grew. With a mark of maximum 1000 and value 30 and a new
  // maximum of 1800, the view goes to 830, where the same message now stands. The clamp covers a
  // list that became shorter.
  bar->setValue(std::clamp(mark.value + (bar->maximum() - mark.maximum), 0, bar->maximum()));
  preserving_ = false;
  // Takes the larger count as already seen; otherwise the next refresh would read it as a new
  // message and jump to the end.
  seenCount_ = chat_ ? int(chat_->messages().size()) : 0;
}

// Being public, it repeats the check for a load in progress: a second run would take its mark from
// a list that is already changing. The mark lives in the coroutine and survives the wait.
QCoro::Task<void> ChatConversationPane::loadOlderPreservingPosition() {
  if (!chat_ || preserving_) co_return;
  QPointer<ChatConversationPane> self(this);
  QPointer<ChatService> chat(chat_);
  const ScrollMark mark = beginPreserve();
  co_await chat->loadOlderMessages();
  // The pane may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  endPreserve(mark);
}

// The key picks the action, and an unknown key does nothing. The check for an open conversation is
// needed although the menu sits in its header, since the method is public.
void ChatConversationPane::runAction(const QString& value) {
  if (!chat_ || !chat_->selectedThread()) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (value == QLatin1String("info")) {
    Q_EMIT infoRequested();
  } else if (value == QLatin1String("transfer")) {
    openTransferDialog();
  } else if (value == QLatin1String("take")) {
    const bool ok = chat_->takeSelectedThread();
    // A refusal shows the service's own error text when there is one, and the general failure text
    // otherwise.
    Q_EMIT notice(ok ? l10n.chatTakeRequested() : (chat_->error().isEmpty() ? l10n.chatTransferFailed() : chat_->error()));
  } else if (value == QLatin1String("export")) {
    QCoro::connect(runExport(), this, [] {});
  } else if (value == QLatin1String("resolve")) {
    chat_->resolveSelectedThread();
  }
}

// Relies on runAction() having checked chat_ before the call. The texts are fetched after the
// wait, so they are in the language of that moment.
QCoro::Task<void> ChatConversationPane::runExport() {
  QPointer<ChatConversationPane> self(this);
  QPointer<ChatService> chat(chat_);
  const ChatResult<bool> result = co_await chat->requestCsvExport();
  if (!self) co_return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (!result.ok()) {
    Q_EMIT notice(l10n.chatExportFailed());
  } else {
    // The value may be read only after ok(). True means the export was requested, false that there
    // were no messages to export, and this is told apart from a failure.
    Q_EMIT notice(*result.value ? l10n.chatExportRequested() : l10n.chatExportNoMessages());
  }
}

void ChatConversationPane::openTransferDialog() {
  if (!chat_ || !chat_->selectedThread()) return;
  QPointer<ChatConversationPane> self(this);
  // The answer comes later, when pane or service may be gone, so both are checked first. No value
  // means the dialog was cancelled and an empty list that nobody was found; neither changes the
  // assignment.
  ChatAgentTransferPanel::open(chatDialogHost(this), chat_, [self](std::optional<QList<ChatAgent>> agents) {
    if (!self || !self->chat_ || !agents || agents->isEmpty()) return;
    const bool ok = self->chat_->assignSelectedThread(*agents);
    const AppLocalizations& l10n = AppLocalizations::of(self);
    Q_EMIT self->notice(ok ? l10n.chatTransferRequested()
                           : (self->chat_->error().isEmpty() ? l10n.chatTransferFailed() : self->chat_->error()));
  });
}

// Images open in the preview even without a link. Another file without a link does nothing.
void ChatConversationPane::openAttachment(const ChatAttachment& attachment) {
  if (attachment.isImage()) {
    auto* preview = new ChatImagePreview(chatDialogHost(this), attachment);
    connect(preview, &ChatImagePreview::downloadRequested, this, [this](const ChatAttachment& a) { downloadAttachment(a); });
    // The preview belongs to the dialog host and not to the pane, so it has to delete itself when
    // it closes.
    connect(preview, &GlassModal::finished, preview, &QObject::deleteLater);
    preview->open();
    return;
  }
  if (!attachment.url) return;
  if (!openChatLink(QUrl(*attachment.url))) Q_EMIT notice(AppLocalizations::of(this).chatLinkNotOpened());
}

// Returns null when no path was chosen, and nothing has been created by then. Otherwise the
// returned object belongs to the pane and lives until just after its finished signal, so callers
// must not keep it longer.
ChatAttachmentDownload* ChatConversationPane::downloadAttachment(const ChatAttachment& attachment) {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const QString name = safeAttachmentFileName(attachment.name);
  const QString path = savePicker_ ? savePicker_(this, name) : QString();
  if (path.isEmpty()) return nullptr;
  auto* download = new ChatAttachmentDownload(attachment, path, this);
  // The texts are copied into the callbacks, so the download needs no widget to look them up.
  download->noDataText = [text = l10n.chatDownloadNoData()] { return text; };
  download->tooLargeText = [text = l10n.chatDownloadTooLarge()] { return text; };
  // A progress row while it runs, with a cancel button.
  auto* row = new QWidget(downloads_);
  row->setObjectName(QStringLiteral("chatDownloadRow"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(4, 0, 4, 0);
  auto* label = kitLabel(l10n.chatDownloading(name), 9, QFont::Normal, ColorRole::textMuted, row);
  // The label's own width is ignored, so a long file name cannot force the pane wider.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* bar = new QProgressBar(row);
  bar->setObjectName(QStringLiteral("chatDownloadProgress"));
  // A range of 0 to 0 makes the bar show plain activity, which stays until a total size is known.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(6);
  auto* cancel = new QToolButton(row);
  cancel->setAutoRaise(true);
  cancel->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  cancel->setToolTip(l10n.chatDownloadCancel());
  h->addWidget(label, 2);
  h->addWidget(bar, 3);
  h->addWidget(cancel);
  downloadsColumn_->addWidget(row);
  downloads_->show();
  connect(cancel, &QToolButton::clicked, download, &ChatAttachmentDownload::cancel);
  connect(download, &ChatAttachmentDownload::progress, bar, [bar](qint64 received, qint64 total) {
    if (total > 0) {
      bar->setRange(0, 1000);
      // Progress is scaled to thousandths because the bar takes int while sizes are 64-bit. For 3
      // MB of 12 MB the value is 250, and the cap holds it at 1000 should more arrive than
      // announced.
      bar->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
    }
  });
  QPointer<QWidget> rowRef(row);
  connect(download, &ChatAttachmentDownload::finished, this, [this, download, rowRef, name](bool ok, const QString& error) {
    if (rowRef) rowRef->deleteLater();
    // This runs inside the download's own signal, so it must not be deleted on the spot;
    // deleteLater() waits until the call has returned.
    download->deleteLater();
    const AppLocalizations& texts = AppLocalizations::of(this);
    // Failure with an empty error text ends without a notice.
    if (ok) {
      Q_EMIT notice(texts.chatDownloaded(name));
    } else if (!error.isEmpty()) {
      Q_EMIT notice(texts.chatDownloadFailed(error));
    }
    // The row is still a child until its deferred deletion has run. Counting the bars one turn
    // later leaves it out, and the area stays visible only while other downloads have rows.
    QTimer::singleShot(0, this, [this] { downloads_->setVisible(downloads_->findChildren<QProgressBar*>().size() > 0); });
  });
  // Started last, so that even a signal sent at once finds its connections.
  download->start();
  return download;
}

// popup() returns at once and the model may change while the menu is open, so message, text and
// attachment are copied instead of referenced.
void ChatConversationPane::showMessageMenu(int messageIndex, bool onAttachment, const QPoint& globalPos) {
  const ChatMessage m = list_->messageModel()->message(messageIndex);
  const AppLocalizations& l10n = AppLocalizations::of(this);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("chatMessageMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (!m.text.isEmpty()) {
    const QString text = m.text;
    menu->addAction(l10n.chatCopyText(), this, [text] { QApplication::clipboard()->setText(text); });
  }
  // A message with both text and a file offers the download only when the click was on the file.
  // Without text the whole message counts as the file.
  if (m.attachment && (onAttachment || m.text.isEmpty())) {
    const ChatAttachment a = *m.attachment;
    menu->addAction(appIcon(QStringLiteral("download"), ColorRole::textPrimary), l10n.chatDownload(), this,
                    [this, a] { downloadAttachment(a); });
  }
  if (menu->actions().isEmpty()) {
    // A menu that is never shown is never closed either, so WA_DeleteOnClose would not free it.
    delete menu;
    return;
  }
  menu->popup(globalPos);
}

}  // namespace tesmo
