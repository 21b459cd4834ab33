// Records the pictures and short videos of the tutorial from the program itself: signs in to
// the tenant simulator and shows the real screens, saving a picture of the window for each
// still and a series of pictures (5 a second) for each video. The calls of the call lessons
// (parking, transfers, conference, a call from a presence card) are real calls through the
// simulator's Kamailio with the far party of the tests (bob, 1002) on the other end.
// tools/tutorial-media/make-assets runs it under Xvfb and turns the series into small MP4
// files. Not a test.
//
// usage: tutorial_media_capture OUT-DIR
//        tutorial_media_capture OUT-DIR --shots   pictures of the tutorial itself, light and dark
//   OUT-DIR/<topic>/<name>.png              stills
//   OUT-DIR/<topic>/<name>/frame-0000.png   the pictures of a video
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/preferences.h"
#include "platform/tls.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/call/screens/call_attended_view.h"
#include "tesmo_desktop/features/call/screens/call_conference_view.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/dialer/widgets/outbound_did_selector.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/tutorial/screens/tutorial_modal.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_media_player.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

using namespace tesmo;
using namespace std::chrono_literals;
using testenv::Sim;

namespace {

constexpr int kFrameMs = 200;  // 5 pictures a second
QString outDir;
QMainWindow* mainWindow = nullptr;

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void still(const QString& name) {
  settle(500);
  const QString file = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
  QDir().mkpath(QFileInfo(file).path());
  mainWindow->grab().save(file);
  qInfo().noquote() << "still" << name;
}

// frames pictures kFrameMs apart; act(i) runs before picture i.
void record(const QString& name, int frames, const std::function<void(int)>& act) {
  const QString dir = outDir + QLatin1Char('/') + name;
  QDir().mkpath(dir);
  settle(300);
  for (int i = 0; i < frames; ++i) {
    if (act) act(i);
    settle(kFrameMs);
    mainWindow->grab().save(dir + QStringLiteral("/frame-%1.png").arg(i, 4, 10, QLatin1Char('0')));
  }
  qInfo().noquote() << "video" << name << frames << "pictures";
}

MainLayoutV2* layout() {
  Navigator* nav = MainApp::navigatorKey();
  for (int i = nav->count() - 1; i >= 0; --i) {
    if (auto* s = qobject_cast<AppShell*>(nav->widget(i))) return qobject_cast<MainLayoutV2*>(s->layout());
  }
  return nullptr;
}

template <typename T>
T* visibleChild(const QString& name = {}) {
  for (T* w : mainWindow->findChildren<T*>(name)) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

void click(QWidget* w, QPoint at = {}) {
  if (!w) return;
  if (at.isNull()) at = w->rect().center();
  QTest::mouseMove(w, at);
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Closes every sheet and dialog still open over the window.
void closeLayers() {
  for (int round = 0; round < 4; ++round) {
    for (GlassModal* layer : mainWindow->findChildren<GlassModal*>()) {
      if (layer->isVisible()) layer->reject();
    }
    settle(250);
    // Nothing runs an event loop here: closed layers are deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A video of what happens on screen while it lives: a timer takes a picture every kFrameMs
// while the lesson clicks and waits on the program; the pictures are kept in memory and
// written when the recording ends.
class Recording {
 public:
  explicit Recording(QString name) : name_(std::move(name)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kFrameMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { frames_ << mainWindow->grab().toImage(); });
    frames_ << mainWindow->grab().toImage();
    timer_.start();
  }
  ~Recording() {
    timer_.stop();
    const QString dir = outDir + QLatin1Char('/') + name_;
    QDir().mkpath(dir);
    for (int i = 0; i < frames_.size(); ++i) {
      frames_.at(i).save(dir + QStringLiteral("/frame-%1.png").arg(i, 4, 10, QLatin1Char('0')));
    }
    qInfo().noquote() << "video" << name_ << frames_.size() << "pictures";
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

 private:
  QString name_;
  QTimer timer_;
  QList<QImage> frames_;
};

bool expect(bool ok, const char* what) {
  if (!ok) qCritical().noquote() << "tutorial_media_capture: gave up waiting for" << what;
  return ok;
}

// The pointer rests on a control for a moment (its hover look is recorded), then clicks it.
void pointAndClick(QWidget* w, QPoint at = {}) {
  if (!w) return;
  if (at.isNull()) at = w->rect().center();
  QTest::mouseMove(w, at);
  settle(450);
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

MainApp* rootApp = nullptr;
SipService* softphone() { return rootApp->services().sipService; }
CallScreen* callScreen() { return visibleChild<CallScreen>(); }

// The far party (bob) calls the user, who answers on the call screen in the right rail.
CallScreen* answeredCall(testenv::SipFarParty& bob) {
  if (!bob.dial(QStringLiteral("1001"))) return nullptr;
  CallScreen* screen = nullptr;
  if (!testenv::waitUntil([&] { return (screen = callScreen()) != nullptr; }, 8s)) return nullptr;
  if (!testenv::waitUntil([&] { return screen->answerButton()->isVisible(); }, 5s)) return nullptr;
  settle(300);
  click(screen->answerButton());
  if (!testenv::waitUntil(
          [&] { return screen->status() == CallStatus::connected && bob.call && bob.call->isEstablished(); }, 8s)) {
    return nullptr;
  }
  settle(800);
  return screen;
}

// Ends what is left of a call and waits until the rail shows the dialer again.
bool endCall() {
  closeLayers();
  if (softphone()->hasCurrentCall()) softphone()->hangup();
  const bool gone = testenv::waitUntil([] { return callScreen() == nullptr && !softphone()->hasCurrentCall(); }, 10s);
  settle(500);
  return expect(gone, "the call screen to close");
}

// The More sheet of a call, then one of its buttons.
bool fromMore(CallScreen* screen, CallActionButton* CallMoreSheet::*button) {
  pointAndClick(screen->moreButton());
  if (!expect(testenv::waitUntil([&] { return screen->moreSheet() && screen->moreSheet()->isVisible(); }), "the More sheet")) {
    return false;
  }
  settle(700);
  pointAndClick(screen->moreSheet()->*button);
  return true;
}

// A colleague's action button in the transfer or add-participant sheet, once the directory is in.
bool pickMember(TeamPickSheet* sheet, int row, TeamMemberDelegate::Action action) {
  if (!expect(sheet && testenv::waitUntil([&] { return sheet->model()->members().size() > row; }), "the team directory")) {
    return false;
  }
  settle(900);
  QListView* list = sheet->list();
  pointAndClick(list->viewport(),
                sheet->delegate()->actionRect(list->visualRect(sheet->model()->index(row)), action).center());
  return true;
}

// The number pad of the dialer rail and its number; the outbound-number picker.
bool dialerLessons() {
  layout()->onNavTap(NavPage::callLogs);
  settle(600);
  DialerScreen* dialer = layout()->dialerScreen();
  if (!expect(dialer && dialer->isVisible(), "the dialer")) return false;
  for (const QChar digit : QStringLiteral("5550143")) {
    QWidget* key = dialer->dialpad()->key(QString(digit));
    QTest::mouseMove(key, key->rect().center());
    QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
    settle(120);
  }
  still(QStringLiteral("dialer/01-dialpad"));
  // Two digits taken back; the pointer stays on the backspace key.
  pointAndClick(dialer->backspaceButton());
  settle(150);
  QTest::mouseClick(dialer->backspaceButton(), Qt::LeftButton);
  still(QStringLiteral("dialer/03-backspace"));
  dialer->handleBackspaceLongPress();

  auto* did = visibleChild<OutboundDidSelector>();
  if (!expect(did != nullptr, "the outbound number chip")) return false;
  pointAndClick(did);
  if (!expect(testenv::waitUntil([&] { return did->picker() && did->picker()->isVisible(); }), "the number picker")) {
    return false;
  }
  still(QStringLiteral("outbound-did/01-picker"));
  closeLayers();
  return true;
}

// A tap on a colleague's presence card calls that colleague; bob answers.
bool blfCallLesson(testenv::SipFarParty& bob) {
  layout()->onNavTap(NavPage::blf);
  settle(800);
  auto* screen = visibleChild<BlfScreen>();
  if (!expect(screen && screen->model()->rowCount() > 0, "the presence cards")) return false;
  const int calls = bob.incomingCalls;
  {
    Recording video(QStringLiteral("blf/02-call-from-blf"));
    settle(1000);
    pointAndClick(screen->grid()->viewport(), screen->grid()->visualRect(screen->model()->index(0)).center());
    if (!expect(testenv::waitUntil([&] { return bob.incomingCalls > calls && callScreen(); }, 10s), "the call to bob")) {
      return false;
    }
    settle(1600);
    bob.answer();
    if (!expect(testenv::waitUntil([&] { return callScreen() && callScreen()->status() == CallStatus::connected; }, 8s),
                "bob to answer")) {
      return false;
    }
    settle(2200);
  }
  return endCall();
}

// While on a call, a tap on the free slot P1 parks it: the slot turns taken for everyone.
bool parkingLesson(testenv::SipFarParty& bob) {
  layout()->onNavTap(NavPage::callLogs);
  CallScreen* screen = answeredCall(bob);
  if (!expect(screen != nullptr, "an answered call")) return false;
  CallParkingPanel* panel = screen->parkingPanel();
  if (!expect(panel && panel->isVisible(), "the park slots")) return false;
  {
    Recording video(QStringLiteral("call-parking/01-park"));
    settle(1200);
    pointAndClick(panel->slotButton(1));
    if (!expect(testenv::waitUntil([&] { return panel->slotButton(1)->occupied(); }, 5s), "slot P1 to be taken")) {
      return false;
    }
    settle(2400);
  }
  const bool ended = endCall();
  // The slots are free again for the lessons after this one.
  Sim::call("POST", QStringLiteral("/__sim/park/slots"), {{QStringLiteral("slots"), QJsonArray{}}});
  testenv::waitUntil([] { return rootApp->services().socket->parkedSlots().join(QString()).isEmpty(); }, 5s);
  return ended;
}

// More, Transfer, a colleague's blind-transfer button: the caller goes on to the colleague
// and the call ends here.
bool blindTransferLesson(testenv::SipFarParty& bob) {
  CallScreen* screen = answeredCall(bob);
  if (!expect(screen != nullptr, "an answered call")) return false;
  {
    Recording video(QStringLiteral("transfers/01-blind"));
    settle(900);
    if (!fromMore(screen, &CallMoreSheet::transferButton)) return false;
    if (!pickMember(screen->transferSheet(), 0, TeamMemberDelegate::Action::blind)) return false;
    if (!expect(testenv::waitUntil([&] { return screen->status() == CallStatus::ended; }, 8s), "the transfer")) return false;
    settle(1800);
  }
  return endCall();
}

// More, Transfer, a colleague's attended-transfer button: the caller waits while the user
// talks to the colleague, then Complete Transfer joins the two.
bool attendedTransferLesson(testenv::SipFarParty& bob) {
  CallScreen* screen = answeredCall(bob);
  if (!expect(screen != nullptr, "an answered call")) return false;
  {
    Recording video(QStringLiteral("transfers/02-attended"));
    settle(900);
    if (!fromMore(screen, &CallMoreSheet::transferButton)) return false;
    if (!pickMember(screen->transferSheet(), 0, TeamMemberDelegate::Action::attended)) return false;
    if (!expect(testenv::waitUntil([&] { return screen->view() == CallScreen::View::attendedTransfer; }, 5s),
                "the attended-transfer view")) {
      return false;
    }
    AttendedTransferView* view = screen->attendedView();
    if (!expect(testenv::waitUntil([&] { return view->completeAllowed(); }, 8s), "the colleague to answer")) return false;
    settle(2200);
    pointAndClick(view->completeButton());
    if (!expect(testenv::waitUntil([] { return !softphone()->hasCurrentCall(); }, 8s), "the transfer to complete")) return false;
    settle(1500);
  }
  return endCall();
}

// More, Conference, a colleague's add button: the call becomes a conference of three once the
// colleague answers.
bool conferenceLesson(testenv::SipFarParty& bob) {
  CallScreen* screen = answeredCall(bob);
  if (!expect(screen != nullptr, "an answered call")) return false;
  {
    Recording video(QStringLiteral("conference/01-add-third"));
    settle(900);
    if (!fromMore(screen, &CallMoreSheet::conferenceButton)) return false;
    if (!pickMember(screen->addParticipantSheet(), 0, TeamMemberDelegate::Action::add)) return false;
    if (!expect(testenv::waitUntil([&] { return screen->view() == CallScreen::View::conference; }, 5s),
                "the conference view")) {
      return false;
    }
    ConferenceView* view = screen->conferenceView();
    // The exchange's list is read every 3 s: the colleague rings at the first look and is
    // connected (and can be removed) at the second.
    if (!expect(testenv::waitUntil(
                    [&] {
                      const auto tiles = view->tiles();
                      return tiles.size() == 3 && tiles.at(2)->removeButton() != nullptr;
                    },
                    12s),
                "the colleague to join")) {
      return false;
    }
    settle(2000);
  }
  return endCall();
}

}  // namespace

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  QApplication::setApplicationVersion(QStringLiteral(TESMO_APP_VERSION));
  platform::applyExtraCaFromEnvironment();
  outDir = app.arguments().value(1, QStringLiteral("."));
  QDir().mkpath(outDir);
  testenv::resetStores();
  Sim::reset();
  platform::Preferences::instance().setInt(ThemeService::kThemeModeKey, 1);
  QApplication::setWindowIcon(applicationIcon());
  QMainWindow window;
  mainWindow = &window;
  QtWindowManager wm(&window);
  wm.setSize(QSize(1024, 640));
  auto root = std::make_unique<MainApp>(&window, &wm);
  rootApp = root.get();
  // Calls send a steady tone and play nothing: no sound devices are needed.
  if (softphone()) softphone()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  settle(1500);

  const bool shots = app.arguments().contains(QStringLiteral("--shots"));
  // Before sign-in: the login screen, then with a tenant host and user typed in.
  if (!shots) still(QStringLiteral("getting-started/02-desktop-autologin"));
  if (auto* login = shots ? nullptr : qobject_cast<LoginScreen*>(MainApp::navigatorKey()->top())) {
    const auto editors = login->findChildren<QLineEdit*>();
    const QStringList values{QStringLiteral("yourcompany.example.com"), QStringLiteral("1001"),
                             QStringLiteral("web-password")};
    for (int i = 0; i < editors.size() && i < values.size(); ++i) editors[i]->setText(values[i]);
  }
  if (!shots) still(QStringLiteral("getting-started/01-extension-credentials"));

  Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
            {{QStringLiteral("token"), QStringLiteral("tok-tutorial-media")}, {QStringLiteral("username"), QStringLiteral("alice")}});
  root->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://autologin?token=tok-tutorial-media&domain=%1").arg(testenv::simHost())});
  if (!testenv::waitUntil([] { return layout() != nullptr; }, std::chrono::seconds(20))) return 1;
  settle(2500);
  // The changelog banner of a first start is not part of the lessons.
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>(QStringLiteral("bannerClose"))) b->click();

  if (shots) {
    // The tutorial over the signed-in window: a video step and a picture step, light and dark.
    for (const bool dark : {false, true}) {
      root->services().theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      settle(600);
      const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
      auto* help = MainApp::frame()->titleBar()->findChild<QAbstractButton*>(QStringLiteral("helpButton"));
      click(help);
      settle(500);
      TutorialModal* tutorial = visibleChild<TutorialModal>();
      if (!tutorial) return 1;
      tutorial->selectTopic(1);
      tutorial->nextStep();
      settle(2500);
      still(QStringLiteral("tutorial-video-step-") + theme);
      tutorial->selectTopic(10);
      tutorial->nextStep();
      settle(800);
      still(QStringLiteral("tutorial-picture-step-") + theme);
      // Every step has its picture now: a folder without them shows the placeholder.
      QTemporaryDir noAssets;
      TutorialMediaPlayer::setAssetsRoot(noAssets.path());
      tutorial->selectTopic(2);
      settle(500);
      still(QStringLiteral("tutorial-missing-asset-") + theme);
      TutorialMediaPlayer::setAssetsRoot({});
      tutorial->reject();
      closeLayers();
    }
    if (root->services().sipService) root->services().sipService->disconnect();
    settle(300);
    return 0;
  }

  // The far party of the call lessons.
  testenv::SipFarParty bob;
  if (!expect(bob.start(), "the far party to register")) return 1;
  if (!expect(testenv::waitUntil([] { return softphone()->status() == AppConnectionStatus::online; }, 20s),
              "the softphone to register")) {
    return 1;
  }

  layout()->onNavTap(NavPage::dashboard);
  still(QStringLiteral("dashboard/01-overview"));
  record(QStringLiteral("dashboard/02-queue-stats"), 15, [&](int i) {
    if (i == 4) click(MainApp::frame()->titleBar()->findChild<QWidget*>(QStringLiteral("refreshButton")));
  });

  // The agent status pill at the top of the dialer rail and its panel.
  record(QStringLiteral("dialer/02-aux-codes"), 15, [&](int i) {
    if (i == 3) click(visibleChild<QWidget>(QStringLiteral("auxCodePill")));
    if (i == 12) closeLayers();
  });
  record(QStringLiteral("aux-codes/01-statuses"), 15, [&](int i) {
    if (i == 2) click(visibleChild<QWidget>(QStringLiteral("auxCodePill")));
    if (i == 7) click(visibleChild<QWidget>(QStringLiteral("auxGlobalChip")));
    if (i == 13) closeLayers();
  });
  closeLayers();
  if (!dialerLessons()) return 1;

  layout()->onNavTap(NavPage::blf);
  still(QStringLiteral("blf/01-presence"));
  if (!blfCallLesson(bob)) return 1;

  layout()->onNavTap(NavPage::voicemails);
  still(QStringLiteral("voicemails/01-list"));
  record(QStringLiteral("voicemails/02-playback"), 15, [&](int i) {
    if (i != 3) return;
    if (auto* list = visibleChild<QAbstractItemView>()) {
      const QModelIndex first = list->model() ? list->model()->index(0, 0) : QModelIndex();
      if (first.isValid()) click(list->viewport(), list->visualRect(first).center());
    }
  });

  if (!parkingLesson(bob) || !blindTransferLesson(bob) || !attendedTransferLesson(bob) || !conferenceLesson(bob)) {
    return 1;
  }

  layout()->onNavTap(NavPage::settings);
  settle(500);
  SettingsScreen* settings = visibleChild<SettingsScreen>();
  const QList<std::pair<QString, QString>> tiles{{QStringLiteral("audio"), QStringLiteral("settings/01-audio")},
                                                  {QStringLiteral("appearance"), QStringLiteral("settings/02-appearance")},
                                                  {QStringLiteral("keyBindings"), QStringLiteral("settings/03-keybindings")}};
  for (const auto& [tile, name] : tiles) {
    if (!settings) break;
    emit settings->tile(tile)->clicked();
    still(name);
    if (settings->openDialog()) settings->openDialog()->reject();
    settle(200);
  }
  bob.stop();
  if (root->services().sipService) root->services().sipService->disconnect();
  settle(300);
  return 0;
}
