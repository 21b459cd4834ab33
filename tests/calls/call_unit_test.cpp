// The call side of the softphone engine without a server: the state mapping, dialled
// targets, conference hooks, missed-call counts and the audio device list.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/telephony/dial_number.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::CallStatus;
using tesmo::SipCallState;
using tesmo::SipService;
using tesmo::sip::CallDirection;

// Each state goes through callStatusFor for both directions and from several prior statuses,
// because only muted and unmuted may let the prior status through. For the other states it must
// not matter: progress gives idle even when the call was connected.
TEST(CallStateMapping, EveryStackStateMapsToItsStatusByDirectionAndMuteKeepsTheStatus) {
  struct Case {
    SipCallState state;
    CallStatus incoming;
    CallStatus outgoing;
  };
  // Direction changes the result in two rows only. At initiation an incoming call is incoming and
  // an outgoing one is calling; at stream the incoming side is already connected while the
  // outgoing side is still connecting, since the caller can have audio before the answer.
  const Case cases[] = {
      {SipCallState::initiation, CallStatus::incoming, CallStatus::calling},
      {SipCallState::connecting, CallStatus::connecting, CallStatus::connecting},
      {SipCallState::progress, CallStatus::idle, CallStatus::idle},
      {SipCallState::stream, CallStatus::connected, CallStatus::connecting},
      {SipCallState::accepted, CallStatus::connected, CallStatus::connected},
      {SipCallState::confirmed, CallStatus::connected, CallStatus::connected},
      {SipCallState::unhold, CallStatus::connected, CallStatus::connected},
      {SipCallState::hold, CallStatus::held, CallStatus::held},
      {SipCallState::refer, CallStatus::idle, CallStatus::idle},
      {SipCallState::none, CallStatus::idle, CallStatus::idle},
      {SipCallState::ended, CallStatus::ended, CallStatus::ended},
      {SipCallState::failed, CallStatus::failed, CallStatus::failed},
  };
  const CallStatus currents[] = {CallStatus::idle, CallStatus::calling, CallStatus::connecting, CallStatus::connected,
                                 CallStatus::held};
  for (const Case& c : cases) {
    // The failed comparison prints only the two statuses, so the trace names the state that
    // produced them.
    SCOPED_TRACE(tesmo::toString(c.state).toStdString());
    for (const CallStatus current : currents) {
      EXPECT_EQ(tesmo::callStatusFor(c.state, CallDirection::incoming, current), c.incoming);
      EXPECT_EQ(tesmo::callStatusFor(c.state, CallDirection::outgoing, current), c.outgoing);
    }
  }
  // Mute and unmute leave the call as it is: a ringing call rings on, a held call stays held.
  for (const SipCallState state : {SipCallState::muted, SipCallState::unmuted}) {
    SCOPED_TRACE(tesmo::toString(state).toStdString());
    for (const CallStatus current : currents) {
      // The expected value is the loop variable itself: with held as the current status, held must
      // come back for both directions.
      EXPECT_EQ(tesmo::callStatusFor(state, CallDirection::incoming, current), current);
      EXPECT_EQ(tesmo::callStatusFor(state, CallDirection::outgoing, current), current);
    }
  }
}

// A bare number takes the host and port of the account, while a full SIP address with its own host
// passes unchanged. An empty result means the target is refused.
TEST(DialledTargets, CompletedWithTheAccountHostAndCleanedOfSeparators) {
  const QString account = QStringLiteral("sip:1001@pbx.example.com:7443");
  // Brackets, hyphens and dots are dropped, but spaces stay and are percent-encoded: "+49 (30)
  // 123-45.67" becomes "+49%2030%201234567". The "#" of "*72#" is escaped as "%23" because a SIP
  // user part may not hold it raw.
  const QList<QPair<QString, QByteArray>> cases = {
      {QStringLiteral("1002"), "sip:1002@pbx.example.com:7443"},
      {QStringLiteral("+49 (30) 123-45.67"), "sip:+49%2030%201234567@pbx.example.com:7443"},
      {QStringLiteral("+49(30)123-45.67"), "sip:+49301234567@pbx.example.com:7443"},
      {QStringLiteral("tel:+4930123"), "sip:+4930123@pbx.example.com:7443"},
      {QStringLiteral("sip:bob@other.example.net"), "sip:bob@other.example.net"},
      {QStringLiteral("*72#"), "sip:*72%23@pbx.example.com:7443"},
      // Nothing that could change the request: refused.
      {QStringLiteral("bob@host>;evil"), ""},
      {QStringLiteral("bob@ho st"), ""},
      {QStringLiteral(""), ""},
      {QStringLiteral("sip:"), ""},
  };
  for (const auto& [target, expected] : cases) {
    SCOPED_TRACE(target.toStdString());
    // Qt treats a null and an empty byte array as equal, so the refused rows do not fix which of
    // the two is returned.
    EXPECT_EQ(tesmo::sip::CallAgent::targetUri(target, account), expected);
  }
}

// Here spaces are removed as well, unlike in targetUri, and digits of other scripts turn into
// ASCII. Text without a single digit gives an empty string, even if it holds a "+".
TEST(DialNumbers, ContactNumbersAreCutToTheCharactersAPhoneSystemDials) {
  // In "+1 (555) +0100" the first "+" is kept and the second dropped along with the brackets and
  // spaces, which leaves "+15550100".
  const QList<std::pair<QString, QString>> cases = {
      {QStringLiteral("+44 20 7946 0011"), QStringLiteral("+442079460011")},
      {QStringLiteral("(415) 555-0199"), QStringLiteral("4155550199")},
      {QStringLiteral(" 0201.555.42 "), QStringLiteral("020155542")},
      {QStringLiteral("*72#"), QStringLiteral("*72#")},
      {QStringLiteral("+1 (555) +0100"), QStringLiteral("+15550100")},  // a "+" only in front
      {QString::fromUtf8("\u0660\u0661\u0662"), QStringLiteral("012")},    // Arabic-Indic digits
      {QString::fromUtf8("\uFF11\uFF12\uFF13"), QStringLiteral("123")},    // full-width digits
      {QStringLiteral("n/a"), QString()},
      {QStringLiteral(" + "), QString()},
      {QString(), QString()},
  };
  for (const auto& [number, dialable] : cases) {
    SCOPED_TRACE(number.toStdString());
    EXPECT_EQ(tesmo::normalizeDialNumber(number), dialable);
  }
}

// Numbers as address books write them, read by rule: what is dialled and the extension that is not.
TEST(DialNumbers, ContactNumbersAreReadByTheRulesTheyAreWrittenWith) {
  // An empty number stands for a refusal, and then the extension has to be empty too.
  struct Case {
    QString written;
    QString number;  // empty: not dialled
    QString extension;
  };
  // The bracketed zero depends on what precedes it: after "+44" it is dropped, giving
  // "+442079460011", but without a country code it is dialled, giving "02079460011". A leading
  // word is skipped when a colon follows, as in "Tel:", whereas "FLOWERS 1-800" is refused. An
  // extension marker needs digits after it, so "555-0100 x" is refused as a whole rather than
  // dialled without its extension.
  const Case cases[] = {
      {QStringLiteral("+1 555 0100 ext. 23"), QStringLiteral("+15550100"), QStringLiteral("23")},
      {QStringLiteral("+1 555 0100 EXT 23"), QStringLiteral("+15550100"), QStringLiteral("23")},
      {QStringLiteral("+1 555 0100 x23"), QStringLiteral("+15550100"), QStringLiteral("23")},
      {QStringLiteral("555-0100x7"), QStringLiteral("5550100"), QStringLiteral("7")},
      {QStringLiteral("(415) 555-0199 extension 4567"), QStringLiteral("4155550199"), QStringLiteral("4567")},
      {QStringLiteral("+49 30 1234567;ext=89"), QStringLiteral("+49301234567"), QStringLiteral("89")},
      {QStringLiteral("0201 55542 ext: 12"), QStringLiteral("020155542"), QStringLiteral("12")},
      {QStringLiteral("+44 (0)20 7946 0011"), QStringLiteral("+442079460011"), {}},
      {QStringLiteral("+49 (0) 30 1234567"), QStringLiteral("+49301234567"), {}},
      {QStringLiteral("(0)20 7946 0011"), QStringLiteral("02079460011"), {}},  // inside the country it is dialled
      {QStringLiteral("+44 20 7946 0011"), QStringLiteral("+442079460011"), {}},
      {QStringLiteral("Tel: +1 555 0100"), QStringLiteral("+15550100"), {}},
      {QStringLiteral("Mobile : 0171 555 0100"), QStringLiteral("01715550100"), {}},
      {QStringLiteral("*72#"), QStringLiteral("*72#"), {}},
      {QString::fromUtf8("\u0660\u0661\u0662 x \u0663"), QStringLiteral("012"), QStringLiteral("3")},
      // Letters in or after the number: keeping the digits would call another number.
      {QStringLiteral("1-800-FLOWERS"), {}, {}},
      {QStringLiteral("1 800 FLOWERS ext. 2"), {}, {}},
      {QStringLiteral("555-0100 mobile"), {}, {}},
      {QStringLiteral("FLOWERS 1-800"), {}, {}},
      {QString::fromUtf8("+7 495 123-45-67 \u0434\u043e\u0431. 89"), {}, {}},
      {QStringLiteral("555-0100 x"), {}, {}},
      {QStringLiteral("n/a"), {}, {}},
      {QStringLiteral("ext. 23"), {}, {}},
      {QStringLiteral(" + "), {}, {}},
      {QString(), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written.toStdString());
    const tesmo::ContactDialNumber dial = tesmo::contactDialNumber(c.written);
    EXPECT_EQ(dial.number, c.number);
    // This also covers refused numbers: "1 800 FLOWERS ext. 2" must not hand back the "2" on its
    // own.
    EXPECT_EQ(dial.extension, c.extension);
  }
}

// With no current call, the operations from answer to sendDtmf only have to return without
// crashing; blindTransfer must also report false.
TEST(CallSideWithoutCall, OperationsDoNothingAndDialingWithoutConnectionFailsQuietly) {
  SipService sip;
  QStringList failures;
  // Connected before the first operation, so a dial failure raised by any of them would be
  // recorded, not just one from placeCall.
  QObject::connect(&sip, &SipService::dialFailure, [&](const QString& t) { failures << t; });
  sip.answer();
  sip.decline();
  sip.hangup();
  sip.toggleHold(true);
  sip.toggleMute(true);
  sip.sendDtmf(QStringLiteral("1"));
  EXPECT_FALSE(sip.blindTransfer(QStringLiteral("1003")));
  EXPECT_FALSE(sip.hasCurrentCall());
  // Signed out: no pre-dial check, the stack has no user agent, no dial failure.
  EXPECT_FALSE(testenv::run(sip.placeCall(QStringLiteral("1002"))));
  EXPECT_TRUE(failures.isEmpty());
}

// The slot has no context object, so it runs directly inside each emit and the list can be checked
// right after a call without running the event loop.
TEST(ConferenceHooks, EnterUpdateEscalateExit) {
  SipService sip;
  QList<tesmo::ConferenceState> published;
  QObject::connect(&sip, &SipService::conferenceStateChanged, [&](const tesmo::ConferenceState& s) { published << s; });
  const QList<tesmo::ConferenceParticipant> two{{QStringLiteral("1002"), QStringLiteral("Bob")},
                                                {QStringLiteral("1003"), QStringLiteral("Carol")}};
  sip.updateConferenceParticipants(two);  // no conference: nothing
  sip.escalateConference(QStringLiteral("8000"));
  EXPECT_TRUE(published.isEmpty());

  // Starting with Bob alone makes the later update to both participants a visible change.
  sip.enterConferenceMode(QStringLiteral("conf-1"), two.mid(0, 1));
  EXPECT_TRUE(sip.isConferenceMode());
  sip.updateConferenceParticipants(two);
  sip.escalateConference(QStringLiteral("8000"));
  // This has to be an ASSERT, since the lines below index into the list. The three entries come
  // from entering, updating and escalating; the two calls made before entering add none.
  ASSERT_EQ(published.size(), 3);
  // Each entry is a full snapshot rather than a difference. The room number is unset until
  // escalation, which fills in "8000", turns the last field true and keeps the participants of the
  // update before it.
  EXPECT_EQ(published[0], (tesmo::ConferenceState{QStringLiteral("conf-1"), std::nullopt, two.mid(0, 1), false}));
  EXPECT_EQ(published[1], (tesmo::ConferenceState{QStringLiteral("conf-1"), std::nullopt, two, false}));
  EXPECT_EQ(published[2], (tesmo::ConferenceState{QStringLiteral("conf-1"), QStringLiteral("8000"), two, true}));

  sip.exitConferenceMode();
  EXPECT_FALSE(sip.isConferenceMode());
  EXPECT_FALSE(sip.conferenceState());
  // Leaving clears the state but publishes nothing, so a listener that relies on the signal alone
  // is not told of the exit.
  EXPECT_EQ(published.size(), 3);
}

// Negative counts are raised to zero before they are compared with the last value. The inputs 5,
// 5, -3, -1 thus become 5, 5, 0, 0, and only the first 5 and the first 0 are published.
TEST(MissedCalls, FromTheServerNegativeIsZeroAndRepeatsPublishNothing) {
  SipService sip;
  QList<SipService::UnreadCounts> counts;
  QObject::connect(&sip, &SipService::unreadCountsChanged, [&](const SipService::UnreadCounts& c) { counts << c; });
  sip.setMissedCallsFromServer(5);
  sip.setMissedCallsFromServer(5);
  sip.setMissedCallsFromServer(-3);
  sip.setMissedCallsFromServer(-1);
  ASSERT_EQ(counts.size(), 2);
  EXPECT_EQ(counts[0].value(QStringLiteral("missed_calls")), 5);
  EXPECT_EQ(counts[1].value(QStringLiteral("missed_calls")), 0);
  // A Qt map also returns 0 for a key it does not hold, so this passes with or without a voicemail
  // entry.
  EXPECT_EQ(counts[1].value(QStringLiteral("voicemails")), 0);
  EXPECT_EQ(sip.missedCalls(), 0);
}

// The stores are emptied first because a device choice left by another test would change the
// selection expected here.
TEST(CallAudioDevices, DefaultListedOnceAndChoicesStored) {
  testenv::resetStores();
  using tesmo::media::AudioDevice;
  SipService sip;
  // A fixed list replaces the real devices, so the result does not depend on the machine's sound
  // hardware.
  sip.setDeviceLister([] {
    return QList<AudioDevice>{
        {QStringLiteral("default"), QStringLiteral("default (Speakers)"), QStringLiteral("audiooutput")},
        {QStringLiteral("mic-1"), QStringLiteral("Microphone"), QStringLiteral("audioinput")},
        {QStringLiteral("spk-1"), QStringLiteral("Speakers"), QStringLiteral("audiooutput")},
        {QStringLiteral("hdmi"), QStringLiteral("HDMI"), QStringLiteral("audiooutput")},
    };
  });
  // The choice must be stored before initAudioDevices, which picks it up as the selected output.
  platform::Preferences::instance().setString(SipService::kAudioOutputKey, QStringLiteral("hdmi"));
  testenv::run(sip.initAudioDevices());
  EXPECT_EQ(sip.selectedOutputId(), QStringLiteral("hdmi"));
  // Nothing was stored for the input, so it stays unset although a microphone is listed.
  EXPECT_FALSE(sip.selectedInputId());
  // Three outputs are listed but two remain: "default (Speakers)" already names the device
  // "Speakers", so "spk-1" is left out.
  ASSERT_EQ(sip.audioOutputDevices().size(), 2);
  EXPECT_EQ(sip.audioOutputDevices()[0].id, QStringLiteral("default"));
  EXPECT_EQ(sip.audioOutputDevices()[1].id, QStringLiteral("hdmi"));

  sip.switchAudioInput(QStringLiteral("mic-1"));
  sip.switchAudioOutput(std::nullopt);
  EXPECT_EQ(platform::Preferences::instance().getString(SipService::kAudioInputKey), QStringLiteral("mic-1"));
  // Choosing no device removes the key instead of storing an empty value.
  EXPECT_FALSE(platform::Preferences::instance().contains(SipService::kAudioOutputKey));
  // The chosen microphone is what calls capture from.
  EXPECT_EQ(sip.mediaEngine().inputDevice(), QStringLiteral("mic-1"));
  // In the media engine, the absent choice shows as an empty device name.
  EXPECT_EQ(sip.mediaEngine().outputDevice(), QString());
}

}  // namespace
