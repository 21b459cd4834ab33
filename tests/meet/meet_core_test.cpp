// The meeting configuration rules, the control-plane address rule, and what dispose does to the
// meeting client and the attachment delegate.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::MeetService;
using tesmo::meet::TesmoMeetConfig;

TEST(TesmoMeetConfigTest, AcceptsOnlyUsableControlPlaneAddresses) {
  struct Case {
    const char* uri;
    const char* normalised;  // null: refused
    const char* error = nullptr;
  };
  const std::vector<Case> cases{
      {"https://t.example/meet/api/v1", "https://t.example/meet/api/v1"},
      {"https://t.example:9000/meet/api/v1///", "https://t.example:9000/meet/api/v1"},
      {"https://t.example/tenant/meet/api/v1", "https://t.example/tenant/meet/api/v1"},
      {"http://localhost:3000/meet/api/v1", "http://localhost:3000/meet/api/v1"},
      {"http://127.0.0.1/meet/api/v1", "http://127.0.0.1/meet/api/v1"},
      {"http://[::1]:8080/meet/api/v1", "http://[::1]:8080/meet/api/v1"},
      {"http://t.example/meet/api/v1", nullptr, "must use https outside local development"},
      {"ftp://t.example/meet/api/v1", nullptr, "must use http or https"},
      {"/meet/api/v1", nullptr, "must be an absolute http(s) URI"},
      {"https:///meet/api/v1", nullptr, "must be an absolute http(s) URI"},
      {"https://t.example/meet/api", nullptr, "must end in /meet/api/v1"},
      {"https://t.example/meet/api/v2", nullptr, "must end in /meet/api/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto config = TesmoMeetConfig::create(QUrl(QString::fromUtf8(c.uri)));
    if (c.normalised) {
      ASSERT_TRUE(std::holds_alternative<TesmoMeetConfig>(config)) << std::get<QString>(config);
      EXPECT_EQ(std::get<TesmoMeetConfig>(config).controlPlaneBaseUri().toString(), QString::fromUtf8(c.normalised));
    } else {
      ASSERT_TRUE(std::holds_alternative<QString>(config));
      EXPECT_TRUE(std::get<QString>(config).contains(QStringLiteral("controlPlaneBaseUri")));
      EXPECT_TRUE(std::get<QString>(config).endsWith(QString::fromUtf8(c.error))) << std::get<QString>(config);
    }
  }
}

TEST(MeetServiceAddressTest, ControlPlaneUriAndSameOrigin) {
  struct Case {
    const char* input;
    const char* uri;  // null: cannot be built
  };
  const std::vector<Case> cases{
      {"tenant.example", "https://tenant.example/meet/api/v1"},
      {"  tenant.example  ", "https://tenant.example/meet/api/v1"},
      {"https://tenant.example/meet/m/abc-123?x=1#f", "https://tenant.example/meet/api/v1"},
      {"tenant.example:9443", "https://tenant.example:9443/meet/api/v1"},
      {"http://tenant.example", "http://tenant.example/meet/api/v1"},
      {"", nullptr},
      {"https://", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto uri = MeetService::controlPlaneUri(QString::fromUtf8(c.input));
    ASSERT_EQ(uri.has_value(), c.uri != nullptr);
    if (uri) EXPECT_EQ(uri->toString(), QString::fromUtf8(c.uri));
  }
  EXPECT_TRUE(MeetService::sameMeetOrigin(QStringLiteral("tenant.example"), QStringLiteral("https://TENANT.example/meet/m/x")));
  EXPECT_FALSE(MeetService::sameMeetOrigin(QStringLiteral("tenant.example"), QStringLiteral("tenant.example:8443")));
  EXPECT_FALSE(MeetService::sameMeetOrigin(QStringLiteral("tenant.example"), QStringLiteral("other.example")));
  // http to a remote host gives no configuration at all, so nothing matches it.
  EXPECT_FALSE(MeetService::sameMeetOrigin(QStringLiteral("http://tenant.example"), QStringLiteral("http://tenant.example")));
  EXPECT_TRUE(MeetService::sameMeetOrigin(QStringLiteral("http://localhost:3000"), QStringLiteral("http://localhost:3000/x")));
}

class CountingProvider : public tesmo::meet::MeetCredentialProvider {
 public:
  QCoro::Task<std::optional<QString>> accessToken(bool) override {
    ++asked;
    co_return QStringLiteral("t");
  }
  int asked = 0;
};

TEST(TesmoMeetClientTest, DisposeClosesTransportAndStreamButLeavesCredentialsAndDelegate) {
  const auto config = std::get<TesmoMeetConfig>(TesmoMeetConfig::create(QUrl(QStringLiteral("https://127.0.0.1:1/meet/api/v1"))));
  auto provider = std::make_shared<CountingProvider>();
  auto delegate = std::make_shared<tesmo::meet::TesmoMeetAttachmentDelegate>();
  tesmo::meet::TesmoMeetClient client(config, provider, delegate);
  QSignalSpy events(&client, &tesmo::meet::TesmoMeetClient::meetEvents);
  client.emitEvent({tesmo::meet::MeetEvent::Kind::connection, tesmo::meet::MeetConnectionState::connected, {}, {}});
  EXPECT_EQ(events.count(), 1);

  testenv::run(client.dispose());
  testenv::run(client.dispose());  // a second call does nothing
  EXPECT_TRUE(client.isDisposed());
  client.emitEvent({});
  EXPECT_EQ(events.count(), 1);
  const auto response = testenv::run(client.send("GET", QStringLiteral("/meetings")));
  ASSERT_TRUE(response.failure.has_value());
  EXPECT_EQ(response.failure->code, QStringLiteral("disposed"));
  // Credentials and delegate are the caller's: still alive and working.
  EXPECT_FALSE(delegate->isDisposed());
  QSignalSpy dragging(delegate.get(), &tesmo::meet::TesmoMeetAttachmentDelegate::draggingChanged);
  delegate->setDragging(true);
  EXPECT_EQ(dragging.count(), 1);
  EXPECT_EQ(testenv::run(provider->accessToken(false)), QStringLiteral("t"));

  testenv::run(delegate->dispose());
  EXPECT_TRUE(delegate->isDisposed());
  EXPECT_EQ(delegate->network(), nullptr);
  delegate->setDragging(false);
  delegate->reportTransfer({});
  EXPECT_EQ(dragging.count(), 1);
}

TEST(TesmoMeetClientTest, WithoutCredentialsRequestsGoUnauthenticated) {
  const auto config = std::get<TesmoMeetConfig>(TesmoMeetConfig::create(QUrl(QStringLiteral("https://127.0.0.1:1/meet/api/v1"))));
  tesmo::meet::TesmoMeetClient client(config);
  ASSERT_NE(client.credentials(), nullptr);
  EXPECT_EQ(testenv::run(client.credentials()->accessToken(true)), std::nullopt);
  EXPECT_EQ(config.endpoint(QStringLiteral("/meetings/abc")).toString(),
            QStringLiteral("https://127.0.0.1:1/meet/api/v1/meetings/abc"));
}

}  // namespace
