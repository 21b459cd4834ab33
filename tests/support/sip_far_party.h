#pragma once
// A far party for call tests: a second instance of our own user agent, registered with the
// simulator's SIP server (bob, 1002 by default), sending a sine tone and driven by the test:
// answer, hang up, keypad tones, hold, transfers it is asked for. It can speak the SDP of other
// user agents (a browser softphone's re-offers, a broken peer) by changing what it sends.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <functional>
#include <memory>

#include "media/media_session.h"
#include "sip/sip_dialog.h"
#include "sip/sip_message.h"
#include "sip/sip_user_agent.h"
#include "tesmo_desktop/core/telephony/sip_call.h"

namespace testenv {

class SipFarParty : public QObject {
  Q_OBJECT
 public:
  explicit SipFarParty(QString user = QStringLiteral("1002"), QString password = QStringLiteral("bob-sip-secret"),
                       double toneHz = 880.0);
  ~SipFarParty() override;

  // Registers with the simulator's Kamailio; true once registered.
  bool start();
  void stop();

  // Behaviour for incoming calls.
  bool autoAnswer = false;
  bool acceptRefer = true;  // REFER answered 202 and NOTIFY "SIP/2.0 200 OK"
  int rejectCode = 0;       // when set, incoming calls are refused with it
  // Re-offers say a=setup:actpass, as a browser's do; an answer to one that takes the DTLS role
  // this party already has is refused as a browser refuses it ("Failed to set SSL role for the
  // transport"): the party hangs up.
  bool browserDtls = false;
  // Headers added to every INVITE that places a call (e.g. the simulator's outside caller
  // number, see tools/tenant-sim/kamailio).
  QList<QPair<QByteArray, QByteArray>> inviteHeaders;
  // The SDP body of every message this party sends, changed on the way (a broken peer).
  std::function<QByteArray(const tesmo::sip::SipMessage& message)> rewriteSdp;
  // False: a media connection that fails here goes unnoticed (the call stays up at this end),
  // so that only the other end reacts.
  bool noticesMediaFailure = true;

  // The last call (incoming or placed).
  std::shared_ptr<tesmo::SipCall> call;
  std::shared_ptr<tesmo::SipCall> dial(const QString& target);
  bool answer();
  bool earlyMedia();
  void hangup();
  bool hold(bool onHold);
  bool sendDtmf(const QString& tones);

  // What happened.
  int incomingCalls = 0;
  QList<tesmo::SipCallState> states;
  QList<QChar> digits;
  QList<tesmo::media::MediaDirection> directions;
  QStringList referTargets;
  QString lastRemoteIdentity;
  QList<QByteArray> offersReceived;  // SDP of every INVITE and re-INVITE that reached this party
  QStringList dtlsRoleConflicts;     // answers refused for taking this party's DTLS role
  tesmo::sip::SipUserAgent& userAgent() { return ua_; }
  tesmo::media::MediaStats stats() const;
  quint64 framesReceived() const { return stats().framesReceived; }

 private:
  void adopt(const std::shared_ptr<tesmo::SipCall>& c);
  friend class FarPartyTransport;
  QByteArray sending(const QByteArray& bytes);
  void received(const QByteArray& bytes);
  tesmo::media::MediaSession* newMedia();

  QString user_;
  QString password_;
  double toneHz_;
  tesmo::sip::SipUserAgent ua_;
  tesmo::sip::CallAgent* agent_ = nullptr;
  std::vector<std::shared_ptr<tesmo::SipCall>> calls_;
  QHash<QByteArray, QByteArray> dtlsRoles_;  // this party's DTLS role per Call-ID, once settled
};

}  // namespace testenv
