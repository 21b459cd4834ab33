// Presenting a file in the running program's meeting room, against the simulator's control plane
// (which converts the file into page images) and its LiveKit stand-in: the host picks a file,
// agrees to present it, the pages appear once converted, the host turns pages with the pager
// and the keys, zooms, enters and leaves the full-room mode and stops; then a guest presents a
// file of their own and the control plane's packets bring it, its page turns and its end.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <QToolButton>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/sheets/meet_more_sheet.h"
#include "tesmo_meet/src/room/stage/meet_presentation_workspace.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/whiteboard/ui/meet_annotation_layer.h"
#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tests/support/meet_input_events.h"
#include "tests/support/meet_room_sim_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

using testenv::meetValueOf;

QDialog* presentQuestion() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("meetPresentConfirmDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
  return nullptr;
}

using testenv::mouseDrag;
using testenv::pressKey;

// A mouse drag across the annotation layer, row `row` of a few (local pixels).
void inkStroke(QWidget* layer, int row) { testenv::shortStroke(layer, row, 0.3); }

class MeetPresentationSimTest : public testenv::MeetRoomSimFixture {
 protected:
  MeetPresentationSimTest() : MeetRoomSimFixture(QStringLiteral("Slides")) {}

  // The guest uploads a file for presenting and waits for its pages; the ready asset.
  MeetFileAsset guestUploadsAndConverts(const MeetHostAuth& auth, const QString& path) {
    QNetworkAccessManager nam;
    const MeetAttachmentUploadRequest request = testenv::run(guest->presentationUploadRequest(meetingId, guestToken));
    const MeetUploadOutcome upload =
        testenv::run(meetUploadAttachment(&nam, path, QString(), request, guest->config().baseUri(), {}));
    EXPECT_TRUE(upload.attachment.has_value()) << upload.error.value_or(QString()).toStdString();
    if (!upload.attachment) return {};
    const MeetApiService guestApi = MeetApiService::forClient(guest);
    MeetFileAsset asset = meetValueOf(testenv::run(guestApi.presentationAssetFromAttachment(auth, meetingId, upload.attachment->id)));
    EXPECT_TRUE(testenv::waitUntil([&] {
      asset = meetValueOf(testenv::run(guestApi.presentationAsset(auth, meetingId, asset.id)));
      return asset.ready();
    }));
    return asset;
  }


  // Opens the host's room and presents a three-page deck there through the header action;
  // whether its first page shows, with the room, its presentation, the workspace and the page's
  // annotation layer in the members below.
  bool openAndPresent() {
    screen = openByLink();
    if (!screen) return false;
    presentation = screen->presentation();
    const QString deck = deckFile(QStringLiteral("deck.pdf"));
    presentation->setFilePicker([deck](const QString&) { return std::optional<QString>(deck); });
    EXPECT_TRUE(testenv::waitUntil([&] { return presentation->headerButton()->isVisible(); }));
    presentation->headerButton()->click();
    EXPECT_TRUE(testenv::waitUntil([] { return presentQuestion() != nullptr; }, std::chrono::seconds(15)));
    if (!presentQuestion()) return false;
    presentQuestion()->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmYes"))->click();
    workspace = presentation->workspace();
    EXPECT_TRUE(testenv::waitUntil([&] { return workspace->isVisible() && !workspace->pageView()->shownImage().isNull(); },
                                   std::chrono::seconds(20)));
    layer = workspace ? workspace->annotationLayer() : nullptr;
    return layer != nullptr;
  }

  // The marks on a page as the server holds them.
  int serverMarks(qint64 page) {
    const MeetFilePresentation p = serverPresentation();
    return int(meetValueOf(testenv::run(api->presentationAnnotations(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId,
                                                                 p.assetId.value_or(QString()), page)))
                   .document.elements()
                   .size());
  }

  MeetFilePresentation serverPresentation() {
    return meetValueOf(testenv::run(api->filePresentation(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId)));
  }

  // A small PDF on disk for the picker to hand over.
  QString deckFile(const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    return path;
  }

  // The marks on page 1 as the server holds them.
  MeetBoardElements pageOneMarks() {
    const MeetFilePresentation p = serverPresentation();
    return meetValueOf(testenv::run(api->presentationAnnotations(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId,
                                                             p.assetId.value_or(QString()), 1)))
        .document.elements();
  }

  // The annotation batches posted so far: the operations of each.
  QList<QJsonArray> postedAnnotationBatches() {
    QList<QJsonArray> batches;
    const QString path = QStringLiteral("/meet/api/v1/rooms/%1/presentation/annotations").arg(meetingId);
    for (const QJsonValue& r : Sim::requestsTo(path, QStringLiteral("POST")))
      batches.append(QJsonDocument::fromJson(r.toObject().value(QStringLiteral("body")).toString().toUtf8())
                         .object()
                         .value(QStringLiteral("operations"))
                         .toArray());
    return batches;
  }

  QTemporaryDir dir;
  MeetRoomScreen* screen = nullptr;
  MeetRoomPresentation* presentation = nullptr;
  MeetFilePresentationWorkspace* workspace = nullptr;
  MeetPresentationAnnotationLayer* layer = nullptr;
};


TEST_F(MeetPresentationSimTest, HostPresentsAFileTurnsPagesAndStopsThenAGuestsPresentationArrives) {
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetRoomPresentation* presentation = screen->presentation();
  ASSERT_NE(presentation, nullptr);
  QPushButton* present = presentation->headerButton();
  ASSERT_TRUE(testenv::waitUntil([&] { return present->isVisible(); }));
  EXPECT_EQ(present->text(), QStringLiteral("Present file"));
  QStringList toasts;
  QObject::connect(screen->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });

  // Cancelling the picker leaves the header as it was, without a word.
  presentation->setFilePicker([](const QString&) { return std::optional<QString>(); });
  present->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !presentation->prepBusy(); }));
  EXPECT_TRUE(present->isVisible());
  EXPECT_TRUE(present->isEnabled());
  EXPECT_TRUE(toasts.isEmpty());

  // A file the converter cannot read is named in the message, and nothing is presented.
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), {{"mode", "fail"}});
  const QString broken = deckFile(QStringLiteral("broken.pdf"));
  presentation->setFilePicker([broken](const QString& accept) {
    EXPECT_TRUE(accept.contains(QStringLiteral(".pdf")));
    return std::optional<QString>(broken);
  });
  present->click();
  ASSERT_TRUE(testenv::waitUntil([] { return presentQuestion() != nullptr; }, std::chrono::seconds(15)))
      << toasts.join(" | ").toStdString();
  presentQuestion()->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmYes"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !presentation->prepBusy(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(toasts.contains(QStringLiteral("Could not prepare broken.pdf. A presentation has to be a PDF, PPTX, XLSX, "
                                             "JPEG, or PNG of at most 200 pages.")))
      << toasts.join(" | ").toStdString();
  EXPECT_EQ(serverPresentation().status, QStringLiteral("idle"));

  // A three-page deck: uploaded, confirmed, converted, started.
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), {{"mode", "reads"}, {"reads", 2}, {"pageCount", 3}});
  const QString deck = deckFile(QStringLiteral("deck.pdf"));
  presentation->setFilePicker([deck](const QString&) { return std::optional<QString>(deck); });
  present->click();
  ASSERT_TRUE(testenv::waitUntil([] { return presentQuestion() != nullptr; }, std::chrono::seconds(15)));
  QDialog* question = presentQuestion();
  EXPECT_EQ(question->windowTitle(), QStringLiteral("Present this file?"));
  EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("meetPresentConfirmText"))->text(),
            QStringLiteral("deck.pdf\n\nEveryone in this meeting will see the selected page."));
  // While the question is open the upload is done and another preparation cannot start.
  EXPECT_TRUE(presentation->prepBusy());
  EXPECT_FALSE(present->isEnabled() && present->isVisible());
  question->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmYes"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->prepLabel() == QStringLiteral("Preparing deck.pdf"); }));
  EXPECT_TRUE(presentation->progressLabel()->isVisible());

  MeetFilePresentationWorkspace* workspace = presentation->workspace();
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->isVisible() && !workspace->pageView()->shownImage().isNull(); },
                                 std::chrono::seconds(20)))
      << toasts.join(" | ").toStdString();
  EXPECT_FALSE(presentation->prepBusy());
  EXPECT_FALSE(screen->stage()->isVisible());
  EXPECT_EQ(serverPresentation().status, QStringLiteral("active"));
  EXPECT_TRUE(workspace->pagerShown());
  EXPECT_EQ(workspace->pagerText(), QStringLiteral("Page 1 of 3"));
  EXPECT_FALSE(workspace->previousButton()->isEnabled());
  EXPECT_TRUE(workspace->nextButton()->isEnabled());
  // The header action waits while a file is presented.
  EXPECT_FALSE(present->isEnabled());

  // Next page: the view turns once the control plane agrees.
  workspace->nextButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 2 of 3"); }));
  EXPECT_EQ(serverPresentation().pageNumber, 2);
  EXPECT_TRUE(workspace->previousButton()->isEnabled());
  // The keys: Space forward to the last page, where Right does nothing more; Page Up back.
  pressKey(workspace, Qt::Key_Space);
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 3 of 3"); }));
  EXPECT_FALSE(workspace->nextButton()->isEnabled());
  const auto pagePosts = [&] {
    return Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/presentation/page").arg(meetingId), QStringLiteral("POST")).size();
  };
  const auto postsBefore = pagePosts();
  pressKey(workspace, Qt::Key_Right);
  QCoreApplication::processEvents();
  EXPECT_EQ(pagePosts(), postsBefore);
  pressKey(workspace, Qt::Key_PageUp);
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 2 of 3"); }));
  EXPECT_EQ(serverPresentation().pageNumber, 2);
  // Zoom stays within its limits and fits back.
  workspace->zoomBy(1.25);
  EXPECT_DOUBLE_EQ(workspace->zoomScale(), 1.25);
  workspace->zoomBy(1.25);
  EXPECT_NEAR(workspace->zoomScale(), 1.5625, 1e-9);
  for (int i = 0; i < 10; ++i) workspace->zoomBy(1.25);
  EXPECT_DOUBLE_EQ(workspace->zoomScale(), 4.0);
  for (int i = 0; i < 20; ++i) workspace->zoomBy(0.8);
  EXPECT_DOUBLE_EQ(workspace->zoomScale(), 0.5);
  workspace->fitZoom();
  EXPECT_DOUBLE_EQ(workspace->zoomScale(), 1.0);

  // Full-room mode hides the header and the controls; Escape leaves it.
  EXPECT_FALSE(workspace->fullscreenAction()->isVisible());
  testenv::mouseClick(workspace->pageView(), QPointF(40, 40));
  ASSERT_TRUE(workspace->revealed());
  ASSERT_TRUE(workspace->fullscreenAction()->isVisible());
  EXPECT_TRUE(workspace->stopAction()->isVisible());
  workspace->fullscreenAction()->click();
  EXPECT_TRUE(presentation->fullscreen());
  EXPECT_FALSE(screen->controls()->isVisible());
  EXPECT_FALSE(screen->chat() && screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"))->isVisible());
  EXPECT_EQ(workspace->fullscreenAction()->text(), QStringLiteral("Exit fullscreen"));
  pressKey(workspace, Qt::Key_Escape);
  EXPECT_FALSE(presentation->fullscreen());
  EXPECT_TRUE(screen->controls()->isVisible());
  EXPECT_TRUE(screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"))->isVisible());

  // Stop: the stage comes back.
  workspace->stopAction()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !workspace->isVisible() && screen->stage()->isVisible(); }));
  EXPECT_EQ(serverPresentation().status, QStringLiteral("idle"));
  EXPECT_TRUE(present->isEnabled());

  // A guest presents a file of their own: the control plane's packet brings it to the room,
  // which reads the pages and shows the first, naming the presenter.
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const MeetApiService boApi = MeetApiService::forClient(guest);
  const MeetFileAsset notes = guestUploadsAndConverts(bo, deckFile(QStringLiteral("notes.pdf")));
  ASSERT_TRUE(notes.ready());
  meetValueOf(testenv::run(boApi.filePresentationAction(bo, meetingId, MeetPresentationAction::start, QStringLiteral("bo-start"),
                                                    serverPresentation().version, std::nullopt, notes.id)));
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->isVisible() && !workspace->pageView()->shownImage().isNull(); },
                                 std::chrono::seconds(15)));
  EXPECT_EQ(workspace->pagerText(), QStringLiteral("Page 1 of 3"));
  EXPECT_EQ(workspace->accessibleName(), QStringLiteral("File presentation by Bo"));
  EXPECT_FALSE(present->isEnabled());
  // The host may turn the guest's pages too; Bo turns one and the packet shows it.
  EXPECT_TRUE(workspace->nextButton()->isEnabled());
  meetValueOf(testenv::run(boApi.filePresentationAction(bo, meetingId, MeetPresentationAction::page, QStringLiteral("bo-page"),
                                                    serverPresentation().version, std::nullopt, std::nullopt, 3)));
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 3 of 3"); },
                                 std::chrono::seconds(15)));
  // Presenting another file meanwhile is refused with a word, and nothing is posted.
  toasts.clear();
  const auto starts = Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/presentation/start").arg(meetingId), QStringLiteral("POST")).size();
  MeetChatAttachment other;
  other.id = notes.attachmentId;
  other.name = QStringLiteral("notes.pdf");
  testenv::run(presentation->presentAttachment(other));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("Another file presentation is active.")});
  EXPECT_EQ(presentQuestion(), nullptr);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/presentation/start").arg(meetingId), QStringLiteral("POST")).size(),
            starts);
  // Bo stops: the stage comes back.
  meetValueOf(testenv::run(boApi.filePresentationAction(bo, meetingId, MeetPresentationAction::stop, QStringLiteral("bo-stop"),
                                                    serverPresentation().version)));
  ASSERT_TRUE(testenv::waitUntil([&] { return !workspace->isVisible() && screen->stage()->isVisible(); },
                                 std::chrono::seconds(15)));
}

// The host draws over a presented page: strokes reach the server's page (two quick ones both),
// undo and redo take the host's own mark back and forth, a guest allowed to draw adds a mark
// that the control plane's packet brings to the room, the marks stay on their page when the
// page turns, and clearing asks first.
TEST_F(MeetPresentationSimTest, MarksOnAPageReachTheServerStayOnTheirPageAndAGuestsMarkAppears) {
  ASSERT_TRUE(openAndPresent());
  MeetPresentationAnnotationToolbar* toolbar = workspace->toolbar();
  QStringList toasts;
  QObject::connect(screen->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
  // A button of the rail; the test stops at once when it is missing.
  const auto tool = [&](const QString& label) {
    QToolButton* b = toolbar->button(label);
    if (!b) throw std::runtime_error("no button " + label.toStdString());
    return b;
  };

  // The page starts with the "View" tool: a drag pans, nothing is drawn.
  ASSERT_TRUE(toolbar->isVisible());
  EXPECT_TRUE(tool(QStringLiteral("View"))->isChecked());
  EXPECT_FALSE(layer->active());
  EXPECT_EQ(toolbar->zoomText(), QStringLiteral("100%"));
  EXPECT_FALSE(tool(QStringLiteral("Undo my last mark"))->isEnabled());

  // With the pen a stroke lands on the server's page 1.
  tool(QStringLiteral("Pen"))->click();
  ASSERT_TRUE(layer->active());
  ASSERT_GT(layer->width(), 300);
  inkStroke(layer, 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 1 && layer->committed().size() == 1; }))
      << toasts.join(" | ").toStdString();
  // Two quick strokes, the second drawn while the first is on its way: both land.
  inkStroke(layer, 1);
  inkStroke(layer, 2);
  EXPECT_GE(presentation->pendingAnnotations(), 1);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 3 && layer->committed().size() == 3; }))
      << toasts.join(" | ").toStdString();
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0; }));
  EXPECT_TRUE(toasts.isEmpty()) << toasts.join(" | ").toStdString();

  // Undo takes the last own mark back; redo brings it again; a new mark ends the redo history.
  ASSERT_TRUE(tool(QStringLiteral("Undo my last mark"))->isEnabled());
  tool(QStringLiteral("Undo my last mark"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 2 && layer->committed().size() == 2; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return tool(QStringLiteral("Redo my last mark"))->isEnabled(); }));
  tool(QStringLiteral("Redo my last mark"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 3 && layer->committed().size() == 3; }));
  tool(QStringLiteral("Undo my last mark"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 2; }));
  inkStroke(layer, 3);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 3 && layer->committed().size() == 3; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0; }));
  EXPECT_FALSE(tool(QStringLiteral("Redo my last mark"))->isEnabled());

  // Everyone may draw now; a guest's mark on page 1 arrives with the control plane's packet.
  testenv::run(presentation->setAnnotationMode(MeetAnnotationMode::everyone));
  ASSERT_EQ(serverPresentation().annotationMode, MeetAnnotationMode::everyone);
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const MeetApiService boApi = MeetApiService::forClient(guest);
  const QString assetId = serverPresentation().assetId.value_or(QString());
  const qint64 version =
      meetValueOf(testenv::run(boApi.presentationAnnotations(bo, meetingId, assetId, 1))).version;
  const QJsonObject boMark{{"type", "stroke"},
                           {"element", QJsonObject{{"id", "bo-mark-1"}, {"kind", "pen"},
                                                   {"points", QJsonArray{QJsonArray{0.1, 0.8}, QJsonArray{0.3, 0.85}}},
                                                   {"color", qint64(0xFFDC2626)}, {"width", 4}}}};
  meetValueOf(testenv::run(boApi.presentationAnnotationAction(bo, meetingId, MeetAnnotationAction::batch, assetId,
                                                          QStringLiteral("bo-batch-1"), 1, version, QList<QJsonObject>{boMark})));
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (const MeetBoardElement& e : layer->committed())
      if (e.id() == QLatin1String("bo-mark-1")) return true;
    return false;
  }, std::chrono::seconds(15)));
  EXPECT_EQ(layer->committed().size(), 4);

  // The marks stay on their page: page 2 is empty, page 1 has them again.
  workspace->nextButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 2 of 3"); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return layer->inputs().annotations.pageNumber == 2; }));
  EXPECT_TRUE(layer->committed().isEmpty());
  EXPECT_FALSE(tool(QStringLiteral("Undo my last mark"))->isEnabled());
  inkStroke(layer, 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(2) == 1 && layer->committed().size() == 1; }));
  workspace->previousButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] {
    return workspace->pagerText() == QStringLiteral("Page 1 of 3") && layer->committed().size() == 4;
  }));
  EXPECT_EQ(serverMarks(1), 4);

  // Clearing the page asks first; "Cancel" clears nothing, "Clear page" clears page 1 only.
  const auto clearQuestion = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("meetAnnotationClearDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
    return static_cast<QDialog*>(nullptr);
  };
  tool(QStringLiteral("Clear this page"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return clearQuestion() != nullptr; }));
  EXPECT_EQ(clearQuestion()->windowTitle(), QStringLiteral("Clear this page?"));
  clearQuestion()->findChild<QPushButton*>(QStringLiteral("meetAnnotationClearCancel"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return clearQuestion() == nullptr; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(serverMarks(1), 4);
  tool(QStringLiteral("Clear this page"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return clearQuestion() != nullptr; }));
  clearQuestion()->findChild<QPushButton*>(QStringLiteral("meetAnnotationClearYes"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return serverMarks(1) == 0 && layer->committed().isEmpty(); }));
  EXPECT_EQ(serverMarks(2), 1);
}

// The other tools on a page, read back from the server: a thick stroke chosen from the size menu,
// a mark selected and dragged (the server's mark moves), deleted with the Delete key, and a text
// typed in place, the page keys standing aside while typing.
TEST_F(MeetPresentationSimTest, AMarkIsMovedDeletedAndATextTypedOnAPage) {
  ASSERT_TRUE(openAndPresent());
  MeetPresentationAnnotationToolbar* toolbar = workspace->toolbar();
  const auto tool = [&](const QString& label) {
    QToolButton* b = toolbar->button(label);
    if (!b) throw std::runtime_error("no button " + label.toStdString());
    return b;
  };
  const auto serverElements = [&] {
    const MeetFilePresentation p = serverPresentation();
    return meetValueOf(testenv::run(api->presentationAnnotations(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId,
                                                             p.assetId.value_or(QString()), 1)))
        .document.elements();
  };

  // "Thick" from the size menu, then a stroke: the server's mark is 8 wide.
  tool(QStringLiteral("Pen"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return toolbar->button(QStringLiteral("Size")) != nullptr; }));
  auto* sizes = tool(QStringLiteral("Size"))->findChild<QMenu*>(QStringLiteral("meetBoardSizeMenu"));
  ASSERT_NE(sizes, nullptr);
  Q_EMIT sizes->aboutToShow();
  ASSERT_TRUE(sizes->actions().at(2)->text().startsWith(QStringLiteral("Thick")));
  sizes->actions().at(2)->trigger();
  ASSERT_TRUE(testenv::waitUntil([&] { return layer->inputs().tools.drawWidth == 8; }));
  inkStroke(layer, 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements().size() == 1 && layer->committed().size() == 1; }));
  const MeetBoardElement drawn = serverElements().front();
  EXPECT_EQ(drawn.width(), 8);

  // Select, then drag the mark by its first point: the server's mark moves by the drag.
  tool(QStringLiteral("Select"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return layer->inputs().tools.tool == MeetBoardTool::select; }));
  const QPointF from(drawn.points().front().x() * layer->width(), drawn.points().front().y() * layer->height());
  const QPointF by(80, 45);
  mouseDrag(layer, {from, from + by / 2, from + by});
  EXPECT_EQ(layer->selectedId(), drawn.id());
  ASSERT_TRUE(testenv::waitUntil([&] {
    const MeetBoardElements now = serverElements();
    return now.size() == 1 && now.front().points().front() != drawn.points().front();
  }));
  const QPointF moved = serverElements().front().points().front();
  EXPECT_NEAR(moved.x() - drawn.points().front().x(), by.x() / layer->width(), 0.002);
  EXPECT_NEAR(moved.y() - drawn.points().front().y(), by.y() / layer->height(), 0.002);
  EXPECT_EQ(serverElements().front().id(), drawn.id());

  // Delete takes the selected mark off the page.
  pressKey(layer, Qt::Key_Delete);
  ASSERT_TRUE(testenv::waitUntil([&] { return serverElements().isEmpty() && layer->committed().isEmpty(); }));

  // A text typed in place; Page Down while typing does not turn the page.
  tool(QStringLiteral("Text"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return layer->inputs().tools.tool == MeetBoardTool::text; }));
  testenv::mouseClick(layer, QPointF(layer->width() * 0.5, layer->height() * 0.5));
  ASSERT_TRUE(layer->textOpen());
  QLineEdit* field = layer->textField();
  ASSERT_TRUE(testenv::waitUntil([&] { return field->isVisible(); }));
  QCoreApplication::processEvents();
  QTest::keyClicks(field, QStringLiteral("Hello"));
  pressKey(field, Qt::Key_PageDown);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testenv::waitUntil([&] {
    const MeetBoardElements now = serverElements();
    return now.size() == 1 && now.front().kind() == MeetBoardKind::text && now.front().text() == QStringLiteral("Hello");
  }));
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0; }));
  // The Page Down pressed while typing asked for no page; with the text done the keys work again.
  EXPECT_EQ(serverPresentation().pageNumber, std::optional<qint64>(1));
  pressKey(workspace, Qt::Key_PageDown);
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 2 of 3"); }));
}

// A pen stroke on a presented page far too long for one batch (eight thinning passes cannot fit
// it): it reaches the server's page whole, from its first point to its last with no stretch
// missing, in several batches each within the control plane's limits, and a guest reading the
// page gets every piece of it.
TEST_F(MeetPresentationSimTest, AVeryLongStrokeOnAPageReachesTheServerWholeInSeveralBatchesAndAGuestSeesIt) {
  ASSERT_TRUE(openAndPresent());
  QStringList toasts;
  QObject::connect(screen->state(), &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
  QToolButton* pen = workspace->toolbar()->button(QStringLiteral("Pen"));
  ASSERT_NE(pen, nullptr);
  pen->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return layer->active() && workspace->pageView()->showsOwnPicture(); }));

  // A wave across the page, one point per mouse move.
  constexpr int kMoves = 60000;
  const QSizeF size(layer->size());
  QList<QPointF> drawn;
  drawn.reserve(kMoves + 1);
  for (int i = 0; i <= kMoves; ++i)
    drawn.append(QPointF(size.width() * (0.05 + 0.9 * i / kMoves), size.height() * (0.5 + 0.1 * std::sin(i * 0.37))));
  mouseDrag(layer, drawn);
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0; }, std::chrono::seconds(60)));

  const QList<QJsonArray> batches = postedAnnotationBatches();
  ASSERT_GT(batches.size(), 1);
  for (const QJsonArray& batch : batches) {
    EXPECT_LE(batch.size(), kMeetBoardBatchOperations);
    EXPECT_LE(QJsonDocument(batch).toJson(QJsonDocument::Compact).size(), kMeetBoardBatchBytes);
  }
  const MeetBoardElements marks = pageOneMarks();
  EXPECT_EQ(qsizetype(marks.size()), qsizetype(layer->committed().size()));
  EXPECT_TRUE(toasts.isEmpty()) << toasts.join(" | ").toStdString();

  // The page's points of the drawn path, as the page maps them.
  const MeetBoardCamera camera(1, QPointF(), layer->inputs().aspectRatio);
  QList<QPointF> path;
  for (const QPointF& p : drawn) path.append(camera.worldFromLocal(p, size));
  QList<QPointF> received;
  for (const MeetBoardElement& mark : marks) {
    EXPECT_EQ(mark.kind(), MeetBoardKind::pen);
    received.append(mark.points());
  }
  ASSERT_FALSE(received.isEmpty());
  std::sort(received.begin(), received.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
  EXPECT_NEAR(received.front().x(), path.front().x(), 1e-9);
  EXPECT_NEAR(received.front().y(), path.front().y(), 1e-9);
  EXPECT_NEAR(received.back().x(), path.back().x(), 1e-9);
  EXPECT_NEAR(received.back().y(), path.back().y(), 1e-9);
  // Every point the server holds is a point drawn, and no stretch of the path is missing.
  double widestGap = 0;
  for (qsizetype i = 0; i < received.size(); ++i) {
    const auto near = std::lower_bound(path.begin(), path.end(), received[i].x() - 1e-12,
                                       [](QPointF p, double x) { return p.x() < x; });
    ASSERT_NE(near, path.end());
    EXPECT_NEAR(near->y(), received[i].y(), 1e-9) << "point " << i << " was not drawn";
    if (i > 0) widestGap = std::max(widestGap, received[i].x() - received[i - 1].x());
  }
  EXPECT_LT(widestGap, 0.01);

  // A guest reads the page as a participant's room does on the control plane's news: all of it.
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const MeetApiService boApi = MeetApiService::forClient(guest);
  const MeetPresentationAnnotations seen = meetValueOf(testenv::run(
      boApi.presentationAnnotations(bo, meetingId, serverPresentation().assetId.value_or(QString()), 1)));
  QSet<QString> ids;
  for (const MeetBoardElement& mark : marks) ids.insert(mark.id());
  QSet<QString> seenIds;
  qsizetype seenPoints = 0;
  for (const MeetBoardElement& mark : seen.document.elements()) {
    seenIds.insert(mark.id());
    seenPoints += mark.points().size();
  }
  EXPECT_EQ(seenIds, ids);
  EXPECT_EQ(seenPoints, received.size());
}

// Pages whose pictures are 4:3 while every page claims 1280 x 720: the page takes its picture's
// shape, so the marks' layer covers the picture exactly; a stroke drawn over the picture lands at
// the same place of the picture in the server's page coordinates (a drag past the picture's edge
// stops at the edge), and a participant's view of another shape, zoomed, maps the server's mark
// back onto the same place of the picture.
TEST_F(MeetPresentationSimTest, MarksLandWhereDrawnOnAPictureOfAnotherShapeThanItsPageAndAnotherViewMapsThemBack) {
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"),
            {{"mode", "reads"}, {"reads", 2}, {"pageCount", 3}, {"picture", QJsonObject{{"width", 640}, {"height", 480}}}});
  ASSERT_TRUE(openAndPresent());
  MeetPresentationPageView* view = workspace->pageView();
  ASSERT_TRUE(testenv::waitUntil([&] { return view->showsOwnPicture(); }));
  ASSERT_EQ(view->shownImage().size(), QSize(640, 480));
  ASSERT_NE(workspace->page(), nullptr);
  EXPECT_EQ(workspace->page()->width, 1280);
  EXPECT_EQ(workspace->page()->height, 720);

  // The layer lies exactly over the picture.
  const QRectF picture = view->pictureRect();
  ASSERT_GT(picture.width(), 300);
  EXPECT_NEAR(picture.width() / picture.height(), 4.0 / 3.0, 0.01);
  EXPECT_EQ(layer->geometry(), picture.toRect());
  EXPECT_NEAR(layer->inputs().aspectRatio, 4.0 / 3.0, 1e-9);

  // A stroke over the picture, its last point dragged 40 px past the picture's right edge.
  QToolButton* pen = workspace->toolbar()->button(QStringLiteral("Pen"));
  ASSERT_NE(pen, nullptr);
  pen->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return layer->active(); }));
  const auto onPicture = [](const QRectF& r, QPointF fraction) {
    return QPointF(r.left() + fraction.x() * r.width(), r.top() + fraction.y() * r.height());
  };
  const QList<QPointF> fractions = {{0.1, 0.2}, {0.3, 0.25}, {0.5, 0.3}, {0.7, 0.35}, {0.9, 0.4}};
  QList<QPointF> drag;
  for (const QPointF& f : fractions) drag.append(layer->mapFrom(view, onPicture(picture, f)));
  drag.append(layer->mapFrom(view, onPicture(picture, {1.0, 0.45}) + QPointF(40, 0)));
  mouseDrag(layer, drag);
  ASSERT_TRUE(testenv::waitUntil([&] { return pageOneMarks().size() == 1 && layer->committed().size() == 1; }));
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->pendingAnnotations() == 0; }));
  const MeetBoardElement mark = pageOneMarks().front();
  ASSERT_EQ(mark.points().size(), fractions.size() + 1);
  for (qsizetype i = 0; i < fractions.size(); ++i) {
    EXPECT_NEAR(mark.points()[i].x(), fractions[i].x(), 0.004) << "point " << i;
    EXPECT_NEAR(mark.points()[i].y(), fractions[i].y(), 0.004) << "point " << i;
  }
  EXPECT_DOUBLE_EQ(mark.points().back().x(), 1.0);
  EXPECT_NEAR(mark.points().back().y(), 0.45, 0.004);

  // The pen's colour where the stroke crosses the middle of the picture's grid column 5.
  const auto inkAt = [&](QWidget* page, QPointF at) {
    const QImage shot = page->grab().toImage();
    const QColor pixel = shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
    const QColor ink = QColor::fromRgba(mark.color());
    return std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) + std::abs(pixel.blue() - ink.blue()) < 90;
  };
  EXPECT_TRUE(inkAt(view, onPicture(picture, {0.5, 0.3})));

  // Another participant's view: taller than wide and zoomed in, fed the page as the guest reads it.
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const MeetApiService boApi = MeetApiService::forClient(guest);
  const MeetFilePresentation shown = serverPresentation();
  MeetFilePresentationWorkspace other;
  MeetPresentationWorkspaceInputs in;
  in.presentation = shown;
  in.asset = workspace->inputs().asset;
  in.annotations = meetValueOf(testenv::run(boApi.presentationAnnotations(bo, meetingId, shown.assetId.value_or(QString()), 1)));
  in.canAnnotate = false;
  other.setInputs(in);
  other.resize(520, 820);
  other.show();
  ASSERT_TRUE(testenv::waitUntil([&] { return other.pageView()->showsOwnPicture() && other.pageView()->isVisible(); }));
  other.zoomBy(1.25);
  const QRectF otherPicture = other.pageView()->pictureRect();
  MeetPresentationAnnotationLayer* otherLayer = other.annotationLayer();
  EXPECT_EQ(otherLayer->geometry(), otherPicture.toRect());
  EXPECT_NEAR(otherPicture.width() / otherPicture.height(), 4.0 / 3.0, 0.01);
  ASSERT_EQ(otherLayer->committed().size(), 1);
  const MeetBoardCamera otherCamera(1, QPointF(), otherLayer->inputs().aspectRatio);
  for (qsizetype i = 0; i < fractions.size(); ++i) {
    const QPointF there = otherLayer->mapTo(other.pageView(), otherCamera.localFromWorld(mark.points()[i], QSizeF(otherLayer->size())));
    const QPointF expected = onPicture(otherPicture, fractions[i]);
    EXPECT_NEAR(there.x(), expected.x(), 2.5) << "point " << i;
    EXPECT_NEAR(there.y(), expected.y(), 2.5) << "point " << i;
  }
  // The zoomed view repaints its marks over a few frames on a busy machine.
  EXPECT_TRUE(testenv::waitUntil([&] { return inkAt(other.pageView(), onPicture(otherPicture, {0.5, 0.3})); }));
}

// A presented file takes the keyboard for its paging keys as it appears, but never from a field
// the user types into: Space typed in the chat composer or the participants search stays there
// while the room changes around it (a guest's message, a page turned by the pager), and no page
// turns for everyone.
TEST_F(MeetPresentationSimTest, APresentedFileNeverTakesTheKeysFromTheChatComposerOrTheParticipantsSearch) {
  ASSERT_TRUE(openAndPresent());
  // The window has the keyboard again once the question over it closed.
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(testenv::waitUntil([&] { return QApplication::focusWidget() == workspace; }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("none"));
  const auto pagePosts = [&] {
    return Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/presentation/page").arg(meetingId), QStringLiteral("POST")).size();
  };
  const qsizetype postsBefore = pagePosts();
  ASSERT_TRUE(testenv::roomPacketsReach(meetingId, screen->state()->selfParticipantId()));
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  int said = 0;
  const auto boSays = [&](const QString& body) {
    meetValueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
        bo, meetingId, {}, body, QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
    ++said;
    return testenv::waitUntil([&] { return screen->state()->chat()->messages().size() == said; }, std::chrono::seconds(15));
  };

  // The chat opens with the keyboard in its composer; a guest's message changes the room.
  auto* chatButton = screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_NE(chatButton, nullptr);
  chatButton->click();
  MeetChatComposer* composer = screen->chat()->panel()->composer();
  ASSERT_TRUE(testenv::waitUntil([&] { return QApplication::focusWidget() == composer; }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("see"));
  ASSERT_TRUE(boSays(QStringLiteral("Page one first, please")));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" you"));
  // The pager turns a page (the presentation changes): the keys still go to the composer.
  workspace->nextButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 2 of 3"); }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" there"));
  EXPECT_EQ(composer->toPlainText(), QStringLiteral("see you there"));
  EXPECT_EQ(QApplication::focusWidget(), composer);
  EXPECT_EQ(workspace->pagerText(), QStringLiteral("Page 2 of 3"));
  EXPECT_EQ(pagePosts(), postsBefore + 1);

  // The participants search (there with somebody waiting to join), typed into while another
  // message arrives.
  askToJoin(QStringLiteral("Gia"));
  screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlParticipants"))->click();
  QLineEdit* search = screen->roster()->panel()->search();
  ASSERT_TRUE(testenv::waitUntil([&] { return search->isVisible(); }, std::chrono::seconds(15)));
  search->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(testenv::waitUntil([&] { return QApplication::focusWidget() == search; }));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Gi"));
  ASSERT_TRUE(boSays(QStringLiteral("Next one now")));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a B"));
  EXPECT_EQ(search->text(), QStringLiteral("Gia B"));
  EXPECT_EQ(workspace->pagerText(), QStringLiteral("Page 2 of 3"));
  EXPECT_EQ(pagePosts(), postsBefore + 1);

  // A click on the page gives the keys back to it: Space turns the page.
  testenv::mouseClick(workspace->pageView(), QPointF(workspace->pageView()->width() / 2.0, workspace->pageView()->height() / 2.0));
  ASSERT_TRUE(testenv::waitUntil([&] { return QApplication::focusWidget() == workspace; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(testenv::waitUntil([&] { return workspace->pagerText() == QStringLiteral("Page 3 of 3"); }));
}

// A guest asks to join while a file is presented: the join-request card shows over the page,
// steps aside only while the file fills the room, and stays over the whiteboard once that takes
// the stage's place; its "Admit" lets the guest in from there.
TEST_F(MeetPresentationSimTest, TheJoinRequestCardShowsOverAPresentedFileAndTheWhiteboard) {
  ASSERT_TRUE(openAndPresent());
  MeetJoinRequestCard* card = screen->roster()->card();
  ASSERT_NE(card, nullptr);
  const Guest gia = askToJoin(QStringLiteral("Gia"));
  ASSERT_TRUE(testenv::waitUntil([&] { return card->text().endsWith(QStringLiteral("Gia wants to join")); }, std::chrono::seconds(15)))
      << card->text().toStdString();
  // Over the page, at its top right.
  const QRect onPage(workspace->mapTo(card->parentWidget(), QPoint(0, 0)), workspace->size());
  EXPECT_TRUE(onPage.contains(card->geometry())) << card->geometry().x() << "," << card->geometry().y();

  // The file filling the room leaves the card out; back in the room, it shows again.
  testenv::mouseClick(workspace->pageView(), QPointF(40, 40));
  ASSERT_TRUE(workspace->fullscreenAction()->isVisible());
  workspace->fullscreenAction()->click();
  ASSERT_TRUE(presentation->fullscreen());
  EXPECT_FALSE(card->isVisible());
  pressKey(workspace, Qt::Key_Escape);
  ASSERT_FALSE(presentation->fullscreen());
  EXPECT_TRUE(testenv::waitUntil([&] { return card->isVisible(); }));

  // The presentation ends and the whiteboard takes the stage's place: the card stays over it.
  workspace->stopAction()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !workspace->isVisible() && screen->stage()->isVisible(); }));
  screen->controls()->findChild<QToolButton*>(QStringLiteral("meetControlWhiteboard"))->click();
  QWidget* board = screen->whiteboard()->view();
  ASSERT_TRUE(testenv::waitUntil([&] { return board->isVisible() && !screen->stage()->isVisible(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return card->isVisible() && card->text().endsWith(QStringLiteral("Gia wants to join")); }));
  const QRect onBoard(board->mapTo(card->parentWidget(), QPoint(0, 0)), board->size());
  EXPECT_TRUE(onBoard.contains(card->geometry()));
  card->findChild<QPushButton*>(QStringLiteral("meetJoinRequestAdmit"))->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return decisionOf(gia) == QStringLiteral("admitted"); }));
  EXPECT_TRUE(testenv::waitUntil([&] { return !card->isVisible(); }));
}

// While the room hides names, the more sheet names a guest who presents a file as the host may
// see them (the guest's alias), as the workspace does, never by the name the guest gave.
TEST_F(MeetPresentationSimTest, TheMoreSheetNamesAGuestPresenterAsNamePrivacyAllows) {
  screen = openByLink();
  ASSERT_NE(screen, nullptr);
  workspace = screen->presentation()->workspace();
  ASSERT_TRUE(testenv::roomPacketsReach(meetingId, screen->state()->selfParticipantId()));
  const MeetHostAuth host = MeetBearerHostAuth{QStringLiteral("Alice")};
  const int version = meetValueOf(testenv::run(api->roomPolicy(host, meetingId))).policy.version;
  meetValueOf(testenv::run(api->updateRoomPolicy(host, meetingId, {{"hideParticipantNames", "everyone"}}, version)));
  const MeetHostAuth bo = admitGuest(QStringLiteral("Bo"));
  const QString boId = guestMediaToken.participantId;
  QString shownName;
  ASSERT_TRUE(testenv::waitUntil([&] {
    shownName = screen->state()->participantNameFor(boId, QStringLiteral("Bo"));
    return !shownName.isEmpty() && shownName != QStringLiteral("Bo");
  }, std::chrono::seconds(15))) << shownName.toStdString();

  const MeetFileAsset notes = guestUploadsAndConverts(bo, deckFile(QStringLiteral("notes.pdf")));
  meetValueOf(testenv::run(MeetApiService::forClient(guest).filePresentationAction(
      bo, meetingId, MeetPresentationAction::start, QStringLiteral("bo-start"), serverPresentation().version, std::nullopt, notes.id)));
  ASSERT_TRUE(testenv::waitUntil([&] { return workspace->isVisible(); }, std::chrono::seconds(15)));
  // The alias may still gain its number as the room's list of people settles: the workspace and
  // the more sheet name the guest as the room does now.
  QString subtitle;
  EXPECT_TRUE(testenv::waitUntil([&] {
    shownName = screen->state()->participantNameFor(boId, QStringLiteral("Bo"));
    subtitle.clear();
    for (const MeetMoreSheetRow& row : meetMoreSheetRows(screen))
      if (row.key == QStringLiteral("presentFile")) subtitle = row.subtitle;
    return workspace->accessibleName() == QStringLiteral("File presentation by %1").arg(shownName) &&
           subtitle == QStringLiteral("%1 is presenting").arg(shownName);
  })) << workspace->accessibleName().toStdString() << " / " << subtitle.toStdString();
  EXPECT_NE(shownName, QStringLiteral("Bo"));
}

// Page pictures from the control plane are held to limits: one of more pixels than a page needs
// (5600 x 5600, 135 KB as PNG, 125 MB decoded) and one whose file is larger than a page's (a
// small picture padded to 40 MiB, its length not announced) are refused with a message in the
// page's place; the pictures kept stay within their bytes however many pages are turned.
TEST_F(MeetPresentationSimTest, PagePicturesOverTheLimitsAreRefusedWithAMessageAndThoseKeptStayWithinTheirBytes) {
  MeetPageImages& images = MeetPageImages::instance();
  images.clear();
  screen = openByLink();
  ASSERT_NE(screen, nullptr);
  presentation = screen->presentation();
  ASSERT_TRUE(testenv::waitUntil([&] { return presentation->headerButton()->isVisible(); }));
  // Presents a new deck with the conversion's settings; its workspace once shown.
  const auto presentDeck = [&](const QJsonObject& conversion) -> MeetFilePresentationWorkspace* {
    Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), conversion);
    const QString deck = deckFile(QStringLiteral("deck.pdf"));
    presentation->setFilePicker([deck](const QString&) { return std::optional<QString>(deck); });
    presentation->headerButton()->click();
    EXPECT_TRUE(testenv::waitUntil([] { return presentQuestion() != nullptr; }, std::chrono::seconds(15)));
    if (!presentQuestion()) return nullptr;
    presentQuestion()->findChild<QPushButton*>(QStringLiteral("meetPresentConfirmYes"))->click();
    MeetFilePresentationWorkspace* shown = presentation->workspace();
    EXPECT_TRUE(testenv::waitUntil([&] { return shown->isVisible() && shown->page(); }, std::chrono::seconds(20)));
    return shown;
  };
  const auto stop = [&](MeetFilePresentationWorkspace* shown) {
    testenv::mouseClick(shown->pageView(), QPointF(40, 40));
    shown->stopAction()->click();
    ASSERT_TRUE(testenv::waitUntil([&] { return !shown->isVisible(); }));
  };

  // Too many pixels: refused once the decoder has told the size.
  MeetFilePresentationWorkspace* shown = presentDeck(
      {{"mode", "reads"}, {"reads", 1}, {"pageCount", 1}, {"picture", QJsonObject{{"width", 5600}, {"height", 5600}}}});
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return shown->pageView()->failedToLoad(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(shown->pageView()->tooLargeToShow());
  EXPECT_TRUE(shown->pageView()->shownImage().isNull());
  EXPECT_EQ(images.keptBytes(), 0);
  ASSERT_NO_FATAL_FAILURE(stop(shown));

  // Too many bytes, without a length in the head: the reading stops at the limit.
  shown = presentDeck({{"mode", "reads"},
                       {"reads", 1},
                       {"pageCount", 1},
                       {"picture", QJsonObject{{"width", 640}, {"height", 480}}},
                       {"pictureBytes", 40 * 1024 * 1024},
                       {"hideLength", true}});
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return shown->pageView()->failedToLoad(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(shown->pageView()->tooLargeToShow());
  EXPECT_EQ(images.keptBytes(), 0);
  ASSERT_NO_FATAL_FAILURE(stop(shown));

  // Six pages of 4000 x 4000 (61 MiB each decoded): each shows, turned one after another with
  // their neighbours read ahead, and the pictures kept never hold more than their bytes.
  shown = presentDeck(
      {{"mode", "reads"}, {"reads", 1}, {"pageCount", 6}, {"picture", QJsonObject{{"width", 4000}, {"height", 4000}}}});
  ASSERT_NE(shown, nullptr);
  qint64 most = 0;
  for (int page = 1; page <= 6; ++page) {
    SCOPED_TRACE(page);
    const QString text = QStringLiteral("Page %1 of 6").arg(page);
    ASSERT_TRUE(testenv::waitUntil([&] {
      most = std::max(most, images.keptBytes());
      return shown->pagerText() == text && shown->pageView()->showsOwnPicture();
    }, std::chrono::seconds(30)));
    EXPECT_EQ(shown->pageView()->shownImage().size(), QSize(4000, 4000));
    if (page < 6) shown->nextButton()->click();
  }
  EXPECT_GT(most, qint64(2) * 4000 * 4000 * 4);
  EXPECT_LE(most, MeetPageImages::kKeptBytes);
  images.clear();
}

}  // namespace
