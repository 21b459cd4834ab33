// The dialer's rules without a tenant: the prefill channel, the dial-link router on a manual
// clock, dialled-number matching, the company look-up's wait and cache, the caller ID's
// country, and the call profile's socket events.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/dialer/models/dialed_match.h"
#include "tesmo_desktop/features/dialer/services/company_contact_lookup.h"
#include "tesmo_desktop/features/dialer/services/dial_link_router.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tesmo_desktop/features/dialer/widgets/did_flag.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// ---- Prefill channel ---------------------------------------------------------------------

TEST(DialerPrefill, ANewerRequestReplacesAnUntakenOneAndEachIsTakenOnce) {
  DialerPrefillController prefill;
  QSignalSpy changed(&prefill, &DialerPrefillController::changed);
  prefill.request(QString(), true);
  EXPECT_EQ(changed.size(), 0);  // an empty number changes nothing
  EXPECT_FALSE(prefill.pending());
  prefill.request(QStringLiteral("101"));
  prefill.request(QStringLiteral("102"), true, false);
  ASSERT_TRUE(prefill.pending());
  EXPECT_EQ(*prefill.pending(), (DialerPrefillRequest{2, QStringLiteral("102"), true, false}));
  EXPECT_FALSE(prefill.consume(1));  // the replaced request is gone
  EXPECT_TRUE(prefill.consume(2));
  EXPECT_FALSE(prefill.consume(2));  // a second dialer gets nothing
  EXPECT_FALSE(prefill.pending());
  EXPECT_EQ(changed.size(), 2);
}

// ---- Dial-link router --------------------------------------------------------------------

struct RouterFixture {
  testenv::ManualScheduler clock;
  DialerPrefillController prefill;
  AppConnectionStatus status = AppConnectionStatus::offline;
  bool inCall = false;
  int broughtForward = 0;
  QString sipDomain = QStringLiteral("pbx.tenant.example");
  QList<DialLinkNotice> notices;
  QStringList details;
  std::unique_ptr<DialLinkRouter> router;

  RouterFixture() {
    DialLinkRouter::Inputs inputs;
    inputs.status = [this] { return status; };
    inputs.inCall = [this] { return inCall; };
    inputs.bringToFront = [this]() -> QCoro::Task<void> {
      ++broughtForward;
      co_return;
    };
    inputs.sipDomain = [this] { return sipDomain; };
    inputs.notice = [this](DialLinkNotice n, const QString& detail) {
      notices << n;
      details << detail;
    };
    inputs.scheduler = &clock;
    router = std::make_unique<DialLinkRouter>(&prefill, std::move(inputs));
  }
  void link(const QString& number, bool autoDial = true) {
    router->onLink(DialDeepLink{number, autoDial});
    QCoreApplication::processEvents();
  }
};

TEST(DialLinkRouter, OnlineAndIdleTheLinkGoesToTheDialerToBeConfirmed) {
  RouterFixture f;
  f.status = AppConnectionStatus::online;
  f.link(QStringLiteral("+15550100"));
  EXPECT_EQ(f.broughtForward, 1);
  ASSERT_TRUE(f.prefill.pending());
  // Without a setting the confirmation stays on: no web page dials unasked.
  EXPECT_EQ(*f.prefill.pending(), (DialerPrefillRequest{1, QStringLiteral("+15550100"), true, true}));
  EXPECT_TRUE(f.notices.isEmpty());
  EXPECT_EQ(f.clock.pendingCount(), 0);  // the deadline is cancelled
}

TEST(DialLinkRouter, DuringACallTheNumberIsOnlyPreparedAndANoticeSaysSo) {
  RouterFixture f;
  f.status = AppConnectionStatus::online;
  f.inCall = true;
  f.link(QStringLiteral("555"));
  ASSERT_TRUE(f.prefill.pending());
  EXPECT_FALSE(f.prefill.pending()->autoDial);
  EXPECT_EQ(f.notices, QList<DialLinkNotice>{DialLinkNotice::readyInDialer});
  // A link that asked only for the number gets no notice.
  f.link(QStringLiteral("556"), false);
  EXPECT_EQ(f.notices.size(), 1);
}

// A sip link names the phone system its number belongs to: only the tenant's own goes to the
// dialer; another one is refused with a notice that names it (its number would reach somebody
// else here).
TEST(DialLinkRouter, ASipLinkForAnotherPhoneSystemIsRefusedAndOneForTheTenantsGoesToTheDialer) {
  RouterFixture f;
  f.status = AppConnectionStatus::online;
  f.router->onLink(DialDeepLink{QStringLiteral("1002"), true, QStringLiteral("other.example.net")});
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.prefill.pending());
  EXPECT_EQ(f.notices, QList<DialLinkNotice>{DialLinkNotice::otherPhoneSystem});
  EXPECT_EQ(f.details, QStringList{QStringLiteral("other.example.net")});
  EXPECT_FALSE(f.router->hasPendingLink());

  f.notices.clear();
  f.router->onLink(DialDeepLink{QStringLiteral("1003"), true, QStringLiteral("pbx.tenant.example")});
  QCoreApplication::processEvents();
  ASSERT_TRUE(f.prefill.pending());
  EXPECT_EQ(f.prefill.pending()->number, QStringLiteral("1003"));
  EXPECT_TRUE(f.notices.isEmpty());

  // Without a known domain nothing says the host is the tenant's: refused as well.
  f.sipDomain.clear();
  f.router->onLink(DialDeepLink{QStringLiteral("1004"), true, QStringLiteral("pbx.tenant.example")});
  QCoreApplication::processEvents();
  EXPECT_EQ(f.prefill.pending()->number, QStringLiteral("1003"));
  EXPECT_EQ(f.notices, QList<DialLinkNotice>{DialLinkNotice::otherPhoneSystem});
}

// The tenant's host as the user typed it (an IPv6 address bare, as the sign-in keeps it) against
// the host a sip link names (an IPv6 address in brackets, as every URI writes it).
TEST(DialLinkRouter, ASipLinkToTheTenantsOwnAddressIsTakenWhateverItsSpelling) {
  struct Case {
    const char* tenant;
    const char* link;
    bool tenants;
  };
  const Case cases[] = {
      {"2001:db8::1", "sip:1002@[2001:db8::1]", true},
      {"2001:db8::1", "sip:1002@[2001:DB8:0:0::1]:7443", true},
      {"2001:db8::1", "sips:1002@[2001:db8::1];transport=ws", true},
      {"::1", "sip:1002@[::1]", true},
      {"[2001:db8::1]", "sip:1002@[2001:db8::1]", true},
      {"127.0.0.1", "sip:1002@127.0.0.1:5060", true},
      {"PBX.Tenant.example", "sip:1002@pbx.tenant.EXAMPLE", true},
      {"2001:db8::1", "sip:1002@[2001:db8::2]", false},
      {"2001:db8::1", "sip:1002@2001.db8.example", false},
      {"pbx.tenant.example", "sip:1002@[2001:db8::1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    RouterFixture f;
    f.status = AppConnectionStatus::online;
    f.sipDomain = QString::fromLatin1(c.tenant);
    const std::optional<TelUri> uri = TelUri::tryParse(QString::fromLatin1(c.link));
    ASSERT_TRUE(uri.has_value());
    f.router->onLink(uri->toDialLink());
    QCoreApplication::processEvents();
    if (c.tenants) {
      ASSERT_TRUE(f.prefill.pending());
      EXPECT_EQ(f.prefill.pending()->number, QStringLiteral("1002"));
      EXPECT_TRUE(f.notices.isEmpty());
    } else {
      EXPECT_FALSE(f.prefill.pending());
      EXPECT_EQ(f.notices, QList<DialLinkNotice>{DialLinkNotice::otherPhoneSystem});
    }
  }
}

TEST(DialLinkRouter, OfflineItWaitsUpTo90SecondsFromTheNewestLink) {
  RouterFixture f;
  f.link(QStringLiteral("111"));
  f.clock.advance(60000);
  f.link(QStringLiteral("222"));  // replaces the first, with its own 90 s
  f.clock.advance(89999);
  EXPECT_TRUE(f.notices.isEmpty());
  EXPECT_TRUE(f.router->hasPendingLink());
  // Coming online meanwhile would apply it; here it does not, so the deadline drops it.
  f.clock.advance(1);
  EXPECT_EQ(f.notices, QList<DialLinkNotice>{DialLinkNotice::notConnected});
  EXPECT_FALSE(f.router->hasPendingLink());
  EXPECT_FALSE(f.prefill.pending());
  // Online later: nothing left to apply.
  f.status = AppConnectionStatus::online;
  f.router->tryApply();
  EXPECT_FALSE(f.prefill.pending());
}

TEST(DialLinkRouter, ALinkWaitingOfflineIsAppliedWhenTheStatusTurnsOnline) {
  RouterFixture g;
  g.link(QStringLiteral("111"));
  g.link(QStringLiteral("222"));
  g.status = AppConnectionStatus::connecting;
  g.router->tryApply();
  EXPECT_FALSE(g.prefill.pending());
  g.clock.advance(30000);
  g.status = AppConnectionStatus::online;
  g.router->tryApply();
  ASSERT_TRUE(g.prefill.pending());
  EXPECT_EQ(g.prefill.pending()->number, QStringLiteral("222"));  // only the newest
  g.clock.advance(120000);
  EXPECT_TRUE(g.notices.isEmpty());
}

TEST(DialLinkRouter, TheConfirmationSettingOffDialsWithoutAsking) {
  testenv::ManualScheduler clock;
  DialerPrefillController prefill;
  DialLinkRouter::Inputs inputs;
  inputs.status = [] { return AppConnectionStatus::online; };
  inputs.confirm = [] { return false; };
  inputs.scheduler = &clock;
  DialLinkRouter router(&prefill, inputs);
  router.onLink(DialDeepLink{QStringLiteral("777"), true});
  QCoreApplication::processEvents();
  ASSERT_TRUE(prefill.pending());
  EXPECT_TRUE(prefill.pending()->autoDial);
  EXPECT_FALSE(prefill.pending()->confirm);
  router.dispose();
  router.onLink(DialDeepLink{QStringLiteral("778"), true});
  EXPECT_EQ(prefill.pending()->number, QStringLiteral("777"));  // a disposed router takes nothing
}

// ---- Dialled-number matching -------------------------------------------------------------

QVariantMap ext(const char* extension, const char* first = "", const char* last = "") {
  return {{QStringLiteral("extension"), QString::fromUtf8(extension)},
          {QStringLiteral("firstname"), QString::fromUtf8(first)},
          {QStringLiteral("lastname"), QString::fromUtf8(last)}};
}

TEST(DialedMatch, Extensions) {
  const QList<QVariantMap> list{ext("101", "Ann", "Lee"), ext("102", "", ""), ext("7"), ext("1010", "Long", "")};
  const struct {
    const char* typed;
    std::optional<DialedMatch> expected;
  } rows[] = {
      {"101", DialedMatch{DialedMatchKind::extension, "Ann Lee", "101", "", true}},
      {"10", DialedMatch{DialedMatchKind::extension, "Ann Lee", "101", "", false}},
      {"1", std::nullopt},  // one digit: no prefix match
      {"7", DialedMatch{DialedMatchKind::extension, "7", "7", "", true}},
      {"102", DialedMatch{DialedMatchKind::extension, "102", "102", "", true}},  // no name: the extension
      {"+101", std::nullopt},
      {"10*", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(matchDialedNumber(QString::fromUtf8(row.typed), list), row.expected);
  }
}

DirectoryContact contact(const char* first, const char* last, std::optional<QString> company, const char* phone,
                         std::optional<QString> phone2 = std::nullopt, std::optional<QString> office = std::nullopt) {
  DirectoryContact c;
  c.firstname = QString::fromUtf8(first);
  c.lastname = QString::fromUtf8(last);
  c.companyname = std::move(company);
  c.phone = QString::fromUtf8(phone);
  c.phone2 = std::move(phone2);
  c.officePhone = std::move(office);
  return c;
}

TEST(DialedMatch, CompanyContacts) {
  const QList<DirectoryContact> contacts{
      contact("", "", QString("Acme GmbH"), "+49 (30) 555-1234"),
      contact("Bea", "Ruiz", QString("Bea Ruiz"), "", QString("030 5559"), QString("+49305551299")),
      contact("", "", std::nullopt, "5551234"),  // no name at all: skipped
      contact("Carl", "Ode", QString("Ode & Co"), "5551234"),
  };
  const struct {
    const char* typed;
    std::optional<DialedMatch> expected;
  } rows[] = {
      // The first exact phone wins even after a prefix match was seen.
      {"+49305551234", DialedMatch{DialedMatchKind::contact, "Acme GmbH", "+49305551234", "", true}},
      {"4930555129", DialedMatch{DialedMatchKind::contact, "Bea Ruiz", "+49305551299", "", false}},
      {"0305559", DialedMatch{DialedMatchKind::contact, "Bea Ruiz", "0305559", "", true}},  // company = name: none
      {"5551234", DialedMatch{DialedMatchKind::contact, "Carl Ode", "5551234", "Ode & Co", true}},
      {"49", std::nullopt},  // fewer than three digits
      {"555#", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(matchCompanyContact(QString::fromUtf8(row.typed), contacts), row.expected);
  }
}

// ---- Company look-up ---------------------------------------------------------------------

struct LookupFixture {
  testenv::ManualScheduler clock;
  QString host = QStringLiteral("tenant.example");
  QStringList asked;
  // Answers given by hand: key -> contacts (none: a failure).
  QHash<QString, std::optional<QList<DirectoryContact>>> answers;
  std::unique_ptr<CompanyContactLookup> lookup;

  LookupFixture() {
    lookup = std::make_unique<CompanyContactLookup>(
        [this] { return host; },
        [this](QString, QString key) -> QCoro::Task<std::optional<QList<DirectoryContact>>> {
          asked << key;
          co_return answers.value(key);
        },
        &clock);
  }
};

TEST(CompanyContactLookup, SearchesOnlyAfter300MsWithoutANewKeyAndNeverTwiceForAKeptKey) {
  LookupFixture f;
  f.answers.insert(QStringLiteral("555"), QList<DirectoryContact>{contact("Ann", "Lee", std::nullopt, "5551234")});
  f.answers.insert(QStringLiteral("5551"), QList<DirectoryContact>{contact("Ann", "Lee", std::nullopt, "5551234")});
  EXPECT_EQ(f.lookup->match(QStringLiteral("55")), std::nullopt);
  EXPECT_FALSE(f.lookup->isWaiting());
  EXPECT_EQ(f.lookup->match(QStringLiteral("555")), std::nullopt);
  f.clock.advance(299);
  EXPECT_TRUE(f.asked.isEmpty());
  f.lookup->match(QStringLiteral("5551"));  // a fourth digit restarts the wait
  f.clock.advance(299);
  EXPECT_TRUE(f.asked.isEmpty());
  f.clock.advance(1);
  EXPECT_EQ(f.asked, QStringList{QStringLiteral("5551")});
  ASSERT_TRUE(f.lookup->isCached(QStringLiteral("5551")));
  EXPECT_EQ(f.lookup->match(QStringLiteral("5551"))->name, QStringLiteral("Ann Lee"));
  // Deleting a digit and typing it again needs no new request.
  f.lookup->match(QStringLiteral("555"));
  f.clock.advance(300);
  EXPECT_EQ(f.asked.size(), 2);
  f.lookup->match(QStringLiteral("5551"));
  f.clock.advance(1000);
  EXPECT_EQ(f.asked.size(), 2);
}

TEST(CompanyContactLookup, AShorterKeysAnswerFillsTheLineUntilTheNewOneLands) {
  LookupFixture f;
  f.answers.insert(QStringLiteral("555"),
                   QList<DirectoryContact>{contact("Ann", "Lee", std::nullopt, "5551234"), contact("Bo", "Ek", std::nullopt, "5559876")});
  f.lookup->match(QStringLiteral("555"));
  f.clock.advance(300);
  // "5559" is not kept yet: the "555" answer is matched against the whole number.
  const auto m = f.lookup->match(QStringLiteral("+5559"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, QStringLiteral("Bo Ek"));
  EXPECT_FALSE(m->exact);
  EXPECT_TRUE(f.lookup->isWaiting());
}

TEST(CompanyContactLookup, AStaleAnswerNeverShowsForTheNumberTypedNow) {
  LookupFixture f;
  f.answers.insert(QStringLiteral("555"), QList<DirectoryContact>{contact("Ann", "Lee", std::nullopt, "5551234")});
  QSignalSpy changed(f.lookup.get(), &CompanyContactLookup::resultsChanged);
  f.lookup->match(QStringLiteral("555"));
  f.clock.advance(300);  // the search for 555 is answered...
  ASSERT_EQ(changed.size(), 1);
  // ...but the user typed another number meanwhile: the kept answer does not match it.
  EXPECT_EQ(f.lookup->match(QStringLiteral("777")), std::nullopt);
  EXPECT_EQ(f.lookup->match(QStringLiteral("5557")), std::nullopt);
}

TEST(CompanyContactLookup, FailuresKeepNothingAndSpecialKeysOrNoHostMakeNoRequest) {
  LookupFixture f;
  f.lookup->match(QStringLiteral("123"));
  f.clock.advance(300);
  EXPECT_EQ(f.asked, QStringList{QStringLiteral("123")});
  EXPECT_FALSE(f.lookup->isCached(QStringLiteral("123")));
  f.lookup->match(QStringLiteral("123"));  // same key: not searched again
  f.clock.advance(300);
  EXPECT_EQ(f.asked.size(), 1);
  f.lookup->match(QStringLiteral("123*"));  // "*" cancels and resets
  EXPECT_FALSE(f.lookup->isWaiting());
  f.lookup->match(QStringLiteral("123"));
  f.clock.advance(300);
  EXPECT_EQ(f.asked.size(), 2);
  f.host.clear();
  f.lookup->match(QStringLiteral("4567"));
  f.clock.advance(300);
  EXPECT_EQ(f.asked.size(), 2);
}

// ---- Caller ID country -------------------------------------------------------------------

TEST(DidCountry, FromTheInternationalNumberOfTheDigits) {
  const struct {
    const char* did;
    std::optional<QString> country;
  } rows[] = {
      {"+4930123456", QString("DE")},
      {"4930123456", QString("DE")},  // the digits are read as an international number
      {"+1 (212) 555-0199", QString("US")},
      {"+44 20 7946 0018", QString("GB")},
      {"no digits", std::nullopt},
      {"", std::nullopt},
      {"+999123", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.did);
    EXPECT_EQ(didCountryCode(QString::fromUtf8(row.did)), row.country);
  }
}

// ---- Call profile events -----------------------------------------------------------------

TEST(CallProfileService, ProfileEventsOfTheOwnExtensionOnly) {
  testenv::resetStores();
  platform::Preferences::instance().setString("sip_extension", "1001");
  CallProfileService service;
  testenv::run(service.loadFromApiData({{QStringLiteral("call_profiles"), QStringLiteral("A,B,C")}}));
  QSignalSpy changed(&service, &CallProfileService::changed);
  const struct {
    QVariantMap event;
    int current;
  } rows[] = {
      {{{"extension", "1002"}, {"status", 2}}, 1},           // another extension
      {{{"extension", "1001"}, {"status", "x"}}, 1},         // no number
      {{{"status", 2}}, 1},                                  // no extension
      {{{"extension", "1001"}, {"status", "2"}}, 3},         // zero-based, as text
      {{{"extension", 1001}, {"status", 5}}, 3},             // beyond the profiles
      {{{"extension", "1001"}, {"status", 0}}, 1},
  };
  for (const auto& row : rows) {
    service.onProfileEvent(row.event);
    EXPECT_EQ(service.currentProfile(), row.current);
  }
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(platform::Preferences::instance().getInt(CallProfileService::kProfileKey, -1), 1);
  // An empty profile list settles to no current profile.
  testenv::run(service.loadFromApiData({{QStringLiteral("call_profiles"), QVariantList{}}}));
  EXPECT_EQ(service.currentProfile(), std::nullopt);
}

}  // namespace
