#pragma once
// SIP transactions over a reliable transport (RFC 3261 section 17): requests are sent once
// (no retransmission timers), a client transaction ends at its final answer, at Timer B/F
// (64*T1) or when the transport fails; an INVITE client transaction ACKs a non-2xx answer
// itself. Server transactions absorb retransmitted requests and answer CANCEL.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "sip/log_limiter.h"
#include "sip/sip_message.h"
#include "sip/sip_transport.h"

namespace tesmo::sip {

inline constexpr int kTimerT1Ms = 500;

QByteArray newBranch();
QByteArray randomToken(int bytes = 8);

class ClientTransaction : public QObject {
  Q_OBJECT
 public:
  const SipMessage& request() const { return request_; }
  QByteArray branch() const { return branch_; }
  bool isFinished() const { return finished_; }

 Q_SIGNALS:
  void provisionalResponse(const tesmo::sip::SipMessage& response);
  void finalResponse(const tesmo::sip::SipMessage& response);
  // No final answer within 64*T1.
  void timedOut();
  // The request could not be sent or the transport closed before the final answer.
  void transportError(const QString& reason);

 private:
  friend class TransactionLayer;
  ClientTransaction(SipMessage request, QObject* parent);
  SipMessage request_;
  QByteArray branch_;
  QByteArray method_;
  QTimer timer_;
  bool finished_ = false;
};

class ServerTransaction : public QObject {
  Q_OBJECT
 public:
  const SipMessage& request() const { return request_; }
  // A response that copies Via, From, To (with a tag added when missing), Call-ID and CSeq.
  SipMessage makeResponse(int code, const QByteArray& reason) const;
  // Sends a response made by makeResponse (extra headers and a body may have been added).
  bool send(const SipMessage& response);
  bool respond(int code, const QByteArray& reason);
  bool hasFinalResponse() const { return finalSent_; }
  QByteArray localTag() const { return localTag_; }

 Q_SIGNALS:
  // The peer CANCELled this INVITE before a final answer (200 to the CANCEL is already sent).
  void cancelled();

 private:
  friend class TransactionLayer;
  ServerTransaction(SipMessage request, class TransactionLayer* layer);
  SipMessage request_;
  QPointer<TransactionLayer> layer_;
  QByteArray key_;
  QByteArray localTag_;
  QByteArray lastResponse_;
  bool finalSent_ = false;
};

class TransactionLayer : public QObject {
  Q_OBJECT
 public:
  TransactionLayer(SipTransport* transport, QObject* parent = nullptr);
  ~TransactionLayer() override;

  // Sends a request whose top Via carries a branch. The transaction reports on its signals
  // (a send failure is reported on the next turn of the event loop) and deletes itself after
  // its last signal.
  ClientTransaction* sendRequest(const SipMessage& request);
  // Sends a request outside any transaction (the ACK of a 2xx).
  bool sendStateless(const SipMessage& message);
  // Fails every running client transaction (the transport is gone).
  void failAll(const QString& reason);
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

 Q_SIGNALS:
  // A new request (not a retransmission). ACKs of 2xx answers come here too; they must not
  // be answered.
  void requestReceived(tesmo::sip::ServerTransaction* transaction);
  // A response that no transaction waits for (2xx retransmissions of an INVITE).
  void strayResponse(const tesmo::sip::SipMessage& response);
  void parseError(const QByteArray& reason);

 private:
  friend class ServerTransaction;
  void onMessage(const QByteArray& bytes);
  void handleResponse(const SipMessage& response);
  void handleRequest(const SipMessage& request);
  void finishClient(ClientTransaction* tx);
  void sendAckForNon2xx(ClientTransaction* tx, const SipMessage& response);
  bool transmit(const QByteArray& bytes);

  QPointer<SipTransport> transport_;
  QHash<QByteArray, QPointer<ClientTransaction>> clients_;  // branch + method
  QHash<QByteArray, QPointer<ServerTransaction>> servers_;  // branch + method
  int timeoutMs_ = 64 * kTimerT1Ms;
  // A peer can send these at any rate: their log lines are limited.
  LogLimiter malformedLog_{QStringLiteral("SipUserAgent")};
  LogLimiter strayLog_{QStringLiteral("SipUserAgent")};
};

}  // namespace tesmo::sip
