#pragma once
// An in-memory SIP peer in place of the WebSocket: a registrar with digest authentication
// whose answers the test chooses (or withholds).
#include <QList>
#include <QPointer>

#include "sip/sip_message.h"
#include "sip/sip_transport.h"

namespace siptest {

class FakeSipServer : public tesmo::sip::SipTransport {
  Q_OBJECT
 public:
  using SipMessage = tesmo::sip::SipMessage;
  using TransportState = tesmo::sip::TransportState;
  explicit FakeSipServer(QObject* parent = nullptr) : SipTransport(parent) {}

  void open() override;
  void close() override { state_ = TransportState::disconnected; }
  bool send(const QByteArray& message) override;
  TransportState state() const override { return state_; }
  QByteArray viaTransport() const override { return "WSS"; }

  // The peer closes the connection.
  void drop();
  // A request from the server to the user agent; its answer lands in `answers`.
  void deliver(const SipMessage& request);

  int count(const QByteArray& method) const;
  QList<SipMessage> requests(const QByteArray& method) const;

  // Behaviour.
  bool refuseConnect = false;
  bool silent = false;            // receives everything, answers nothing
  QByteArray realm = "tenant.test";
  QByteArray password = "right-password";
  QByteArray qop;                 // offered qop ("auth"), empty for none
  int optionsStatus = 200;
  int minExpires = 0;             // > 0: shorter expiries get 423
  int grantExpires = 0;           // > 0: the expiry the registrar grants instead of the asked one
  int inviteStatus = 486;         // final answer to an INVITE
  bool challengeInvite = false;   // INVITE without credentials gets 407 first
  QList<SipMessage> received;
  QList<SipMessage> answers;      // the user agent's answers to deliver()

 private:
  void handle(const SipMessage& request);
  void reply(const SipMessage& request, int code, const QByteArray& reason, const QList<QPair<QByteArray, QByteArray>>& headers = {});
  bool authorized(const SipMessage& request) const;
  TransportState state_ = TransportState::disconnected;
  int nonceCounter_ = 0;
};

}  // namespace siptest
