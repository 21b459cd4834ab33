#pragma once
// A far party for call tests: a second instance of our own user agent, registered with the
// simulator's SIP server (bob, 1002 by default), sending a sine tone and driven by the test:
// answer, hang up, keypad tones, hold, transfers it is asked for.
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

#include "media/media_session.h"
#include "sip/sip_dialog.h"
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
  tesmo::sip::SipUserAgent& userAgent() { return ua_; }
  tesmo::media::MediaStats stats() const;
  quint64 framesReceived() const { return stats().framesReceived; }

 private:
  void adopt(const std::shared_ptr<tesmo::SipCall>& c);
  tesmo::media::MediaSession* newMedia();

  QString user_;
  QString password_;
  double toneHz_;
  tesmo::sip::SipUserAgent ua_;
  tesmo::sip::CallAgent* agent_ = nullptr;
  std::vector<std::shared_ptr<tesmo::SipCall>> calls_;
};

}  // namespace testenv
