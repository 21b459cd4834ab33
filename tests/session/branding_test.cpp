// White-label logo and meeting-schedule access.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/session/branding_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::BrandingService;
using tesmo::ScheduleAccess;

// Points at the simulator's host, so a fetch of this URL is answered by whatever is scripted for
// its path. The path must stay equal to the "/assets/logo.png" given to Sim::answer and
// Sim::requestsTo below.
QString logoUrl() { return QStringLiteral("https://%1:8443/assets/logo.png").arg(testenv::simHost()); }

TEST(Branding, StartupDataSetsOrRemovesTheStoredUrls) {
  testenv::resetStores();
  auto& branding = BrandingService::instance();
  auto& prefs = platform::Preferences::instance();
  // Attached before the first save, and read before load() and clear() run, so the count of 2
  // below covers exactly the two saves.
  QSignalSpy changed(&branding, &BrandingService::changed);

  testenv::run(branding.saveFromApiIndex({{QStringLiteral("whiteLabelLogo"), logoUrl()},
                                          {QStringLiteral("whiteLabelAbout"), QStringLiteral("https://about.example")}}));
  EXPECT_EQ(branding.logoUrl(), std::optional<QString>(logoUrl()));
  EXPECT_EQ(prefs.getString(QStringLiteral("wl_logo_url")), logoUrl());
  EXPECT_EQ(prefs.getString(QStringLiteral("wl_about_url")), QStringLiteral("https://about.example"));

  // The logo is present but empty and the about key is left out altogether. Both stored URLs must
  // go, so an empty value and a missing key each count as removal.
  testenv::run(branding.saveFromApiIndex({{QStringLiteral("whiteLabelLogo"), QString()}}));
  EXPECT_EQ(branding.logoUrl(), std::nullopt);
  EXPECT_FALSE(prefs.contains(QStringLiteral("wl_logo_url")));
  EXPECT_FALSE(prefs.contains(QStringLiteral("wl_about_url")));
  EXPECT_EQ(changed.size(), 2);

  // Written straight to the preferences while the service holds no URL, so the value expected next
  // can only come from load() reading the store.
  prefs.setString(QStringLiteral("wl_logo_url"), logoUrl());
  testenv::run(branding.load());
  EXPECT_EQ(branding.logoUrl(), std::optional<QString>(logoUrl()));
  testenv::run(branding.clear());
  EXPECT_EQ(branding.logoUrl(), std::nullopt);
  EXPECT_FALSE(prefs.contains(QStringLiteral("wl_logo_url")));
}

TEST(Branding, LogoBytesAreCachedFailuresAreNotAndTheCookieStaysHome) {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
  auto& branding = BrandingService::instance();
  testenv::run(branding.saveFromApiIndex({{QStringLiteral("whiteLabelLogo"), logoUrl()}}));
  // With a count of 1 this answer serves a single request. The first fetch gets the 500 and later
  // ones fall through to the PNG answer scripted next.
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/assets/logo.png")}, {QStringLiteral("status"), 500},
               {QStringLiteral("count"), 1}, {QStringLiteral("body"), QStringLiteral("no")}});
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/assets/logo.png")}, {QStringLiteral("status"), 200},
               {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("image/png")}}},
               {QStringLiteral("body"), QStringLiteral("PNG-BYTES")}});
  // Drops the requests recorded so far but keeps the scripted answers, so the counts below start
  // at the first logo fetch.
  Sim::clearRequests();

  EXPECT_EQ(testenv::run(branding.fetchBytes(logoUrl())), std::nullopt);  // the 500
  EXPECT_EQ(testenv::run(branding.fetchBytes(logoUrl())), std::optional<QByteArray>("PNG-BYTES"));
  EXPECT_EQ(testenv::run(branding.fetchBytes(logoUrl())), std::optional<QByteArray>("PNG-BYTES"));
  EXPECT_EQ(branding.cachedBytes(logoUrl()), std::optional<QByteArray>("PNG-BYTES"));
  const QJsonArray fetches = Sim::requestsTo(QStringLiteral("/assets/logo.png"));
  // Three calls make two requests: the 500 is not remembered, so the second call asks again, and
  // the third is served from the cache. Stopping here on a mismatch also keeps the loop below from
  // passing on an empty list.
  ASSERT_EQ(fetches.size(), 2);
  for (const QJsonValue& f : fetches) EXPECT_FALSE(Sim::hasHeader(f.toObject(), QStringLiteral("Cookie")));

  // A new start-up load with the same URL empties the cache: the next call fetches again.
  testenv::run(branding.saveFromApiIndex({{QStringLiteral("whiteLabelLogo"), logoUrl()}}));
  // cachedBytes() only looks. The request count goes from 2 to 3 through the fetchBytes() call
  // that follows.
  EXPECT_EQ(branding.cachedBytes(logoUrl()), std::nullopt);
  testenv::run(branding.fetchBytes(logoUrl()));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/assets/logo.png")).size(), 3);
  EXPECT_EQ(testenv::run(branding.fetchBytes(QString())), std::nullopt);
}

TEST(ScheduleAccess, FromStartupDataTable) {
  // Builds start-up data with the owner's e-mail nested under result2, data, email. The timezone
  // key is left out unless a valid value is passed, while an invalid mode is still inserted under
  // its key.
  auto data = [](QVariant mode, QString ownerEmail, QVariant tz = QVariant()) {
    QVariantMap m{{QStringLiteral("permissionMode"), mode},
                  {QStringLiteral("result2"), QVariantMap{{QStringLiteral("data"), QVariantMap{{QStringLiteral("email"), ownerEmail}}}}}};
    if (tz.isValid()) m.insert(QStringLiteral("timezone"), tz);
    return m;
  };
  const QString me = QStringLiteral("me@x.com");
  struct Row {
    QVariantMap data;
    QString host;
    bool canSchedule;
  };
  const Row rows[] = {
      {data(QStringLiteral("7"), QStringLiteral("other@x.com")), QStringLiteral("a.b.c.d"), true},
      {data(7, QStringLiteral("other@x.com")), QStringLiteral("a.b.c.d"), true},
      {data(8, QStringLiteral("other@x.com")), QStringLiteral("a.b.c.d"), false},
      {data(QStringLiteral("x"), QStringLiteral("other@x.com")), QStringLiteral("a.b.c.d"), false},
      {data(QVariant(), QStringLiteral("other@x.com")), QStringLiteral("a.b.c.d"), false},
      // Same e-mail on a four-label host: not offered; on a three-label host the test is skipped.
      {data(7, QStringLiteral(" me@x.com ")), QStringLiteral("a.b.c.d"), false},
      {data(7, QStringLiteral("me@x.com")), QStringLiteral("b.c.d"), true},
      {data(7, QString()), QStringLiteral("a.b.c.d"), true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ScheduleAccess::fromApiIndex(row.data, row.host, me).canSchedule, row.canSchedule)
        << row.host.toStdString() << " " << row.data.value(QStringLiteral("permissionMode")).toString().toStdString();
  }
  // The time zone is trimmed first, so one made only of spaces counts as none.
  EXPECT_EQ(ScheduleAccess::fromApiIndex(data(7, QString(), QStringLiteral("  ")), QStringLiteral("h"), me).timezone, std::nullopt);
  EXPECT_EQ(ScheduleAccess::fromApiIndex(data(7, QString(), QStringLiteral(" Europe/Berlin ")), QStringLiteral("h"), me).timezone,
            std::optional<QString>(QStringLiteral("Europe/Berlin")));
}

TEST(ScheduleAccess, ListenersHearOnlyChanges) {
  auto& access = tesmo::MeetScheduleAccess::instance();
  // The instance is shared by the whole process, so it is brought to its default before the spy
  // starts counting.
  access.reset();
  QSignalSpy changed(&access, &tesmo::MeetScheduleAccess::changed);
  // There is no owner entry here at all, and mode 7 alone is enough to allow scheduling.
  const QVariantMap allowed{{QStringLiteral("permissionMode"), 7}, {QStringLiteral("timezone"), QStringLiteral("UTC")}};
  access.loadFromApiIndex(allowed, QStringLiteral("h"), QString());
  access.loadFromApiIndex(allowed, QStringLiteral("h"), QString());
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(access.value().canSchedule);
  // The first reset turns an allowed value back to the default and signals once, taking the count
  // from 1 to 2. The second finds nothing to change and stays silent.
  access.reset();
  access.reset();
  EXPECT_EQ(changed.size(), 2);
  EXPECT_FALSE(access.value().canSchedule);
}

}  // namespace
