// The lobby's rules and views without a server: the webinar countdown and clock lines (with
// fixed time zones, across a change to summer time), the countdown on a device clock that runs
// fast, the "Meeting controls" rows by what the server offers and their summary, and the camera
// preview's buttons and fault notice for the states the lobby media can be in.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tesmo_meet/src/home/meet_home_policy_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

TEST(MeetWebinarText, CountdownLabels) {
  const QDateTime now = utc("2027-03-01T10:00:00Z");
  struct Case {
    qint64 remainingMs;
    std::optional<QString> label;
  };
  const Case cases[] = {
      {-1000, std::nullopt},
      {0, std::nullopt},
      {59'900, QStringLiteral("Starting shortly")},
      {60'000, QStringLiteral("Starts in 1 minute")},
      {61'000, QStringLiteral("Starts in 2 minutes")},
      {3'570'000, QStringLiteral("Starts in 1 hour")},
      {90 * 60'000, QStringLiteral("Starts in 1h 30m")},
      {120 * 60'000, QStringLiteral("Starts in 2 hours")},
      {1440 * 60'000LL, QStringLiteral("Starts in 1 day")},
      {1441 * 60'000LL, QStringLiteral("Starts in 2 days")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(meetWebinarCountdownLabel(now.addMSecs(c.remainingMs), now), c.label) << c.remainingMs;
}

TEST(MeetWebinarText, DateTimeLabelReadsTheFieldsAsTheyStand) {
  EXPECT_EQ(meetWebinarDateTimeLabel(QDateTime(QDate(2025, 3, 4), QTime(15, 5), QTimeZone(3600))), QStringLiteral("Tue 4 Mar, 3:05 PM"));
  EXPECT_EQ(meetWebinarDateTimeLabel(QDateTime(QDate(2027, 12, 19), QTime(0, 0), Qt::UTC)), QStringLiteral("Sun 19 Dec, 12:00 AM"));
  EXPECT_EQ(meetWebinarDateTimeLabel(QDateTime(QDate(2027, 1, 1), QTime(12, 30), Qt::UTC)), QStringLiteral("Fri 1 Jan, 12:30 PM"));
}

// Another language writes the date and time its own way: its weekday, day and month without the
// year and its own clock (the joining words come from the tables, absent here).
TEST(MeetWebinarText, DateTimeLabelInTheLanguagesOwnForm) {
  const QLocale before = meetLocale();
  const QDateTime at(QDate(2025, 3, 4), QTime(15, 5), QTimeZone(3600));
  const std::pair<const char*, const char*> cases[] = {
      {"de", "Dienstag, 4. März, 15:05"},       {"es", "martes, 4 de marzo, 15:05"},
      {"fr", "mardi 4 mars, 15:05"},            {"ja", "3月4日火曜日, 15:05"},
      {"pt", "terça-feira, 4 de março, 15:05"}, {"zh", "3月4日星期二, 15:05"},
      {"en", "Tue 4 Mar, 3:05 PM"},
  };
  for (const auto& [language, label] : cases) {
    setMeetLocale(QLocale(QString::fromLatin1(language)));
    EXPECT_EQ(meetWebinarDateTimeLabel(at), QString::fromUtf8(label)) << language;
  }
  setMeetLocale(before);
}

TEST(MeetWebinarText, ClockLinesByDeviceZoneAtTheStartInstant) {
  MeetWebinarLobby berlin;
  berlin.startsAt = utc("2027-01-12T14:00:00Z");
  berlin.startsAtOffsetMinutes = 60;
  berlin.timezone = QStringLiteral("Europe/Berlin");
  // Seen from +00:00: the webinar's time with its zone, then the device's.
  EXPECT_EQ(meetWebinarClockLines(berlin, QTimeZone(0)),
            (QStringList{"Tue 12 Jan, 3:00 PM (Europe/Berlin)", "Tue 12 Jan, 2:00 PM your time"}));
  // Seen from +01:00: one line.
  EXPECT_EQ(meetWebinarClockLines(berlin, QTimeZone(3600)), (QStringList{"Tue 12 Jan, 3:00 PM (Europe/Berlin)"}));

  // Written with Z: offsets equal from +00:00. Without an offset: the device's time only.
  MeetWebinarLobby zulu;
  zulu.startsAt = utc("2027-01-12T14:00:00Z");
  zulu.startsAtOffsetMinutes = 0;
  EXPECT_EQ(meetWebinarClockLines(zulu, QTimeZone(0)), (QStringList{"Tue 12 Jan, 2:00 PM"}));
  MeetWebinarLobby bare = zulu;
  bare.startsAtOffsetMinutes.reset();
  bare.timezone = QStringLiteral("Europe/Berlin");
  EXPECT_EQ(meetWebinarClockLines(bare, QTimeZone(0)), (QStringList{"Tue 12 Jan, 2:00 PM"}));
  EXPECT_TRUE(meetWebinarClockLines(MeetWebinarLobby{}, QTimeZone(0)).isEmpty());
}

TEST(MeetWebinarText, ClockLinesUseTheOffsetOfTheStartNotOfToday) {
  // A device in Berlin (today, in winter, +01:00) and a summer webinar written at +02:00: at the
  // start Berlin is at +02:00 too, so one line; and the winter side the other way round.
  const QTimeZone device("Europe/Berlin");
  ASSERT_TRUE(device.isValid());
  MeetWebinarLobby summer;
  summer.startsAt = utc("2027-07-01T08:00:00Z");
  summer.startsAtOffsetMinutes = 120;
  EXPECT_EQ(meetWebinarClockLines(summer, device), (QStringList{"Thu 1 Jul, 10:00 AM"}));
  MeetWebinarLobby winter;
  winter.startsAt = utc("2027-01-12T14:00:00Z");
  winter.startsAtOffsetMinutes = 120;  // written from somewhere else at +02:00
  EXPECT_EQ(meetWebinarClockLines(winter, device),
            (QStringList{"Tue 12 Jan, 4:00 PM", "Tue 12 Jan, 3:00 PM your time"}));
  // The last Sunday of March 2027 (28th): 00:30 UTC is still winter time, 01:30 UTC summer time.
  MeetWebinarLobby change;
  change.startsAt = utc("2027-03-28T01:30:00Z");
  change.startsAtOffsetMinutes = 60;
  EXPECT_EQ(meetWebinarClockLines(change, device),
            (QStringList{"Sun 28 Mar, 2:30 AM", "Sun 28 Mar, 3:30 AM your time"}));
}

TEST(MeetWebinarText, TheCountdownFollowsTheServerClockOnADeviceThatRunsFast) {
  const QDateTime server = utc("2027-03-01T10:00:00Z");
  QDateTime device = server.addSecs(5 * 60);  // five minutes fast
  const QDateTime start = server.addSecs(10 * 60);
  MeetWebinarStartsIn corrected(start, server, [&] { return device; });
  EXPECT_EQ(corrected.text(), QStringLiteral("Starts in 10 minutes"));
  MeetWebinarStartsIn uncorrected(start, std::nullopt, [&] { return device; });
  EXPECT_EQ(uncorrected.text(), QStringLiteral("Starts in 5 minutes"));
  // Time passes on the device; the skew stays as measured.
  device = device.addSecs(9 * 60 + 30);
  corrected.refresh();
  EXPECT_EQ(corrected.text(), QStringLiteral("Starting shortly"));
  device = device.addSecs(60);
  corrected.refresh();
  EXPECT_TRUE(corrected.isHidden());
}

TEST(MeetLobbyText, TheHeadingIsTheTrimmedTitleOrReadyToJoin) {
  const std::pair<std::optional<QString>, QString> cases[] = {
      {std::nullopt, QStringLiteral("Ready to join?")},
      {QString(), QStringLiteral("Ready to join?")},
      {QStringLiteral("   \t "), QStringLiteral("Ready to join?")},
      {QStringLiteral("  Weekly sync "), QStringLiteral("Weekly sync")},
      {QStringLiteral("<b>Q3</b>"), QStringLiteral("<b>Q3</b>")},
  };
  for (const auto& [title, heading] : cases) EXPECT_EQ(meetLobbyHeading(title), heading) << title.value_or("(none)").toStdString();
}

// The identity block shows the name without a trailing marker ("You" when nothing is left) and
// says as whom the user joins unless given its own subtitle.
TEST(MeetLobbyText, TheIdentityBlocksNameAndSubtitle) {
  struct Case {
    QString name;
    std::optional<QString> subtitle;
    bool guest;
    QString shownName;
    QString shownSubtitle;
  };
  const Case cases[] = {
      {QStringLiteral("Ada Lovelace  (Host)"), std::nullopt, false, QStringLiteral("Ada Lovelace"), QStringLiteral("Joining as host")},
      {QStringLiteral("Ada (ME)"), std::nullopt, true, QStringLiteral("Ada"), QStringLiteral("Joining as guest")},
      {QStringLiteral("(you)"), std::nullopt, true, QStringLiteral("You"), QStringLiteral("Joining as guest")},
      {QStringLiteral("Bob"), QStringLiteral("Your request has been sent"), true, QStringLiteral("Bob"),
       QStringLiteral("Your request has been sent")},
  };
  for (const Case& c : cases) {
    MeetParticipantIdentity identity;
    identity.setIdentity(c.name, QString(), QString(), c.subtitle, c.guest);
    EXPECT_EQ(identity.nameText(), c.shownName) << c.name.toStdString();
    EXPECT_EQ(identity.subtitleText(), c.shownSubtitle) << c.name.toStdString();
  }
}

MeetHomeState* hostHome(QSet<QString> features, QObject* parent) {
  MeetHomeConfig config;
  config.identity = MeetUserIdentity{QStringLiteral("Alice"), QStringLiteral("alice@tenant.example"), {}};
  config.hostAuth = []() -> QCoro::Task<std::optional<MeetHostAuth>> { co_return std::nullopt; };
  config.features = std::move(features);
  return new MeetHomeState(std::move(config), nullptr, {}, parent);
}

TEST(MeetHomePolicy, RowsFollowWhatTheServerOffersAndTheSummaryFollowsThePolicy) {
  QObject owner;
  MeetHomeState* home = hostHome({QStringLiteral("hostPrivacyControls"), QStringLiteral("whiteboard")}, &owner);
  MeetHomePolicyDisclosure controls(home);
  EXPECT_FALSE(controls.rowKeys().contains(QStringLiteral("chatLocked")));
  EXPECT_TRUE(controls.rowKeys().contains(QStringLiteral("whiteboardLocked")));
  EXPECT_EQ(controls.findChild<QWidget*>(QStringLiteral("meet_lobby_policy_chatLocked")), nullptr);
  MeetHomeState* other = hostHome({QStringLiteral("hostPrivacyControls"), QStringLiteral("chat")}, &owner);
  MeetHomePolicyDisclosure chatOnly(other);
  EXPECT_TRUE(chatOnly.rowKeys().contains(QStringLiteral("chatLocked")));
  EXPECT_FALSE(chatOnly.rowKeys().contains(QStringLiteral("whiteboardLocked")));

  EXPECT_EQ(controls.summary(), QStringLiteral("Everyone can use their camera and microphone, and names are visible."));
  MeetMediaPolicy policy;
  policy.hideParticipantNames = MeetNameVisibility::everyone;
  home->setPolicy(policy);
  EXPECT_EQ(controls.summary(), QStringLiteral("Names hidden."));
  // A switch writes the home's policy.
  auto* microphones = controls.findChild<QCheckBox*>(QStringLiteral("meet_lobby_policy_microphoneLocked"));
  ASSERT_NE(microphones, nullptr);
  microphones->click();
  EXPECT_TRUE(home->policy().microphoneLocked);
  EXPECT_EQ(controls.summary(), QStringLiteral("Microphones locked \u00B7 names hidden."));
}

MeetLobbyMediaState mediaState(MeetTrackStatus camera, MeetTrackStatus microphone) {
  MeetLobbyMediaState s;
  s.camera.status = camera;
  s.microphone.status = microphone;
  return s;
}

TEST(MeetLobbyViews, PreviewButtonsFollowTheMediaState) {
  int backgroundsOpened = 0;
  MeetPreJoinActions actions;
  actions.toggleMicrophone = [] {};
  actions.toggleCamera = [] {};
  actions.openBackgrounds = [&] { ++backgroundsOpened; };
  MeetVideoPreview preview(actions);
  preview.resize(480, 270);
  preview.show();
  MeetLobbyMediaState s = mediaState(MeetTrackStatus::off, MeetTrackStatus::starting);
  s.backgroundEffects = MeetBackgroundCapability::available();
  preview.setState(s, QStringLiteral("Alice (you)"), QStringLiteral("alice"), true, nullptr, {}, {});
  EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("meetPreviewName"))->text(), QStringLiteral("Alice"));
  EXPECT_EQ(preview.statusChip()->toolTip(), QStringLiteral("Starting microphone\u2026"));
  EXPECT_TRUE(preview.microphoneButton()->busy());
  EXPECT_FALSE(preview.microphoneButton()->isEnabled());
  // Effects available but the camera off: the button asks for the camera first.
  EXPECT_FALSE(preview.backgroundButton()->isEnabled());
  EXPECT_EQ(preview.backgroundButton()->toolTip(), QStringLiteral("Turn your camera on to choose a background"));
  EXPECT_TRUE(preview.overlayControls());

  s = mediaState(MeetTrackStatus::live, MeetTrackStatus::live);
  s.backgroundEffects = MeetBackgroundCapability::available();
  s.backgroundEffectBusy = true;
  int built = 0;
  preview.setState(s, QStringLiteral("(you)"), QString(), false, &built,
                   [&](QWidget* parent) {
                     ++built;
                     return new MeetVideoView(parent);
                   },
                   {});
  EXPECT_TRUE(preview.backgroundButton()->busy());
  EXPECT_EQ(preview.statusChip()->toolTip(), QStringLiteral("Microphone on"));
  EXPECT_EQ(preview.microphoneButton()->toolTip(), QStringLiteral("Turn off microphone"));
  EXPECT_FALSE(preview.microphoneButton()->danger());
  // The picture is made once per preview, not on every change.
  s.microphoneLevel = 0.3;
  preview.setState(s, QStringLiteral("(you)"), QString(), false, &built, [&](QWidget* parent) {
    ++built;
    return new MeetVideoView(parent);
  }, {});
  EXPECT_EQ(built, 1);
  s.backgroundEffectBusy = false;
  preview.setState(s, QStringLiteral("(you)"), QString(), false, &built, {}, {});
  ASSERT_TRUE(preview.backgroundButton()->isEnabled());
  preview.backgroundButton()->click();
  EXPECT_EQ(backgroundsOpened, 1);

  // Without effects: the capability's own message. Squeezed: the buttons go under the picture.
  s.backgroundEffects = MeetBackgroundCapability{MeetBackgroundCapabilityState::unavailable, std::nullopt};
  preview.setState(s, QString(), QString(), false, &built, {}, {});
  EXPECT_EQ(preview.backgroundButton()->toolTip(), QStringLiteral("Background effects unavailable on this computer"));
  preview.resize(480, 200);
  EXPECT_FALSE(preview.overlayControls());
  EXPECT_GE(preview.microphoneButton()->parentWidget()->geometry().top(), preview.findChild<QWidget*>(QStringLiteral("meetVideoPreviewFrame"))->geometry().bottom());
}

TEST(MeetLobbyViews, FaultNoticeOffersTryAgainOnlyWhereItCanHelp) {
  int retried = 0;
  auto retry = [&] { ++retried; };
  MeetMediaFaultNotice missing(MeetDeviceKind::camera, MeetMediaFault::missing, retry, true);
  ASSERT_NE(missing.retryButton(), nullptr);
  missing.retryButton()->click();
  EXPECT_EQ(retried, 1);
  EXPECT_EQ(missing.headline(), meetMediaFaultHeadline(MeetDeviceKind::camera, MeetMediaFault::missing));
  for (MeetMediaFault fault : {MeetMediaFault::denied, MeetMediaFault::unsupported})
    EXPECT_EQ(MeetMediaFaultNotice(MeetDeviceKind::camera, fault, retry, true).retryButton(), nullptr);
  EXPECT_EQ(MeetMediaFaultNotice(MeetDeviceKind::microphone, MeetMediaFault::inUse, {}, false).retryButton(), nullptr);
}

// The place under a preview for the microphone's fault: the notice only while the microphone has
// failed, a new one when the fault changes (its headline follows), and "Try again" only where the
// owner offers it.
TEST(MeetLobbyViews, MicrophoneFaultSlotFollowsTheMicrophone) {
  int retried = 0;
  QWidget host;  // never shown: the slots' own visibility is what counts
  MeetMicrophoneFaultSlot withRetry(QStringLiteral("meetMicrophoneFault"), [&] { ++retried; }, &host);
  MeetMicrophoneFaultSlot plain(QStringLiteral("meetWaitingMicrophoneFault"), {}, &host);
  const struct {
    MeetTrackState microphone;
    std::optional<MeetMediaFault> shown;
  } steps[] = {
      {{MeetTrackStatus::starting, std::nullopt}, std::nullopt},
      {MeetTrackState::failedWith(MeetMediaFault::missing), MeetMediaFault::missing},
      {MeetTrackState::failedWith(MeetMediaFault::missing), MeetMediaFault::missing},
      {MeetTrackState::failedWith(MeetMediaFault::inUse), MeetMediaFault::inUse},
      {{MeetTrackStatus::live, std::nullopt}, std::nullopt},
      {{MeetTrackStatus::failed, std::nullopt}, MeetMediaFault::unknown},
      {{MeetTrackStatus::off, std::nullopt}, std::nullopt},
  };
  MeetMediaFaultNotice* previous = nullptr;
  std::optional<MeetMediaFault> previousFault;
  for (const auto& step : steps) {
    for (MeetMicrophoneFaultSlot* slot : {&withRetry, &plain}) {
      slot->follow(step.microphone);
      EXPECT_EQ(!slot->isHidden(), step.shown.has_value());
      ASSERT_EQ(slot->notice() != nullptr, step.shown.has_value());
      if (!step.shown) continue;
      EXPECT_EQ(slot->notice()->headline(), meetMediaFaultHeadline(MeetDeviceKind::microphone, *step.shown));
      EXPECT_EQ(slot->findChildren<MeetMediaFaultNotice*>().size(), 1);
    }
    if (step.shown) {
      EXPECT_EQ(plain.notice()->objectName(), QStringLiteral("meetWaitingMicrophoneFault"));
      EXPECT_EQ(plain.notice()->retryButton(), nullptr);
      EXPECT_EQ(withRetry.notice()->objectName(), QStringLiteral("meetMicrophoneFault"));
      // The same fault keeps its notice; another fault gets a new one.
      if (previous && previousFault == step.shown) EXPECT_EQ(withRetry.notice(), previous);
      previous = withRetry.notice();
    } else {
      previous = nullptr;
    }
    previousFault = step.shown;
  }
  withRetry.follow(MeetTrackState::failedWith(MeetMediaFault::missing));
  ASSERT_NE(withRetry.notice()->retryButton(), nullptr);
  withRetry.notice()->retryButton()->click();
  EXPECT_EQ(retried, 1);
}

// A fault notice shown while the theme turns dark (or light) takes the new theme's colours for
// its texts, so the headline never stays dark on a dark panel.
TEST(MeetLobbyViews, FaultNoticeFollowsTheTheme) {
  const QPalette before = QApplication::palette();
  QApplication::setPalette(MeetTheme::light().palette);
  auto* inside = new QWidget;
  std::unique_ptr<QWidget> scope(MeetTheme::wrap(inside));  // follows the application's palette
  auto* notice = new MeetMediaFaultNotice(MeetDeviceKind::microphone, MeetMediaFault::inUse, [] {}, false, inside);
  const auto styleOf = [&](const char* name) { return notice->findChild<QWidget*>(QLatin1String(name))->styleSheet(); };
  const QString lightText = QColor(MeetColors::light().text).name();
  const QString darkText = QColor(MeetColors::dark().text).name();
  EXPECT_TRUE(styleOf("meetMediaFaultHeadline").contains(lightText)) << styleOf("meetMediaFaultHeadline").toStdString();
  QApplication::setPalette(MeetTheme::dark().palette);
  QApplication::processEvents();
  EXPECT_TRUE(testenv::waitUntil([&] { return styleOf("meetMediaFaultHeadline").contains(darkText); }))
      << styleOf("meetMediaFaultHeadline").toStdString();
  EXPECT_TRUE(styleOf("meetMediaFaultAdvice").contains(QColor(MeetColors::dark().textMuted).name()));
  EXPECT_TRUE(styleOf("meetMediaFaultRetry").contains(QColor(MeetColors::dark().accent).name()));
  QApplication::setPalette(before);
}

}  // namespace
