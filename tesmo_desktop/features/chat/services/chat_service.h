#pragma once
// The one customer-chat state holder of the main window. It follows the chat events of the
// real-time channel (agent registration on every connect, "login session", online agents,
// typing, settings and permissions, conversation updates), loads the thread list in pages
// from the tenant, and keeps the account data the start-up load hands it (chat settings,
// queue references per channel, the agent's queues, the agent directory, queue labels).
// Every change ends with changed(); lists are handed out as copies.
//
// Chat writes go only through SocketService::emitChatEvent, built by ChatContractMapper.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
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
#include "tesmo_desktop/features/chat/models/chat_identity.h"
#include "tesmo_desktop/features/chat/models/chat_permissions.h"
#include "tesmo_desktop/features/chat/models/chat_settings.h"
#include "tesmo_desktop/features/chat/models/chat_thread.h"

namespace tesmo {

class ChatApi;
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

  // Each collaborator may be absent (the start-up data tests use the loaders alone).
  explicit ChatService(NotificationService* notifications = nullptr, SipStatusSource* sip = nullptr,
                       SocketService* socket = nullptr, QObject* parent = nullptr);
  ~ChatService() override;

  // The clock of the typing timers (tests).
  void setScheduler(socketio::Scheduler* scheduler) { scheduler_ = scheduler ? scheduler : &socketio::Scheduler::system(); }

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

  // Shows the chat page; set by the navigation layout while it exists.
  std::function<void()> onOpenChat;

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
  // Conversations with unread messages, per assigned queue (one in two queues counts twice).
  int unreadCount() const;
  // The sidebar's chat badge.
  int totalUnreadCount() const;

  // Window flags -------------------------------------------------------------------------
  void setChatVisible(bool visible) { isChatVisible_ = visible; }
  void setWindowVisible(bool visible) { isWindowVisible_ = visible; }
  void setWindowFocused(bool focused) { isWindowFocused_ = focused; }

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

 Q_SIGNALS:
  void changed();

 private:
  friend class ChatServiceTestAccess;

  void handleSocketEvent(const QVariantMap& event);
  void handleLoginSession(const QVariant& data);
  void handleOnline(const QVariant& data);
  bool handleTyping(const QVariant& data);
  void handleQueueEvent(const QString& name, const QVariant& data);
  bool applyThreadStateUpdate(const ChatThread& update);
  void upsertThread(const ChatThread& thread);
  void handleSocketConnectionChange();
  void emitRegistration();
  void emitChat(const QString& event, const OrderedJson& payload);
  ChatThread applyLocalRead(const ChatThread& thread) const;
  bool queueMatchesThread(const QString& queueId, const ChatThread& thread) const;
  void stopTypingTimers();
  QString agentHost() const;

  QPointer<NotificationService> notifications_;
  QPointer<SipStatusSource> sip_;
  QPointer<SocketService> socket_;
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
  // Raised by every reload and by clear: a thread page asked for under an older number is
  // dropped when it arrives.
  quint64 listGeneration_ = 0;
  bool disposed_ = false;
};

}  // namespace tesmo
