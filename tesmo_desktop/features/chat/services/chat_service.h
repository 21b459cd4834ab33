#pragma once
// The one customer-chat state holder of the main window. It follows the chat events of the
// real-time channel (agent registration on every connect, "login session", online agents,
// typing, settings and permissions, conversation updates), loads the thread list in pages
// from the tenant, and keeps the account data the start-up load hands it (chat settings,
// queue references per channel, the agent's queues, the agent directory, queue labels).
// Every change ends with changed(); lists are handed out as copies.
//
// The open conversation: selecting a thread marks it read and loads its history in pages;
// the agent's messages show at once as a local echo until the server's copy replaces it;
// customer messages for other conversations raise an in-app toast (chatToast) while the
// agent looks at the chat page, else a desktop notification. Actions on the open
// conversation: assign, take, resolve, typing, the export, the tenant's chat settings.
//
// Chat writes go only through SocketService::emitChatEvent, built by ChatContractMapper.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/core/utils/ordered_json.h"
#include "tesmo_desktop/features/chat/models/chat_agent.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"
#include "tesmo_desktop/features/chat/models/chat_identity.h"
#include "tesmo_desktop/features/chat/models/chat_message.h"
#include "tesmo_desktop/features/chat/models/chat_permissions.h"
#include "tesmo_desktop/features/chat/models/chat_settings.h"
#include "tesmo_desktop/features/chat/models/chat_thread.h"
#include "tesmo_desktop/features/chat/models/chat_toast_event.h"
#include "tesmo_desktop/features/chat/services/chat_api.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_service.h"

namespace tesmo {

class NotificationService;
class SipStatusSource;
class SocketService;

class ChatService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kUnavailableText = QStringLiteral("Chat is unavailable until SIP registration completes.");
  static inline const QString kLoadFailedPrefix = QStringLiteral("Failed to load chats: ");
  static inline const QString kLoadMoreFailedPrefix = QStringLiteral("Failed to load more chats: ");
  static constexpr int kTypingMs = 3000;
  // Errors the agent's actions report in error().
  static inline const QString kHistoryFailedPrefix = QStringLiteral("Failed to load conversation: ");
  static inline const QString kOlderFailedPrefix = QStringLiteral("Failed to load previous messages: ");
  static inline const QString kTooLongText =
      QStringLiteral("You have exceeded the 1,000 character limit. Please shorten your message.");
  static inline const QString kMustBeAssignedText = QStringLiteral("You must be assigned by the manager or owner to access this.");
  static inline const QString kNotAssignedText = QStringLiteral("You are not assigned to this client.");
  static inline const QString kNotConnectedText = QStringLiteral("Chat socket is not connected.");
  static inline const QString kNoAgentText = QStringLiteral("Please select an agent to transfer to.");
  static inline const QString kSelfAssignText = QStringLiteral("Only managers or owners can assign a client to themselves.");
  // Previews and alert texts of messages that carry a file.
  static inline const QString kAttachmentReceived = QStringLiteral("Attachment received");
  static inline const QString kAttachmentSent = QStringLiteral("Attachment sent");
  static constexpr int kMaxMessageLength = 1000;
  // A server copy this close in time to a local echo with the same sender and text replaces it.
  static constexpr qint64 kEchoMatchMs = 120'000;
  // At most one typing notice per conversation in this time.
  static constexpr qint64 kTypingThrottleMs = 5000;
  // The longest conversation the CSV export pages through.
  static constexpr int kExportMaxPages = 400;

  // Why a reply typed into a notification went out or not.
  enum class QuickReplyOutcome { sent, unavailable, empty, tooLong, notListed, notAssigned, channelDown };

  // Each collaborator may be absent (the start-up data tests use the loaders alone).
  explicit ChatService(NotificationService* notifications = nullptr, SipStatusSource* sip = nullptr,
                       SocketService* socket = nullptr, QObject* parent = nullptr);
  ~ChatService() override;

  // The clock of the typing timers (tests).
  void setScheduler(socketio::Scheduler* scheduler) { scheduler_ = scheduler ? scheduler : &socketio::Scheduler::system(); }
  // The clock of local echoes, read marks, previews and the typing throttle (tests).
  void setClock(std::function<QDateTime()> now);

  // State --------------------------------------------------------------------------------
  const std::optional<ChatIdentity>& identity() const { return identity_; }
  const ChatPermissions& permissions() const { return permissions_; }
  const ChatSettings& settings() const { return settings_; }
  ChatRoomStatus roomFilter() const { return roomFilter_; }
  bool teamChats() const { return teamChats_; }
  bool isLoading() const { return isLoading_; }
  bool isLoadingMore() const { return isLoadingMore_; }
  bool hasMoreThreads() const { return hasMoreThreads_; }
  bool isChatVisible() const { return isChatVisible_; }
  bool isWindowFocused() const { return isWindowFocused_; }
  bool isWindowVisible() const { return isWindowVisible_; }
  bool isSocketConnected() const { return isSocketConnected_; }
  const QString& error() const { return error_; }
  QList<ChatThread> threads() const { return threads_; }
  std::optional<ChatThread> selectedThread() const { return selectedThread_; }
  QList<ChatAgent> agents() const { return agents_; }
  QMap<QString, QString> queueLabels() const { return queueLabels_; }
  QStringList assignedQueueIds() const { return assignedQueueIds_; }
  // Queue id -> the page ids, app ids, numbers and keys that route one channel's conversations
  // to that queue.
  QMap<QString, QStringList> channelQueueRefs(ChatChannel channel) const { return channelQueueRefs_.value(channel); }
  QStringList onlineAgents() const { return onlineAgents_; }
  QStringList typingUsers() const { return typingUsers_; }
  // The open conversation's messages, oldest first.
  QList<ChatMessage> messages() const { return messages_; }
  bool isLoadingMessages() const { return isLoadingMessages_; }
  bool isLoadingOlder() const { return isLoadingOlder_; }
  bool hasMoreMessages() const { return hasMoreMessages_; }
  // History messages received for the open conversation: the offset of the next page.
  int historyOffset() const { return historyOffset_; }
  // A conversation asked for before the thread list held it; opened when the list arrives.
  const QString& pendingThreadId() const { return pendingThreadId_; }
  const QString& searchTerm() const { return searchTerm_; }
  // When this desktop last marked a conversation read.
  std::optional<QDateTime> localReadMark(const QString& threadId) const;

  // Shows the chat page; set by the navigation layout while it exists.
  std::function<void()> onOpenChat;
  // A layout installs its open-chat callback on creation and removes it when it goes; a
  // layout that goes after its successor took over leaves the successor's callback alone.
  void setOpenChatHandler(QObject* owner, std::function<void()> handler);
  void clearOpenChatHandler(QObject* owner);
  bool isOpenChatOwner(const QObject* owner) const { return owner && openChatOwner_ == owner; }

  // The open conversation ---------------------------------------------------------------------
  // Opens the thread: marks it read (when the agent may), empties the messages and loads the
  // first history page. A page that arrives after another conversation was opened (or the
  // same one again, or none) is dropped.
  QCoro::Task<void> selectThread(ChatThread thread);
  // From a toast or a notification: shows the chat page, then opens the listed thread with
  // that id, or remembers the id until the thread list has loaded. Team-chat ids
  // ("team:...") belong to team chat and open nothing here.
  QCoro::Task<void> selectThreadById(QString threadId);
  void clearSelection();
  // The next older history page in front of the messages; answers the number added.
  QCoro::Task<int> loadOlderMessages();
  // Sends the agent's message to the open conversation and shows it at once as a local echo;
  // false when nothing went out (see error() for the reason, when there is one).
  bool sendMessage(const QString& text, const QList<ChatAttachment>& attachments = {});
  // A reply typed into a desktop notification, for the listed thread with that id.
  QuickReplyOutcome sendQuickReply(const QString& threadId, const QString& text);

  // Actions on the open conversation ---------------------------------------------------------
  // Transfers to the agents (take: to oneself); true when the request went out.
  bool assignSelectedThread(const QList<ChatAgent>& agents, bool take = false);
  bool takeSelectedThread();
  void resolveSelectedThread();
  // The composer's typing notice: at most one per conversation every 5 s.
  void emitTyping();
  void setSearchTerm(const QString& text);
  void runGlobalSearch(const QString& text);
  // Asks the server to e-mail the conversation as CSV: true when it did, false when there was
  // nothing to export (or no conversation is open); failures carry ChatApi's text.
  QCoro::Task<ChatResult<bool>> requestCsvExport();
  // Writes the open conversation's whole history as CSV (UTF-8, RFC 4180) to the file the
  // user picked; answers the number of messages written (0: nothing to export, no file).
  QCoro::Task<ChatResult<int>> exportConversationCsv(QString path);
  // The CSV text of messages (header row included).
  static QByteArray conversationCsv(const QList<ChatMessage>& messages);
  // Saves the tenant's chat settings; true when the request went out. A token left empty
  // keeps the stored one.
  bool saveChatSettings(const QString& brain, bool aiEnabled, const QString& aiProvider, const QString& alertEmail,
                        const QString& chatgptToken, bool emailAlertsEnabled, const QString& geminiToken);
  // Who wrote an agent message: a directory agent, or the signed-in agent.
  std::optional<ChatAgent> agentForMessage(const ChatMessage& message) const;
  bool isAgentOnline(const ChatAgent& agent) const;

  // Lifecycle ----------------------------------------------------------------------------
  // Forgets the account: identity, REST client, threads, selection, directory, queues,
  // references, online agents, typing, read marks; permissions and settings back to their
  // defaults. Loads still in flight hand nothing out.
  void clear();
  // Stops following the channel and cancels the timers; nothing is reported afterwards.
  void dispose();

  // Loading ------------------------------------------------------------------------------
  // The first load after sign-in: the identity afresh, the REST client, the registration on
  // the chat server, then the first thread page; without extension or domain the error text
  // says chat is unavailable.
  QCoro::Task<void> loadInitial();
  // Reloads the first thread page (the newest reload wins; an older one hands nothing out).
  QCoro::Task<void> loadThreads();
  // Appends the next thread page.
  QCoro::Task<void> loadMoreThreads();
  void setRoomFilter(ChatRoomStatus status);
  void setTeamChats(bool all);
  // When a conversation was last read on this desktop (the read mark writes it); a later
  // thread list shows it without unread messages until the server reports newer activity.
  void setLocalReadMark(const QString& threadId, const QDateTime& at);

  // From the start-up data, in this order: the whole object, the directory, the agent's queue
  // extensions, the queues.
  void loadSettings(const QVariantMap& data);
  void loadAgents(const QVariantList& rows);
  void loadAssignedQueueIds(const QStringList& queueExtensions);
  void loadQueues(const QVariantList& queues);

  // Display texts and counts ---------------------------------------------------------------
  QString displayQueue(const QString& queueId) const;
  QString queueLabelFor(const ChatThread& thread) const;
  QString displayAgentKey(const QString& value) const;
  QStringList displayAssignedAgents(const ChatThread& thread) const;
  // The agent's queues the thread belongs to (own queue ids or channel references), then its
  // other queues.
  QStringList queueIdsForThread(const ChatThread& thread) const;
  // The given threads that belong to the queue (queueIdsForThread holds it), in their order.
  QList<ChatThread> threadsForQueue(const QString& queueId, const QList<ChatThread>& threads) const;
  // Conversations with unread messages, per assigned queue (one in two queues counts twice).
  int unreadCount() const;
  // The sidebar's chat badge: those conversations and the team rooms with unread messages.
  int totalUnreadCount() const;

  // Window flags -------------------------------------------------------------------------
  // Team chat re-checks its open room's read state on every change.
  void setChatVisible(bool visible);
  void setWindowVisible(bool visible);
  void setWindowFocused(bool focused);

  // Team chat, created and owned here; its changes are this service's changes too.
  TeamChatService* teamChat() const { return teamChat_; }

  // Rules ----------------------------------------------------------------------------------
  // Whether two records name the same conversation (by channel: e-mail, client id and e-mail,
  // or client id else id).
  static bool isSameConversation(const ChatThread& a, const ChatThread& b);
  // The listed thread with the incoming activity, state and assignment.
  static ChatThread mergeIncoming(const ChatThread& existing, const ChatThread& incoming);
  // Trimmed, without empty ones and repeats, in id order (numbers as numbers).
  static QStringList cleanQueueIds(const QStringList& ids);
  // Every shape the tenant uses for a list of references (lists, maps, JSON texts, comma texts).
  static QStringList parseStringList(const QVariant& value);
  // Whether an assigned-agent entry of a conversation names the agent: the whole agent key,
  // the extension, the extension's agent key ("<ext>-agent-..."), or (with an e-mail) the
  // e-mail alone or as a "-"-separated part. Whole parts only: "10" does not name
  // "101-Agent-...".
  static bool entryNamesIdentity(const QString& entry, const ChatIdentity& identity);
  static bool isIdentityAssigned(const ChatThread& thread, const ChatIdentity& identity);
  // The first assigned entry that names the agent, without brackets, quotes and spaces.
  static std::optional<QString> assignedEntryFor(const ChatThread& thread, const ChatIdentity& identity);
  // A team-chat notification id ("team:" + room id + "|" + queue + "|" + room key).
  static bool isTeamNotificationId(const QString& id);
  // The text as the server will store it: sanitised until nothing more changes.
  static QString cleanMessage(const QString& text);

 Q_SIGNALS:
  void changed();
  // A toast is due (the window is visible and focused and the chat page is on screen).
  void chatToast(const tesmo::ChatToastEvent& event);

 private:
  friend class ChatServiceTestAccess;

  void handleSocketEvent(const QVariantMap& event);
  void handleLoginSession(const QVariant& data);
  void handleOnline(const QVariant& data);
  bool handleTyping(const QVariant& data);
  void handleQueueEvent(const QString& name, const QVariant& data);
  void alertBackground(const ChatThread& listed, const QVariantMap& payload);
  void mergeIntoOpen(const ChatThread& incoming, const QVariantMap& payload);
  // The open conversation is what the agent looks at: window shown and focused, the chat page
  // on its Customers side.
  bool isConversationOnScreen() const;
  // Sends the read mark of the open conversation when it is on screen with unread messages.
  void markOpenConversationRead();
  // After the channel came back: the thread list, the open conversation and the open room.
  void reloadAfterReconnect();
  // The newest history page of the open conversation, merged with what is shown.
  QCoro::Task<void> reloadConversation();
  void showNotification(const QString& title, const QString& body, const QString& threadId);
  QuickReplyOutcome sendTeamQuickReply(const QString& threadId, const QString& text);
  std::optional<ChatThread> listedLike(const ChatThread& thread) const;
  // Marks the conversation read (when the agent may); false when nothing was sent.
  bool emitReadReceipt(const ChatThread& thread);
  bool mayWrite(const ChatThread& thread) const;
  QString refusalText(const ChatThread& thread) const;
  ChatMessage localEcho(const QString& text, const std::optional<ChatAttachment>& attachment);
  // Identity and REST client, loaded on first need.
  QCoro::Task<void> ensureIdentity();
  // Drops the open conversation's messages and invalidates history pages on the way.
  void resetConversation();
  bool applyThreadStateUpdate(const ChatThread& update);
  void upsertThread(const ChatThread& thread);
  void handleSocketConnectionChange();
  void emitRegistration();
  bool emitChat(const QString& event, const OrderedJson& payload);
  ChatThread applyLocalRead(const ChatThread& thread) const;
  bool queueMatchesThread(const QString& queueId, const ChatThread& thread) const;
  void stopTypingTimers();
  QString agentHost() const;

  TeamChatService* teamChat_ = nullptr;
  QPointer<NotificationService> notifications_;
  QPointer<SipStatusSource> sip_;
  QPointer<SocketService> socket_;
  QPointer<QObject> openChatOwner_;
  QList<QMetaObject::Connection> subscriptions_;
  socketio::Scheduler* scheduler_ = &socketio::Scheduler::system();
  QHash<QString, std::shared_ptr<socketio::OneShotTimer>> typingTimers_;
  std::optional<ChatIdentity> identity_;
  std::shared_ptr<ChatApi> api_;
  ChatPermissions permissions_;
  ChatSettings settings_;
  QHash<QString, QDateTime> localReadAt_;
  ChatRoomStatus roomFilter_ = ChatRoomStatus::all;
  bool teamChats_ = true;
  bool isLoading_ = false;
  bool isLoadingMore_ = false;
  bool hasMoreThreads_ = false;
  bool isChatVisible_ = false;
  bool isWindowFocused_ = true;
  bool isWindowVisible_ = true;
  bool isSocketConnected_ = false;
  QString error_;
  QList<ChatThread> threads_;
  std::optional<ChatThread> selectedThread_;
  QList<ChatAgent> agents_;
  QMap<QString, QString> queueLabels_;
  QStringList assignedQueueIds_;
  QMap<ChatChannel::Value, QMap<QString, QStringList>> channelQueueRefs_;
  QStringList onlineAgents_;
  QStringList typingUsers_;
  std::function<QDateTime()> now_;
  QList<ChatMessage> messages_;
  // The ids of the open conversation's messages that arrived on the channel (not from a page).
  QSet<QString> liveIds_;
  bool isLoadingMessages_ = false;
  bool isLoadingOlder_ = false;
  bool hasMoreMessages_ = true;
  int historyOffset_ = 0;
  QString pendingThreadId_;
  QString searchTerm_;
  QString lastTypingThreadId_;
  QDateTime lastTypingAt_ = QDateTime::fromMSecsSinceEpoch(0);
  qint64 lastEchoMicros_ = 0;
  // Raised by every opening, closing or reset of the conversation: a history page asked for
  // under an older number belongs to another conversation and is dropped.
  quint64 conversationGeneration_ = 0;
  // Raised by every reload and by clear: a thread page asked for under an older number is
  // dropped when it arrives.
  quint64 listGeneration_ = 0;
  // The channel has connected since the account was loaded: the next connect is a reconnect.
  bool connectedBefore_ = false;
  bool disposed_ = false;
};

}  // namespace tesmo
