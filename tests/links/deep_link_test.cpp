// Link parsing (tel, callto, sip, sips and the product scheme), repeat suppression and the
// one-time auto-login token.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/session/dial_link_settings_service.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AutoLoginDeepLink;
using tesmo::DeepLinkService;
using tesmo::DialDeepLink;
using tesmo::TelUri;

// Feeds literal links to the parsers and then to DeepLinkService, which publishes what it accepts
// as a dial, meeting or login signal that a QSignalSpy counts. The parser tests are tables in
// which a row pairs a link with its expected result, and an empty expectation marks a link that
// must be refused. The service tests drive a clock of their own and start from reset stores,
// because repeat suppression depends on time and the login token on a saved digest. The last test
// covers the dial confirmation setting, which loads with a delay and is saved in the same
// preferences.
struct TelCase {
  const char* link;
  // Empty when the link must be refused; the other two fields are then not looked at.
  std::optional<QString> number;
  // Rows that leave this out still check something: the parsed link must have no extension.
  std::optional<QString> ext = std::nullopt;
  std::optional<QString> phoneContext = std::nullopt;
};

TEST(TelUriTest, ParsesTheCallableLinksAndRefusesTheRest) {
  const QString forty = QStringLiteral("1234567890123456789012345678901234567890");
  // The number is cleaned, not just copied: "%23" decodes to "#", a raw "#" stays part of the
  // number, and spaces, brackets and hyphens go, so "(555) 12-34" gives 5551234. Letters refuse
  // the link. Parameter names ignore case and the first one wins, so ";EXT=1;ext=2" gives 1, while
  // ";=x" and ";novalue=" are skipped. A sip link needs an "@" with a dialable user before it, and
  // a password after the user is dropped.
  const std::vector<TelCase> cases{
      {"tel:+1-55-12", QStringLiteral("+15512")},
      {"tel:*72%23", QStringLiteral("*72#")},
      {"tel:*72#", QStringLiteral("*72#")},
      {"TEL:555", QStringLiteral("555")},
      {"tel:555;ext=22;phone-context=+1", QStringLiteral("555"), QStringLiteral("22"), QStringLiteral("+1")},
      {"tel:555;EXT=1;ext=2;=x;novalue=", QStringLiteral("555"), QStringLiteral("1")},
      {"sip:1001@switch", QStringLiteral("1001")},
      {"sips:1001:secret@switch", QStringLiteral("1001")},
      {"sip:alice@switch", std::nullopt},
      {"sip:1001", std::nullopt},
      {"sip:@switch", std::nullopt},
      {"callto://555", QStringLiteral("555")},
      {"callto:+49 30 1234", QStringLiteral("+49301234")},
      {"tel:(555) 12-34", QStringLiteral("5551234")},
      {"tel:call-me", std::nullopt},
      {"tel:---", std::nullopt},
      {"tel:", std::nullopt},
      {"mailto:555", std::nullopt},
      {"tesmo://dial/555", std::nullopt},
  };
  for (const TelCase& c : cases) {
    SCOPED_TRACE(c.link);
    const auto parsed = TelUri::tryParse(QString::fromUtf8(c.link));
    // Asserted, not expected, because the checks below dereference both optionals.
    ASSERT_EQ(parsed.has_value(), c.number.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->number, *c.number);
    EXPECT_EQ(parsed->ext, c.ext);
    EXPECT_EQ(parsed->phoneContext, c.phoneContext);
    EXPECT_TRUE(parsed->toDialLink().autoDial);
  }
  const auto longest = TelUri::tryParse(QStringLiteral("tel:") + forty);
  ASSERT_TRUE(longest);
  // A number that is too long is cut to its first 32 characters, not refused.
  EXPECT_EQ(longest->number, forty.left(32));
  const auto withPlus = TelUri::tryParse(QStringLiteral("tel:+") + forty);
  ASSERT_TRUE(withPlus);
  EXPECT_EQ(withPlus->number.size(), 32);
  // The "+" counts towards the limit: 1 sign and 31 digits make 32.
  EXPECT_EQ(withPlus->number, QStringLiteral("+") + forty.left(31));
}

// A sip link's number belongs to the phone system it names: the host travels with the dial
// link (lower case, without a port); tel and callto links name none.
TEST(TelUriTest, SipLinksCarryTheirHostToTheDialLink) {
  // User, password, port and parameters are stripped from the host. The brackets of an IPv6
  // address stay, and its inner colons are not taken for the start of a port: "[2001:db8::1]:5060"
  // gives "[2001:db8::1]".
  const QList<std::pair<QString, std::optional<QString>>> cases{
      {QStringLiteral("sip:1001@switch"), QStringLiteral("switch")},
      {QStringLiteral("sips:1001:secret@PBX.Example.com:5061;transport=tls"), QStringLiteral("pbx.example.com")},
      {QStringLiteral("sip:1001@[2001:db8::1]:5060"), QStringLiteral("[2001:db8::1]")},
      {QStringLiteral("tel:+15550100"), std::nullopt},
      {QStringLiteral("callto:555"), std::nullopt},
  };
  for (const auto& [link, host] : cases) {
    SCOPED_TRACE(link.toStdString());
    const auto parsed = TelUri::tryParse(link);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, host);
    EXPECT_EQ(parsed->toDialLink().sipHost, host);
  }
  // A sip link without a host names no phone system: not callable.
  EXPECT_FALSE(TelUri::tryParse(QStringLiteral("sip:1001@")));
  // A port alone does not count as a host.
  EXPECT_FALSE(TelUri::tryParse(QStringLiteral("sip:1001@:5060")));
}

TEST(DialDeepLinkTest, ProductDialLinksAndTheirAutoDialFlag) {
  struct Case {
    const char* link;
    // Empty for a link that is not a product dial link or has no dialable number.
    std::optional<DialDeepLink> expected;
  };
  // Scheme, host and flag value ignore case, and "tesmoapp" works as a host like "dial". Auto-dial
  // is switched on by autodial=1, autodial=TRUE or a bare "&" after the number. The path is
  // decoded before it is cleaned, so "%2B49%20301" becomes "+49 301" and then "+49301". Only the
  // first path segment is read, which is why "/extra" changes nothing.
  const std::vector<Case> cases{
      {"tesmo://dial/555", DialDeepLink{QStringLiteral("555"), false}},
      {"tesmo://dial/555&", DialDeepLink{QStringLiteral("555"), true}},
      {"tesmo://DIAL/555?autodial=TRUE", DialDeepLink{QStringLiteral("555"), true}},
      {"tesmo://tesmoapp/555?autodial=1", DialDeepLink{QStringLiteral("555"), true}},
      {"TESMO://tesmoapp/555?autodial=0", DialDeepLink{QStringLiteral("555"), false}},
      {"tesmo://dial/%2B49%20301", DialDeepLink{QStringLiteral("+49301"), false}},
      {"tesmo://dial/555/extra", DialDeepLink{QStringLiteral("555"), false}},
      {"tesmo://dial/", std::nullopt},
      {"tesmo://dial", std::nullopt},
      {"tesmo://dial/abc", std::nullopt},
      {"tesmo://call/555", std::nullopt},
      {"tel:555", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Comparing the optionals covers refusal and content in one check.
    EXPECT_EQ(DialDeepLink::tryParse(QString::fromUtf8(c.link)), c.expected);
  }
}

TEST(DialDeepLinkTest, SanitizeKeepsOnlyDialableCharacters) {
  EXPECT_EQ(DialDeepLink::sanitizeNumber(QStringLiteral("+1 (555) 12-34")), QStringLiteral("+15551234"));
  EXPECT_EQ(DialDeepLink::sanitizeNumber(QStringLiteral("5+5")), QStringLiteral("55"));  // only a leading "+"
  // A "+" with nothing after it is no number, although "*#" below is one without any digit.
  EXPECT_EQ(DialDeepLink::sanitizeNumber(QStringLiteral("+")), std::nullopt);
  EXPECT_EQ(DialDeepLink::sanitizeNumber(QStringLiteral("")), std::nullopt);
  EXPECT_EQ(DialDeepLink::sanitizeNumber(QStringLiteral("*#")), QStringLiteral("*#"));
  // The same limit of 32 characters as for tel links.
  EXPECT_EQ(DialDeepLink::sanitizeNumber(QString(40, QLatin1Char('9'))), QString(32, QLatin1Char('9')));
}

TEST(MeetDeepLinkTest, AcceptsOnlyWellFormedMeetingLinks) {
  struct Case {
    const char* link;
    const char* page;  // null: not a meeting link
  };
  // The origin must appear exactly once and be a bare origin: no user, path or query, and https
  // unless the host is localhost. A single trailing slash is accepted, as the second row shows.
  // The code may hold hyphens but no underscore, and the five characters of "abc12" are too few.
  // The link's own host must be plain "meet", without user or port.
  const std::vector<Case> cases{
      {"tesmo://meet/abc-123?origin=https://meet.example.com", "https://meet.example.com/meet/m/abc-123"},
      {"TESMO://meet/abc-123?origin=https%3A%2F%2Fmeet.example.com%2F", "https://meet.example.com/meet/m/abc-123"},
      {"tesmo://meet/abc-123?origin=http://localhost:8080", "http://localhost:8080/meet/m/abc-123"},
      {"tesmo://meet/abc-123?origin=http://meet.example.com", nullptr},
      {"tesmo://meet/abc12?origin=https://meet.example.com", nullptr},
      {"tesmo://meet/abc_123?origin=https://meet.example.com", nullptr},
      {"tesmo://meet/abc-123/x?origin=https://meet.example.com", nullptr},
      {"tesmo://meet/abc-123", nullptr},
      {"tesmo://meet/abc-123?origin=https://a.example&origin=https://b.example", nullptr},
      {"tesmo://meet/abc-123?origin=https://user@meet.example.com", nullptr},
      {"tesmo://meet/abc-123?origin=https://meet.example.com/path", nullptr},
      {"tesmo://meet/abc-123?origin=https://meet.example.com?q=1", nullptr},
      {"tesmo://meet:99/abc-123?origin=https://meet.example.com", nullptr},
      {"tesmo://u@meet/abc-123?origin=https://meet.example.com", nullptr},
      {"tesmo://dial/abc-123?origin=https://meet.example.com", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const auto link = tesmo::meet::MeetDeepLink::tryParse(QString::fromUtf8(c.link));
    ASSERT_EQ(link.has_value(), c.page != nullptr);
    // The key is the full page address, so the plain and the percent-encoded spelling of an origin
    // give the same key.
    if (link) EXPECT_EQ(link->key(), QString::fromUtf8(c.page));
  }
}

class DeepLinkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    service = std::make_unique<DeepLinkService>();
    // The service asks this function for the time, so a test moves time on by adding to now,
    // without waiting.
    service->setClock([this] { return now; });
  }
  // Milliseconds.
  qint64 now = 100000;
  std::unique_ptr<DeepLinkService> service;
};

// The two seconds run from the last published link, not from the last one seen. The repeats at
// 1900 and 1999 ms are dropped without restarting the window; had they restarted it, the link at
// 2000 ms would have been dropped too.
TEST_F(DeepLinkServiceTest, RepeatsOfTheSameLinkWithinTwoSecondsArePublishedOnce) {
  QSignalSpy dials(service.get(), &DeepLinkService::dialEvents);
  service->handleLink(QStringLiteral("tel:555"));
  now += 1900;
  service->handleLink(QStringLiteral("tel:555"));
  EXPECT_EQ(dials.count(), 1);
  now += 99;  // 1999 ms after the first: still a repeat
  service->handleLink(QStringLiteral("tel:555"));
  EXPECT_EQ(dials.count(), 1);
  now += 1;  // exactly 2 s after the last published one
  service->handleLink(QStringLiteral("tel:555"));
  EXPECT_EQ(dials.count(), 2);
  service->handleLink(QStringLiteral("tel:556"));
  // Only the latest link is remembered. No time has passed since 555 was published, but 556 came
  // in between, so both count: 2 + 2 = 4.
  service->handleLink(QStringLiteral("tel:555"));  // differs from the last one: published
  EXPECT_EQ(dials.count(), 4);
  EXPECT_EQ(dials.at(3).at(0).value<DialDeepLink>(), (DialDeepLink{QStringLiteral("555"), true}));
}

TEST_F(DeepLinkServiceTest, MeetingLinksAreRecognisedByTheirPageAddress) {
  QSignalSpy meets(service.get(), &DeepLinkService::meetEvents);
  QSignalSpy dials(service.get(), &DeepLinkService::dialEvents);
  service->handleLink(QStringLiteral("tesmo://meet/abc-123?origin=https://m.example.com"));
  now += 500;
  service->handleLink(QStringLiteral("tesmo://meet/abc-123?origin=https%3A%2F%2Fm.example.com%2F"));  // same page
  EXPECT_EQ(meets.count(), 1);
  // 500 + 1500 = 2000 ms after the published link, so the window has just ended.
  now += 1500;
  service->handleLink(QStringLiteral("tesmo://meet/abc-123?origin=https://m.example.com"));
  EXPECT_EQ(meets.count(), 2);
  // A meeting link must not reach the dialer as well.
  EXPECT_EQ(dials.count(), 0);
  EXPECT_EQ(meets.at(0).at(0).value<tesmo::meet::MeetDeepLink>().meetingUri,
            QUrl(QStringLiteral("https://m.example.com/meet/m/abc-123")));
}

TEST_F(DeepLinkServiceTest, MeetingPageAddressesAreMeetingLinksOfTheirOrigin) {
  QSignalSpy meets(service.get(), &DeepLinkService::meetEvents);
  struct Case {
    const char* argument;
    const char* meetingUri;  // empty: not a meeting link
  };
  // Scheme and host are lower-cased and a port is kept. A query is cut off the meeting address,
  // but a fragment, a user or a further path segment refuses the link.
  const Case cases[] = {
      {"https://m.example.com:8443/meet/m/abc123", "https://m.example.com:8443/meet/m/abc123"},
      {"HTTPS://M.example.com/meet/m/abc-123", "https://m.example.com/meet/m/abc-123"},
      {"http://localhost:3000/meet/m/abc123", "http://localhost:3000/meet/m/abc123"},
      {"http://m.example.com/meet/m/abc123", ""},    // plain http off the loopback
      {"https://m.example.com/meet/m/abc12", ""},    // code too short
      {"https://m.example.com/meet/m/abc_123", ""},  // not a code
      {"https://m.example.com/meet/m/abc123/x", ""},
      {"https://u@m.example.com/meet/m/abc123", ""},
      {"https://m.example.com/meet/m/abc123?x=1", "https://m.example.com/meet/m/abc123"},  // a query says nothing of the meeting
      {"https://m.example.com:8443/meet/m/abc-123?utm_source=mail&pwd=", "https://m.example.com:8443/meet/m/abc-123"},
      {"https://m.example.com/meet/m/abc123#x", ""},
      {"https://m.example.com/other/abc123", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const QString argument = QString::fromLatin1(c.argument);
    // An empty expected address starts with the terminating zero, so this is false for the refused
    // rows.
    const bool meeting = *c.meetingUri != 0;
    // The filter for launch arguments and the handler below must agree on what counts as a link.
    EXPECT_EQ(DeepLinkService::isLinkArgument(argument), meeting);
    meets.clear();
    // Well past the two-second window, so no row can be swallowed as a repeat of an earlier one.
    now += 5000;
    service->handleLinkArguments({argument});
    ASSERT_EQ(meets.count(), meeting ? 1 : 0);
    if (meeting) {
      EXPECT_EQ(meets.at(0).at(0).value<tesmo::meet::MeetDeepLink>().meetingUri, QUrl(QString::fromLatin1(c.meetingUri)));
    }
  }
  // The address and the tesmo link of the same meeting are one link: the second is a repeat.
  meets.clear();
  now += 5000;
  service->handleLink(QStringLiteral("https://m.example.com/meet/m/abc123"));
  service->handleLink(QStringLiteral("tesmo://meet/abc123?origin=https://m.example.com"));
  EXPECT_EQ(meets.count(), 1);
}

// A token is good for one login. What is saved is its SHA-256 digest, which is enough to recognise
// the token later without keeping it readable in the preferences or the log.
TEST_F(DeepLinkServiceTest, AutoLoginTokenIsPublishedOnceAndKeptOnlyAsItsDigest) {
  QSignalSpy logins(service.get(), &DeepLinkService::events);
  testenv::LogCapture logs;
  const QString token = QStringLiteral("Secret-Token-123");
  const QString link = QStringLiteral("tesmo://autologin?token=%1&domain=tenant.example.com").arg(token);
  service->handleLink(link);
  ASSERT_EQ(logins.count(), 1);
  EXPECT_EQ(logins.at(0).at(0).value<AutoLoginDeepLink>(),
            (AutoLoginDeepLink{token, QStringLiteral("tenant.example.com")}));
  const QString stored = platform::Preferences::instance().getString(QStringLiteral("last_processed_autologin_token"));
  // sha256("Secret-Token-123"), lower-case hex
  EXPECT_EQ(stored, QStringLiteral("d2797052050e5f5f288030f7dd1a92156854498b0d04dbde76bd3158ebe52b87"));

  // Past the two-second window, so it is the saved digest that has to stop the link, not the
  // repeat check.
  now += 10000;
  service->handleLink(link);
  // A new service (a restart) reads the same record.
  DeepLinkService restarted;
  QSignalSpy again(&restarted, &DeepLinkService::events);
  // This service has seen no link yet, so only the preferences can tell it that the token was
  // used.
  restarted.handleLink(link);
  EXPECT_EQ(logins.count(), 1);
  EXPECT_EQ(again.count(), 0);
  EXPECT_TRUE(logs.contains(QStringLiteral("DeepLinkService: Skipping already-processed autologin token")));
  // The link is logged with its token parameter removed and the domain kept.
  EXPECT_TRUE(logs.contains(QStringLiteral("DeepLinkService: Received URI: tesmo://autologin?domain=tenant.example.com")));
  EXPECT_TRUE(logs.linesContainingAny({token}).isEmpty());
  // Without a stored key the loop below would pass without checking anything.
  EXPECT_FALSE(platform::Preferences::instance().keys().isEmpty());
  for (const QString& key : platform::Preferences::instance().keys()) {
    EXPECT_FALSE(platform::Preferences::instance().value(key).toString().contains(token)) << key;
  }

  // Another token is published.
  service->handleLink(QStringLiteral("tesmo://autologin?token=other&domain=tenant.example.com"));
  // The saved digest blocks its own token only, not later logins.
  EXPECT_EQ(logins.count(), 2);
}

TEST_F(DeepLinkServiceTest, IncompleteAutoLoginLinksAreDroppedWithTheirLogLine) {
  QSignalSpy logins(service.get(), &DeepLinkService::events);
  testenv::LogCapture logs;
  // An empty domain, no domain at all, and an empty token: an empty value is treated like a
  // missing one.
  for (const char* link : {"tesmo://autologin?token=abc&domain=", "tesmo://autologin?token=abc",
                           "tesmo://autologin?domain=tenant.example.com&token="}) {
    service->handleLink(QString::fromUtf8(link));
  }
  EXPECT_EQ(logins.count(), 0);
  // One line for each of the three links.
  EXPECT_EQ(logs.linesContainingAny({QStringLiteral("DeepLinkService: Missing token or domain in URI")}).size(), 3);
  // A dropped link leaves no record, so its token does not count as processed.
  EXPECT_FALSE(platform::Preferences::instance().contains(QStringLiteral("last_processed_autologin_token")));
}

TEST_F(DeepLinkServiceTest, LaunchArgumentsCarryTheLinksAndNothingElse) {
  QSignalSpy dials(service.get(), &DeepLinkService::dialEvents);
  QSignalSpy logins(service.get(), &DeepLinkService::events);
  testenv::LogCapture logs;
  // Must be set before initialize(), which reads the arguments and handles the links among them.
  service->setInitialArguments([] { return QStringList{QStringLiteral("--minimized"), QStringLiteral("callto://555")}; });
  service->initialize();
  EXPECT_EQ(dials.count(), 1);
  // The same link forwarded by a second launch right away reaches the consumers once.
  service->handleLinkArguments({QStringLiteral("callto://555")});
  // Launch arguments and forwarded ones share the same repeat check.
  EXPECT_EQ(dials.count(), 1);
  service->handleLinkArguments({QStringLiteral("/tmp/file.txt"), QStringLiteral("-platform"), QStringLiteral("xcb"),
                                QStringLiteral("tesmo://autologin?token=t1&domain=d.example"),
                                QStringLiteral("sip:alice@switch"), QStringLiteral("https://example.com/x")});
  // Of the six arguments only the login link is published. "sip:alice@switch" counts as a link and
  // is logged, but has no dialable number.
  EXPECT_EQ(logins.count(), 1);
  EXPECT_EQ(dials.count(), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral("DeepLinkService: not a callable telephone URI: sip:alice@switch")));
  // Arguments that are not links must not show up in the log at all, since they can be file paths
  // or addresses of other pages.
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("/tmp/file.txt"), QStringLiteral("https://example.com")}).isEmpty());
}

TEST_F(DeepLinkServiceTest, TelParametersAreOnlyLoggedAndNothingIsPublishedAfterDispose) {
  QSignalSpy dials(service.get(), &DeepLinkService::dialEvents);
  testenv::LogCapture logs;
  service->handleLink(QStringLiteral("tel:555;ext=22;phone-context=+1"));
  ASSERT_EQ(dials.count(), 1);
  // The extension is parsed but not added to the number that is dialed.
  EXPECT_EQ(dials.at(0).at(0).value<DialDeepLink>().number, QStringLiteral("555"));
  EXPECT_TRUE(logs.contains(QStringLiteral("DeepLinkService: ignoring ;ext=22 — the dialer has no post-dial DTMF path")));
  EXPECT_TRUE(logs.contains(
      QStringLiteral("DeepLinkService: ignoring ;phone-context=+1 — dialing the local number as given")));
  // After this, handleLink still may be called but publishes nothing.
  service->dispose();
  service->handleLink(QStringLiteral("tel:777"));
  EXPECT_EQ(dials.count(), 1);
}

TEST(DialLinkSettingsTest, LoadsStoresAndNotifiesOnlyOnChange) {
  // This test has no fixture, so it resets the stores itself.
  testenv::resetStores();
  {
    // The block destroys this instance before the second one is created, so the value can only
    // travel through the preferences.
    tesmo::DialLinkSettingsService settings;
    EXPECT_TRUE(settings.confirmWebLinkDial());  // default before and after loading
    QSignalSpy changed(&settings, &tesmo::DialLinkSettingsService::changed);
    // The stored value arrives after the constructor has returned, which is why a spy attached
    // afterwards still catches the signal. wait() runs the event loop for up to a second.
    ASSERT_TRUE(changed.wait(1000));
    settings.setConfirmWebLinkDial(true);
    // Still the 1 from loading: setting the value it already has gives no signal.
    EXPECT_EQ(changed.count(), 1);
    settings.setConfirmWebLinkDial(false);
    EXPECT_EQ(changed.count(), 2);
  }
  // The fallback passed here is true, so false proves that the setting was really stored.
  EXPECT_FALSE(platform::Preferences::instance().getBool(QStringLiteral("dial_link_confirm"), true));
  tesmo::DialLinkSettingsService reloaded;
  QSignalSpy loaded(&reloaded, &tesmo::DialLinkSettingsService::changed);
  // Until loading is done the getter gives the default, true, so reading earlier would fail the
  // check below.
  ASSERT_TRUE(loaded.wait(1000));
  EXPECT_FALSE(reloaded.confirmWebLinkDial());
}

}  // namespace
