#pragma once
// The SIP user agent: one registration (REGISTER with digest authentication and refresh
// before expiry), out-of-dialog requests such as OPTIONS, and answers to requests from the
// server. Requests that need a dialog (INVITE and what follows) are built on createRequest,
// sendRequest and the request handler.
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "sip/log_limiter.h"
#include "sip/sip_message.h"
#include "sip/sip_transaction.h"
#include "sip/sip_transport.h"

namespace tesmo::sip {

enum class DtmfMode { rfc2833, info };

// The settings record the user agent is started with.
struct SipUaSettings {
  QUrl webSocketUrl;
  QList<QPair<QByteArray, QByteArray>> webSocketExtraHeaders;
  QString httpUserAgent;        // User-Agent of the WebSocket handshake
  QString sipUri;               // the account's address of record
  QString registrarServer;
  QString authorizationUser;
  QString password;             // held in memory only; never logged
  QString displayName;
  QString userAgent;            // SIP User-Agent header
  int registerExpires = 120;
  DtmfMode dtmfMode = DtmfMode::rfc2833;
  bool registerOnStart = true;
  // Media defaults the call layer applies (one public STUN server, RFC 4028 timers on).
  QStringList iceServers = {QStringLiteral("stun:stun.l.google.com:19302")};
  bool sessionTimers = true;
  int iceGatheringTimeoutMs = 500;
};

enum class RegistrationState { none, registered, unregistered, registrationFailed };
QString toString(RegistrationState state);

// Who ended a request without success: the server answered with an error (remote), or no
// answer came (time-out, transport failure: local).
enum class Originator { local, remote };

// Empty on success, else the reason.
using SipError = std::optional<QString>;

// One request with its answer, retried once with credentials when challenged (401/407).
class OutgoingRequest : public QObject {
  Q_OBJECT
 public:
  const SipMessage& request() const { return request_; }

 Q_SIGNALS:
  void provisional(const tesmo::sip::SipMessage& response);
  // A final answer (2xx or error, after authentication when it was asked for).
  void answered(const tesmo::sip::SipMessage& response);
  // No final answer: time-out or transport failure.
  void failedLocally(const QString& cause);
  // After answered or failedLocally; the object is deleted later.
  void finished();

 private:
  friend class SipUserAgent;
  OutgoingRequest(class SipUserAgent* ua, SipMessage request);
  void send();
  void onFinal(const SipMessage& response);
  void finish();

  class SipUserAgent* ua_;
  SipMessage request_;
  int authAttempts_ = 0;
  QByteArray lastNonce_;
  bool done_ = false;
};

class SipUserAgent : public QObject {
  Q_OBJECT
 public:
  using TransportFactory = std::function<SipTransport*(const SipUaSettings&, QObject* parent)>;
  using RequestHandler = std::function<bool(ServerTransaction*)>;

  explicit SipUserAgent(QObject* parent = nullptr);
  ~SipUserAgent() override;

  // Tests put an in-memory transport in place of the WebSocket.
  void setTransportFactory(TransportFactory factory) { transportFactory_ = std::move(factory); }
  // Timer B/F of the transactions (64*T1 = 32 s by default).
  void setTransactionTimeoutMs(int ms) { transactionTimeoutMs_ = ms; }

  // Starts a user agent with these settings; one that runs is stopped first.
  void start(const SipUaSettings& settings);
  // Stops the user agent: a registered one sends its un-REGISTER, then the transport closes.
  // Reports nothing to the listener.
  void stop();

  bool hasUserAgent() const { return started_; }
  bool isConnected() const;
  bool isConnecting() const;
  bool isRegistered() const { return started_ && registered_; }
  const SipUaSettings& settings() const { return settings_; }

  // Sends REGISTER (a REGISTER already under way is not doubled).
  SipError registerNow();
  // Sends REGISTER with expiry 0 and waits for its answer (at most 5 s).
  QCoro::Task<SipError> unregister();

  // OPTIONS to target. Exactly one of the callbacks is called, at most once.
  SipError sendOptions(const QByteArray& target, const QByteArray& contentType,
                       std::function<void(const SipMessage&)> onSuccess,
                       std::function<void(Originator, const QString&)> onFailure);

  // Building blocks for dialogs.
  // A request with Via, Max-Forwards, From (own address, new tag unless given), To,
  // Call-ID (new unless given), CSeq and User-Agent filled in.
  SipMessage createRequest(const QByteArray& method, const QByteArray& requestUri, const QByteArray& to,
                           const QByteArray& callId = {}, quint32 cseq = 1, const QByteArray& fromTag = {}) const;
  // Sends it; an answer of 401/407 is retried with credentials. nullptr without a transport.
  OutgoingRequest* sendRequest(const SipMessage& request);
  bool sendStateless(const SipMessage& message);
  // Handler for requests from the network; returns true when it took the request.
  void setRequestHandler(RequestHandler handler) { requestHandler_ = std::move(handler); }
  QByteArray contactUri() const;
  QByteArray viaHost() const { return viaHost_; }

 Q_SIGNALS:
  void registrationStateChanged(tesmo::sip::RegistrationState state, const QString& cause);
  void transportStateChanged(tesmo::sip::TransportState state);

 private:
  friend class OutgoingRequest;
  void onTransportState(TransportState state, const QString& reason);
  void onRequest(ServerTransaction* tx);
  void sendRegister(int expires);
  void onRegisterAnswer(const SipMessage& response, int requestedExpires);
  void onRegisterFailed(const QString& cause);
  void scheduleRefresh(int grantedExpires);
  QByteArray fromHeader(const QByteArray& tag) const;
  // REGISTERs after the first answer the registrar's last challenge right away (refreshes
  // and the un-REGISTER of stop() then need no second round trip).
  void authorizeRegister(SipMessage& request);
  SipMessage makeRegister(int expires);
  QByteArray nextRegisterCseq();

  SipUaSettings settings_;
  bool started_ = false;
  bool registered_ = false;
  QPointer<SipTransport> transport_;
  QPointer<TransactionLayer> transactions_;
  QPointer<OutgoingRequest> registerInFlight_;
  int registerInFlightExpires_ = -1;
  QTimer refreshTimer_;
  TransportFactory transportFactory_;
  RequestHandler requestHandler_;
  int transactionTimeoutMs_ = 64 * kTimerT1Ms;
  QByteArray viaHost_;
  QByteArray contactUser_;
  QByteArray registerCallId_;
  QByteArray registerFromTag_;
  quint32 registerCseq_ = 0;
  quint64 generation_ = 0;
  struct CachedChallenge {
    QByteArray header;  // "Authorization" or "Proxy-Authorization"
    QByteArray challenge;
    quint32 nonceCount = 1;
  };
  std::optional<CachedChallenge> registerChallenge_;
  LogLimiter refusedLog_{QStringLiteral("SipUserAgent")};
};

}  // namespace tesmo::sip
