// Installation id, registration form and answers, device notifications.
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/session/device_registration_service.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::DeviceRegistrationService;

TEST(DeviceRegistration, MadeIdsAreVersion4Uuids) {
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
  // Only lower-case digits without braces pass.
  const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  // A set drops duplicates, so a size of 200 after 200 insertions means that no id came twice.
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = DeviceRegistrationService::newUuidV4();
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
}

TEST(DeviceRegistration, InstallIdIsStoredOnceAndAnEmptyStoredIdIsReplaced) {
  testenv::resetStores();
  // The id is also held in a process-wide cache that resetStores() does not stand in for. Without
  // this call an id from an earlier test could hide the stored one.
  DeviceRegistrationService::resetCaches();
  auto& prefs = platform::Preferences::instance();
  // The key exists but holds an empty string, which must be treated like no id and overwritten
  // with a fresh one.
  prefs.setString(DeviceRegistrationService::kInstallIdKey, QString());
  const QString id = testenv::run(DeviceRegistrationService::installId());
  // 32 hex digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36);
  EXPECT_EQ(prefs.getString(DeviceRegistrationService::kInstallIdKey), id);
  // Emptying the cache forces the next call back to the preferences. Getting the same id again
  // shows that it was stored and not made anew.
  DeviceRegistrationService::resetCaches();
  EXPECT_EQ(testenv::run(DeviceRegistrationService::installId()), id);
  // Answers from the process cache stay the same however often they are asked for.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testenv::run(DeviceRegistrationService::installId()), id);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testenv::run(DeviceRegistrationService::appVersion()), QCoreApplication::applicationVersion());
  // The agent string carries the same id as installId(), so both change together if the stored id
  // is ever replaced. Passing both values to one arg() call fills the markers in a single pass, so
  // a percent sign in the version could not be taken for a marker.
  EXPECT_EQ(testenv::run(DeviceRegistrationService::sipUserAgent()),
            QStringLiteral("Tesmo Desktop %1 - %2").arg(QCoreApplication::applicationVersion(), id));
}

TEST(DeviceRegistration, AnswerTable) {
  struct Row {
    const char* body;
    std::optional<bool> expected;
  };
  // Only the number 0 and the text "0" switch the device off; null and the JSON value false both
  // read as on. A missing "enabled" key differs from null and gives no answer. The result is
  // checked as well: an "error" body gives no answer even with "enabled" at "0".
  const Row rows[] = {
      {R"({"result":"success","enabled":0})", false},   {R"({"result":"success","enabled":"0"})", false},
      {R"({"result":"success","enabled":1})", true},    {R"({"result":"success","enabled":"1"})", true},
      {R"({"result":"success","enabled":true})", true}, {R"({"result":"success","enabled":null})", true},
      {R"({"result":"success","enabled":false})", true},
      {R"({"result":"success"})", std::nullopt},        {R"({"result":"error","enabled":"0"})", std::nullopt},
      {R"(["success"])", std::nullopt},                 {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DeviceRegistrationService::enabledFromBody(row.body), row.expected) << row.body;
  }
}

TEST(DeviceRegistration, NotificationTable) {
  auto note = [](QVariant device, QVariant extension, QVariant action) {
    return QVariantMap{{QStringLiteral("device"), device}, {QStringLiteral("extension"), extension}, {QStringLiteral("action"), action}};
  };
  const QString desk = QStringLiteral("Tesmo Desktop");
  struct Row {
    QVariantMap notification;
    QString own;
    // Empty when the notification says nothing about receiving calls, which callers must keep
    // apart from false.
    std::optional<bool> receive;
    bool revoked;
  };
  // For a matching device and extension, action 1 turns receiving on, 0 turns it off, 3 revokes,
  // and 2 does neither. The number 1001 matches the text "1001". Another extension, another device
  // name, a missing device or an empty own extension makes both functions ignore the notification,
  // even for action 3.
  const Row rows[] = {
      {note(desk, QStringLiteral("1001"), QStringLiteral("1")), QStringLiteral("1001"), true, false},
      {note(desk, 1001, 0), QStringLiteral("1001"), false, false},
      {note(desk, QStringLiteral("1001"), QStringLiteral("3")), QStringLiteral("1001"), std::nullopt, true},
      {note(desk, QStringLiteral("1001"), QStringLiteral("2")), QStringLiteral("1001"), std::nullopt, false},
      {note(desk, QStringLiteral("1002"), QStringLiteral("1")), QStringLiteral("1001"), std::nullopt, false},
      {note(desk, QStringLiteral("1002"), QStringLiteral("3")), QStringLiteral("1001"), std::nullopt, false},
      {note(QStringLiteral("Tesmo Mobile"), QStringLiteral("1001"), QStringLiteral("1")), QStringLiteral("1001"), std::nullopt, false},
      {note(desk, QStringLiteral("1001"), QStringLiteral("1")), QString(), std::nullopt, false},
      {QVariantMap{{QStringLiteral("extension"), QStringLiteral("1001")}, {QStringLiteral("action"), QStringLiteral("3")}}, QStringLiteral("1001"), std::nullopt, false},
  };
  int i = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(DeviceRegistrationService::receiveCallsFromEvent(row.notification, row.own), row.receive) << "row " << i;
    EXPECT_EQ(DeviceRegistrationService::isRevocationForThisInstall(row.notification, row.own), row.revoked) << "row " << i;
    ++i;
  }
}

TEST(DeviceRegistration, RegistersWithTheFormInOrderAndReadsTheSwitch) {
  testenv::resetStores();
  DeviceRegistrationService::resetCaches();
  Sim::reset();
  testenv::signInToSim();
  // Leaves out whatever signing in sent, so the single POST expected below is the registration
  // itself.
  Sim::clearRequests();
  // Spaces, slashes, brackets and a semicolon make this value a check of the form encoding too: it
  // must come back unchanged after decoding.
  const QString userAgent = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Tesmo");

  EXPECT_EQ(testenv::run(DeviceRegistrationService::registerDevice(testenv::simHost(), userAgent)), std::optional<bool>(true));
  const QJsonArray posts = Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST"));
  ASSERT_EQ(posts.size(), 1);
  const QJsonObject request = posts[0].toObject();
  // List equality depends on order, so moving a field in the form fails here even when all its
  // values are right.
  EXPECT_EQ(Sim::fields(request), (QStringList{QStringLiteral("type"), QStringLiteral("push_token"), QStringLiteral("device_name"),
                                               QStringLiteral("device_version"), QStringLiteral("device_uuid"),
                                               QStringLiteral("version"), QStringLiteral("mobile_type")}));
  // QUrlQuery does not turn a plus sign into a space, so the values with spaces below match only
  // if the body encodes each space as %20.
  const QUrlQuery form(request.value(QStringLiteral("body")).toString());
  EXPECT_EQ(form.queryItemValue(QStringLiteral("type")), QStringLiteral("3"));
  // queryItemValue() gives an empty string for a missing field too. That push_token is really sent
  // is shown by the field list above.
  EXPECT_EQ(form.queryItemValue(QStringLiteral("push_token")), QString());
  EXPECT_EQ(form.queryItemValue(QStringLiteral("device_name"), QUrl::FullyDecoded), QStringLiteral("Tesmo Desktop"));
  EXPECT_EQ(form.queryItemValue(QStringLiteral("device_version"), QUrl::FullyDecoded), userAgent);
  EXPECT_EQ(form.queryItemValue(QStringLiteral("device_uuid")), testenv::run(DeviceRegistrationService::installId()));
  EXPECT_EQ(form.queryItemValue(QStringLiteral("version")), QCoreApplication::applicationVersion());
  EXPECT_EQ(form.queryItemValue(QStringLiteral("mobile_type")), QStringLiteral("web"));

  // Switches the device off on the simulator's side, so the same registration call now reads
  // "enabled" as 0 and returns false.
  Sim::call("POST", QStringLiteral("/__sim/device-enabled"), {{QStringLiteral("enabled"), 0}});
  EXPECT_EQ(testenv::run(DeviceRegistrationService::registerDevice(testenv::simHost(), userAgent)), std::optional<bool>(false));

  // No host, a bad host or a refusing server: no answer, and no request for the first two.
  Sim::clearRequests();
  EXPECT_EQ(testenv::run(DeviceRegistrationService::registerDevice(QString(), userAgent)), std::nullopt);
  EXPECT_EQ(testenv::run(DeviceRegistrationService::registerDevice(QStringLiteral("evil.com/path?"), userAgent)), std::nullopt);
  // Checked before the next call, which does reach the server.
  EXPECT_EQ(Sim::requests().size(), 0);
  // A 500 must give no answer rather than false, so a failing server is not mistaken for one that
  // switched the device off.
  Sim::answer({{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("path"), QStringLiteral("/api/index")},
               {QStringLiteral("status"), 500}, {QStringLiteral("body"), QStringLiteral("oops")}});
  EXPECT_EQ(testenv::run(DeviceRegistrationService::registerDevice(testenv::simHost(), userAgent)), std::nullopt);
}

}  // namespace
