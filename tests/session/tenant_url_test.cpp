/*
 * Checks which texts count as a tenant host, which URL is built from a host and a path, and which
 * cookie is taken from a Set-Cookie header. Host texts run through isValidTenantHost() in a table,
 * and tenantUrl() must refuse a host that breaks the same rule. The tests share no state and need
 * no server, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace {

TEST(TenantHost, CheckTable) {
  struct Row {
    const char* host;
    bool valid;
  };
  const Row rows[] = {
      {"pbx.example.com", true},  {"PBX-1.Example.com", true}, {"127.0.0.1", true}, {"::1", true},
      {"localhost", true},        {"", false},                 {" pbx.example.com", false},
      {"https://pbx.example.com", false}, {"pbx.example.com/path", false}, {"user@pbx.example.com", false},
      {"pbx.example.com:8443", false},    {"pbx example.com", false},      {"pbx..example.com", false},
      {"-pbx.example.com", false},        {"pbx.example.com?x=1", false},  {"pbx.example.com#f", false},
      {"pbx.exa\nmple.com", false},       {"fe80::1%eth0", false},
      // A line break at the end slipped through the name rule ("$" matched before it; found by fuzzing).
      {"pbx.example.com\n", false},       {"12.0\n", false},          {"localhost\n", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tesmo::isValidTenantHost(QString::fromUtf8(row.host)), row.valid) << row.host;
  }
  // Addresses followed by a character the address parser lets through (a NUL after an IPv6
  // address passed the check, and its URL had no host).
  for (const QString& address : {QStringLiteral("::1"), QStringLiteral("127.0.0.1")}) {
    // The characters are appended to a QString because the table above cannot carry a NUL: a C
    // string ends there.
    for (const QChar c : {QChar(0), QChar(u'\t'), QChar(u' '), QChar(u'\r'), QChar(0x7f)}) {
      EXPECT_FALSE(tesmo::isValidTenantHost(address + c)) << address.toStdString() << " + " << int(c.unicode());
    }
  }
}

// Scheme and port are fixed to https and 8443, a query in the path survives, and an IPv6 address
// gains brackets. A refused host gives no URL.
TEST(TenantHost, UrlRule) {
  EXPECT_EQ(tesmo::tenantUrl(QStringLiteral("pbx.example.com"), QStringLiteral("/api/index"))->toString(),
            QStringLiteral("https://pbx.example.com:8443/api/index"));
  EXPECT_EQ(tesmo::tenantUrl(QStringLiteral("pbx.example.com"), QStringLiteral("/desktop/unreadCount?x=1"))->toString(),
            QStringLiteral("https://pbx.example.com:8443/desktop/unreadCount?x=1"));
  EXPECT_EQ(tesmo::tenantUrl(QStringLiteral("::1"), QStringLiteral("/x"))->toString(), QStringLiteral("https://[::1]:8443/x"));
  EXPECT_FALSE(tesmo::tenantUrl(QStringLiteral("evil.com/"), QStringLiteral("/x")).has_value());
}

// Cookies may be parted by commas or line breaks. The name must match exactly, including case, the
// first match wins, and attributes are dropped.
TEST(SessionCookie, SetCookieTable) {
  struct Row {
    const char* header;
    const char* stored;
  };
  const Row rows[] = {
      {"TESMO=abc; Path=/; HttpOnly", "TESMO=abc"},
      {"lang=en; Path=/, TESMO=abc; Secure", "TESMO=abc"},
      {"lang=en; Path=/\nTESMO=abc; Secure", "TESMO=abc"},
      {"TESMO=first; Path=/, TESMO=second", "TESMO=first"},
      {"  TESMO=spaced ; Path=/", "TESMO=spaced"},
      {"lang=en; Path=/", ""},
      {"XTESMO=abc", ""},
      {"tesmo=abc", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tesmo::ApiClient::sessionCookieFromSetCookie(QString::fromUtf8(row.header)), QString::fromUtf8(row.stored)) << row.header;
  }
}

}  // namespace
