// The meeting room's whiteboard tools in the running program (MainApp against the simulator and
// the LiveKit stand-in), in the navigation window's fixed size: every tool and action keeps its
// place whatever tool is chosen (the eraser no longer moves Undo under the pointer), the buttons
// show the program's icons, the rail stays on the board, and Escape while typing a text keeps
// what was typed (the server's board holds it). A finished meeting's chat shows its files and
// opens its links by the room chat's rule, and the recent content list fits its card.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QUuid>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMap>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"
#include "tests/support/meet_input_events.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_roster_probe.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::meetValueOf;
using testenv::waitUntil;

class MeetRoomToolsRoot : public testenv::MeetRoomRoot {
 protected:
  // Opens the board with the bar's toggle; its surface once laid out.
  static MeetWhiteboardView* openBoard(MeetRoomScreen* room) {
    auto* toggle = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlWhiteboard"));
    EXPECT_TRUE(toggle && toggle->isVisible());
    if (!toggle) return nullptr;
    toggle->click();
    MeetWhiteboardView* view = room->whiteboard()->view();
    EXPECT_TRUE(waitUntil([view] { return view && view->isVisible() && view->canvas()->width() > 200; }));
    return view;
  }

  // The rail's buttons by what they do, with their places (the size button is one, whether it
  // sizes strokes or text; the shape slot is one, whichever shape it holds).
  static QMap<QString, QRect> places(MeetWhiteboardToolbar* bar) {
    QMap<QString, QRect> out;
    for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      if (!b->isVisible() || b->accessibleName().isEmpty()) continue;
      QString name = b->accessibleName();
      if (name == QLatin1String("Text size")) name = QStringLiteral("Stroke size");
      if (name.startsWith(QLatin1String("Shape: "))) name = QStringLiteral("Shape");
      out.insert(name, b->geometry());
    }
    return out;
  }

  static QString describe(const QMap<QString, QRect>& map) {
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
      out << QStringLiteral("%1@%2,%3").arg(it.key()).arg(it.value().x()).arg(it.value().y());
    return out.join(QStringLiteral(" "));
  }

  // The rail's places alone, in order (their names change with the language).
  static QList<QRect> geometries(MeetWhiteboardToolbar* bar) {
    QList<QRect> out = places(bar).values();
    std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) {
      return std::make_pair(a.x(), a.y()) < std::make_pair(b.x(), b.y());
    });
    return out;
  }

  // With TESMO_MEET_TOOLS_SHOTS set, the window as it is now, for a person to look at.
  void snapshot(const QString& name) {
    const QString dir = qEnvironmentVariable("TESMO_MEET_TOOLS_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(300);
    window.grab().save(QStringLiteral("%1/%2.png").arg(dir, name));
  }

  // The signed-in user as the meetings home knows a host (before launch()).
  static void nameTheUser() {
    auto& prefs = platform::Preferences::instance();
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
  }

  // The Meetings tab of the shown shell with the recent meetings listed, this meeting among them.
  MeetScreen* showRecentMeetings() {
    testenv::showShell(*app);
    EXPECT_TRUE(waitUntil([] { return testenv::topNavLayout() != nullptr; }));
    if (!testenv::topNavLayout()) return nullptr;
    testenv::topNavLayout()->onNavTap(NavPage::meet);
    MeetScreen* tab = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      MainLayoutV2* layout = testenv::topNavLayout();
      tab = layout ? qobject_cast<MeetScreen*>(layout->meetLayer()) : nullptr;
      return tab && tab->view() == MeetScreen::View::home && tab->homeView() && tab->homeView()->isVisible();
    }, std::chrono::seconds(15)));
    if (!tab) return nullptr;
    MeetHomeView* home = tab->homeView();
    auto* load = home->findChild<QPushButton*>(QStringLiteral("meetHistoryLoad"));
    QListWidget* list = home->historyList();
    EXPECT_TRUE(load && waitUntil([&] { return (load->isVisible() && load->isEnabled()) || list->isVisible(); }, std::chrono::seconds(15)))
        << "history card shown: " << (home->findChild<QWidget*>(QStringLiteral("meetHistoryCard")) != nullptr);
    if (!load) return nullptr;
    if (load->isVisible()) load->click();
    EXPECT_TRUE(waitUntil([&] {
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == meetingId) return list->isVisible();
      return false;
    }, std::chrono::seconds(15)));
    return tab;
  }

  // This finished meeting's page, chosen from the recent list, on its chat (which has messages).
  MeetHistoryScreen* openFinishedChat(MeetScreen* tab) {
    if (!tab) return nullptr;
    Q_EMIT tab->homeView()->historyEntryChosen(meetingId);
    MeetHistoryScreen* page = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (page = tab->historyPage()) != nullptr && page->isVisible(); }));
    if (!page) return nullptr;
    EXPECT_TRUE(waitUntil([&] { return page->loaded(MeetHistoryScreen::Section::chat); }, std::chrono::seconds(15)));
    page->tabs()->setCurrentWidget(page->sectionPage(MeetHistoryScreen::Section::chat));
    MeetChatPanel* panel = page->chatPanel();
    EXPECT_NE(panel, nullptr);
    if (!panel) return nullptr;
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    return page;
  }

  QStringList serverTexts() {
    QStringList out;
    const MeetWhiteboardState board =
        meetValueOf(testenv::run(api->whiteboard(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId)));
    for (const MeetBoardElement& e : board.document.elements())
      if (e.kind() == MeetBoardKind::text) out << e.text();
    return out;
  }
};

TEST_F(MeetRoomToolsRoot, TheWhiteboardsToolsKeepTheirPlacesShowTheProgramsIconsAndEscapeKeepsTheText) {
  window.resize(920, 660);
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetWhiteboardView* view = openBoard(room);
  ASSERT_NE(view, nullptr);
  MeetWhiteboardToolbar* bar = view->toolbar();
  ASSERT_TRUE(bar->inputs().railForm);
  ASSERT_TRUE(waitUntil([&] { return bar->button(QStringLiteral("Pen")) != nullptr; }));

  // Every tool in turn: nothing on the rail moves, nothing comes or goes.
  bar->button(QStringLiteral("Pen"))->click();
  ASSERT_TRUE(waitUntil([&] { return view->toolState().tool == MeetBoardTool::pen; }));
  const QMap<QString, QRect> penPlaces = places(bar);
  for (const char* needed : {"Undo", "Redo", "Color", "Stroke size", "Zoom in", "More options", "Close whiteboard"})
    EXPECT_TRUE(penPlaces.contains(QLatin1String(needed))) << needed << " in " << describe(penPlaces).toStdString();
  const struct {
    const char* label;
    MeetBoardTool tool;
  } tools[] = {{"Eraser", MeetBoardTool::eraser},           {"Select", MeetBoardTool::select},
               {"Highlighter", MeetBoardTool::highlighter}, {"Text", MeetBoardTool::text},
               {"Shape: Rectangle", MeetBoardTool::rectangle}, {"Pen", MeetBoardTool::pen}};
  for (const auto& t : tools) {
    SCOPED_TRACE(t.label);
    QToolButton* button = bar->button(QLatin1String(t.label));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(waitUntil([&] { return view->toolState().tool == t.tool; }));
    ASSERT_TRUE(waitUntil([&] { return bar->button(QLatin1String(t.label)) && bar->button(QLatin1String(t.label))->isChecked(); }));
    EXPECT_EQ(describe(places(bar)), describe(penPlaces));
  }
  // With the eraser the colour is greyed, in its place.
  bar->button(QStringLiteral("Eraser"))->click();
  ASSERT_TRUE(waitUntil([&] { return view->toolState().tool == MeetBoardTool::eraser; }));
  ASSERT_TRUE(waitUntil([&] { return bar->button(QStringLiteral("Color")) && !bar->button(QStringLiteral("Color"))->isEnabled(); }));

  // The program's icons on every button (the colour shows the ink instead), no text glyphs.
  for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    if (!b->isVisible() || b->accessibleName().isEmpty()) continue;
    SCOPED_TRACE(b->accessibleName().toStdString());
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
  }

  // The rail stays on the board, clear of the room's other parts.
  const QRect board(view->mapTo(room, QPoint(0, 0)), view->size());
  const QRect rail(bar->mapTo(room, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(board.contains(rail)) << "board " << board.x() << "," << board.y() << " " << board.width() << "x"
                                    << board.height() << ", rail " << rail.x() << "," << rail.y() << " " << rail.width()
                                    << "x" << rail.height();
  EXPECT_FALSE(rail.intersects(QRect(room->controls()->mapTo(room, QPoint(0, 0)), room->controls()->size())));

  // Both themes, English and German, the participants panel open beside the board with a guest
  // waiting: the rail keeps its places (pictures for a person to look at).
  askToJoin(QStringLiteral("Mia"));
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return testenv::rosterRow(panel, QStringLiteral("Mia")) != nullptr; }, std::chrono::seconds(15)));
  bar->button(QStringLiteral("Pen"))->click();
  ASSERT_TRUE(waitUntil([&] { return view->toolState().tool == MeetBoardTool::pen; }));
  const QList<QRect> shown = geometries(bar);
  for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
    for (const char* code : {"de", "en"}) {
      const bool dark = mode == ThemeMode::dark;
      SCOPED_TRACE(std::string(code) + (dark ? " dark" : " light"));
      app->services().theme->setThemeMode(mode);
      app->services().language->setLocale(AppLocale::language(QLatin1String(code)));
      ASSERT_TRUE(waitUntil([&] {
        return app->services().language->languageCode() == QLatin1String(code) &&
               MeetTheme::colors(bar).background == (dark ? MeetColors::dark() : MeetColors::light()).background;
      }));
      ASSERT_TRUE(waitUntil([&] { return geometries(bar).size() == shown.size(); }));
      EXPECT_EQ(geometries(bar), shown);
      snapshot(QStringLiteral("board-%1-%2").arg(QLatin1String(code), dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
  }

  // Escape while typing keeps the text: the server's board holds it.
  bar->button(QStringLiteral("Text"))->click();
  ASSERT_TRUE(waitUntil([&] { return view->toolState().tool == MeetBoardTool::text; }));
  QWidget* canvas = view->canvas();
  testenv::mouseClick(canvas, QPointF(canvas->width() * 0.6, canvas->height() * 0.5));
  ASSERT_TRUE(waitUntil([&] { return view->textOpen() && view->textField()->isVisible(); }));
  QTest::keyClicks(view->textField(), QStringLiteral("Kept by Escape"));
  QTest::keyClick(view->textField(), Qt::Key_Escape);
  EXPECT_FALSE(view->textOpen());
  EXPECT_TRUE(waitUntil([&] { return serverTexts().contains(QStringLiteral("Kept by Escape")); }, std::chrono::seconds(15)))
      << serverTexts().join(QStringLiteral(" | ")).toStdString();
}

// A guest's message in a meeting that then ended, with a file and links, on the finished
// meeting's page: the file is shown, a plain http link is refused as in the room, an https link
// opens after the user agreed. The recent list shows the meeting without scrolling sideways.
TEST_F(MeetRoomToolsRoot, AFinishedMeetingsChatShowsItsFilesAndOpensItsLinksAsTheRoomDoes) {
  nameTheUser();
  window.resize(920, 660);
  ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("A meeting whose title is long enough to need more than one line in the list")));
  const Guest bo = askToJoin(QStringLiteral("Bo"));
  meetValueOf(testenv::run(api->client()->admit(meetingId, bo.participantId, true)));
  meetValueOf(testenv::run(bo.client->guestToken(meetingId, bo.guestToken)));
  const MeetHostAuth boAuth(GuestMeetModeratorAuth{bo.guestToken, bo.name});
  const QJsonObject attachment = testenv::Sim::call("POST", QStringLiteral("/__sim/meet/attachment"),
                                                    {{"meetingId", meetingId}, {"participantId", bo.participantId},
                                                     {"name", "agenda.pdf"}, {"mime", "application/pdf"}, {"bytes", 2048}})
                                     .value(QStringLiteral("attachment")).toObject();
  ASSERT_FALSE(attachment.value(QStringLiteral("id")).toString().isEmpty());
  const auto send = [&](const QStringList& files, const QString& body) {
    return meetValueOf(testenv::run(MeetApiService::forClient(bo.client).sendChatMessage(
        boAuth, meetingId, files, body, QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  };
  const MeetChatMessage withFile = send({attachment.value(QStringLiteral("id")).toString()}, QStringLiteral("The agenda"));
  const MeetChatMessage plain = send({}, QStringLiteral("http://plain.example/x"));
  const MeetChatMessage safe = send({}, QStringLiteral("https://safe.example/path?q=1"));
  meetValueOf(testenv::run(api->client()->endMeeting(meetingId)));

  MeetScreen* tab = nullptr;
  ASSERT_NO_FATAL_FAILURE(tab = showRecentMeetings());
  ASSERT_NE(tab, nullptr);
  MeetHomeView* home = tab->homeView();
  QListWidget* list = home->historyList();
  // The list fits its card: no sideways scrolling, every row as wide as the list at most.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  for (int i = 0; i < list->count(); ++i)
    EXPECT_LE(list->visualItemRect(list->item(i)).right(), list->viewport()->width()) << list->item(i)->text().toStdString();

  MeetHistoryScreen* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(page = openFinishedChat(tab));
  ASSERT_NE(page, nullptr);
  MeetChatPanel* panel = page->chatPanel();
  QList<QUrl> opened;
  page->setLinkOpener([&opened](const QUrl& link) { opened << link; });
  const auto rowOf = [&](const QString& id) {
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
      const MeetChatRow& r = panel->model()->rowAt(i);
      if (r.kind == MeetChatRow::Kind::message && r.message().id == id) return i;
    }
    return -1;
  };
  // The file is kept with its message; nothing to write with.
  const int fileRow = rowOf(withFile.id);
  ASSERT_GE(fileRow, 0);
  ASSERT_EQ(panel->model()->rowAt(fileRow).message().attachments.size(), 1);
  EXPECT_EQ(panel->model()->rowAt(fileRow).message().attachments.first().name, QStringLiteral("agenda.pdf"));
  EXPECT_FALSE(panel->composer()->isVisible());
  // A click on a link's text: http is refused with the room's words, https asks first.
  const auto clickText = [&](int row) {
    panel->list()->scrollTo(panel->model()->index(row));
    const QRect rect = panel->list()->visualRect(panel->model()->index(row));
    const bool grouped = panel->model()->rowAt(row).grouped;
    const QPoint inRow(12 + 32 + 8 + 10 + 8, (grouped ? 2 : 6 + 18 + 2) + 8 + 8);
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rect.topLeft() + inRow);
  };
  clickText(rowOf(plain.id));
  EXPECT_TRUE(waitUntil([&] { return page->notice()->isVisible() && page->notice()->text() == QStringLiteral("Only secure (https) links can be opened."); }))
      << page->notice()->text().toStdString();
  EXPECT_TRUE(opened.isEmpty());
  clickText(rowOf(safe.id));
  QDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = page->findChild<QDialog*>(QStringLiteral("meetChatLinkDialog"))) && dialog->isVisible(); }));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("meetChatLinkText"))->text(),
            QStringLiteral("safe.example\n\nTesmo does not preview or inspect this destination."));
  dialog->findChild<QPushButton*>(QStringLiteral("meetChatLinkOpen"))->click();
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://safe.example/path?q=1"))});
  snapshot(QStringLiteral("history-chat"));
}

// A file of a finished meeting's chat is saved from its page as the room saves one: asked first,
// the file's own name suggested without its folders, then written where the user chose, byte for
// byte. When the server refuses the file, the page says so and nothing is left where the user
// chose, not even a part of it.
TEST_F(MeetRoomToolsRoot, AFinishedMeetingsChatFileIsSavedWhereTheUserChoosesAndARefusalLeavesNothing) {
  nameTheUser();
  window.resize(920, 660);
  ASSERT_NO_FATAL_FAILURE(launch());
  const Guest bo = askToJoin(QStringLiteral("Bo"));
  meetValueOf(testenv::run(api->client()->admit(meetingId, bo.participantId, true)));
  meetValueOf(testenv::run(bo.client->guestToken(meetingId, bo.guestToken)));
  const MeetHostAuth boAuth(GuestMeetModeratorAuth{bo.guestToken, bo.name});
  // Bo uploads a file and sends it.
  QTemporaryDir source;
  ASSERT_TRUE(source.isValid());
  QByteArray sent("Item;Owner\r\nBudget;Bo\r\n");
  for (int i = 0; i < 4000; ++i) sent += QByteArray::number(i) + ";\xC3\xA4\x00\xFF\r\n";
  const QString path = source.filePath(QStringLiteral("minutes.csv"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(sent) == sent.size());
  }
  const MeetAttachmentUploadRequest request = testenv::run(bo.client->attachmentUploadRequest(meetingId, bo.guestToken));
  QNetworkAccessManager nam;
  const MeetUploadOutcome uploaded = testenv::run(meetUploadAttachment(
      &nam, path, QStringLiteral("../reports/minutes.csv"), request, bo.client->config().baseUri(), {}));
  ASSERT_TRUE(uploaded.attachment.has_value()) << uploaded.error.value_or(QString()).toStdString();
  const MeetChatMessage withFile = meetValueOf(testenv::run(MeetApiService::forClient(bo.client).sendChatMessage(
      boAuth, meetingId, {uploaded.attachment->id}, QStringLiteral("The minutes"),
      QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  meetValueOf(testenv::run(api->client()->endMeeting(meetingId)));

  MeetScreen* tab = nullptr;
  ASSERT_NO_FATAL_FAILURE(tab = showRecentMeetings());
  ASSERT_NE(tab, nullptr);
  MeetHistoryScreen* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(page = openFinishedChat(tab));
  ASSERT_NE(page, nullptr);
  MeetChatPanel* panel = page->chatPanel();
  MeetChatAttachment file;
  for (int i = 0; i < panel->model()->rowCount(); ++i) {
    const MeetChatRow& r = panel->model()->rowAt(i);
    if (r.kind == MeetChatRow::Kind::message && r.message().id == withFile.id && !r.message().attachments.isEmpty())
      file = r.message().attachments.first();
  }
  ASSERT_FALSE(file.id.isEmpty());
  QStringList suggested;
  QString target;
  page->setSavePicker([&](const QString& name) -> std::optional<QString> {
    suggested << name;
    return target;
  });
  // The file's tile opens it as in the room: the question first, then the save.
  ASSERT_TRUE(bool(panel->inputs().onOpenAttachment)) << "the finished meeting's files cannot be opened";
  const auto openAndAgree = [&] {
    panel->inputs().onOpenAttachment(file);
    QDialog* dialog = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      dialog = page->findChild<QDialog*>(QStringLiteral("meetChatAttachmentDialog"));
      return dialog && dialog->isVisible();
    }));
    if (!dialog) return;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Download attachment?"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("meetChatAttachmentText"))->text(),
              QStringLiteral("minutes.csv\n\nSave this scanned file to your device?"));
    dialog->findChild<QPushButton*>(QStringLiteral("meetChatAttachmentConfirm"))->click();
  };
  const auto filesIn = [](const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  };

  QTemporaryDir saved;
  ASSERT_TRUE(saved.isValid());
  target = saved.filePath(QStringLiteral("minutes.csv"));
  openAndAgree();
  ASSERT_TRUE(waitUntil([&] {
    return (QFile::exists(target) && page->downloadStrips().isEmpty()) || page->notice()->isVisible();
  }, std::chrono::seconds(15)));
  ASSERT_TRUE(QFile::exists(target)) << page->notice()->text().toStdString();
  EXPECT_EQ(suggested, QStringList{QStringLiteral("minutes.csv")});
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), sent);
  EXPECT_EQ(filesIn(saved.path()), QStringList{QStringLiteral("minutes.csv")});
  EXPECT_FALSE(page->notice()->isVisible());

  // The server refuses the file itself, after a part of a body: said on the page, nothing kept.
  const QUrl link = meetValueOf(
      testenv::run(api->chatAttachmentLink(MeetBearerHostAuth{QStringLiteral("Alice")}, meetingId, file.id, false)));
  testenv::Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", link.path()}, {"method", "GET"}, {"status", 403}, {"chunk", QStringLiteral("{\"error\":\"forbidden\"}")},
             {"count", 1}, {"contentType", "application/json"}, {"times", 1}});
  QTemporaryDir refused;
  ASSERT_TRUE(refused.isValid());
  target = refused.filePath(QStringLiteral("minutes.csv"));
  openAndAgree();
  ASSERT_TRUE(waitUntil([&] { return page->notice()->isVisible(); }, std::chrono::seconds(15)));
  EXPECT_EQ(page->notice()->text(), QStringLiteral("The file could not be downloaded."));
  EXPECT_TRUE(waitUntil([&] { return page->downloadStrips().isEmpty(); }));
  EXPECT_EQ(filesIn(refused.path()), QStringList());
  EXPECT_EQ(suggested.size(), 2);
}

}  // namespace
