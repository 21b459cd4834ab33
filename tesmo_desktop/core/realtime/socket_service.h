#pragma once
// The one real-time channel: a Socket.IO connection over WebSocket to port 9443 of the
// tenant host. It follows the softphone's connection status (connects when the status
// leaves notLoggedIn, resets when it returns there), identifies the user and the device,
// learns this installation's SIP registration Call-ID through "myDevices", turns every
// inbound event into a typed signal, and is the only place that writes to the channel.
//
// Signals and the streams they carry:
//   statusEvent ("status"), profileEvent ("profile"), presenceSnapshot ("presenceSnapshot"),
//   ringProgress ("ringProgress"), queueConfigBoard ("queueConfigBoard"),
//   queueCallboard ("queueCallboard"), queueAgentboard ("queueAgentboard2"),
//   chatEvent (the 28 chat events, as {event, data}), deviceNotification
//   ("notification-receiver"), callControlEvent (three call-control events), forcedSignOut
//   ("sipKill" naming this session, "accessChanged" disabling the extension),
//   ownCallActivity ("lastActive" naming the user), chameleonModeChanges and
//   permissionModeChanges; changed() is the change notification of the service's state.
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/client.h"
#include "socketio/packet.h"
#include "socketio/scheduler.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/realtime/socket_events.h"
#include "tesmo_desktop/core/utils/ordered_json.h"

namespace tesmo {

class SocketService : public QObject {
  Q_OBJECT
 public:
  // A value read from a store, or the reason it could not be read.
  struct TextResult {
    std::optional<QString> value;
    QString error;
  };
  using Headers = QList<std::pair<QByteArray, QByteArray>>;
  // Creates (without connecting) the Socket.IO client for url, auth map and handshake headers.
  using SocketFactory =
      std::function<socketio::Client*(const QUrl& url, const socketio::OrderedMap& auth, const Headers& headers, QObject* parent)>;
  using TextSource = std::function<QCoro::Task<TextResult>()>;

  static constexpr int kPort = 9443;
  static constexpr int kIdentityFallbackMs = 20000;
  static constexpr int kMyDevicesAckMs = 8000;
  static constexpr int kMyDevicesRetryMs = 5000;
  static constexpr int kFavoriteAckMs = 8000;
  static constexpr int kReconnectDelayMs = 3000;
  static constexpr int kReconnectDelayMaxMs = 5000;
  static constexpr double kRandomizationFactor = 0.5;
  static constexpr int kConnectTimeoutMs = 20000;
  // When the server ended the channel (a DISCONNECT of its own, a refused CONNECT, or a message
  // larger than the channel takes) the client stays closed; the channel then starts over with
  // a new socket after a back-off that doubles from 3 s up to 60 s (+-50 %), or at once when
  // the softphone comes online. A connection that lasts 30 s resets the back-off.
  static constexpr int kRecoveryDelayMs = 3000;
  static constexpr int kRecoveryDelayMaxMs = 60000;
  static constexpr int kRecoveryStableMs = 30000;
  static constexpr int kParkSlots = 5;

  static const QStringList& chatEventNames();     // the 28 inbound chat events, in registration order
  static const QStringList& chatEmitNames();      // what emitChatEvent may send
  static const QStringList& callEmitNames();      // what emitCallEvent may send
  static const QStringList& callControlEventNames();

  static inline const QString kSipKillMessage = QStringLiteral("This session was disconnected from another of your devices.");
  static inline const QString kDisabledMessage =
      QStringLiteral("Your extension has been disabled. Please contact your administrator.");

  explicit SocketService(SipStatusSource* sip, QObject* parent = nullptr);
  ~SocketService() override;

  // Replaceable parts (tests): the socket factory, the install-id source, the session-cookie
  // reader, and the scheduler of the service's own timers (20 s, 8 s, 5 s).
  void setSocketFactory(SocketFactory factory) { socketFactory_ = std::move(factory); }
  void setInstallIdSource(TextSource source) { installIdSource_ = std::move(source); }
  void setCookieReader(TextSource reader) { cookieReader_ = std::move(reader); }
  void setScheduler(socketio::Scheduler* scheduler);
  // The random source of the recovery back-off's spread, a number in [0, 1) (tests: fixed).
  void setRandomSource(std::function<double()> random) { random_ = std::move(random); }
  // True while the channel waits to start over after the server ended it.
  bool recoveryPending() const { return recoveryTimer_.isActive(); }
  static socketio::Client* defaultSocketFactory(const QUrl& url, const socketio::OrderedMap& auth, const Headers& headers,
                                                QObject* parent);

  // Identity -------------------------------------------------------------------------
  bool hasIdentity() const;
  // The channel's identity from the start-up data.
  void setDashboardIdentity(const QString& agentuuid, const QString& walltoken);
  // The myDevices lookup of this installation's registration Call-ID.
  void resolveRegistrationCallId();
  std::optional<QString> registrationCallId() const { return registrationCallId_; }

  // Lifecycle --------------------------------------------------------------------------
  // Tears the socket down, empties the park slots and notifies.
  void disconnectChannel();
  void dispose();

  // State ------------------------------------------------------------------------------
  bool isConnected() const { return isConnected_; }
  QStringList parkedSlots() const { return parkedSlots_; }
  std::optional<int> chameleonMode() const { return chameleonMode_; }
  std::optional<int> permissionMode() const { return permissionMode_; }
  std::optional<bool> callControl() const { return callControl_; }
  // The current Socket.IO client (none without a socket).
  socketio::Client* socket() const { return socket_; }

  // Outbound (each refused with a log line while the channel is down; nothing is queued) --
  // The chat server reads the payload's members in order: they are sent as given.
  bool emitChatEvent(const QString& name, const OrderedJson& payload);
  bool emitCallEvent(const QString& name, const QString& payload);
  bool emitFavorite(const QString& extension, bool favorite);
  // The same, asking the server to acknowledge: answered gets true when it took the change
  // (an empty answer, true, or an object whose "ok" is not false), false when it refused, and
  // none when no answer came within kFavoriteAckMs.
  bool emitFavorite(const QString& extension, bool favorite, std::function<void(std::optional<bool>)> answered);
  bool parkCall(const QString& callId, int slot);
  bool retrieveParkedCall(int slot);
  bool emitSupervisorAction(const QString& name, const QString& agentExtension);

  // Modes from the start-up data (none leaves a mode as it is).
  void seedModes(std::optional<int> chameleonMode, std::optional<int> permissionMode);

  // Inbound ----------------------------------------------------------------------------
  // Dispatches one inbound event (the socket's handler; public for tests and measurements).
  void handleInbound(const QString& name, const QJsonArray& args);
  // The same for an event as the socket hands it over, its arguments not read yet: the boards
  // and chat events are read straight into the Qt values of their signals.
  void handleInboundEvent(const socketio::InboundEvent& event);
  // The shared handler of "sipKill", "accessChanged", "missedCall2", "lastActive" and
  // "chameleon-receiver".
  void handleServerEvent(const QString& name, const QJsonValue& payload);
  static std::optional<QList<QVariantMap>> parsePresenceSnapshot(const QJsonValue& payload);
  static QList<QVariantMap> parseRingProgress(const QJsonValue& payload, QString* error = nullptr);
  static QMap<QString, QString> parseQueueAgentboard(const QJsonValue& payload, QString* error = nullptr);

  // The auth map of the CONNECT packet, members in the server's expected order.
  static socketio::OrderedMap buildSocketAuth(const QString& token, const QString& channel, const QString& extension,
                                              const QString& agentuuid, const QString& deviceId);
  // This installation's Call-ID in a myDevices answer, or none.
  static std::optional<QString> registrationCallIdFromMyDevices(const QJsonValue& answer, const QString& installId);

 Q_SIGNALS:
  void changed();
  // Every connect of a socket, after changed(): also the first connect of a new socket after a
  // tear-down, which changed() alone does not show as a change of isConnected().
  void channelConnected();
  void statusEvent(const QVariantMap& data);
  void profileEvent(const QVariantMap& data);
  void presenceSnapshot(const QList<QVariantMap>& extensions);
  void ringProgress(const QList<QVariantMap>& rows);
  void queueConfigBoard(const QList<QVariantMap>& rows);
  void queueCallboard(const QList<QVariantMap>& rows);
  void queueAgentboard(const QMap<QString, QString>& names);
  void chatEvent(const QVariantMap& event);
  void deviceNotification(const QVariantMap& data);
  void callControlEvent(const tesmo::SocketCallControlEvent& event);
  void forcedSignOut(const QString& message);
  void ownCallActivity();
  void chameleonModeChanges(int mode);
  void permissionModeChanges(int mode);
  // The server sent a message larger than the channel takes (socketio::kMaxMessageBytes): the
  // channel was dropped and starts over after the growing recovery back-off. Once per sign-in,
  // so that the user is told once.
  void messageTooLarge();

 private:
  void onSipStatus(AppConnectionStatus status);
  bool handleInboundFast(const socketio::InboundEvent& event, int kind);
  void deliverChatEvent(const QString& name, QVariant&& data);
  void armIdentityFallback();
  void startConnect(bool allowIncomplete);
  QCoro::Task<void> connectSocket(bool allowIncomplete);
  void registerListeners(socketio::Client* socket);
  // After a disconnect or connect error: when the client will not try again by itself, drop
  // it and start over later.
  void checkSocketAlive(socketio::Client* socket, const QString& why);
  void scheduleRecovery(const QString& why);
  void recoverNow();
  void teardownSocket();
  void resetForSignOut();
  void resolveRegistrationCallIdSoon();
  QCoro::Task<void> lookupRegistrationCallId();
  void emitWithAck(const QString& event, const QJsonValue& data, std::function<void(std::optional<QJsonValue>)> done,
                   int timeoutMs = kMyDevicesAckMs);
  void applyChameleonMode(int value, bool fromServer);
  void applyPermissionMode(int value, bool fromServer);
  bool sendEvent(const QString& event, const QJsonValue& data);

  QPointer<SipStatusSource> sip_;
  QPointer<socketio::Client> socket_;
  QString socketHost_;
  QStringList parkedSlots_;
  bool isConnected_ = false;
  std::optional<int> chameleonMode_;
  std::optional<int> permissionMode_;
  std::optional<bool> callControl_;
  QMetaObject::Connection sipSubscription_;
  SocketFactory socketFactory_;
  TextSource installIdSource_;
  TextSource cookieReader_;
  std::optional<QString> walltoken_;
  QString agentuuid_;
  QString identityKey_;
  socketio::Scheduler* scheduler_;
  socketio::OneShotTimer fallbackTimer_;
  std::optional<socketio::OrderedMap> lastAuth_;
  bool reconnectedForIdentity_ = false;
  bool connecting_ = false;
  quint64 generation_ = 0;
  std::optional<QString> registrationCallId_;
  bool myDevicesUnavailableLogged_ = false;
  int myDevicesRetryCount_ = 0;
  socketio::OneShotTimer retryTimer_;
  socketio::OneShotTimer recoveryTimer_;
  socketio::OneShotTimer stableTimer_;
  socketio::Backoff recoveryBackoff_{kRecoveryDelayMs, kRecoveryDelayMaxMs, kRandomizationFactor};
  std::function<double()> random_;
  bool disposed_ = false;
  // The user has been told of a message too large since the last sign-in.
  bool tooLargeReported_ = false;
  // The {event, data} map of the last chat event (its values null), used again for the next
  // one when no subscriber kept it.
  QVariantMap chatEvent_;
};

}  // namespace tesmo

