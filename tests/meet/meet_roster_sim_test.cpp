// The meeting room's participants panel as the running program has it, against the simulator's
// control plane and its LiveKit stand-in with real LiveKit clients (@livekit/rtc-node) as the
// other people: the host finds everybody in the panel, mutes a guest's microphone at the media
// server (the others see the track muted), removes a guest after confirming it (the guest is
// disconnected), searches the lists, and lets guests in from the waiting room: one declined from
// the join-request card, everybody else admitted together after a confirmation, with a summary
// that counts the guests somebody else had already answered. The invite shows the meeting link
// as text and as a QR code that a real reader (zbarimg) reads back to the same link, and copies
// and shares it, saying so when the clipboard refuses it. Host control changes the room policy
// one field at a time (asking first where a change reaches everybody), meets a second host's
// change with the conflict answer and the current policy, and starts and stops recording and
// transcription, a stale press after another host's start sending nothing more.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/sheets/meet_room_invite.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_roster_probe.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::meetRoomOnTop;
using testenv::meetValueOf;
using testenv::Sim;

class MeetRosterSimTest : public testenv::MeetRoomRoot {
 protected:
  static MeetRosterPanel* openPanel(MeetRoomScreen* room) { return testenv::openRosterPanel(room); }
  static QToolButton* buttonTipped(QWidget* panel, const QString& tip) { return testenv::rosterButton(panel, tip); }
  static QStringList menuOf(QToolButton* manage) { return testenv::rosterMenu(manage); }
  static void choose(QToolButton* manage, const QString& entry) { testenv::chooseRosterEntry(manage, entry); }
  static void answerConfirm(MeetRoomScreen* room, bool yes, QString* title = nullptr) {
    testenv::answerRoomConfirm(room, yes, title);
  }
  static QStringList rowNames(MeetRosterPanel* panel) { return testenv::rosterNames(panel); }

  // Why the media server saw this participant leave; none while still there.
  static std::optional<QString> departed(const QString& identity) {
    std::optional<QString> reason;
    for (const QJsonValue& d : testenv::liveKitControl("GET", QStringLiteral("departures")).toArray())
      if (d.toObject().value(QStringLiteral("identity")).toString() == identity)
        reason = d.toObject().value(QStringLiteral("reason")).toString();
    return reason;
  }
};

TEST_F(MeetRosterSimTest, TheHostMutesAndRemovesGuestsFromThePanelAndSearchesIt) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);

  // Everybody, the user marked; the user's own row has no menu.
  ASSERT_TRUE(testenv::waitUntil([&] { return panel->headings().contains(QStringLiteral("In the meeting (3)")); }))
      << panel->headings().join(QStringLiteral(" | ")).toStdString();
  const QStringList names = rowNames(panel);
  EXPECT_TRUE(names.contains(QStringLiteral("Bo")));
  EXPECT_TRUE(names.contains(QStringLiteral("Cy")));
  EXPECT_EQ(names.filter(QStringLiteral(" (you)")).size(), 1) << names.join(QStringLiteral(", ")).toStdString();
  for (QToolButton* b : panel->findChildren<QToolButton*>(QStringLiteral("meetRosterManage")))
    EXPECT_FALSE(b->toolTip().endsWith(QStringLiteral("(you)")));

  // Bo speaks: the host may mute Bo; Cy sends nothing, so the host may only ask.
  QToolButton* manageBo = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    manageBo = buttonTipped(panel, QStringLiteral("Manage Bo"));
    return menuOf(manageBo).contains(QStringLiteral("Mute microphone"));
  })) << menuOf(manageBo).join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(menuOf(manageBo), (QStringList{QStringLiteral("Mute microphone"), QStringLiteral("Request camera"),
                                           QStringLiteral("Make co-host"), QStringLiteral("Remove from meeting")}));
  EXPECT_EQ(menuOf(buttonTipped(panel, QStringLiteral("Manage Cy"))).first(), QStringLiteral("Request microphone"));
  // Each row says whether the person's microphone and camera are on.
  EXPECT_EQ(testenv::rosterMedia(panel, QStringLiteral("Bo")), QStringLiteral("Microphone on, Camera off"));
  EXPECT_EQ(testenv::rosterMedia(panel, QStringLiteral("Cy")), QStringLiteral("Microphone off, Camera off"));
  cy->send({{"cmd", "publish"}, {"audio", false}, {"video", true}});
  EXPECT_TRUE(testenv::waitUntil([&] {
    return testenv::rosterMedia(panel, QStringLiteral("Cy")) == QStringLiteral("Microphone off, Camera on");
  }, std::chrono::seconds(15))) << testenv::rosterMedia(panel, QStringLiteral("Cy")).toStdString();
  // The lists were made anew for Cy's camera: Bo's button is found again.
  manageBo = buttonTipped(panel, QStringLiteral("Manage Bo"));
  ASSERT_NE(manageBo, nullptr);
  // Each row carries the program's own icon for its action, drawn in the panel's text colour.
  {
    const QColor ink = QColor::fromRgba(MeetTheme::colors(panel).text);
    const QList<std::pair<QString, QString>> iconOf{{QStringLiteral("Mute microphone"), QStringLiteral("mic_off")},
                                                    {QStringLiteral("Request camera"), QStringLiteral("videocam")},
                                                    {QStringLiteral("Make co-host"), QStringLiteral("admin_panel_settings")},
                                                    {QStringLiteral("Remove from meeting"), QStringLiteral("person_remove")}};
    const auto rowsOf = manageBo->menu()->actions();
    ASSERT_EQ(rowsOf.size(), iconOf.size());
    for (int i = 0; i < iconOf.size(); ++i) {
      const QImage shown = rowsOf[i]->icon().pixmap(18).toImage();
      const QImage wanted = meetIcon(iconOf[i].second, ink).pixmap(18).toImage();
      EXPECT_FALSE(shown.isNull()) << iconOf[i].first.toStdString();
      EXPECT_FALSE(wanted.isNull()) << iconOf[i].second.toStdString();
      EXPECT_EQ(shown, wanted) << iconOf[i].first.toStdString();
    }
  }

  // Muting Bo mutes Bo's track at the media server: Cy sees it muted.
  choose(manageBo, QStringLiteral("Mute microphone"));
  const QString boId = peerIds.value(QStringLiteral("Bo"));
  EXPECT_TRUE(cy->waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
    return e.value(QStringLiteral("identity")).toString() == boId &&
           e.value(QStringLiteral("source")).toString() == QStringLiteral("microphone");
  }).has_value());
  EXPECT_TRUE(testenv::waitUntil([&] { return room->lastToast() == QStringLiteral("Turned off Bo\u2019s microphone."); }))
      << room->lastToast().toStdString();
  // The room follows: Bo's menu now asks instead, and Bo's row shows the microphone off.
  EXPECT_TRUE(testenv::waitUntil([&] {
    return menuOf(buttonTipped(panel, QStringLiteral("Manage Bo"))).first() == QStringLiteral("Request microphone");
  }));
  EXPECT_TRUE(testenv::waitUntil([&] {
    return testenv::rosterMedia(panel, QStringLiteral("Bo")) == QStringLiteral("Microphone off, Camera off");
  })) << testenv::rosterMedia(panel, QStringLiteral("Bo")).toStdString();

  // Removing asks first; "Cancel" leaves Cy in the meeting. The question's window is wide
  // enough for its whole title in the title bar, and no taller than its contents.
  choose(buttonTipped(panel, QStringLiteral("Manage Cy")), QStringLiteral("Remove from meeting"));
  {
    QDialog* ask = nullptr;
    ASSERT_TRUE(testenv::waitUntil([&] {
      ask = room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm"));
      return ask && ask->isVisible();
    }));
    EXPECT_GE(ask->width(), meetDialogTitleWidth(ask->windowTitle())) << ask->width();
    EXPECT_EQ(ask->height(), ask->layout()->totalHeightForWidth(ask->width()));
    for (QLabel* label : ask->findChildren<QLabel*>())
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    auto* buttons = ask->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // Nothing but the layout's margin under the buttons.
    EXPECT_LE(ask->height() - buttons->geometry().bottom() - 1, ask->layout()->contentsMargins().bottom() + 1);
  }
  QString title;
  answerConfirm(room, false, &title);
  EXPECT_EQ(title, QStringLiteral("Remove Cy?"));
  EXPECT_FALSE(departed(peerIds.value(QStringLiteral("Cy"))));
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("In the meeting (3)")));
  // Confirmed, Cy is removed from the media room.
  choose(buttonTipped(panel, QStringLiteral("Manage Cy")), QStringLiteral("Remove from meeting"));
  answerConfirm(room, true);
  const QString cyId = peerIds.value(QStringLiteral("Cy"));
  EXPECT_TRUE(bo->waitFor(QStringLiteral("participant"), [&](const QJsonObject& e) {
    return e.value(QStringLiteral("identity")).toString() == cyId && !e.value(QStringLiteral("connected")).toBool(true);
  }).has_value());
  EXPECT_EQ(departed(cyId), std::optional<QString>(QStringLiteral("PARTICIPANT_REMOVED")));
  EXPECT_TRUE(testenv::waitUntil([&] { return room->lastToast() == QStringLiteral("Removed Cy."); }))
      << room->lastToast().toStdString();
  EXPECT_TRUE(testenv::waitUntil([&] { return panel->headings().contains(QStringLiteral("In the meeting (2)")); }));

  // Search: by part of a name, then a query that matches nobody, then cleared.
  QLineEdit* search = panel->search();
  ASSERT_TRUE(search->isVisible());
  search->setText(QStringLiteral(" bo"));
  EXPECT_EQ(rowNames(panel), QStringList{QStringLiteral("Bo")});
  EXPECT_EQ(panel->headings(), QStringList{QStringLiteral("In the meeting (2)")});  // the unfiltered count
  search->setText(QStringLiteral("zz"));
  EXPECT_EQ(panel->noMatchText(), QStringLiteral("Nobody here matches \u201czz\u201d."));
  EXPECT_TRUE(panel->headings().isEmpty());
  search->clear();
  EXPECT_TRUE(panel->noMatchText().isEmpty());
  EXPECT_EQ(rowNames(panel).size(), 2);
}

TEST_F(MeetRosterSimTest, TheHostDeclinesFromTheCardAndAdmitsEveryoneElseWithOneSummary) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const Guest dee = askToJoin(QStringLiteral("Dee"));
  const Guest eve = askToJoin(QStringLiteral("Eve"));
  const Guest fay = askToJoin(QStringLiteral("Fay"));
  const Guest gus = askToJoin(QStringLiteral("Gus"));
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);

  // The card over the stage names the guest waiting longest; the panel lists all four.
  MeetJoinRequestCard* card = room->roster()->card();
  ASSERT_TRUE(testenv::waitUntil([&] { return card->text().endsWith(QStringLiteral("Dee and 3 others want to join")); },
                                 std::chrono::seconds(15)))
      << card->text().toStdString();
  EXPECT_TRUE(panel->headings().contains(QStringLiteral("Waiting to join (4)")));
  EXPECT_TRUE(rowNames(panel).contains(QStringLiteral("Gus")));
  // Each waiting guest's row has worded buttons, "Decline" then "Admit", that say whom.
  {
    QWidget* row = testenv::rosterRow(panel, QStringLiteral("Gus"));
    ASSERT_NE(row, nullptr);
    QStringList words;
    for (QPushButton* b : row->findChildren<QPushButton*>()) {
      if (!b->isVisible()) continue;
      words << b->text();
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
      EXPECT_GE(b->height(), 24);
    }
    EXPECT_EQ(words, (QStringList{QStringLiteral("Decline"), QStringLiteral("Admit")}));
    EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("meetRosterAdmit"))->accessibleName(), QStringLiteral("Admit Gus"));
    EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("meetRosterDecline"))->toolTip(), QStringLiteral("Decline Gus"));
  }

  // "Decline" on the card: Dee leaves the queue at once and the control plane holds the no.
  card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestDecline"))->click();
  EXPECT_FALSE(rowNames(panel).contains(QStringLiteral("Dee")));
  EXPECT_TRUE(card->text().endsWith(QStringLiteral("Eve and 2 others want to join")));
  EXPECT_TRUE(testenv::waitUntil([&] { return decisionOf(dee) == QStringLiteral("declined"); }));

  // "Admit all" asks first: "Cancel" sends nothing.
  auto* admitAll = panel->findChild<QPushButton*>(QStringLiteral("meetRosterAdmitAll"));
  ASSERT_NE(admitAll, nullptr);
  admitAll->click();
  QString title;
  answerConfirm(room, false, &title);
  EXPECT_EQ(title, QStringLiteral("Admit all 3 people waiting?"));
  EXPECT_TRUE(decisionOf(eve).isEmpty());
  // Asked again; while the question is open another host declines Fay.
  admitAll = panel->findChild<QPushButton*>(QStringLiteral("meetRosterAdmitAll"));
  ASSERT_NE(admitAll, nullptr);
  admitAll->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm")) != nullptr; }));
  meetValueOf(testenv::run(api->client()->admit(meetingId, fay.participantId, false)));
  answerConfirm(room, true);
  ASSERT_TRUE(testenv::waitUntil([&] { return room->lastToast().startsWith(QStringLiteral("Admitted")); }));
  EXPECT_EQ(room->lastToast(), QStringLiteral("Admitted 2 of 3 \u00b7 1 already answered."));
  EXPECT_EQ(decisionOf(eve), QStringLiteral("admitted"));
  EXPECT_EQ(decisionOf(gus), QStringLiteral("admitted"));
  EXPECT_EQ(decisionOf(fay), QStringLiteral("declined"));
  EXPECT_TRUE(testenv::waitUntil([&] { return card->text().isEmpty(); }));
  EXPECT_FALSE(panel->headings().join(QLatin1Char(' ')).contains(QStringLiteral("Waiting")));
}

// What a QR reader finds in a picture; empty when it finds nothing.
QString readQr(const QImage& picture) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("qr.png"));
  EXPECT_TRUE(picture.save(path));
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
  EXPECT_TRUE(zbar.waitForFinished(20000));
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// A waiting list the room asked for before the host's answer, and that the server sends after
// it, still names the answered guest: the guest stays answered, never back in the panel or on
// the card until the server's own list has dropped them.
TEST_F(MeetRosterSimTest, AGuestAnsweredHereStaysAnsweredWhenAListAskedForBeforeTheAnswerComesAfterIt) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const Guest dee = askToJoin(QStringLiteral("Dee"));
  const Guest eve = askToJoin(QStringLiteral("Eve"));
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QStringList names = rowNames(panel);
    return names.contains(QStringLiteral("Dee")) && names.contains(QStringLiteral("Eve"));
  }, std::chrono::seconds(15)));

  // The server's list as it stands now, sent as the answer to the room's next load, which the
  // server holds back for a while.
  QJsonArray waiting;
  for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    for (const QJsonValue& w : r.toObject().value(QStringLiteral("waiting")).toArray()) {
      const QJsonObject g = w.toObject();
      if (g.value(QStringLiteral("participantId")) != dee.participantId &&
          g.value(QStringLiteral("participantId")) != eve.participantId)
        continue;
      waiting.append(QJsonObject{{"participantId", g.value(QStringLiteral("participantId"))},
                                 {"name", g.value(QStringLiteral("name"))},
                                 {"email", g.value(QStringLiteral("email"))},
                                 {"requestedAt", g.value(QStringLiteral("requestedAt"))}});
    }
  ASSERT_EQ(waiting.size(), 2);
  const auto loads = [] { return Sim::call("GET", QStringLiteral("/__sim/meet/waiting-loads")).value(QStringLiteral("loads")).toInt(); };
  const auto held = [] {
    return Sim::call("GET", QStringLiteral("/__sim/meet/waiting-loads")).value(QStringLiteral("streamedDone")).toInt();
  };
  const int heldBefore = held();
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", QStringLiteral("/meet/api/v1/rooms/%1/waiting").arg(meetingId)},
             {"method", "GET"},
             {"chunk", QString::fromUtf8(QJsonDocument(QJsonObject{{"waiting", waiting}}).toJson(QJsonDocument::Compact))},
             {"count", 1},
             {"gapMs", 2500}});
  const int before = loads();
  // The held load is on its way: the host declines Dee from the card meanwhile.
  ASSERT_TRUE(testenv::waitUntil([&] { return loads() > before; }, std::chrono::seconds(15)));
  MeetJoinRequestCard* card = room->roster()->card();
  auto* decline = card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestDecline"));
  ASSERT_NE(decline, nullptr);
  ASSERT_TRUE(card->text().contains(QStringLiteral("Dee")));
  decline->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return decisionOf(dee) == QStringLiteral("declined"); }));

  // Until the room asks again after the held answer has come, Dee never comes back.
  bool cameBack = false;
  int loadsWhenHeldCame = -1;
  EXPECT_TRUE(testenv::waitUntil([&] {
    cameBack = cameBack || rowNames(panel).contains(QStringLiteral("Dee")) || card->text().contains(QStringLiteral("Dee"));
    if (loadsWhenHeldCame < 0 && held() > heldBefore) loadsWhenHeldCame = loads();
    return loadsWhenHeldCame >= 0 && loads() > loadsWhenHeldCame;
  }, std::chrono::seconds(20)));
  EXPECT_FALSE(cameBack);
  EXPECT_TRUE(rowNames(panel).contains(QStringLiteral("Eve")));
  EXPECT_TRUE(decisionOf(eve).isEmpty());
}

TEST_F(MeetRosterSimTest, TheInviteShowsTheLinkAsTextAndAsAReadableQrCodeAndCopiesIt) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);
  auto* info = panel->findChild<QToolButton*>(QStringLiteral("meetRosterInfo"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->toolTip(), QStringLiteral("Meeting info and invite link"));
  EXPECT_FALSE(panel->infoArea()->isVisible());
  info->click();
  EXPECT_EQ(info->toolTip(), QStringLiteral("Hide meeting info"));
  ASSERT_TRUE(panel->infoArea()->isVisible());

  // One link everywhere: the text, the QR code and the clipboard.
  const QString link = api->config().meetLink(meetingId);
  ASSERT_TRUE(link.endsWith(QStringLiteral("/m/") + meetingId)) << link.toStdString();
  auto* text = panel->findChild<QLabel*>(QStringLiteral("meet_invite_link"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), link);
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
  MeetQrCode* qr = room->roster()->invite()->qrCode();
  ASSERT_TRUE(testenv::waitUntil([&] { return qr->isVisible() && qr->width() >= 120; }));
  EXPECT_EQ(qr->accessibleName(), QStringLiteral("QR code for ") + link);
  EXPECT_EQ(readQr(qr->grab().toImage()), link);

  QGuiApplication::clipboard()->clear();
  panel->findChild<QPushButton*>(QStringLiteral("meetInviteCopy"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_EQ(room->lastToast(), QStringLiteral("Meeting link copied."));

  // Sharing on the desktop leaves the link on the clipboard and says nothing.
  QGuiApplication::clipboard()->clear();
  const QString before = room->lastToast();
  panel->findChild<QPushButton*>(QStringLiteral("meetInviteShare"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_EQ(room->lastToast(), before);

  // A clipboard that refuses the text: the user is told.
  room->roster()->invite()->setClipboardWriter([](const QString&) { return false; });
  panel->findChild<QPushButton*>(QStringLiteral("meetInviteCopy"))->click();
  EXPECT_EQ(room->lastToast(), QStringLiteral("Could not copy the meeting link."));

  // Hidden again with the same button.
  info->click();
  EXPECT_FALSE(panel->infoArea()->isVisible());
}

// The code's geometry: a longer link is a denser code in the same square, drawn without grey
// edges and with no gaps between neighbouring dark modules, centred in a canvas wider than high.
TEST(MeetQrCodeTest, DenserCodesFitTheSameSquareCentredWithoutGreyOrGaps) {
  MeetQrCode shortCode;
  shortCode.setText(QStringLiteral("https://tenant.example/m/abc-defg-hij"));
  MeetQrCode longCode;
  longCode.setText(QStringLiteral("https://tenant.example/m/abc-defg-hij?") + QString(300, QLatin1Char('x')));
  EXPECT_GT(longCode.modules(), shortCode.modules());
  EXPECT_EQ(shortCode.modules(), 29);  // version 3 at level M holds 42 bytes in byte mode

  for (MeetQrCode* code : {&shortCode, &longCode}) {
    code->setMinimumSize(0, 0);
    code->setMaximumSize(1000, 1000);
    code->resize(300, 200);
    const QImage picture = code->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal m = 200.0 / (code->modules() + 8);
    int firstDark = -1;
    bool grey = false;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb px = picture.pixel(x, y);
        if (px != qRgb(0, 0, 0) && px != qRgb(255, 255, 255)) grey = true;
        if (px == qRgb(0, 0, 0) && (firstDark < 0 || x < firstDark)) firstDark = x;
      }
    EXPECT_FALSE(grey);
    // The finder pattern's corner starts after the 50-point margin and the 4-module quiet zone.
    EXPECT_NEAR(firstDark, 50 + 4 * m, 1.0);
    // The finder pattern's top row is one solid run of 7 modules, however the modules round.
    const int y = int(std::ceil(4 * m)) + 1;
    for (int x = firstDark; x < int(50 + 4 * m + 7 * m) - 1; ++x)
      EXPECT_EQ(picture.pixel(x, y), qRgb(0, 0, 0)) << code->modules() << " modules, x " << x;
    // The reader still finds the text in the wide canvas.
    EXPECT_EQ(readQr(picture), code->text());
  }
}

TEST_F(MeetRosterSimTest, HostControlChangesThePolicyMeetsAConflictAndRecordsAndTranscribes) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);
  const MeetHostAuth host{MeetBearerHostAuth{}};
  auto serverPolicy = [&] { return meetValueOf(testenv::run(api->roomPolicy(host, meetingId))).policy; };
  auto serverCapture = [&] { return meetValueOf(testenv::run(api->captureState(host, meetingId))); };

  ASSERT_TRUE(testenv::waitUntil([&] { return panel->hostControlButton()->isVisible(); }));
  panel->hostControlButton()->click();
  MeetHostControlPanel* control = room->roster()->hostControl();
  ASSERT_TRUE(control->isVisible());
  EXPECT_FALSE(panel->isVisible());
  // The host sees every row, the host-only one included, in table order.
  EXPECT_EQ(control->rowKeys(),
            (QStringList{QStringLiteral("cameraLocked"), QStringLiteral("microphoneLocked"),
                         QStringLiteral("cameraRequestsAllowed"), QStringLiteral("microphoneRequestsAllowed"),
                         QStringLiteral("autoAdmit"), QStringLiteral("cohostsMayManageMedia"),
                         QStringLiteral("hideParticipantNames"), QStringLiteral("chatLocked"),
                         QStringLiteral("whiteboardLocked"), QStringLiteral("joinRequestSoundRepeats")}));
  EXPECT_EQ(control->findChild<QLabel*>(QStringLiteral("meetHostControlSummary"))->text(),
            QStringLiteral("Locks, requests, name privacy and the whiteboard"));
  auto toggle = [&](const QString& key) {
    QCheckBox* box = nullptr;
    for (QCheckBox* b : control->findChildren<QCheckBox*>(QStringLiteral("meet_policy_") + key))
      if (b->isVisible()) box = b;
    return box;
  };

  // Locking every camera asks first; "Cancel" sends nothing and the switch stays off.
  const int version = serverPolicy().version;
  ASSERT_NE(toggle(QStringLiteral("cameraLocked")), nullptr);
  toggle(QStringLiteral("cameraLocked"))->click();
  QString title;
  answerConfirm(room, false, &title);
  EXPECT_EQ(title, QStringLiteral("Apply to all participants?"));
  EXPECT_TRUE(testenv::waitUntil([&] { return toggle(QStringLiteral("cameraLocked")) && !toggle(QStringLiteral("cameraLocked"))->isChecked(); }));
  EXPECT_EQ(serverPolicy().version, version);
  // "Apply": one field changes on the server.
  toggle(QStringLiteral("cameraLocked"))->click();
  answerConfirm(room, true);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverPolicy().cameraLocked; }));
  EXPECT_FALSE(serverPolicy().microphoneLocked);
  EXPECT_TRUE(testenv::waitUntil([&] {
    return control->findChild<QLabel*>(QStringLiteral("meetHostControlSummary"))->text() == QStringLiteral("cameras locked");
  }));
  // Letting everyone in asks under its own title; turning it off again asks nothing.
  ASSERT_TRUE(testenv::waitUntil([&] { return toggle(QStringLiteral("autoAdmit")) && toggle(QStringLiteral("autoAdmit"))->isEnabled(); }));
  toggle(QStringLiteral("autoAdmit"))->click();
  answerConfirm(room, true, &title);
  EXPECT_EQ(title, QStringLiteral("Let everyone in?"));
  ASSERT_TRUE(testenv::waitUntil([&] { return serverPolicy().autoAdmit; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return toggle(QStringLiteral("autoAdmit"))->isEnabled(); }));
  toggle(QStringLiteral("autoAdmit"))->click();
  EXPECT_FALSE(room->findChild<QDialog*>(QStringLiteral("meetRoomConfirm")));
  ASSERT_TRUE(testenv::waitUntil([&] { return !serverPolicy().autoAdmit; }));

  // Another host changes the policy meanwhile: the room's next change meets the conflict, says
  // so and shows the other host's policy; its own change is not made.
  ASSERT_TRUE(testenv::waitUntil([&] { return !control->policyBusy(); }));
  const MeetMediaPolicy current = serverPolicy();
  meetValueOf(testenv::run(api->updateRoomPolicy(host, meetingId, QJsonObject{{"microphoneLocked", true}}, current.version)));
  auto* names = control->findChild<QComboBox*>(QStringLiteral("meet_policy_hideParticipantNames"));
  ASSERT_NE(names, nullptr);
  const int everyone = names->findText(QStringLiteral("Hidden from everyone"));
  ASSERT_GE(everyone, 0);
  names->setCurrentIndex(everyone);
  Q_EMIT names->activated(everyone);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return room->lastToast() == QStringLiteral("Someone else changed these settings. Showing the current ones.");
  })) << room->lastToast().toStdString();
  EXPECT_TRUE(testenv::waitUntil([&] { return room->state()->policy().microphoneLocked; }));
  EXPECT_EQ(serverPolicy().hideParticipantNames, MeetNameVisibility::off);
  EXPECT_TRUE(testenv::waitUntil([&] {
    auto* shown = control->findChild<QComboBox*>(QStringLiteral("meet_policy_hideParticipantNames"));
    return shown && shown->isVisible() && shown->currentText() == QStringLiteral("Visible to everyone");
  }));

  // Recording starts and stops; the button says which.
  auto* record = control->findChild<QPushButton*>(QStringLiteral("meetRecordButton"));
  auto* transcribe = control->findChild<QPushButton*>(QStringLiteral("meetTranscribeButton"));
  ASSERT_TRUE(record && record->isVisible() && transcribe && transcribe->isVisible());
  EXPECT_EQ(record->text(), QStringLiteral("Record"));
  record->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverCapture().recordingStatus == QStringLiteral("active"); }));
  EXPECT_TRUE(testenv::waitUntil([&] { return record->text() == QStringLiteral("Recording") && record->isEnabled(); }));
  record->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverCapture().recordingStatus == QStringLiteral("idle"); }));
  EXPECT_TRUE(testenv::waitUntil([&] { return record->text() == QStringLiteral("Record") && record->isEnabled(); }));

  // Transcription asks for the language first: cancelled, nothing happens; chosen, it starts in
  // that language; stopping asks nothing.
  QStringList asked;
  std::optional<QString> answer;
  control->setLanguageChooser([&](QString preselected) -> QCoro::Task<std::optional<QString>> {
    asked << preselected;
    co_return answer;
  });
  transcribe->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return asked.size() == 1 && transcribe->isEnabled(); }));
  EXPECT_EQ(asked.first(), QStringLiteral("auto"));
  EXPECT_EQ(serverCapture().transcriptionStatus, QStringLiteral("idle"));
  answer = QStringLiteral("de");
  transcribe->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverCapture().transcriptionStatus == QStringLiteral("active"); }));
  EXPECT_EQ(serverCapture().transcriptionLanguage, QStringLiteral("de"));
  EXPECT_TRUE(testenv::waitUntil([&] { return transcribe->text() == QStringLiteral("Transcribing") && transcribe->isEnabled(); }));
  transcribe->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverCapture().transcriptionStatus == QStringLiteral("idle"); }));
  EXPECT_EQ(asked.size(), 2);

  // Another host starts recording meanwhile; the room's stale "Record" meets the conflict,
  // reloads, finds it running and sends nothing more: no message, the other recording stands.
  const MeetCaptureState before = serverCapture();
  const MeetCaptureState started = meetValueOf(testenv::run(api->captureAction(
      meetingId, MeetCaptureAction::recordingStart, QStringLiteral("other-host-start"), before.version)));
  ASSERT_EQ(record->text(), QStringLiteral("Record"));
  const QString toastBefore = room->lastToast();
  record->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return record->text() == QStringLiteral("Recording") && record->isEnabled(); }));
  EXPECT_EQ(room->lastToast(), toastBefore);
  const MeetCaptureState after = serverCapture();
  EXPECT_EQ(after.recordingStatus, QStringLiteral("active"));
  EXPECT_EQ(after.recordingId, started.recordingId);
  EXPECT_EQ(after.version, started.version);

  // Back to the participants.
  control->findChild<QToolButton*>(QStringLiteral("meetHostControlParticipants"))->click();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(control->isVisible());
}

// A menu entry is checked again when it is chosen, against the room as it is then: a menu opened
// while Bo spoke and Cy was there offers "Mute microphone" and "Remove from meeting", but once
// the media server muted Bo and Cy left, choosing them sends nothing and asks nothing.
TEST_F(MeetRosterSimTest, AMenuEntryIsCheckedAgainstTheRoomAsItIsWhenChosen) {
  ASSERT_NO_FATAL_FAILURE(launch());
  joinPeer(QStringLiteral("Bo"), true);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return menuOf(buttonTipped(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Mute microphone")) &&
           menuOf(buttonTipped(panel, QStringLiteral("Manage Cy"))).contains(QStringLiteral("Remove from meeting"));
  }));
  // The participants as the open menus hold them.
  const auto participant = [&](const QString& name) {
    for (const MeetRoomParticipant& p : room->state()->session()->participants())
      if (p.identity == peerIds.value(name)) return p;
    return MeetRoomParticipant{};
  };
  const MeetRoomParticipant boThen = participant(QStringLiteral("Bo"));
  const MeetRoomParticipant cyThen = participant(QStringLiteral("Cy"));
  ASSERT_TRUE(boThen.mic);
  QStringList asked;
  room->roster()->roster()->setConfirm([&asked](QString title, QString, QString) -> QCoro::Task<bool> {
    asked << title;
    co_return true;
  });

  // Meanwhile the media server mutes Bo and Cy leaves.
  testenv::liveKitControl("POST", QStringLiteral("mute"),
                          {{"room", meetingId}, {"identity", peerIds.value(QStringLiteral("Bo"))}, {"source", "microphone"}});
  cy->send({{"cmd", "leave"}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    return !participant(QStringLiteral("Bo")).mic && participant(QStringLiteral("Cy")).identity.isEmpty();
  }, std::chrono::seconds(15)));

  const auto posts = [&](const QString& tail) {
    return Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/%2").arg(meetingId, tail), QStringLiteral("POST")).size();
  };
  const QString mutePath = QStringLiteral("participants/%1/media/mute").arg(peerIds.value(QStringLiteral("Bo")));
  struct Choice {
    const char* what;
    MeetRosterAction action;
    MeetRoomParticipant target;
    QString path;
  };
  for (const Choice& c : {Choice{"mute a microphone that is off now", MeetRosterAction::muteMicrophone, boThen, mutePath},
                          Choice{"remove someone who left", MeetRosterAction::remove, cyThen, QStringLiteral("kick")}}) {
    SCOPED_TRACE(c.what);
    const qsizetype before = posts(c.path);
    testenv::run(room->roster()->roster()->run(c.action, c.target));
    EXPECT_EQ(posts(c.path), before);
  }
  EXPECT_TRUE(asked.isEmpty()) << asked.join(QStringLiteral(" | ")).toStdString();

  // What the room offers now still runs: Bo may be asked to speak.
  const qsizetype requests = posts(QStringLiteral("participants/%1/media/enable-requests").arg(peerIds.value(QStringLiteral("Bo"))));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return menuOf(buttonTipped(panel, QStringLiteral("Manage Bo"))).contains(QStringLiteral("Request microphone"));
  }));
  choose(buttonTipped(panel, QStringLiteral("Manage Bo")), QStringLiteral("Request microphone"));
  EXPECT_TRUE(testenv::waitUntil([&] {
    return room->lastToast() == QStringLiteral("Asked Bo to enable their microphone.");
  })) << room->lastToast().toStdString();
  EXPECT_EQ(posts(QStringLiteral("participants/%1/media/enable-requests").arg(peerIds.value(QStringLiteral("Bo")))), requests + 1);
}

// Names are shown as the text they are, also in tooltips: a guest waiting as "<b>Eve</b>" and a
// participant named "<i>Ivy</i>" read so in the tooltips of the participants panel's buttons and
// of the participant's tile (a tooltip takes anything that looks like markup for rich text).
TEST_F(MeetRosterSimTest, TooltipsShowNamesAsThePlainTextTheyAre) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const QString ivy = QStringLiteral("<i>Ivy</i>");
  const QString eve = QStringLiteral("<b>Eve</b>");
  joinPeer(ivy, true);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetRosterPanel* panel = openPanel(room);
  ASSERT_NE(panel, nullptr);
  askToJoin(eve);
  // What a tooltip shows of its text.
  const auto shown = [](const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
  };
  const auto tipsShown = [&](QWidget* in, bool visibleOnly = true) {
    QStringList out;
    for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
      if ((b->isVisible() || !visibleOnly) && !b->toolTip().isEmpty()) out << shown(b->toolTip());
    return out;
  };
  QStringList tips;
  EXPECT_TRUE(testenv::waitUntil([&] {
    tips = tipsShown(panel);
    return tips.contains(QStringLiteral("Admit ") + eve) && tips.contains(QStringLiteral("Decline ") + eve) &&
           tips.contains(QStringLiteral("Manage ") + ivy);
  }, std::chrono::seconds(15))) << tips.join(QStringLiteral(" | ")).toStdString();
  // The accessible names are the same texts.
  QStringList names;
  for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
    if (b->isVisible()) names << b->accessibleName();
  EXPECT_TRUE(names.contains(QStringLiteral("Admit ") + eve)) << names.join(QStringLiteral(" | ")).toStdString();

  // The tile's corner controls.
  MeetParticipantTile* tile = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (tile = room->stage()->tile(peerIds.value(ivy) + QStringLiteral("#camera"))) != nullptr; }));
  EXPECT_TRUE(testenv::waitUntil([&] {
    tips = tipsShown(tile, false);
    return tips.contains(QStringLiteral("Host actions for ") + ivy) && tips.contains(QStringLiteral("Pin ") + ivy);
  })) << tips.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace
