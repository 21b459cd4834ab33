// The Meet page of the running program (MainApp), signed in to the simulator: what the meetings
// home reports on the meeting client's event stream when it applies a launch request, and files
// dropped anywhere on the page while a room is open, which go to the room's chat (through the
// chat's own review, upload and limits) and on to the server, as does an image pasted into the
// chat's composer; a drop with no room, or with the chat closed, sends nothing, and a file the
// chat cannot take says why and sends nothing.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_section.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_meet/src/core/meet_file_drop_host.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tests/support/root_fixture.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/sim_session.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

QString fileOfSize(const QString& dir, const QString& name, qint64 bytes) {
  const QString path = dir + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_TRUE(file.resize(bytes));
  return path;
}

// Sends a drag or a drop of these addresses to the widget, as the window system would; whether
// the widget took it.
bool dragTo(QWidget* widget, QEvent::Type type, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = widget->rect().center();
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    e.setAccepted(false);
    QApplication::sendEvent(widget, &e);
    return e.isAccepted();
  }
  if (type == QEvent::DragLeave) {
    QDragLeaveEvent e;
    QApplication::sendEvent(widget, &e);
    return true;
  }
  QDropEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  e.setAccepted(false);
  QApplication::sendEvent(widget, &e);
  return e.isAccepted();
}

// Requests that reached the simulator's chat attachment paths (uploads and withdrawals).
int attachmentRequests() {
  int count = 0;
  for (const QJsonValue& v : Sim::requests())
    if (v.toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("/chat/attachments"))) ++count;
  return count;
}

bool dropOn(QWidget* widget, const QList<QUrl>& urls) {
  return dragTo(widget, QEvent::DragEnter, urls) && dragTo(widget, QEvent::Drop, urls);
}

// The host leaves without ending the meeting for everyone.
class LeaveAsTold : public MeetRoomPrompts {
 public:
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override { co_return LeaveChoice::leave; }
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override { co_return CaptureChoice::proceed; }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override { co_return std::nullopt; }
};

class MeetPageSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::liveKitControl("POST", QStringLiteral("reset"));
    testenv::signInToSim();
    auto& prefs = platform::Preferences::instance();
    // A bare host as the sign-in screen stores it (the account may schedule meetings there).
    prefs.setString(QStringLiteral("sip_domain"), testenv::simHost());
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return app->isHomeReady(); }));
    MeetService* meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=silence");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=black");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    testenv::showShell(*app);
    ASSERT_TRUE(waitUntil([&] { return layout() != nullptr; }));
    // A user who may host.
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
  }
  void TearDown() override {
    if (app && app->services().meet) app->services().meet->setMeetingLive(false);
    RootFixture::TearDown();
  }

  MainLayoutV2* layout() const { return testenv::topNavLayout(); }
  MeetScreen* meetScreen() const { return layout() ? qobject_cast<MeetScreen*>(layout()->meetLayer()) : nullptr; }

  MeetScreen* openTab() {
    layout()->onNavTap(NavPage::meet);
    EXPECT_TRUE(waitUntil([&] { return meetScreen() && meetScreen()->view() == MeetScreen::View::home; },
                          std::chrono::seconds(15)))
        << (meetScreen() ? meetScreen()->unavailableText().toStdString() : std::string("no meet screen"));
    return meetScreen();
  }

  MeetRoomScreen* startMeeting(MeetScreen* screen) {
    auto* start = screen->homeView()->findChild<QPushButton*>(QStringLiteral("meetHomePrimary"));
    EXPECT_TRUE(start && waitUntil([&] { return start->isVisible() && start->isEnabled(); }));
    if (!start) return nullptr;
    EXPECT_TRUE(testenv::scrollIntoView(start));
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                          std::chrono::seconds(25)))
        << (screen->room() ? screen->room()->errorText().toStdString() : screen->lastToast().toStdString());
    if (screen->room()) screen->room()->state()->setPrompts(&prompts);
    return screen->room();
  }

  std::shared_ptr<TesmoMeetClient> client() { return testenv::run(app->services().meet->client()); }

  LeaveAsTold prompts;
};

// What one launch event carried.
struct Launch {
  std::optional<QString> meetingId;
  MeetLaunchRequest request;
};

QString kinds(const QList<Launch>& seen) {
  QStringList out;
  for (const Launch& l : seen)
    out << (l.request.kind == MeetLaunchKind::home ? QStringLiteral("home")
            : l.request.kind == MeetLaunchKind::start ? QStringLiteral("start")
                                                      : QStringLiteral("join"));
  return out.join(QLatin1Char(','));
}

TEST_F(MeetPageSim, TheHomesLaunchRequestsGoToTheClientsEventStream) {
  // The start-up data says whether this account schedules meetings.
  platform::Preferences::instance().setBool(QLatin1String(ScheduleSection::kExpandedKey), true);
  ASSERT_TRUE(waitUntil([] { return MeetScheduleAccess::instance().value().canSchedule; }, std::chrono::seconds(20)));
  const std::shared_ptr<TesmoMeetClient> meetClient = client();
  ASSERT_NE(meetClient, nullptr);
  QList<Launch> seen;
  QObject::connect(meetClient.get(), &TesmoMeetClient::events, &window, [&seen](const MeetEvent& event) {
    if (event.kind == MeetEventKind::launch && event.launch) seen << Launch{event.meetingId, *event.launch};
  });

  MeetScreen* screen = nullptr;
  ScheduledMeeting scheduled;
  auto startScheduled = [&] {
    ScheduleSection* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = screen->scheduleCard()) && card->rows().size() == 1; }));
    scheduled = card->rows().first()->meeting();
    ASSERT_TRUE(card->rows().first()->startPill()->isEnabled());
    QTest::mouseClick(card->rows().first()->startPill(), Qt::LeftButton);
  };
  auto startRequest = [&] {
    MeetLaunchRequest r = scheduledLaunchRequest(scheduled);
    EXPECT_EQ(r.kind, MeetLaunchKind::start);
    EXPECT_EQ(r.meetType, QStringLiteral("scheduled"));
    EXPECT_EQ(r.externalReference, scheduled.tesmomeetId);
    EXPECT_EQ(r.title, QStringLiteral("Quarterly review"));
    EXPECT_TRUE(r.autoRun);
    return r;
  };
  auto leaveRoom = [&] {
    ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                          std::chrono::seconds(25)));
    EXPECT_EQ(screen->room()->state()->title(), QStringLiteral("Quarterly review"));
    screen->room()->state()->setPrompts(&prompts);
    testenv::run(screen->room()->state()->leave());
    // Back on the home, as the user is before they can start anything again.
    ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && !screen->home()->busy(); }));
  };
  auto homeRequest = [] { return MeetLaunchRequest{}; };
  struct Step {
    const char* action;
    std::function<void()> run;
    // What the one launch event of that action carries.
    std::function<MeetLaunchRequest()> expected;
  };
  const std::vector<Step> steps = {
      {"opening the Meet page applies the home request", [&] { screen = openTab(); }, homeRequest},
      {"starting a scheduled meeting from the card applies its start request", startScheduled, startRequest},
      {"leaving that meeting returns the home to the home request", leaveRoom, homeRequest},
      {"starting it again applies its start request once more", startScheduled, startRequest},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    const qsizetype before = seen.size();
    ASSERT_NO_FATAL_FAILURE(step.run());
    ASSERT_TRUE(waitUntil([&] { return seen.size() > before; })) << "no launch event on the client's stream";
    // One event, not a pair.
    ASSERT_EQ(seen.size(), before + 1) << kinds(seen).toStdString();
    const MeetLaunchRequest want = step.expected();
    EXPECT_EQ(seen.last().request, want);
    // The meeting id of a launch event is the request's link (none for these).
    EXPECT_EQ(seen.last().meetingId, want.link);
  }
  ASSERT_NO_FATAL_FAILURE(leaveRoom());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && seen.size() == 5; }))
      << "room open: " << (screen->room() != nullptr) << ", launch events: " << kinds(seen).toStdString();
  EXPECT_EQ(seen.last().request, MeetLaunchRequest{});
  // The home's preview has started its devices again before the test ends.
  EXPECT_TRUE(waitUntil([&] { return !screen->lobby()->mediaState().busy; }));
}

TEST_F(MeetPageSim, AFileDroppedAnywhereOnThePageGoesToTheOpenRoomsChatAndRefusalsSaySo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QUrl notes = QUrl::fromLocalFile(fileOfSize(dir.path(), QStringLiteral("notes.txt"), 300));
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitUntil([&] { return screen->dropHost() != nullptr; }));
  TesmoMeetAttachmentDelegate* delegate = app->services().meet->attachmentDelegate().get();
  ASSERT_NE(delegate, nullptr);

  // No room: the page takes the drop, nothing listens, nothing is sent and the drag is over.
  Sim::clearRequests();
  EXPECT_TRUE(dropOn(screen, {notes}));
  EXPECT_FALSE(delegate->dragging());

  MeetRoomScreen* room = startMeeting(screen);
  ASSERT_NE(room, nullptr);
  const QString meetingId = room->state()->meetingId();
  const QString uploads = QStringLiteral("/meet/api/v1/rooms/%1/chat/attachments").arg(meetingId);
  QWidget* controls = room->controls();
  ASSERT_NE(controls, nullptr);

  // The chat is closed: nothing takes the file.
  EXPECT_TRUE(dropOn(controls, {notes}));
  EXPECT_EQ(room->chat()->panel(), nullptr);

  // The chat open: files dragged over the page (not over the chat) show its drop overlay.
  auto* chatButton = controls->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_TRUE(chatButton && waitUntil([&] { return chatButton->isVisible() && chatButton->isEnabled(); }));
  chatButton->click();
  MeetChatPanel* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (panel = room->chat()->panel()) && panel->isVisible(); }));
  ASSERT_FALSE(panel->isAncestorOf(controls));
  EXPECT_TRUE(dragTo(controls, QEvent::DragEnter, {notes}));
  EXPECT_TRUE(waitUntil([&] { return panel->dropOverlayShown(); }));
  dragTo(controls, QEvent::DragLeave, {});
  EXPECT_TRUE(waitUntil([&] { return !panel->dropOverlayShown() && !delegate->dragging(); }));
  // Nothing was sent while the page had no chat to take the drops.
  EXPECT_EQ(attachmentRequests(), 0);

  // Files the chat cannot take: each says why, and nothing goes to the server.
  struct Refusal {
    const char* what;
    QUrl url;
    QString transferError;  // the chat's note under the composer
    QString toast;          // the room's message
  };
  const std::vector<Refusal> refusals = {
      {"one byte over the limit", QUrl::fromLocalFile(fileOfSize(dir.path(), QStringLiteral("big.pdf"), 26214401)),
       QStringLiteral("\u201cbig.pdf\u201d is 25.0 MB. Attachments are limited to 25.0 MB."), QString()},
      {"not a local file", QUrl(QStringLiteral("https://files.example/report.pdf")), QString(),
       QStringLiteral("That file could not be read. Try attaching it again.")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Sim::clearRequests();
    EXPECT_TRUE(dropOn(screen, {r.url}));
    ASSERT_TRUE(waitUntil([&] { return !panel->uploading() && (r.toast.isEmpty() || room->lastToast() == r.toast); }));
    EXPECT_EQ(panel->transferError(), r.transferError);
    EXPECT_FALSE(panel->pendingAttachment().has_value());
    EXPECT_EQ(attachmentRequests(), 0);
  }

  // A file dropped on the page itself goes to the chat, is uploaded, and is sent with the next
  // message.
  Sim::clearRequests();
  EXPECT_TRUE(dropOn(screen, {notes}));
  ASSERT_TRUE(waitUntil([&] { return !panel->uploading() && panel->pendingAttachment(); }, std::chrono::seconds(20)));
  EXPECT_EQ(panel->pendingAttachment()->name, QStringLiteral("notes.txt"));
  EXPECT_EQ(panel->pendingAttachment()->bytes, 300);
  EXPECT_TRUE(panel->transferError().isEmpty());
  EXPECT_EQ(Sim::requestsTo(uploads, QStringLiteral("POST")).size(), 1);
  const std::shared_ptr<TesmoMeetClient> meetClient = room->state()->params().client;
  panel->composer()->setFocus();
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] {
    const auto page = testenv::run(meetClient->chatMessages(meetingId, std::nullopt, std::nullopt));
    if (!page.ok()) return false;
    for (const MeetChatMessage& m : page->messages)
      if (!m.attachments.isEmpty() && m.attachments.first().name == QLatin1String("notes.txt")) return true;
    return false;
  }, std::chrono::seconds(20)));

  // Ctrl+V of an image in the composer: the page stages it and the chat attaches it, once.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QApplication::clipboard()->setImage(image);
  panel->composer()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return panel->composer()->hasFocus(); }));
  Sim::clearRequests();
  QTest::keyClick(panel->composer(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return !panel->uploading() && panel->pendingAttachment(); }, std::chrono::seconds(20)));
  EXPECT_EQ(panel->pendingAttachment()->name, QStringLiteral("pasted.png"));
  EXPECT_TRUE(panel->transferError().isEmpty());
  EXPECT_EQ(Sim::requestsTo(uploads, QStringLiteral("POST")).size(), 1);
  const QString pasted = panel->pendingAttachment()->id;

  // The chat closed again: a drop on the page is not taken up by the hidden chat.
  chatButton->click();
  ASSERT_TRUE(waitUntil([&] { return !room->chat()->isOpen(); }));
  Sim::clearRequests();
  EXPECT_TRUE(dropOn(screen, {notes}));
  EXPECT_FALSE(panel->uploading());
  ASSERT_TRUE(panel->pendingAttachment().has_value());
  EXPECT_EQ(panel->pendingAttachment()->id, pasted);
  EXPECT_EQ(attachmentRequests(), 0);

  // Another page shown during a drag while the meeting runs: the drag is over, and the Meet
  // page takes no drops until it is back.
  EXPECT_TRUE(dragTo(screen, QEvent::DragEnter, {notes}));
  ASSERT_TRUE(delegate->dragging());
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(waitUntil([&] { return !screen->dropHost()->enabled() && !delegate->dragging(); }));
  EXPECT_FALSE(dropOn(screen, {notes}));
  layout()->onNavTap(NavPage::meet);
  EXPECT_TRUE(waitUntil([&] { return screen->dropHost()->enabled(); }));

  testenv::run(room->state()->leave());
  // Back on the home, its preview starts the devices again: the test ends once they have.
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && !screen->lobby()->mediaState().busy; }));
}

}  // namespace
