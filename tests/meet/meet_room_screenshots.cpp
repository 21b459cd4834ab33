// Pictures of the meeting room for a person to look at (not a test): the running root signed in
// to the tenant simulator opens a meeting from its link, with two @livekit/rtc-node guests in
// it, in the light and the dark theme, with a join notice; the header, the bar and the share
// picker; the whiteboard and a presented page with marks and their tools; the participants panel
// of the host with a guest waiting; then the stage with 1, 2, 4 and 9 tiles; last, the user as a
// plain participant in somebody else's meeting: the participants panel, and the review of the
// meeting once its host ended it. Run by tests/meet/take-room-screenshots.
#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QApplication>
#include <QJsonArray>
#include <QMainWindow>
#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_review_view.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_presentation_workspace.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/state/meet_room_presentation.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/room/sheets/meet_screen_share_picker.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/meet_input_events.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"
#include "tests/support/scroll_into_view.h"

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::meetRoomOnTop;

namespace {

std::unique_ptr<testenv::RtcNodePeer> guest(const MeetApiService& api, const QString& meetingId, const QString& name) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  const auto join = testenv::run(client->requestJoin(meetingId, name, name + QStringLiteral("@guest.example")));
  if (!join.ok()) return nullptr;
  testenv::run(api.client()->admit(meetingId, testenv::waitingGuestId(name), true));
  const auto token = testenv::run(client->guestToken(meetingId, join->guestToken));
  if (!token.ok()) return nullptr;
  auto peer = std::make_unique<testenv::RtcNodePeer>(token->serverUrl, token->token);
  peer->waitFor(QStringLiteral("connected"));
  peer->send({{"cmd", "publish"}, {"audio", true}, {"video", false}});
  return peer;
}

// A portrait for a guest's avatar: head and shoulders on a two-tone backdrop, as a PNG.
QByteArray portraitPng() {
  QImage image(160, 160, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient backdrop(0, 0, 0, 160);
  backdrop.setColorAt(0, QColor(0x7D, 0xB9, 0xE8));
  backdrop.setColorAt(1, QColor(0x2E, 0x6F, 0xA8));
  p.fillRect(image.rect(), backdrop);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3B, 0x2A, 0x22));
  p.drawEllipse(QRectF(20, 112, 120, 90));
  p.setBrush(QColor(0xC6, 0x8E, 0x6A));
  p.drawEllipse(QRectF(52, 36, 56, 66));
  p.setBrush(QColor(0x24, 0x1A, 0x16));
  p.drawChord(QRectF(48, 28, 64, 50), 0, 180 * 16);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Both themes of the current view, "<name>-light" and "<name>-dark".
void bothThemes(const QString& out, ThemeService* theme, const QString& name) {
  theme->setThemeMode(ThemeMode::light);
  QTest::qWait(800);
  testenv::saveScreen(out, name + QStringLiteral("-light"));
  theme->setThemeMode(ThemeMode::dark);
  QTest::qWait(800);
  testenv::saveScreen(out, name + QStringLiteral("-dark"));
}

using testenv::mouseDrag;

// A wave across the target at row `y` (0..1 of its height), starting at `x`.
QList<QPointF> wave(QWidget* target, double x, double y) {
  QList<QPointF> points;
  for (int i = 0; i <= 24; ++i)
    points << QPointF(target->width() * (x + 0.012 * i), target->height() * (y + 0.03 * std::sin(i / 3.0)));
  return points;
}

// The whiteboard with a few strokes, a shape, a text and a selected stroke (handles), then the
// colour popover open from the rail.
void boardPictures(const QString& out, MeetRoomScreen* screen, ThemeService* theme) {
  auto* toggle = screen ? screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlWhiteboard")) : nullptr;
  if (!toggle) return;
  toggle->click();
  MeetWhiteboardView* view = screen->whiteboard()->view();
  if (!testenv::waitUntil([view] { return view && view->isVisible() && view->canvas()->width() > 300; })) return;
  QWidget* canvas = view->canvas();
  // Points of the board (0..1 of its width and height) where the canvas shows them.
  const auto on = [view](double x, double y) { return view->camera().localFromWorld(QPointF(x, y), view->viewSize()); };
  const auto waveOn = [&](double x, double y) {
    QList<QPointF> points;
    for (int i = 0; i <= 24; ++i) points << on(x + 0.012 * i, y + 0.04 * std::sin(i / 3.0));
    return points;
  };
  mouseDrag(canvas, waveOn(0.2, 0.25));
  view->applyTools(view->toolState().withColor(0xFFDC2626));
  mouseDrag(canvas, waveOn(0.25, 0.45));
  view->applyTools(view->toolState().withTool(MeetBoardTool::rectangle).withColor(0xFF16A34A));
  mouseDrag(canvas, {on(0.6, 0.2), on(0.8, 0.45)});
  view->applyTools(view->toolState().withTool(MeetBoardTool::text).withColor(0xFF111827));
  mouseDrag(canvas, {on(0.25, 0.65)});
  QTest::keyClicks(view->textField(), QStringLiteral("Quarterly goals"));
  QTest::keyClick(view->textField(), Qt::Key_Return);
  testenv::waitUntil([&] { return screen->whiteboard()->pendingWrites() == 0 && screen->state()->whiteboard()->elements().size() == 4; });
  view->applyTools(view->toolState().withTool(MeetBoardTool::select));
  mouseDrag(canvas, {on(0.6, 0.3)});
  bothThemes(out, theme, QStringLiteral("meet-whiteboard"));
  view->applyTools(view->toolState().withTool(MeetBoardTool::pen));
  QTest::qWait(300);
  if (QToolButton* colour = view->toolbar()->button(QStringLiteral("Color"))) {
    colour->click();
    QTest::qWait(600);
    testenv::saveScreen(out, QStringLiteral("meet-whiteboard-colour-dark"));
    if (auto* menu = QApplication::activePopupWidget()) menu->close();
  }
  toggle->click();
  QTest::qWait(300);
}

// Presents a small PDF through the header action once it may; the workspace once its page's
// picture is shown, else null.
MeetFilePresentationWorkspace* presentFile(MeetRoomPresentation* presentation, const QString& name) {
  static QTemporaryDir dir;
  const QString deck = dir.filePath(name);
  QFile file(deck);
  if (!file.open(QIODevice::WriteOnly)) return nullptr;
  file.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  file.close();
  presentation->setFilePicker([deck](const QString&) { return std::optional<QString>(deck); });
  if (!testenv::waitUntil([&] { return presentation->headerButton()->isVisible() && presentation->headerButton()->isEnabled(); }))
    return nullptr;
  presentation->headerButton()->click();
  QDialog* question = nullptr;
  testenv::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("meetPresentConfirmDialog") && w->isVisible()) question = qobject_cast<QDialog*>(w);
    return question != nullptr;
  }, std::chrono::seconds(15));
  if (!question) return nullptr;
  question->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmYes"))->click();
  MeetFilePresentationWorkspace* workspace = nullptr;
  if (!testenv::waitUntil([&] {
        workspace = presentation->workspace();
        return workspace && workspace->isVisible() && workspace->pageView()->showsOwnPicture();
      }, std::chrono::seconds(20)))
    return nullptr;
  return workspace;
}

// A presented page with marks on it and a selected one, light and dark; the colour popover and
// the size menu open from the page's rail; and the rail in the full-room mode.
void annotationPictures(const QString& out, MeetRoomScreen* screen, ThemeService* theme) {
  if (!screen) return;
  MeetRoomPresentation* presentation = screen->presentation();
  MeetFilePresentationWorkspace* workspace = presentFile(presentation, QStringLiteral("deck.pdf"));
  if (!workspace) return;
  MeetPresentationAnnotationToolbar* toolbar = workspace->toolbar();
  MeetPresentationAnnotationLayer* layer = workspace->annotationLayer();
  const auto press = [toolbar](const QString& label) {
    if (QToolButton* b = toolbar->button(label)) b->click();
    QTest::qWait(200);
  };
  press(QStringLiteral("Pen"));
  mouseDrag(layer, wave(layer, 0.2, 0.3));
  press(QStringLiteral("Highlighter"));
  mouseDrag(layer, wave(layer, 0.25, 0.5));
  press(QStringLiteral("Text"));
  mouseDrag(layer, {{layer->width() * 0.55, layer->height() * 0.7}});
  if (QLineEdit* field = layer->textField()) {
    QTest::keyClicks(field, QStringLiteral("Look here"));
    QTest::keyClick(field, Qt::Key_Return);
  }
  testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0 && layer->committed().size() == 3; });
  press(QStringLiteral("Select"));
  mouseDrag(layer, {wave(layer, 0.2, 0.3).at(6)});
  bothThemes(out, theme, QStringLiteral("meet-annotation"));
  press(QStringLiteral("Pen"));
  if (QToolButton* colour = toolbar->button(QStringLiteral("Ink color"))) {
    colour->click();
    QTest::qWait(600);
    testenv::saveScreen(out, QStringLiteral("meet-annotation-colour-dark"));
    if (auto* menu = QApplication::activePopupWidget()) menu->close();
  }
  if (QToolButton* size = toolbar->button(QStringLiteral("Size"))) {
    size->click();
    QTest::qWait(600);
    testenv::saveScreen(out, QStringLiteral("meet-annotation-size-dark"));
    if (auto* menu = QApplication::activePopupWidget()) menu->close();
  }
  // Full screen: the page is taller, the rail has fewer columns.
  if (QAbstractButton* full = workspace->fullscreenAction()) {
    full->click();
    QTest::qWait(800);
    testenv::saveScreen(out, QStringLiteral("meet-annotation-fullscreen-dark"));
    if (workspace->inputs().fullscreen) workspace->fullscreenAction()->click();
    QTest::qWait(300);
  }
}

// A file whose page pictures are 4:3 while its pages claim 16:9, presented in place of the
// first: the page takes its picture's shape, and a frame drawn along the picture's edges and a
// stroke past its right edge stay on the picture; light and dark.
void pictureShapePictures(const QString& out, MeetRoomScreen* screen, ThemeService* theme) {
  if (!screen) return;
  MeetRoomPresentation* presentation = screen->presentation();
  MeetFilePresentationWorkspace* workspace = presentation->workspace();
  if (workspace && workspace->isVisible() && workspace->stopAction()) {
    workspace->stopAction()->click();
    testenv::waitUntil([&] { return !workspace->isVisible(); });
  }
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"),
            {{"mode", "reads"}, {"reads", 2}, {"pageCount", 2}, {"picture", QJsonObject{{"width", 640}, {"height", 480}}}});
  workspace = presentFile(presentation, QStringLiteral("square.pdf"));
  if (!workspace) return;
  MeetPresentationAnnotationLayer* layer = workspace->annotationLayer();
  if (QToolButton* b = workspace->toolbar()->button(QStringLiteral("Shape: Rectangle"))) b->click();
  QTest::qWait(200);
  const auto at = [layer](double x, double y) { return QPointF(layer->width() * x, layer->height() * y); };
  mouseDrag(layer, {at(0.02, 0.03), at(0.98, 0.97)});
  if (QToolButton* b = workspace->toolbar()->button(QStringLiteral("Pen"))) b->click();
  QTest::qWait(200);
  QList<QPointF> past = wave(layer, 0.6, 0.5);
  past.append(at(1.0, 0.5) + QPointF(60, 0));
  mouseDrag(layer, past);
  testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0 && layer->committed().size() == 2; });
  bothThemes(out, theme, QStringLiteral("meet-annotation-4x3"));
}

// The open dialog of that name over the room, or null.
QDialog* openDialog(QWidget* room, const QString& name) {
  QDialog* found = nullptr;
  testenv::waitUntil([&] {
    for (QDialog* d : room->findChildren<QDialog*>(name))
      if (d->isVisible()) found = d;
    return found != nullptr;
  });
  return found;
}

// The settings dialog, the background effects dialog (camera on) and the more sheet, each in
// both themes.
void dialogPictures(const QString& out, MeetRoomScreen* room, ThemeService* theme) {
  if (!room) return;
  const auto click = [room](const QString& name) {
    if (auto* b = room->controls()->findChild<QToolButton*>(name)) b->click();
  };
  const auto close = [](QDialog* d) {
    if (!d) return;
    d->reject();
    QTest::qWait(400);
  };
  click(QStringLiteral("meetControlSettings"));
  if (QDialog* settings = openDialog(room, QStringLiteral("meetSettingsDialog"))) {
    bothThemes(out, theme, QStringLiteral("meet-settings"));
    close(settings);
  }
  click(QStringLiteral("meetControlCamera"));
  QTest::qWait(2500);
  click(QStringLiteral("meetControlCameraCaret"));
  QToolButton* effects = nullptr;
  testenv::waitUntil([&] {
    effects = room->controls()->findChild<QToolButton*>(QStringLiteral("meetTrayBackgrounds"));
    return effects && effects->isVisible() && effects->isEnabled();
  });
  if (effects) effects->click();
  if (QDialog* backgrounds = openDialog(room, QStringLiteral("meetBackgroundDialog"))) {
    QTest::qWait(1500);
    bothThemes(out, theme, QStringLiteral("meet-backgrounds"));
    close(backgrounds);
  }
  room->openMoreSheet();
  if (QDialog* more = openDialog(room, QStringLiteral("meetMoreSheet"))) {
    bothThemes(out, theme, QStringLiteral("meet-more"));
    close(more);
  }
}

// The Meetings tab's lobby with the camera on, in both themes.
void lobbyPictures(const QString& out, MainApp& app, ThemeService* theme) {
  testenv::showShell(app);
  if (!testenv::waitUntil([] { return testenv::topNavLayout() != nullptr; })) return;
  MainLayoutV2* layout = testenv::topNavLayout();
  layout->onNavTap(NavPage::meet);
  auto screen = [&] { return qobject_cast<MeetScreen*>(layout->meetLayer()); };
  if (!testenv::waitUntil([&] { return screen() && screen()->view() == MeetScreen::View::home; }, std::chrono::seconds(15)))
    return;
  MeetHomeLobbyView* lobby = screen()->lobbyView();
  if (!lobby) return;
  testenv::waitUntil([&] { return lobby->lobby()->media() != nullptr; });
  testenv::run(lobby->lobby()->setCamera(true));
  testenv::waitUntil([&] { return lobby->preview()->picture() != nullptr; }, std::chrono::seconds(15));
  QTest::qWait(1000);
  bothThemes(out, theme, QStringLiteral("meet-lobby"));
  // The camera off again, so that the meeting opens as before.
  testenv::run(lobby->lobby()->setCamera(false));
}

}  // namespace

// The room's layout pictures (meet_room_layout_pictures.cpp).
void meetLayoutPictures(const QString& out, tesmo::meet::MeetRoomScreen* room, QMainWindow& window,
                        tesmo::QtWindowManager& wm, testenv::RtcNodePeer* sharer, const std::function<void(const QString&)>& bothThemes,
                        const std::function<void(bool dark)>& setDark);
// The participants panel of the host, a guest waiting to join (the card over the stage too);
// the guest is declined and the panel closed afterwards.
void hostRosterPictures(const QString& out, MeetRoomScreen* room, ThemeService* theme, const MeetApiService& api,
                        const QString& meetingId) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  const auto join = testenv::run(client->requestJoin(meetingId, QStringLiteral("Lena Park"), QStringLiteral("lena@guest.example")));
  room->openSidePanel(false);
  testenv::waitUntil([&] { return room->roster()->panel()->headings().contains(QStringLiteral("Waiting to join (1)")); },
                     std::chrono::seconds(15));
  bothThemes(out, theme, QStringLiteral("meet-participants-host"));
  for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    for (const QJsonValue& w : r.toObject().value(QStringLiteral("waiting")).toArray())
      if (join.ok() && w.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("Lena Park"))
        testenv::run(api.client()->admit(meetingId, w.toObject().value(QStringLiteral("participantId")).toString(), false));
  room->openSidePanel(false);
  testenv::waitUntil([&] { return room->roster()->card()->text().isEmpty() && !room->roster()->isOpen(); });
}

// The user (Alice Archer) as a plain participant in Bob's meeting, asked for from the Meetings
// tab and let in by Bob: the participants panel; then Bob ends the meeting and the user reviews
// it (the form, a rating with a comment, and the thanks).
void guestPictures(const QString& out, MainApp& app, ThemeService* theme) {
  class BobToken : public MeetCredentialProvider {
   public:
    QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return QStringLiteral("tk-bob"); }
  };
  Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
  // The meeting server offers reviews from here on.
  QJsonObject capabilities = Sim::call("GET", QStringLiteral("/meet/api/v1/capabilities"));
  QJsonArray features = capabilities.value(QStringLiteral("features")).toArray();
  features.append(QStringLiteral("meetingReviews"));
  capabilities.insert(QStringLiteral("features"), features);
  Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"), capabilities);
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto bob = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::make_shared<BobToken>());
  const auto created = testenv::run(bob->createRoom(QStringLiteral("Design sync"), QStringLiteral("instant"), {}, {}));
  if (!created.ok()) return;
  const QString meetingId = created->meetingId;
  const auto bobToken = testenv::run(bob->hostToken(meetingId));
  if (!bobToken.ok()) return;
  testenv::RtcNodePeer bobPeer(bobToken->serverUrl, bobToken->token);
  bobPeer.waitFor(QStringLiteral("connected"));
  auto bo = guest(MeetApiService::forClient(bob), meetingId, QStringLiteral("Bo Brennan"));

  auto& prefs = platform::Preferences::instance();
  prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
  prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
  prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
  testenv::showShell(app);
  testenv::waitUntil([] { return testenv::topNavLayout() != nullptr; });
  testenv::topNavLayout()->onNavTap(NavPage::meet);
  MeetScreen* screen = nullptr;
  testenv::waitUntil([&] {
    screen = qobject_cast<MeetScreen*>(testenv::topNavLayout()->meetLayer());
    return screen && screen->view() == MeetScreen::View::home;
  }, std::chrono::seconds(15));
  if (!screen) return;
  screen->home()->setMode(MeetHomeMode::join);
  screen->homeView()->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/%2").arg(testenv::simHost(), meetingId));
  testenv::waitUntil([&] { return screen->homeView()->primaryButton()->isEnabled(); });
  testenv::scrollIntoView(screen->homeView()->primaryButton());
  QTest::mouseClick(screen->homeView()->primaryButton(), Qt::LeftButton);
  QString waiting;
  testenv::waitUntil([&] {
    waiting = testenv::waitingGuestId(QStringLiteral("Alice Archer"));
    return !waiting.isEmpty();
  }, std::chrono::seconds(15));
  testenv::run(bob->admit(meetingId, waiting, true));
  MeetRoomScreen* room = nullptr;
  testenv::waitUntil([&] { return (room = screen->room()) && room->state()->view() == MeetRoomState::View::room; },
                     std::chrono::seconds(30));
  if (!room) return;
  room->openSidePanel(false);
  testenv::waitUntil([&] { return room->roster()->panel()->headings().contains(QStringLiteral("In the meeting (3)")); },
                     std::chrono::seconds(15));
  bothThemes(out, theme, QStringLiteral("meet-participants-guest"));

  testenv::run(bob->endMeeting(meetingId));
  testenv::waitUntil([&] { return room->state()->view() == MeetRoomState::View::review; }, std::chrono::seconds(15));
  bothThemes(out, theme, QStringLiteral("meet-review"));
  MeetReviewView* review = room->reviewView();
  review->setRating(4);
  review->comment()->setPlainText(QStringLiteral("Clear agenda and a good pace. The design notes came through well."));
  bothThemes(out, theme, QStringLiteral("meet-review-rated"));
  testenv::run(review->submit());
  testenv::waitUntil([&] { return review->submitted(); });
  bothThemes(out, theme, QStringLiteral("meet-review-thanks"));
}

int main(int argc, char** argv) {
  testenv::setSimEnvironmentDefaults();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesmo-desktop"));
  const QString out = testenv::startScreenshotRun();
  testenv::resetStores();
  Sim::reset();
  // Cyra has a picture at the tenant: her avatars show it.
  Sim::call("POST", QStringLiteral("/__sim/picture"),
            {{"name", "cyra.png"}, {"base64", QString::fromLatin1(portraitPng().toBase64())}, {"contentType", "image/png"}});
  Sim::call("POST", QStringLiteral("/__sim/person-picture"),
            {{"email", "Cyra Okafor@guest.example"}, {"image", "cyra.png"}});
  testenv::signInToSim();
  platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
  QMainWindow window;
  window.resize(920, 660);
  QtWindowManager wm(&window);
  testenv::IdleSoftphone idle;
  // The background effects plug-in on the program's engine, as the desktop has it (the camera
  // tray's effects and the background dialog need it).
  tesmo::video_effects::TesmoVideoEffectsPlugin::registerForAllEngines();
  std::unique_ptr<platform::Engine> engine(platform::Engine::create(QStringLiteral("main")));
  auto app = std::make_unique<MainApp>(&window, &wm, engine.get(), &idle);
  wm.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  testenv::waitUntil([&] { return app->isHomeReady(); });
  MeetService* meet = app->services().meet;
  meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
  meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
    m.iceAddresses = {testenv::simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
  });
  // The phone layout is on, so that the bar shows its phone arrangement in a narrow window.
  QJsonArray features;
  for (const char* f : {"audio", "video", "screenShare", "waitingRoom", "moderation", "hostRejoin", "cohostManagement",
                        "cohostWaitingRoom", "reactions", "chat", "chatAttachments", "whiteboard",
                        "participantMediaControls", "filePresentations", "meetingRecording", "meetingTranscription",
                        "meetingSummary", "hostPrivacyControls", "mobileLayoutV2"})
    features.append(QString::fromLatin1(f));
  Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"),
            {{"available", true}, {"apiVersion", "v1"}, {"features", features}, {"gatewayHealthy", true}});
  const auto api = testenv::run(meet->api());
  if (!api) return 1;
  const auto created = testenv::run(api->createRoom(QStringLiteral("Quarterly planning"), QStringLiteral("instant"), {}, {}));
  if (!created.ok()) return 1;
  const QString meetingId = created->meetingId;
  // The host starts the meeting, so that it can admit its guests.
  if (!testenv::run(api->client()->hostToken(meetingId)).ok()) return 1;
  lobbyPictures(out, *app, app->services().theme);
  auto bo = guest(*api, meetingId, QStringLiteral("Bo Brennan"));
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, testenv::simHost())});
  testenv::joinFromLinkPage();
  testenv::waitUntil([] { return meetRoomOnTop() && meetRoomOnTop()->state()->view() == MeetRoomState::View::room; },
                     std::chrono::seconds(30));
  auto cy = guest(*api, meetingId, QStringLiteral("Cyra Okafor"));
  testenv::waitUntil([] { return meetRoomOnTop() && meetRoomOnTop()->participantNames().size() == 3; }, std::chrono::seconds(20));
  QTest::qWait(500);
  auto* theme = app->services().theme;
  theme->setThemeMode(ThemeMode::light);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-room-light"));
  theme->setThemeMode(ThemeMode::dark);
  QTest::qWait(1500);
  testenv::saveScreen(out, QStringLiteral("meet-room-dark"));
  // The header and the controls bar in its three arrangements (dark): full in the wide room,
  // shrunk and scrolling when narrower, compact in a very short window, phone in a narrow one.
  if (MeetRoomScreen* room = meetRoomOnTop()) {
    room->headerActions()->parentWidget()->grab(QRect(0, 0, room->width(), 64)).save(out + QStringLiteral("/meet-header-dark.png"));
    const auto shoot = [&](QSize size, const QString& name) {
      window.setMinimumSize(0, 0);
      window.resize(size);
      QTest::qWait(1200);
      room->controls()->grab().save(out + QStringLiteral("/") + name + QStringLiteral(".png"));
    };
    shoot(QSize(1100, 660), QStringLiteral("meet-bar-full-dark"));
    shoot(QSize(560, 660), QStringLiteral("meet-bar-full-narrow-dark"));
    shoot(QSize(700, 230), QStringLiteral("meet-bar-compact-dark"));
    shoot(QSize(390, 700), QStringLiteral("meet-bar-phone-dark"));
    testenv::saveScreen(out, QStringLiteral("meet-room-phone-dark"));
    window.resize(920, 660);
  }
  // The feed positions beside a share, the panel and leave drawers (Bo shares from here on).
  meetLayoutPictures(out, meetRoomOnTop(), window, wm, bo.get(), [&](const QString& name) { bothThemes(out, theme, name); },
                     [&](bool dark) { theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light); });
  // The screen-share picker over this display (the screen and the program's window).
  if (auto* share = meetRoomOnTop()->controls()->findChild<QToolButton*>(QStringLiteral("meetControlShare"))) {
    share->click();
    MeetScreenSharePicker* picker = nullptr;
    testenv::waitUntil([&] { return (picker = meetRoomOnTop()->findChild<MeetScreenSharePicker*>()) && picker->isVisible(); });
    QTest::qWait(1500);
    testenv::saveScreen(out, QStringLiteral("meet-share-picker-dark"));
    theme->setThemeMode(ThemeMode::light);
    QTest::qWait(1500);
    testenv::saveScreen(out, QStringLiteral("meet-share-picker-light"));
    if (picker) picker->reject();
    QTest::qWait(300);
  }
  dialogPictures(out, meetRoomOnTop(), theme);
  boardPictures(out, meetRoomOnTop(), theme);
  annotationPictures(out, meetRoomOnTop(), theme);
  pictureShapePictures(out, meetRoomOnTop(), theme);
  hostRosterPictures(out, meetRoomOnTop(), theme, *api, meetingId);
  // The stage with 1, 2, 4 and 9 tiles (the join toast of the latest guest over the room).
  cy.reset();
  bo.reset();
  testenv::waitUntil([] { return meetRoomOnTop() && meetRoomOnTop()->participantNames().size() == 1; }, std::chrono::seconds(20));
  QTest::qWait(1000);
  testenv::saveScreen(out, QStringLiteral("meet-stage-1"));
  const QStringList names = {QStringLiteral("Dana Whitfield"), QStringLiteral("Eli Novak"), QStringLiteral("Farah Said"),
                             QStringLiteral("Gus Lindqvist"), QStringLiteral("Hana Ito"), QStringLiteral("Ivo Marin"),
                             QStringLiteral("Jo Adeyemi"), QStringLiteral("Kai Moreau")};
  std::vector<std::unique_ptr<testenv::RtcNodePeer>> more;
  for (const QString& name : names) {
    more.push_back(guest(*api, meetingId, name));
    const int count = int(more.size()) + 1;
    if (count != 2 && count != 4 && count != 9) continue;
    testenv::waitUntil([count] { return meetRoomOnTop() && meetRoomOnTop()->participantNames().size() == count; },
                       std::chrono::seconds(20));
    QTest::qWait(800);
    testenv::saveScreen(out, QStringLiteral("meet-stage-%1").arg(count));
  }
  more.clear();
  guestPictures(out, *app, theme);
  app.reset();
  return 0;
}
