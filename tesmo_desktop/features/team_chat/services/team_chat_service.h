#pragma once
// The whole state of team chat, the agents' internal rooms: the agent's own extensions, the
// room list (newest activity first), the open room with its history, in-room and lobby search,
// unread counts and read marks, sends awaiting the server's copy (10 s), a room creation
// awaiting its answer (15 s) and a room a notification asked for. It talks to the server only
// through the requests of TeamChatContract on the chat event "communicate" and follows the
// "group chat ..." answers. Failures are reported as notices (a snack bar on the chat page);
// every visible change ends with changed(). The customer chat service creates and owns it.
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/chat/models/chat_toast_event.h"
#include "tesmo_desktop/features/team_chat/models/team_chat_models.h"

namespace tesmo {

class TeamChatService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxMessageLength = 500;
  static constexpr qint64 kMaxAttachmentBytes = 20'971'520;
  static constexpr int kSendTimeoutMs = 10'000;
  static constexpr int kCreateTimeoutMs = 15'000;
  static constexpr int kSearchDebounceMs = 350;
  static constexpr int kHighlightMs = 2000;
  static constexpr int kMaxGlobalHits = 10;

  // What the owner gives: each is asked whenever the current value is needed.
  struct Hooks {
    std::function<bool(const QString& event, const OrderedJson& payload)> emitEvent;
    std::function<bool()> isConnected;
    std::function<std::optional<ChatIdentity>()> identity;
    std::function<QList<ChatAgent>()> agents;
    std::function<QString()> defaultChatSound;
    std::function<bool()> isChatVisible;
    std::function<bool()> isWindowFocused;
    std::function<bool()> isWindowVisible;
    std::function<void(const ChatToastEvent&)> toast;
    std::function<void(const QString& title, const QString& body, const QString& id)> notify;
    std::function<bool(const ChatAgent&)> isAgentOnline;
  };

  explicit TeamChatService(Hooks hooks, QObject* parent = nullptr);
  ~TeamChatService() override;

  // The clock of the send, create, search and highlight timers (tests).
  void setScheduler(socketio::Scheduler* scheduler);

  // State ----------------------------------------------------------------------------------
  const TeamChatAliases& aliases() const { return aliases_; }
  QList<TeamChatGroup> groups() const { return groups_; }
  bool groupsLoaded() const { return groupsLoaded_; }
  bool isLoadingGroups() const { return isLoadingGroups_; }
  bool lobbyActive() const { return lobbyActive_; }
  const std::optional<TeamChatGroup>& activeGroup() const { return activeGroup_; }
  QList<TeamChatMessage> messages() const { return messages_; }
  bool isLoadingHistory() const { return isLoadingHistory_; }
  const QString& highlightedMessageId() const { return highlightedMessageId_; }
  quint64 scrollRequest() const { return scrollRequest_; }
  const QString& scrollTargetId() const { return scrollTargetId_; }
  bool isSearchingInGroup() const { return isSearchingInGroup_; }
  bool hasSearchedInGroup() const { return hasSearchedInGroup_; }
  QList<TeamChatMessage> inGroupResults() const { return inGroupResults_; }
  const QString& globalSearchTerm() const { return globalSearchTerm_; }
  bool isGlobalSearching() const { return isGlobalSearching_; }
  QList<TeamChatSearchHit> globalResults() const { return globalResults_; }
  int unreadRoomCount() const;
  // The socket is connected and a room is open.
  bool canSend() const;
  // Sends not yet echoed by the server, per room.
  int pendingSends(const QString& roomId) const { return pendingSends_.value(roomId); }
  const std::optional<TeamChatTarget>& pendingTarget() const { return pendingTarget_; }
  // The tenant host attachment addresses use.
  QString host() const;

  // Rooms and lobby ------------------------------------------------------------------------
  void requestGroups();
  void setLobbyActive(bool active);
  QList<TeamChatGroup> visibleGroups(const QString& fallback = QStringLiteral("Team group")) const;
  static QString displayNameOf(const TeamChatGroup& room, const QString& fallback);
  void openGroup(const TeamChatGroup& room, const QString& jumpToMessageId = {});
  void closeGroup();
  void openFromNotification(const TeamChatTarget& target);
  void openSearchHit(const TeamChatSearchHit& hit);

  // Messages -------------------------------------------------------------------------------
  // Sends to the open room; true when the request went out (the message enters the history
  // with the server's copy).
  bool send(const QString& text, const std::optional<ChatAttachment>& attachment = std::nullopt);
  // A reply typed into a room's notification: sent like the composer's, and followed until the
  // server's copy arrives; a refusal or a missing copy is reported by quickReplyFailed.
  bool sendToRoom(const QString& roomId, const QString& text);
  void jumpToMessage(const QString& messageId);
  bool isMine(const TeamChatMessage& message) const;
  std::optional<ChatAgent> agentFor(const QString& extension) const;

  // Search ---------------------------------------------------------------------------------
  void searchInGroup(const QString& term);
  void clearInGroupSearch();
  void setGlobalSearchTerm(const QString& term);

  // Members --------------------------------------------------------------------------------
  // done gets none when the room was created, else the reason it was not.
  void createGroup(const QString& name, const QList<ChatAgent>& agents,
                   std::function<void(std::optional<TeamChatNotice>)> done);
  bool isCreating() const { return createDone_ != nullptr; }
  QList<ChatAgent> selectableAgents();
  QStringList memberIdsOf(const TeamChatGroup& room) const;
  bool updateMembers(const TeamChatGroup& room, const QStringList& memberIds);
  bool leave(const TeamChatGroup& room);
  bool isAgentOnline(const ChatAgent& agent) const { return hooks_.isAgentOnline && hooks_.isAgentOnline(agent); }

  // Read state, identity, lifecycle ----------------------------------------------------------
  void handleVisibilityChanged();
  void handleIdentityChanged();
  // After the channel came back: the open room's history again (with what was sent during the
  // outage), shown without moving the reader.
  void reloadOpenRoom();
  // One chat event of the real-time channel, {event, data}.
  void handleEvent(const QVariantMap& event);
  void clear();
  void dispose();

 Q_SIGNALS:
  void changed();
  void notice(const tesmo::TeamChatNotice& notice);
  // A notification reply that the server refused or never confirmed: the room's notification
  // id, the reply's text and why (the notice of the refusal or of the time-out).
  void quickReplyFailed(const QString& notificationId, const QString& text, const tesmo::TeamChatNotice& reason);

 private:
  friend class TeamChatServiceTestAccess;
  bool refreshAliases();
  bool emitRequest(const OrderedJson& payload);
  void raise(TeamChatNoticeKind kind, const QString& message = {});
  void resetConversation();
  bool sendTo(const TeamChatGroup& room, const QString& text, const std::optional<ChatAttachment>& attachment);
  void trackPendingSend(const QString& roomId);
  void clearPendingSend(const QString& roomId, bool all);
  void failQuickReplies(const QString& roomId, const TeamChatNotice& reason);
  void emitRead(const TeamChatGroup& room);
  void setUnread(const QString& roomId);
  bool isViewing(const QString& roomId) const;
  void highlight(const QString& messageId);
  void requestScroll(const QString& targetId);
  void finishCreate(std::optional<TeamChatNotice> result);
  QList<TeamChatMember> membersFor(const QList<ChatAgent>& agents) const;
  bool openPendingTarget(bool report);
  int indexOf(const QString& roomId) const;
  void upsert(const TeamChatGroup& room);
  bool removeGroup(const QString& roomId);
  void runGlobalSearch();
  void alert(const TeamChatGroup& room, const TeamChatMessage& message);

  void onGroupList(const QVariantMap& p);
  void onGroupCreated(const QVariantMap& p);
  void onGroupUpdated(const QVariantMap& p);
  void onGroupDeleted(const QVariantMap& p);
  void onHistory(const QVariantMap& p);
  void onMessage(const QVariantMap& p);
  void onRead(const QVariantMap& p);
  void onSearchResults(const QVariantMap& p);
  void onGlobalResults(const QVariantMap& p);

  Hooks hooks_;
  socketio::Scheduler* scheduler_ = &socketio::Scheduler::system();
  TeamChatAliases aliases_;
  QList<TeamChatGroup> groups_;
  bool groupsLoaded_ = false;
  bool isLoadingGroups_ = false;
  bool lobbyActive_ = false;
  std::optional<TeamChatGroup> activeGroup_;
  QList<TeamChatMessage> messages_;
  bool isLoadingHistory_ = false;
  QString historyRequestId_;
  QString pendingJumpId_;
  QString highlightedMessageId_;
  std::unique_ptr<socketio::OneShotTimer> highlightTimer_;
  quint64 scrollRequest_ = 0;
  QString scrollTargetId_;
  bool isSearchingInGroup_ = false;
  bool hasSearchedInGroup_ = false;
  QList<TeamChatMessage> inGroupResults_;
  QString globalSearchTerm_;
  bool isGlobalSearching_ = false;
  QList<TeamChatSearchHit> globalResults_;
  std::unique_ptr<socketio::OneShotTimer> globalSearchTimer_;
  QString pendingCreateId_;
  std::function<void(std::optional<TeamChatNotice>)> createDone_;
  std::unique_ptr<socketio::OneShotTimer> createTimer_;
  QHash<QString, int> pendingSends_;
  QHash<QString, std::shared_ptr<socketio::OneShotTimer>> pendingSendTimers_;
  std::optional<TeamChatTarget> pendingTarget_;
  // Notification replies awaiting the server's copy, per room (their sanitised texts).
  QHash<QString, QStringList> quickReplies_;
  // The history asked for is a reload after a reconnect: it keeps the reader's place.
  bool reloadingHistory_ = false;
  // The open room's messages that arrived after its history was asked for: the answer may have
  // been made before them, so they are kept beside it.
  QList<TeamChatMessage> arrivedWhileLoading_;
  // A room whose history arrived while the window was hidden: its read mark waits for the window.
  QString readOwed_;
  bool visibilityCheckQueued_ = false;
  bool disposed_ = false;
};

}  // namespace tesmo
