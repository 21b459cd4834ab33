// The shared whiteboard in the running program's meeting room, against the simulator's control
// plane and its LiveKit stand-in: the user draws with the mouse, undoes, clears after saying
// yes; another participant's strokes arrive as the server's data packets and appear; two quick
// strokes both reach the server's document, also when someone else wrote in between; and a
// guest whose board the host locked is told why the stroke did not land and can only look.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>

#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tests/support/meet_input_events.h"
#include "tests/support/meet_room_sim_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

using testenv::meetValueOf;

using testenv::pressKey;

// A short stroke across the middle of the board, row `row` of a few.
void stroke(QWidget* canvas, int row) { testenv::shortStroke(canvas, row, 0.35); }

// The open "Clear whiteboard?" question, if any.
QDialog* clearQuestion() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("meetWhiteboardClearDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
  }
  return nullptr;
}

class MeetWhiteboardSimTest : public testenv::MeetRoomSimFixture {
 protected:
  MeetWhiteboardSimTest() : MeetRoomSimFixture(QStringLiteral("Sketches")) {}

  // Opens the board with the room's toggle; its surface, laid out.
  MeetWhiteboardView* openBoard(MeetRoomScreen* screen) {
    auto* toggle = screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlWhiteboard"));
    EXPECT_NE(toggle, nullptr);
    if (!toggle) return nullptr;
    EXPECT_TRUE(toggle->isVisible());
    toggle->click();
    MeetWhiteboardView* view = screen->whiteboard()->view();
    EXPECT_TRUE(testenv::waitUntil([view] { return view->isVisible() && view->canvas()->width() > 300; }));
    return view;
  }

  // The board as the server holds it.
  MeetWhiteboardState serverBoard() {
    return meetValueOf(testenv::run(api->whiteboard(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId)));
  }
  int serverElements() { return int(serverBoard().document.elements().size()); }

  // The newest room packet the control plane has made so far.
  int lastPacketSeq() {
    int last = 0;
    for (const QJsonValue& v : Sim::call("POST", QStringLiteral("/__sim/meet/packets"), {{"meetingId", meetingId}, {"after", 0}})
                                   .value(QStringLiteral("packets")).toArray())
      last = std::max(last, v.toObject().value(QStringLiteral("seq")).toInt());
    return last;
  }

  // Hands the whiteboard packets the control plane made after `after` (and held back while its
  // publishing was off) to the media server, late, as a slow path would bring them.
  void deliverLateBoardPackets(int after) {
    for (const QJsonValue& v : Sim::call("POST", QStringLiteral("/__sim/meet/packets"), {{"meetingId", meetingId}, {"after", after}})
                                   .value(QStringLiteral("packets")).toArray()) {
      const QJsonObject packet = v.toObject();
      if (!packet.value(QStringLiteral("topic")).toString().startsWith(QStringLiteral("tesmo.meet.whiteboard"))) continue;
      testenv::liveKitControl("POST", QStringLiteral("data"),
                     {{"room", meetingId},
                      {"topic", packet.value(QStringLiteral("topic"))},
                      {"payload", QString::fromUtf8(QJsonDocument(packet.value(QStringLiteral("payload")).toObject()).toJson())}});
    }
  }

  QJsonObject penStroke(const QString& id, double y) {
    return {{"type", "stroke"},
            {"element", QJsonObject{{"id", id}, {"kind", "pen"},
                                    {"points", QJsonArray{QJsonArray{0.1, y}, QJsonArray{0.2, y}, QJsonArray{0.3, y + 0.05}}},
                                    {"color", qint64(0xFFDC2626)}, {"width", 4}}}};
  }
};

TEST_F(MeetWhiteboardSimTest, DrawUndoAPeersStrokesQuickStrokesAndClearWithConfirmation) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetWhiteboardView* view = openBoard(screen);
  ASSERT_NE(view, nullptr);
  MeetWhiteboardController* board = screen->state()->whiteboard();
  QWidget* canvas = view->canvas();
  EXPECT_TRUE(view->inputs().editable);
  EXPECT_EQ(view->toolState().tool, MeetBoardTool::pen);

  // A stroke with the mouse lands on the server and on the board.
  stroke(canvas, 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 1 && board->elements().size() == 1; }));
  EXPECT_EQ(board->elements().front().kind(), MeetBoardKind::pen);
  ASSERT_TRUE(testenv::waitUntil([&] { return board->status() == MeetWhiteboardStatus::ready; }));
  EXPECT_FALSE(view->statusStrip()->isVisible());

  // Two quick strokes, the second drawn while the first is still on its way: both land.
  const int posts = int(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/whiteboard/operations").arg(meetingId), QStringLiteral("POST")).size());
  stroke(canvas, 1);
  stroke(canvas, 2);
  EXPECT_EQ(screen->whiteboard()->pendingWrites(), 2);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 3 && board->elements().size() == 3; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->whiteboard()->pendingWrites() == 0; }));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/whiteboard/operations").arg(meetingId), QStringLiteral("POST")).size(),
            posts + 2);

  // Undo with the keyboard takes the last stroke back for everyone.
  ASSERT_TRUE(view->canUndo());
  pressKey(canvas, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 2 && board->elements().size() == 2; }));

  // Another participant draws: the packet the control plane publishes brings the stroke to the room.
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const MeetApiService boApi = MeetApiService::forClient(guest);
  meetValueOf(testenv::run(boApi.sendWhiteboardOperations(bo, meetingId, QStringLiteral("bo-1"), serverBoard().version,
                                                      {penStroke(QStringLiteral("bo-stroke-1"), 0.7)})));
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (const MeetBoardElement& e : board->elements())
      if (e.id() == QLatin1String("bo-stroke-1")) return true;
    return false;
  }, std::chrono::seconds(15)));
  EXPECT_EQ(board->elements().size(), 3);

  // Bo draws again and the packet is late (the control plane holds its packets back): the room's
  // next stroke names an old version, is refused, and goes out once more on the board read again.
  // Nothing is lost.
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", false}});
  meetValueOf(testenv::run(boApi.sendWhiteboardOperations(bo, meetingId, QStringLiteral("bo-2"), serverBoard().version,
                                                      {penStroke(QStringLiteral("bo-stroke-2"), 0.8)})));
  stroke(canvas, 3);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 5 && board->elements().size() == 5; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return board->status() == MeetWhiteboardStatus::ready; }));
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", true}});

  // Export as PNG: the save question suggests the meeting's file name; the image is the whole
  // board at 1920 x 1080 with the strokes on it.
  QTemporaryDir dir;
  view->toolbar()->chooseMore(QStringLiteral("export"));
  QFileDialog* save = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("meetSaveDialog") && w->isVisible()) save = qobject_cast<QFileDialog*>(w);
    return save != nullptr;
  }));
  ASSERT_FALSE(save->selectedFiles().isEmpty());
  EXPECT_TRUE(save->selectedFiles().first().endsWith(QStringLiteral("tesmo-whiteboard-%1.png").arg(meetingId)))
      << save->selectedFiles().first().toStdString();
  const QString target = dir.filePath(QStringLiteral("board.png"));
  // The user picks the place (the dialog's own file view is not driven here).
  Q_EMIT save->fileSelected(target);
  static_cast<QDialog*>(save)->done(QDialog::Accepted);
  ASSERT_TRUE(testenv::waitUntil([&] { return QFileInfo(target).size() > 0; }))
      << screen->lastToast().toStdString() << " / " << QDir(dir.path()).entryList().join(",").toStdString() << " valid " << dir.isValid();
  const QImage image(target);
  EXPECT_EQ(image.size(), QSize(1920, 1080));
  EXPECT_EQ(image.pixel(5, 5), 0xFFF8FAFCu);
  int inked = 0;
  for (int x = 0; x < 1920; x += 4)
    if (image.pixel(x, int(1080 * 0.7)) != 0xFFF8FAFCu) ++inked;  // Bo's red stroke crosses y = 0.7
  EXPECT_GT(inked, 0);

  // Clearing asks first; "Cancel" clears nothing.
  view->toolbar()->chooseMore(QStringLiteral("clear"));
  ASSERT_TRUE(testenv::waitUntil([] { return clearQuestion() != nullptr; }));
  QDialog* question = clearQuestion();
  EXPECT_EQ(question->windowTitle(), QStringLiteral("Clear whiteboard?"));
  EXPECT_NE(question->findChild<QLabel*>(), nullptr);
  question->findChild<QPushButton*>(QStringLiteral("meetWhiteboardClearCancel"))->click();
  ASSERT_TRUE(testenv::waitUntil([] { return clearQuestion() == nullptr; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(serverElements(), 5);
  // "Clear whiteboard" clears it for everyone.
  view->toolbar()->chooseMore(QStringLiteral("clear"));
  ASSERT_TRUE(testenv::waitUntil([] { return clearQuestion() != nullptr; }));
  clearQuestion()->findChild<QPushButton*>(QStringLiteral("meetWhiteboardClearConfirm"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 0 && board->elements().isEmpty(); }));

  // Closing the board shows the room again.
  view->toolbar()->button(QStringLiteral("Close whiteboard"))->click();
  EXPECT_FALSE(view->isVisible());
  EXPECT_FALSE(screen->whiteboard()->isOpen());
}

// A guest's room beside the host's: the host locks the board; the guest's stroke, sent before
// the guest's room heard of it, is refused, the guest is told why, and the board turns view-only.
TEST_F(MeetWhiteboardSimTest, AHostsLockStopsAGuestsDrawingAndSaysWhy) {
  MeetRoomScreen* host = openByLink();
  ASSERT_NE(host, nullptr);
  const MeetHostAuth gia = admitGuest(QStringLiteral("Gia"));

  MeetRoomFeatures features;
  features.whiteboard = true;
  ASSERT_EQ(openGuestRoom(gia, QStringLiteral("Gia"), features, {1000, 700})->state()->view(), MeetRoomState::View::room);
  MeetWhiteboardView* view = openBoard(guestScreen.get());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->inputs().editable);
  EXPECT_FALSE(view->inputs().canManage);
  QStringList toasts;
  QObject::connect(guestScreen->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });

  // The guest's room has read the board once (before the lock).
  ASSERT_TRUE(testenv::waitUntil([&] {
    return guestScreen->state()->repairRuns() >= 1 && !guestScreen->state()->repairRunning();
  }));
  // The host locks the board (the host panel's lock switch runs this action); its packet is held
  // back, so the guest's room has not heard of it.
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", false}});
  testenv::run(host->whiteboard()->action(MeetWhiteboardAction::lock, true));
  ASSERT_TRUE(serverBoard().locked);
  ASSERT_TRUE(host->whiteboard()->editable());  // the host may still draw
  EXPECT_FALSE(guestScreen->state()->whiteboard()->locked());

  // Gia draws before hearing of the lock: refused, and told why.
  stroke(view->canvas(), 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return !view->inputs().editable; }));
  EXPECT_EQ(guestScreen->state()->whiteboard()->status(), MeetWhiteboardStatus::permissionChanged);
  EXPECT_TRUE(view->statusStrip()->isVisible());
  EXPECT_EQ(view->statusStrip()->text(), QStringLiteral("Editing permission for this whiteboard changed."));
  EXPECT_TRUE(toasts.contains(QStringLiteral("The host locked the whiteboard."))) << toasts.join(" | ").toStdString();
  EXPECT_EQ(serverElements(), 0);
  EXPECT_NE(view->toolbar()->findChild<QLabel*>(QStringLiteral("meetBoardViewOnly")), nullptr);
  // No present toggle for a viewer of a locked board.
  EXPECT_FALSE(bool(view->inputs().togglePresent));

  // Now a drag only pans: nothing is posted.
  const auto posts = Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/whiteboard/operations").arg(meetingId), QStringLiteral("POST")).size();
  stroke(view->canvas(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->drag(), MeetWhiteboardView::Drag::none);
  EXPECT_EQ(guestScreen->whiteboard()->pendingWrites(), 0);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/whiteboard/operations").arg(meetingId), QStringLiteral("POST")).size(),
            posts);
}

// A server that merges strokes on different elements: Bo's stroke is taken, its packet is late,
// and the user's next stroke (written against the board without Bo's) is taken too. The answer
// to it shows that a change came between: the board reads it at once instead of waiting for the
// 45 s repair, and Bo's late packet then changes nothing more.
TEST_F(MeetWhiteboardSimTest, AnotherParticipantsStrokeWhosePacketComesLateIsShownAtOnce) {
  Sim::call("POST", QStringLiteral("/__sim/meet/whiteboard-merge"), {{"on", true}});
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetWhiteboardView* view = openBoard(screen);
  ASSERT_NE(view, nullptr);
  MeetWhiteboardController* board = screen->state()->whiteboard();
  QWidget* canvas = view->canvas();
  stroke(canvas, 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 1 && board->elements().size() == 1; }));
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const auto hasBos = [&] {
    for (const MeetBoardElement& e : board->elements())
      if (e.id() == QLatin1String("bo-late")) return true;
    return false;
  };

  // Bo draws; the packet does not come yet (the control plane holds its packets back).
  const int heldAfter = lastPacketSeq();
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", false}});
  meetValueOf(testenv::run(MeetApiService::forClient(guest).sendWhiteboardOperations(
      bo, meetingId, QStringLiteral("bo-late-1"), serverBoard().version, {penStroke(QStringLiteral("bo-late"), 0.75)})));
  ASSERT_FALSE(hasBos());
  // The user's next stroke, on the board as the room holds it: taken beside Bo's.
  const int reads = int(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/whiteboard").arg(meetingId), QStringLiteral("GET")).size());
  stroke(canvas, 1);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 3; }));
  EXPECT_TRUE(testenv::waitUntil(hasBos, std::chrono::seconds(10)));
  EXPECT_GT(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/whiteboard").arg(meetingId), QStringLiteral("GET")).size(), reads);
  EXPECT_EQ(board->elements().size(), 3);
  Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", true}});
  // The late packets: nothing changes, nothing is counted twice.
  deliverLateBoardPackets(heldAfter);
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(board->elements().size(), 3);
  EXPECT_TRUE(testenv::waitUntil([&] { return board->status() == MeetWhiteboardStatus::ready; }));
}

// The user's stroke refused twice (others wrote first both times): the room says so, keeps the
// stroke and sends it again a moment later, and it lands; "Syncing changes…" goes once it did.
// An undo refused twice leaves no "Syncing changes…" behind either.
TEST_F(MeetWhiteboardSimTest, AStrokeRefusedTwiceIsKeptSaidSoAndSentAgain) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetWhiteboardView* view = openBoard(screen);
  ASSERT_NE(view, nullptr);
  MeetWhiteboardController* board = screen->state()->whiteboard();
  QStringList toasts;
  QObject::connect(screen->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
  const QString operations = QStringLiteral("/meet/api/v1/rooms/%1/whiteboard/operations").arg(meetingId);
  const QJsonObject conflict{{"code", "VERSION_CONFLICT"}, {"message", "The whiteboard changed meanwhile."}};
  Sim::answer({{"method", "POST"}, {"path", operations}, {"status", 409}, {"body", conflict}, {"count", 2}});

  stroke(view->canvas(), 0);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return toasts.contains(QStringLiteral("Your last change could not be saved yet. It will be sent again."));
  })) << toasts.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(Sim::requestsTo(operations, QStringLiteral("POST")).size(), 2);
  // Sent again: it lands, on the server and on the board, and the status clears.
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements() == 1 && board->elements().size() == 1; }, std::chrono::seconds(15)));
  EXPECT_EQ(Sim::requestsTo(operations, QStringLiteral("POST")).size(), 3);
  EXPECT_TRUE(testenv::waitUntil([&] { return board->status() == MeetWhiteboardStatus::ready; }));
  EXPECT_EQ(screen->whiteboard()->keptWrites(), 0);
  EXPECT_FALSE(view->statusStrip()->isVisible());

  // An undo refused twice: nothing to keep, and the board does not stay "syncing".
  const QString undo = QStringLiteral("/meet/api/v1/rooms/%1/whiteboard/undo").arg(meetingId);
  Sim::answer({{"method", "POST"}, {"path", undo}, {"status", 409}, {"body", conflict}, {"count", 2}});
  pressKey(view->canvas(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(testenv::waitUntil([&] { return Sim::requestsTo(undo, QStringLiteral("POST")).size() == 2; }));
  EXPECT_TRUE(testenv::waitUntil([&] { return board->status() == MeetWhiteboardStatus::ready && screen->whiteboard()->pendingWrites() == 0; }));
  EXPECT_FALSE(view->statusStrip()->isVisible());
  EXPECT_EQ(serverElements(), 1);
}

// Another participant writes elements no drawing of the user's own could make, and the control
// plane takes them: a text of a million characters, a stroke of 100,000 points, a shape far off
// the board with a huge width. The room reads the board and holds them to the limits of the
// user's own drawing, says so in the log, and the open board paints them.
TEST_F(MeetWhiteboardSimTest, AnotherParticipantsOversizedElementsAreHeldToTheLimitsOfTheUsersOwnDrawing) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetWhiteboardView* view = openBoard(screen);
  ASSERT_NE(view, nullptr);
  MeetWhiteboardController* board = screen->state()->whiteboard();
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const MeetApiService boApi = MeetApiService::forClient(guest);

  QJsonArray stroke;
  for (int i = 0; i < 100000; ++i) stroke.append(QJsonArray{0.1 + 0.8 * i / 99999.0, 0.5 + 0.2 * std::sin(i / 500.0)});
  const QList<QJsonObject> operations{
      {{"type", "text"},
       {"element", QJsonObject{{"id", "bo-text"}, {"kind", "text"}, {"points", QJsonArray{QJsonValue(QJsonArray{0.05, 0.05})}},
                               {"color", qint64(0xFF111827)}, {"width", 4}, {"text", QString(1000000, QLatin1Char('w'))}}}},
      {{"type", "stroke"},
       {"element", QJsonObject{{"id", "bo-stroke"}, {"kind", "pen"}, {"points", stroke}, {"color", qint64(0xFFDC2626)}, {"width", 6}}}},
      {{"type", "shape"},
       {"element", QJsonObject{{"id", "bo-shape"}, {"kind", "ellipse"},
                               {"points", QJsonArray{QJsonArray{-5e6, 0.2}, QJsonArray{3.5, 1e9}}},
                               {"color", qint64(0xFF2563EB)}, {"width", 1000}}}},
  };
  meetValueOf(testenv::run(boApi.sendWhiteboardOperations(bo, meetingId, QStringLiteral("bo-big"), serverBoard().version, operations)));
  ASSERT_EQ(serverElements(), 3);

  // The room reads the board (as its repair does every 45 s).
  testenv::LogCapture logs;
  testenv::run(screen->state()->repairCollaboration());
  ASSERT_TRUE(testenv::waitUntil([&] { return board->elements().size() == 3; }, std::chrono::seconds(15)));
  const MeetBoardElements elements = board->elements();
  const auto byId = [&](const char* id) {
    for (const MeetBoardElement& e : elements)
      if (e.id() == QLatin1String(id)) return e;
    ADD_FAILURE() << id << " missing";
    return elements.front();
  };
  // The text field's limit.
  EXPECT_EQ(byId("bo-text").text(), QString(1000, QLatin1Char('w')));
  // A stroke element's points, evenly chosen, its ends kept.
  const MeetBoardElement thinned = byId("bo-stroke");
  ASSERT_EQ(thinned.points().size(), 64);
  EXPECT_EQ(thinned.points().front(), QPointF(0.1, 0.5));
  EXPECT_NEAR(thinned.points().back().x(), 0.9, 1e-9);
  // On the board, at a width the size picker offers.
  const MeetBoardElement shape = byId("bo-shape");
  EXPECT_EQ(shape.points(), (MeetBoardPoints{QPointF(0, 0.2), QPointF(1, 1)}));
  EXPECT_EQ(shape.width(), 24);
  EXPECT_FALSE(logs.linesContainingAny({QStringLiteral("Whiteboard: a board read held to the board's limits: 1 text(s) cut to 1000 "
                                                       "characters; 1 element(s) thinned to 64 points; 1 element(s) with points off "
                                                       "the board moved onto it")})
                   .isEmpty())
      << logs.lines().join(QLatin1Char('\n')).left(3000).toStdString();

  // The open board paints them.
  ASSERT_TRUE(testenv::waitUntil([&] { return !view->canvas()->repaintPending() && view->canvas()->isVisible(); }));
  const QImage shown = view->canvas()->grab().toImage();
  const MeetBoardBox box = view->camera().boardRect(QSizeF(view->canvas()->size()));
  int red = 0;
  for (int x = int(box.left + box.width() * 0.2); x < int(box.left + box.width() * 0.8); ++x) {
    for (int y = int(box.top); y < int(box.bottom); ++y) {
      const QRgb c = shown.pixel(x, y);
      if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ++red;
    }
  }
  EXPECT_GT(red, 100);
}

}  // namespace
