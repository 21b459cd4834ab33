// The meeting chat as the running program has it, against the simulator's control plane and its
// LiveKit stand-in: a guest who joined with @livekit/rtc-node writes through the control plane
// and the room's chat panel shows it with the sender's name; what the user types reaches the
// simulator, and so do replies, edits and deletes made from the message menu; an edit that
// changes nothing is not sent; a link opens only over https and after the user confirms; a file
// is uploaded with its progress shown and reaches the others with the message, and a file over
// the limit is refused before anything is sent.
#include <QBuffer>
#include <QCoreApplication>
#include <QClipboard>
#include <QDialog>
#include <QMimeData>
#include <QTextCursor>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QTest>
#include <QToolButton>
#include <QProgressBar>
#include <QUuid>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_emoji_picker.h"
#include "tesmo_desktop/features/meetings/widgets/meet_inline_video_view.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/views/meet_file_preview.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/meet_colleague_room.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;

template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
  return result.ok() ? result.value() : T{};
}

// The host's room opened from the meeting's link in the running program, with a guest in it.
class MeetRoomChatSimTest : public testenv::MeetRoomRoot {
 protected:
  void SetUp() override {
    MeetRoomRoot::SetUp();
    window.resize(1100, 720);
  }

  // A guest admitted by the host and joined with @livekit/rtc-node; its control-plane authority.
  void joinGuest(const QString& name) {
    joinPeer(name, false);
    const Guest& joined = guests[name];
    guest = joined.client;
    guestToken = joined.guestToken;
    guestAuth = MeetHostAuth(GuestMeetModeratorAuth{guestToken, name});
  }

  // The guest writes through the control plane, which publishes its packet into the media room.
  MeetChatMessage guestSays(const QString& body) {
    const MeetChatMessage message = valueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
        *guestAuth, meetingId, {}, body, QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
    return message;
  }

  // The guest uploads a file with these bytes and sends it in a message; the attachment as the
  // room's chat panel shows it.
  MeetChatAttachment guestSends(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const MeetAttachmentUploadRequest request = testenv::run(guest->attachmentUploadRequest(meetingId, guestToken));
    QNetworkAccessManager nam;
    const MeetUploadOutcome outcome =
        testenv::run(meetUploadAttachment(&nam, path, QString(), request, guest->config().baseUri(), {}));
    EXPECT_TRUE(outcome.attachment.has_value()) << outcome.error.value_or(QString()).toStdString();
    if (!outcome.attachment) return {};
    const MeetChatMessage message = valueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
        *guestAuth, meetingId, {outcome.attachment->id}, QString(), QUuid::createUuid().toString(QUuid::WithoutBraces),
        std::nullopt)));
    EXPECT_TRUE(testenv::waitUntil([&] { return rowOf(panel, message.id) >= 0; }, std::chrono::seconds(15)));
    const int row = rowOf(panel, message.id);
    if (row < 0 || panel->model()->rowAt(row).message().attachments.isEmpty()) return {};
    return panel->model()->rowAt(row).message().attachments.first();
  }

  // Opens the attachment as its tile does and answers the confirmation; its text.
  QString openAndConfirm(const MeetChatAttachment& attachment, const QString& title) {
    panel->inputs().onOpenAttachment(attachment);
    QDialog* dialog = nullptr;
    EXPECT_TRUE(testenv::waitUntil([&] {
      dialog = screen->findChild<QDialog*>(QStringLiteral("meetChatAttachmentDialog"));
      return dialog != nullptr && dialog->isVisible();
    }));
    if (!dialog) return {};
    EXPECT_EQ(dialog->windowTitle(), title);
    const QString text = dialog->findChild<QLabel*>(QStringLiteral("meetChatAttachmentText"))->text();
    dialog->findChild<QPushButton*>(QStringLiteral("meetChatAttachmentConfirm"))->click();
    EXPECT_TRUE(testenv::waitUntil([&] { return !screen->findChild<QDialog*>(QStringLiteral("meetChatAttachmentDialog")); }));
    return text;
  }

  // The preview dialog once its body shows something other than the spinner.
  MeetFilePreview* previewShown() {
    MeetFilePreview* view = nullptr;
    EXPECT_TRUE(testenv::waitUntil([&] {
      view = screen->findChild<MeetFilePreview*>();
      return view && view->isVisible() && view->body() != MeetFilePreview::Body::loading;
    }, std::chrono::seconds(20)));
    return view;
  }
  void closePreview(MeetFilePreview* view) {
    view->findChild<QToolButton*>(QStringLiteral("meetPreviewClose"))->click();
    EXPECT_TRUE(testenv::waitUntil([&] { return !screen->findChild<MeetFilePreview*>(); }));
  }

  // The chat as the simulator holds it.
  QList<MeetChatMessage> serverChat() {
    return valueOf(testenv::run(MeetApiService::forClient(guest).chatMessages(*guestAuth, meetingId))).messages;
  }
  std::optional<MeetChatMessage> serverMessage(const std::function<bool(const MeetChatMessage&)>& pred) {
    for (const MeetChatMessage& m : serverChat())
      if (pred(m)) return m;
    return std::nullopt;
  }

  // The room's chat button opens the docked panel.
  static MeetChatPanel* openChat(MeetRoomScreen* room) {
    auto* button = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
    EXPECT_TRUE(button && button->isVisible());
    if (!button) return nullptr;
    button->click();
    MeetChatPanel* opened = room->chat()->panel();
    EXPECT_TRUE(opened && opened->isVisible());
    EXPECT_TRUE(room->state()->chat()->visible());
    return opened;
  }

  // The host in the room with the guest Bo, the chat open.
  void enterWithBo() {
    ASSERT_NO_FATAL_FAILURE(launch());
    joinGuest(QStringLiteral("Bo"));
    screen = openByLink();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(testenv::roomPacketsReach(meetingId, screen->state()->selfParticipantId()));
    panel = openChat(screen);
    ASSERT_NE(panel, nullptr);
  }

  static int rowWhere(MeetChatPanel* panel, const std::function<bool(const MeetChatRow&)>& pred) {
    for (int i = panel->model()->rowCount() - 1; i >= 0; --i)
      if (pred(panel->model()->rowAt(i))) return i;
    return -1;
  }
  static int rowOf(MeetChatPanel* panel, const QString& id) {
    return rowWhere(panel, [&id](const MeetChatRow& r) { return r.kind == MeetChatRow::Kind::message && r.message().id == id; });
  }
  static void choose(MeetChatPanel* panel, int row, const QString& entry) {
    QMenu* menu = panel->showActions(row);
    ASSERT_NE(menu, nullptr);
    QAction* found = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == entry) found = a;
    ASSERT_NE(found, nullptr) << entry.toStdString();
    found->trigger();
    menu->close();
  }
  static void saveEdit(MeetChatPanel* panel, const std::optional<QString>& text) {
    auto* dialog = panel->findChild<QDialog*>(QStringLiteral("meetChatEditDialog"));
    ASSERT_NE(dialog, nullptr);
    if (text) dialog->findChild<MeetChatComposer*>(QStringLiteral("meetChatEditField"))->setPlainText(*text);
    dialog->findChild<QPushButton*>(QStringLiteral("meetChatEditSave"))->click();
    EXPECT_TRUE(testenv::waitUntil([panel] { return !panel->findChild<QDialog*>(QStringLiteral("meetChatEditDialog")); }));
  }
  // A click on the first characters of a row's message text.
  static void clickText(MeetChatPanel* panel, int row) {
    panel->list()->scrollToBottom();
    const QModelIndex index = panel->model()->index(row);
    const QRect rect = panel->list()->visualRect(index);
    const bool grouped = panel->model()->rowAt(row).grouped;
    const QPoint inRow(12 + 32 + 8 + 10 + 8, (grouped ? 2 : 6 + 18 + 2) + 8 + 8);
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, rect.topLeft() + inRow);
  }

  std::shared_ptr<TesmoMeetClient> guest;
  QString guestToken;
  std::optional<MeetHostAuth> guestAuth;
  MeetRoomScreen* screen = nullptr;
  MeetChatPanel* panel = nullptr;
};

TEST_F(MeetRoomChatSimTest, MessagesGoBothWaysWithRepliesEditsAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());

  // Bo writes: the panel shows it with Bo's name.
  const MeetChatMessage hello = guestSays(QStringLiteral("hello from Bo"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, hello.id) >= 0; }, std::chrono::seconds(15)))
      << panel->model()->rowCount() << " rows";
  const QString shown = panel->model()->data(panel->model()->index(rowOf(panel, hello.id)), Qt::AccessibleTextRole).toString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Bo, "))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral(": hello from Bo"))) << shown.toStdString();

  // The composer, styled as the room styles its fields, has room for a whole line before anything
  // is typed (its hint shows) and after.
  const auto lineShown = [&] { return panel->composer()->viewport()->height() >= panel->composer()->fontMetrics().height(); };
  EXPECT_TRUE(lineShown()) << "composer " << panel->composer()->height() << " px high, its text area "
                           << panel->composer()->viewport()->height();
  // The user writes: it reaches the simulator as the host's message and replaces the pending bubble.
  QTest::keyClicks(panel->composer(), QStringLiteral("hi all"));
  EXPECT_TRUE(lineShown());
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  std::optional<MeetChatMessage> mine;
  ASSERT_TRUE(testenv::waitUntil([&] {
    mine = serverMessage([](const MeetChatMessage& m) { return m.body == QLatin1String("hi all"); });
    return mine.has_value();
  }));
  EXPECT_EQ(mine->participantId, screen->state()->selfParticipantId());
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, mine->id) >= 0 && screen->state()->chat()->outgoing().isEmpty(); }));
  EXPECT_TRUE(panel->model()->rowAt(rowOf(panel, mine->id)).mine);

  // A reply to Bo carries the quoted message.
  choose(panel, rowOf(panel, hello.id), QStringLiteral("Reply"));
  QTest::keyClicks(panel->composer(), QStringLiteral("welcome"));
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  std::optional<MeetChatMessage> reply;
  ASSERT_TRUE(testenv::waitUntil([&] {
    reply = serverMessage([](const MeetChatMessage& m) { return m.body == QLatin1String("welcome"); });
    return reply.has_value();
  }));
  ASSERT_TRUE(reply->reply.has_value());
  EXPECT_EQ(reply->reply->value(QStringLiteral("id")).toString(), hello.id);
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, reply->id) >= 0; }));
  EXPECT_TRUE(panel->model()->rowAt(rowOf(panel, reply->id)).message().reply.has_value());

  // Saving the same text sends nothing; a new text is sent once.
  choose(panel, rowOf(panel, mine->id), QStringLiteral("Edit"));
  saveEdit(panel, std::nullopt);
  choose(panel, rowOf(panel, mine->id), QStringLiteral("Edit"));
  saveEdit(panel, QStringLiteral("hi everyone"));
  ASSERT_TRUE(testenv::waitUntil([&] {
    const int row = rowOf(panel, mine->id);
    return row >= 0 && panel->model()->rowAt(row).message().body == QLatin1String("hi everyone");
  }));
  EXPECT_EQ(panel->model()->rowAt(rowOf(panel, mine->id)).message().version, 2);

  // Delete: gone for everyone; the version counts one edit and the deletion.
  choose(panel, rowOf(panel, mine->id), QStringLiteral("Delete"));
  ASSERT_TRUE(testenv::waitUntil([&] {
    const int row = rowOf(panel, mine->id);
    return row >= 0 && panel->model()->rowAt(row).message().deleted;
  }));
  const auto deleted = serverMessage([&](const MeetChatMessage& m) { return m.id == mine->id; });
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(deleted->deleted);
  EXPECT_EQ(deleted->version, 3);
  EXPECT_EQ(panel->showActions(rowOf(panel, mine->id)), nullptr);
}

TEST_F(MeetRoomChatSimTest, LinksOpenOnlyOverHttpsAfterTheUserConfirms) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  QList<QUrl> opened;
  screen->chat()->setLinkOpener([&opened](const QUrl& link) { opened << link; });

  const MeetChatMessage plain = guestSays(QStringLiteral("http://plain.example/x"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, plain.id) >= 0; }, std::chrono::seconds(15)));
  clickText(panel, rowOf(panel, plain.id));
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->lastToast() == QLatin1String("Only secure (https) links can be opened."); }));
  EXPECT_EQ(screen->findChild<QDialog*>(QStringLiteral("meetChatLinkDialog")), nullptr);

  // A link with a user name and password reads like one place and logs in to another: refused
  // as in team chat, without asking.
  const MeetChatMessage disguised = guestSays(QStringLiteral("https://bank.example:secret@evil.example/login"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, disguised.id) >= 0; }, std::chrono::seconds(15)));
  QSignalSpy toasts(screen->state(), &MeetRoomState::toastRequested);
  clickText(panel, rowOf(panel, disguised.id));
  ASSERT_TRUE(testenv::waitUntil([&] { return !toasts.isEmpty(); }));
  EXPECT_EQ(toasts.first().first().toString(), QStringLiteral("Only secure (https) links can be opened."));
  EXPECT_EQ(screen->findChild<QDialog*>(QStringLiteral("meetChatLinkDialog")), nullptr);

  const MeetChatMessage safe = guestSays(QStringLiteral("https://safe.example/path?q=1"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, safe.id) >= 0; }, std::chrono::seconds(15)));
  clickText(panel, rowOf(panel, safe.id));
  QDialog* dialog = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    dialog = screen->findChild<QDialog*>(QStringLiteral("meetChatLinkDialog"));
    return dialog != nullptr;
  }));
  // Only the host is shown.
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("meetChatLinkText"))->text(),
            QStringLiteral("safe.example\n\nTesmo does not preview or inspect this destination."));
  dialog->findChild<QPushButton*>(QStringLiteral("meetChatLinkOpen"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://safe.example/path?q=1"))});
  EXPECT_TRUE(opened.first().toString().startsWith(QStringLiteral("https://")));
}

// Names a peer chose: a guest whose name carries a direction override, a NUL, a line break and
// more than a name plate takes, and a file named to show as "invoiceexe.pdf". The room shows
// the guest's name without them at a name's length, and the file's name as it is, both in the
// chat and in the save question.
TEST_F(MeetRoomChatSimTest, NamesAPeerChoseShowAndSaveWithoutWhatHidesOrTurnsThem) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const QString disguised = QStringLiteral("Bo\u202Enimda") + QChar(0) + QStringLiteral("\nHost") + QString(300, QLatin1Char('x'));
  joinGuest(disguised);
  screen = openByLink();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(testenv::roomPacketsReach(meetingId, screen->state()->selfParticipantId()));
  panel = openChat(screen);
  ASSERT_NE(panel, nullptr);
  const auto clean = [](const QString& name) {
    for (const QChar c : name)
      if (c.unicode() < 0x20 || c.unicode() == 0x202E) return false;
    return name.size() <= 128;
  };

  // In the room's list of people, and as the sender of a message.
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (const MeetRoomParticipant& p : screen->state()->shownParticipants())
      if (p.name.startsWith(QStringLiteral("Bonimda Host"))) return clean(p.name);
    return false;
  }, std::chrono::seconds(15)));
  const MeetChatMessage hello = guestSays(QStringLiteral("hello"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, hello.id) >= 0; }, std::chrono::seconds(15)));
  const MeetChatMessage shown = panel->model()->rowAt(rowOf(panel, hello.id)).message();
  const QString sender = panel->inputs().nameFor(shown.participantId, shown.senderName);
  EXPECT_TRUE(sender.startsWith(QStringLiteral("Bonimda Hostxxx"))) << sender.left(40).toStdString();
  EXPECT_TRUE(clean(sender)) << sender.size();
  EXPECT_TRUE(clean(shown.senderName));

  // A file named to show as something else (an archive: saved, not previewed).
  QTemporaryDir dir;
  QStringList suggested;
  screen->chat()->setSavePicker([&](const QString& name) -> std::optional<QString> {
    suggested << name;
    return dir.path() + QStringLiteral("/saved");
  });
  const QJsonObject made = Sim::call("POST", QStringLiteral("/__sim/meet/attachment"),
                                     {{"meetingId", meetingId}, {"participantId", guests[disguised].participantId},
                                      {"name", QStringLiteral("invoice\u202Efdp.exe")}, {"mime", "application/zip"}, {"bytes", 64}});
  const QString attachmentId = made.value("attachment").toObject().value("id").toString();
  ASSERT_FALSE(attachmentId.isEmpty());
  const MeetChatMessage withFile = valueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
      *guestAuth, meetingId, {attachmentId}, QString(), QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, withFile.id) >= 0; }, std::chrono::seconds(15)));
  const QList<MeetChatAttachment> files = panel->model()->rowAt(rowOf(panel, withFile.id)).message().attachments;
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.first().name, QStringLiteral("invoicefdp.exe"));
  EXPECT_EQ(openAndConfirm(files.first(), QStringLiteral("Download attachment?")),
            QStringLiteral("invoicefdp.exe\n\nSave this scanned file to your device?"));
  ASSERT_TRUE(testenv::waitUntil([&] { return !suggested.isEmpty(); }));
  EXPECT_EQ(suggested, QStringList{QStringLiteral("invoicefdp.exe")});
}

// A file of the given size (zeros).
QString fileOfSize(const QString& dir, const QString& name, qint64 bytes) {
  const QString path = dir + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_TRUE(file.resize(bytes));
  return path;
}

TEST_F(MeetRoomChatSimTest, AttachmentsUploadWithProgressAndTooLargeFilesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList picks;
  screen->chat()->setFilePicker([&picks](const QString&) -> std::optional<QString> {
    if (picks.isEmpty()) return std::nullopt;
    return picks.takeFirst();
  });
  QList<double> progress;
  QObject::connect(panel, &MeetChatPanel::uploadProgress, panel, [&progress](double f) { progress << f; });
  auto* attach = panel->findChild<QToolButton*>(QStringLiteral("meetChatAttach"));
  ASSERT_NE(attach, nullptr);
  const QString uploads = QStringLiteral("/meet/api/v1/rooms/%1/chat/attachments").arg(meetingId);

  // 30 MB: refused before anything is sent, with the limit in the message.
  Sim::clearRequests();
  picks << fileOfSize(dir.path(), QStringLiteral("big.pdf"), 30 * 1000 * 1000);
  attach->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading(); }));
  EXPECT_EQ(screen->lastToast(), QStringLiteral("The selected file is larger than 25.0 MB."));
  EXPECT_FALSE(panel->pendingAttachment().has_value());
  EXPECT_EQ(Sim::requestsTo(uploads, QStringLiteral("POST")).size(), 0);

  // A first file, then a second one that replaces it: the first is withdrawn.
  picks << fileOfSize(dir.path(), QStringLiteral("first.txt"), 1000);
  attach->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading() && panel->pendingAttachment(); }, std::chrono::seconds(20)));
  const MeetChatAttachment first = *panel->pendingAttachment();
  EXPECT_EQ(first.name, QStringLiteral("first.txt"));
  // A cancelled pick keeps it.
  attach->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading(); }));
  ASSERT_TRUE(panel->pendingAttachment());
  EXPECT_EQ(panel->pendingAttachment()->id, first.id);

  // An upload stopped with its cancel button: nothing new waits, the earlier file stays, and
  // nothing is reported as failed.
  const QString toastBefore = screen->lastToast();
  picks << fileOfSize(dir.path(), QStringLiteral("stopped.pdf"), 20 * 1000 * 1000);
  const QMetaObject::Connection stopper = QObject::connect(panel, &MeetChatPanel::uploadProgress, panel, [this](double f) {
    if (f > 0) panel->findChild<QToolButton*>(QStringLiteral("meetChatCancelUpload"))->click();
  });
  attach->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading(); }, std::chrono::seconds(60)));
  QObject::disconnect(stopper);
  ASSERT_TRUE(panel->pendingAttachment());
  EXPECT_EQ(panel->pendingAttachment()->id, first.id);
  EXPECT_EQ(screen->lastToast(), toastBefore);

  // 20 MB: progress rises to the end, and the peer sees the file in the message.
  progress.clear();
  picks << fileOfSize(dir.path(), QStringLiteral("report.pdf"), 20 * 1000 * 1000);
  attach->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading() && panel->pendingAttachment() &&
                                              panel->pendingAttachment()->id != first.id; },
                                 std::chrono::seconds(60)));
  EXPECT_EQ(panel->pendingAttachment()->name, QStringLiteral("report.pdf"));
  ASSERT_GE(progress.size(), 2);
  EXPECT_EQ(progress.first(), 0.0);
  EXPECT_EQ(progress.last(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return !Sim::requestsTo(uploads + QLatin1Char('/') + first.id, QStringLiteral("DELETE")).isEmpty(); }));

  QTest::keyClick(panel->composer(), Qt::Key_Return);
  std::optional<MeetChatMessage> sent;
  ASSERT_TRUE(testenv::waitUntil([&] {
    sent = serverMessage([](const MeetChatMessage& m) { return !m.attachments.isEmpty(); });
    return sent.has_value();
  }));
  EXPECT_TRUE(sent->body.isEmpty());
  EXPECT_EQ(sent->attachments.first().name, QStringLiteral("report.pdf"));
  EXPECT_EQ(sent->attachments.first().bytes, 20 * 1000 * 1000);
  EXPECT_FALSE(panel->pendingAttachment().has_value());

  // Saving the file from its link: a download that fails leaves the target as it was, one that
  // completes replaces it, and no temporary file stays behind.
  TesmoMeetAttachmentDelegate* delegate = screen->state()->params().client->attachmentDelegate();
  const QUrl link = valueOf(testenv::run(screen->state()->params().api.chatAttachmentLink(
      *screen->state()->participantAuth(), meetingId, sent->attachments.first().id, false)));
  const QString target = dir.path() + QStringLiteral("/saved.pdf");
  {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  QUrl forged = link;
  QUrlQuery query(forged);
  query.removeAllQueryItems(QStringLiteral("sig"));
  query.addQueryItem(QStringLiteral("sig"), QStringLiteral("0"));
  forged.setQuery(query);
  EXPECT_EQ(testenv::run(meetSaveDownload(delegate->network(), forged, target)), std::optional<QString>(kMeetDownloadFailed));
  const auto contents = [&target] {
    QFile f(target);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_EQ(contents(), QByteArray("old"));
  EXPECT_EQ(testenv::run(meetSaveDownload(delegate->network(), link, target)), std::nullopt);
  EXPECT_EQ(contents(), QByteArray(20 * 1000 * 1000, '\0'));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("saved")), QStringList{QStringLiteral("saved.pdf")});
}

// Counts the requests it is asked to send.
class CountingNetwork : public QNetworkAccessManager {
 public:
  int requests = 0;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    ++requests;
    return QNetworkAccessManager::createRequest(op, request, data);
  }
};

QByteArray pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(MeetRoomChatSimTest, PeersFilesOpenInThePrivatePreviewAndDownloadsKeepTheirBytes) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  // Conversions are ready at the first answer; documents have three pages.
  Sim::call("POST", QStringLiteral("/__sim/meet/conversion"), {{"mode", "reads"}, {"reads", 0}, {"pageCount", 3}});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList suggested;
  screen->chat()->setSavePicker([&](const QString& name) -> std::optional<QString> {
    suggested << name;
    return dir.path() + QStringLiteral("/saved-") + name;
  });
  const auto savedBytes = [&dir](const QString& name) {
    QFile f(dir.path() + QStringLiteral("/saved-") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  // An image: the confirmation names the file and its size; the preview shows it with Bo as the sender.
  const QByteArray png = pngBytes(64, 48);
  const MeetChatAttachment image = guestSends(dir.path(), QStringLiteral("photo.png"), png);
  ASSERT_FALSE(image.id.isEmpty());
  EXPECT_EQ(openAndConfirm(image, QStringLiteral("Preview attachment?")),
            QStringLiteral("photo.png\n%1 bytes\n\nThe file will be shown privately inside this meeting only after you confirm.")
                .arg(png.size()));
  MeetFilePreview* view = previewShown();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->body(), MeetFilePreview::Body::page) << view->message().toStdString();
  EXPECT_FALSE(view->viewer()->image().isNull());
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("meetPreviewMeta"))->text(),
            QStringLiteral("Bo \u2022 image/png \u2022 %1").arg(meetPreviewSizeLabel(png.size())));
  EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("meetPreviewPage"))->isVisibleTo(view));
  // Zoom stays within its bounds.
  view->viewer()->setScale(50);
  EXPECT_EQ(view->viewer()->scale(), MeetZoomImageView::kMaxScale);
  view->viewer()->setScale(0.01);
  EXPECT_EQ(view->viewer()->scale(), MeetZoomImageView::kMinScale);
  closePreview(view);

  // A text file: its text, exactly; Download from the preview writes its bytes exactly.
  const QByteArray notes = QStringLiteral("Agenda\n1. Budget \u00e9t\u00e9 \u2014 ok\n2. Hiring\n").toUtf8();
  const MeetChatAttachment text = guestSends(dir.path(), QStringLiteral("notes.txt"), notes);
  openAndConfirm(text, QStringLiteral("Preview attachment?"));
  view = previewShown();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->body(), MeetFilePreview::Body::text) << view->message().toStdString();
  EXPECT_EQ(view->text(), QString::fromUtf8(notes));
  view->findChild<QToolButton*>(QStringLiteral("meetPreviewDownload"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return savedBytes(QStringLiteral("notes.txt")) == notes; }));
  EXPECT_EQ(suggested, QStringList{QStringLiteral("notes.txt")});
  closePreview(view);

  // A document of three pages: the page bar walks through them.
  const MeetChatAttachment pdf = guestSends(dir.path(), QStringLiteral("deck.pdf"), QByteArray("%PDF-1.4 three pages"));
  openAndConfirm(pdf, QStringLiteral("Preview attachment?"));
  view = previewShown();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->body(), MeetFilePreview::Body::page);
  auto* pageLabel = view->findChild<QLabel*>(QStringLiteral("meetPreviewPage"));
  auto* previous = view->findChild<QToolButton*>(QStringLiteral("meetPreviewPrevious"));
  auto* next = view->findChild<QToolButton*>(QStringLiteral("meetPreviewNext"));
  EXPECT_TRUE(pageLabel->isVisibleTo(view));
  EXPECT_EQ(pageLabel->text(), QStringLiteral("Page 1 of 3"));
  EXPECT_FALSE(previous->isEnabled());
  next->click();
  next->click();
  EXPECT_EQ(pageLabel->text(), QStringLiteral("Page 3 of 3"));
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(previous->isEnabled());
  EXPECT_TRUE(testenv::waitUntil([&] { return view->body() == MeetFilePreview::Body::page && view->pageIndex() == 2; }));
  closePreview(view);

  // A short video plays inside the preview.
  QFile clip(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/tutorials/blf/02-call-from-blf.mp4"));
  ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
  const MeetChatAttachment video = guestSends(dir.path(), QStringLiteral("clip.mp4"), clip.readAll());
  openAndConfirm(video, QStringLiteral("Preview attachment?"));
  view = previewShown();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->body(), MeetFilePreview::Body::video);
  auto* player = qobject_cast<MeetInlineVideoView*>(view->video());
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(testenv::waitUntil([&] { return player->state() == MeetInlineVideoView::State::playing && player->hasFrame(); },
                                 std::chrono::seconds(20)))
      << int(player->state());
  closePreview(view);

  // A zip is never previewed: it is downloaded after its own question, bytes exactly.
  QByteArray zip("PK\x03\x04", 4);
  zip += QByteArray(3000, '\x7f');
  const MeetChatAttachment bundle = guestSends(dir.path(), QStringLiteral("bundle.zip"), zip);
  EXPECT_EQ(openAndConfirm(bundle, QStringLiteral("Download attachment?")),
            QStringLiteral("bundle.zip\n\nSave this scanned file to your device?"));
  ASSERT_TRUE(testenv::waitUntil([&] { return savedBytes(QStringLiteral("bundle.zip")) == zip; }));
  EXPECT_EQ(screen->findChild<MeetFilePreview*>(), nullptr);
}

TEST_F(MeetRoomChatSimTest, TextPreviewsReadAtMostOneMebibyteAndOnlyOverHttps) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QNetworkAccessManager nam;
  const auto linkOf = [&](const MeetChatAttachment& a) {
    return valueOf(testenv::run(screen->state()->params().api.chatAttachmentLink(*screen->state()->participantAuth(),
                                                                                meetingId, a.id, false)));
  };
  const MeetChatAttachment exact =
      guestSends(dir.path(), QStringLiteral("exact.txt"), QByteArray(kMeetPreviewTextMaxBytes, 'a'));
  const MeetChatAttachment over =
      guestSends(dir.path(), QStringLiteral("over.txt"), QByteArray(kMeetPreviewTextMaxBytes + 1, 'a'));
  const QUrl exactLink = linkOf(exact);
  const auto read = testenv::run(meetFetchPreviewBytes(&nam, exactLink, kMeetPreviewTextMaxBytes));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), kMeetPreviewTextMaxBytes);
  EXPECT_FALSE(testenv::run(meetFetchPreviewBytes(&nam, linkOf(over), kMeetPreviewTextMaxBytes)).has_value());

  // The same file over plain http, or with user info in the link, is not asked for at all.
  CountingNetwork counting;
  EXPECT_TRUE(testenv::run(meetFetchPreviewBytes(&counting, exactLink, kMeetPreviewTextMaxBytes)).has_value());
  EXPECT_EQ(counting.requests, 1);
  QUrl plain = exactLink;
  plain.setScheme(QStringLiteral("http"));
  QUrl withUser = exactLink;
  withUser.setUserInfo(QStringLiteral("bo:secret"));
  for (const QUrl& refused : {plain, withUser})
    EXPECT_FALSE(testenv::run(meetFetchPreviewBytes(&counting, refused, kMeetPreviewTextMaxBytes)).has_value());
  EXPECT_EQ(counting.requests, 1);
}

// Sends a drag or drop of these local paths to the widget, as the window system would.
void dragTo(QWidget* widget, QEvent::Type type, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data.setUrls(urls);
  const QPoint at = widget->rect().center();
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
  } else if (type == QEvent::DragLeave) {
    QDragLeaveEvent e;
    QApplication::sendEvent(widget, &e);
  } else {
    QDropEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
  }
}

TEST_F(MeetRoomChatSimTest, DroppedAndPastedFilesAreReviewedThenUploadedAndEmojiGoIntoTheComposer) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString uploads = QStringLiteral("/meet/api/v1/rooms/%1/chat/attachments").arg(meetingId);
  QWidget* list = panel->list()->viewport();

  // Dragging files over the chat shows the drop overlay; leaving hides it.
  const QString exe = fileOfSize(dir.path(), QStringLiteral("tool.exe"), 10);
  const QString notes = fileOfSize(dir.path(), QStringLiteral("notes.txt"), 300);
  const QString extra = fileOfSize(dir.path(), QStringLiteral("extra.pdf"), 300);
  dragTo(list, QEvent::DragEnter, {notes});
  EXPECT_TRUE(testenv::waitUntil([&] { return panel->dropOverlayShown(); }));
  dragTo(panel, QEvent::DragLeave, {});
  EXPECT_TRUE(testenv::waitUntil([&] { return !panel->dropOverlayShown(); }));

  // Three files, the first refused: the second is uploaded, and only the note that just it was
  // attached is shown.
  Sim::clearRequests();
  dragTo(list, QEvent::DragEnter, {exe, notes, extra});
  dragTo(list, QEvent::Drop, {exe, notes, extra});
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading() && panel->pendingAttachment(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(panel->dropOverlayShown());
  EXPECT_EQ(panel->pendingAttachment()->name, QStringLiteral("notes.txt"));
  EXPECT_EQ(panel->pendingAttachment()->bytes, 300);
  EXPECT_EQ(panel->transferError(), QStringLiteral("Only \u201cnotes.txt\u201d was attached \u2014 chat sends one file per message."));
  EXPECT_EQ(Sim::requestsTo(uploads, QStringLiteral("POST")).size(), 1);
  const QString dropped = panel->pendingAttachment()->id;

  // A folder: its note, nothing uploaded, the waiting file stays.
  QDir(dir.path()).mkdir(QStringLiteral("photos"));
  dragTo(list, QEvent::DragEnter, {dir.path() + QStringLiteral("/photos")});
  dragTo(list, QEvent::Drop, {dir.path() + QStringLiteral("/photos")});
  EXPECT_EQ(panel->transferError(), QStringLiteral("\u201cphotos\u201d is a folder. Zip it first, then attach the .zip."));
  EXPECT_FALSE(panel->uploading());
  EXPECT_EQ(panel->pendingAttachment()->id, dropped);

  // Ctrl+V of an image counts only in the composer; it is staged in a private folder first and
  // replaces the waiting file, which is withdrawn.
  panel->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel->window()));
  QApplication::clipboard()->setImage(pngBytes(8, 8).isEmpty() ? QImage() : QImage::fromData(pngBytes(8, 8)));
  auto* elsewhere = panel->findChild<QToolButton*>(QStringLiteral("meetChatEmoji"));
  elsewhere->setFocus();
  ASSERT_TRUE(testenv::waitUntil([&] { return elsewhere->hasFocus(); }));
  QTest::keyClick(elsewhere, Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(panel->uploading());
  EXPECT_EQ(panel->pendingAttachment()->id, dropped);
  panel->composer()->setFocus();
  ASSERT_TRUE(testenv::waitUntil([&] { return panel->composer()->hasFocus(); }));
  QTest::keyClick(panel->composer(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel->uploading() && panel->pendingAttachment() &&
                                              panel->pendingAttachment()->id != dropped; },
                                 std::chrono::seconds(20)));
  EXPECT_EQ(panel->pendingAttachment()->name, QStringLiteral("pasted.png"));
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return !Sim::requestsTo(uploads + QLatin1Char('/') + dropped, QStringLiteral("DELETE")).isEmpty(); }));
  const QString folder = screen->chat()->pasteFolder();
  const QFileInfo folderInfo(folder);
  ASSERT_TRUE(folderInfo.isDir());
  EXPECT_EQ(folderInfo.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
            QFileDevice::Permissions());
  const QFileInfoList staged = QDir(folder).entryInfoList(QDir::Files);
  EXPECT_FALSE(staged.isEmpty());
  for (const QFileInfo& file : staged)
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  EXPECT_FALSE(folder.startsWith(dir.path()));

  // The emoji button opens the tray (the program's emoji picker); a chosen emoji replaces the
  // composer's selection and the caret follows it.
  auto* emojiButton = panel->findChild<QToolButton*>(QStringLiteral("meetChatEmoji"));
  ASSERT_NE(emojiButton, nullptr);
  emojiButton->click();
  ASSERT_TRUE(panel->emojiTrayOpen());
  auto* picker = qobject_cast<ChatEmojiPicker*>(panel->emojiTray());
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->isVisible());
  panel->composer()->setPlainText(QStringLiteral("great work"));
  QTextCursor cursor = panel->composer()->textCursor();
  cursor.setPosition(0);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  panel->composer()->setTextCursor(cursor);
  picker->choose(QStringLiteral("\U0001F389"));
  EXPECT_EQ(panel->composer()->toPlainText(), QStringLiteral("\U0001F389 work"));
  EXPECT_EQ(panel->composer()->textCursor().position(), 2);
  // The composer's limit holds: two code units do not fit after 8191, one does.
  panel->composer()->setPlainText(QString(MeetChatComposer::kMaxChars - 1, QLatin1Char('a')));
  panel->composer()->moveCursor(QTextCursor::End);
  EXPECT_FALSE(panel->insertEmoji(QStringLiteral("\U0001F389")));
  EXPECT_TRUE(panel->insertEmoji(QStringLiteral("\u2B50")));
  EXPECT_EQ(panel->composer()->toPlainText().size(), MeetChatComposer::kMaxChars);
  // Sending closes the tray.
  panel->composer()->setPlainText(QStringLiteral("ok \u2B50"));
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  EXPECT_FALSE(panel->emojiTrayOpen());
  EXPECT_FALSE(picker->isVisible());
}

// Chat after an outage has no gap. Bo writes twice and those packets never come; Bo's next
// message does, and shows at once. The next repair reads from before it (not from the newest
// message held): the two lost messages appear, each once, in order. Then a repair hangs on a
// request sent before the connection went (the whiteboard read is held): back connected, a
// repair reads the chat at once instead of waiting behind the hanging one.
TEST_F(MeetRoomChatSimTest, MessagesMissedDuringAnOutageAppearAtOnceAfterTheReconnect) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  const MeetChatMessage first = guestSays(QStringLiteral("Before the outage"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, first.id) >= 0; }, std::chrono::seconds(15)));
  MeetRoomState* state = screen->state();
  const auto lostSays = [&](const QString& body) {
    // Its packet is lost on the way: the control plane does not publish it.
    Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", false}});
    const MeetChatMessage m = valueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
        *guestAuth, meetingId, {}, body, QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
    Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", true}});
    return m;
  };

  // Two lost, the next one comes.
  const QList<MeetChatMessage> missed{lostSays(QStringLiteral("Missed one")), lostSays(QStringLiteral("Missed two"))};
  const MeetChatMessage after = guestSays(QStringLiteral("After the outage"));
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, after.id) >= 0; }, std::chrono::seconds(15)));
  for (const MeetChatMessage& m : missed) EXPECT_LT(rowOf(panel, m.id), 0);
  // The next repair brings the lost ones, between the ones around them.
  state->applicationResumed();
  ASSERT_TRUE(testenv::waitUntil([&] { return rowOf(panel, missed[0].id) >= 0 && rowOf(panel, missed[1].id) >= 0; },
                                 std::chrono::seconds(10)));
  QStringList bodies;
  for (const MeetChatMessage& m : state->chat()->messages()) bodies << m.body;
  EXPECT_EQ(bodies, (QStringList{QStringLiteral("Before the outage"), QStringLiteral("Missed one"), QStringLiteral("Missed two"),
                                 QStringLiteral("After the outage")}));

  // A repair that hangs: its whiteboard read gets no answer.
  const QString boardPath = QStringLiteral("/meet/api/v1/rooms/%1/whiteboard").arg(meetingId);
  const QString chatPath = QStringLiteral("/meet/api/v1/rooms/%1/chat/messages").arg(meetingId);
  const auto held = [](const QString& path) {
    for (const QJsonValue& h : Sim::callList("GET", QStringLiteral("/__sim/held")))
      if (h.toObject().value(QStringLiteral("path")).toString() == path) return true;
    return false;
  };
  Sim::call("POST", QStringLiteral("/__sim/hold"), {{"path", boardPath}, {"method", "GET"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return !state->repairRunning(); }));
  state->applicationResumed();
  ASSERT_TRUE(testenv::waitUntil([&] { return held(boardPath); }, std::chrono::seconds(15)));
  const MeetChatMessage meanwhile = lostSays(QStringLiteral("While the connection was down"));

  // The connection drops and comes back: the chat is read at once, though the earlier repair
  // still hangs, and the message written meanwhile appears.
  const qsizetype chatReads = Sim::requestsTo(chatPath, QStringLiteral("GET")).size();
  bool sawReconnecting = false;
  QObject::connect(state->session(), &MeetRoomSession::changed, state, [&] {
    if (state->session()->connectionState() == MeetConnectionState::reconnecting) sawReconnecting = true;
  });
  testenv::liveKitControl("POST", QStringLiteral("drop"), {{"room", meetingId}, {"identity", state->selfParticipantId()}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    return sawReconnecting && state->session()->connectionState() == MeetConnectionState::connected;
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(testenv::waitUntil([&] { return Sim::requestsTo(chatPath, QStringLiteral("GET")).size() > chatReads; },
                                 std::chrono::seconds(10)));
  EXPECT_TRUE(testenv::waitUntil([&] { return rowOf(panel, meanwhile.id) >= 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(state->chat()->messages().size(), 5);
  Sim::call("POST", QStringLiteral("/__sim/release"), {});
}

// A repair that opened a question (the host asks the user to turn the microphone on, found by
// the repair's load) never keeps the next repairs from running: while the question waits for an
// answer, a message whose packet never came still arrives with the next repair.
TEST_F(MeetRoomChatSimTest, AnOpenQuestionOfOneRepairDoesNotHoldBackTheNext) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const testenv::ColleagueMeeting bobs = testenv::startColleagueMeeting(QStringLiteral("Bob's review"));
  MeetRoomScreen* room = testenv::joinColleagueMeeting(*app, bobs);
  ASSERT_NE(room, nullptr);
  MeetRoomState* state = room->state();
  ASSERT_TRUE(testenv::waitUntil([&] { return state->repairRuns() >= 1 && !state->repairRunning(); }, std::chrono::seconds(15)));

  // Bob asks for the microphone; the next repair finds the request and asks the user.
  valueOf(testenv::run(bobs.api().requestParticipantMedia(bobs.bobAuth, bobs.meetingId, state->selfParticipantId(),
                                                          MeetMediaSource::microphone)));
  state->applicationResumed();
  const auto question = [&]() -> QDialog* {
    for (QDialog* d : room->findChildren<QDialog*>(QStringLiteral("meetRoomQuestion")))
      if (d->isVisible() && d->windowTitle() == QStringLiteral("Participation Request")) return d;
    return nullptr;
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return question() != nullptr; }, std::chrono::seconds(15)));

  // Unanswered, it holds nothing back: Bob's message (no packet) comes with the next repair.
  const MeetChatMessage said = valueOf(testenv::run(bobs.api().sendChatMessage(
      bobs.bobAuth, bobs.meetingId, {}, QStringLiteral("Can you hear me?"), QUuid::createUuid().toString(QUuid::WithoutBraces),
      std::nullopt)));
  state->applicationResumed();
  EXPECT_TRUE(testenv::waitUntil([&] { return state->chat()->message(said.id).has_value(); }, std::chrono::seconds(15)));
  ASSERT_NE(question(), nullptr);
  EXPECT_FALSE(state->microphoneEnabled());
  for (QPushButton* b : question()->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Reject")) b->click();
  EXPECT_TRUE(testenv::waitUntil([&] { return question() == nullptr; }));
}

// A peer's file being downloaded shows a strip over the room with its name and how far it is;
// "Cancel" stops it and leaves nothing where the user chose; downloaded again, it arrives whole.
TEST_F(MeetRoomChatSimTest, AnAttachmentDownloadShowsItsProgressAndCanBeCancelled) {
  ASSERT_NO_FATAL_FAILURE(enterWithBo());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("bundle.zip"));
  screen->chat()->setSavePicker([&](const QString&) -> std::optional<QString> { return target; });
  QByteArray zip("PK\x03\x04", 4);
  zip += QByteArray(2000, '\x7f');
  QTemporaryDir source;
  const MeetChatAttachment bundle = guestSends(source.path(), QStringLiteral("bundle.zip"), zip);
  ASSERT_FALSE(bundle.id.isEmpty());
  const QUrl link = valueOf(testenv::run(MeetApiService::forClient(guest).chatAttachmentLink(*guestAuth, meetingId, bundle.id, false)));
  const auto filesThere = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };

  // Served slowly: 40 pieces of 32 KiB, 150 ms apart, the length announced.
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", link.path()}, {"method", "GET"}, {"status", 200}, {"chunk", QString(32768, QLatin1Char('z'))},
             {"count", 40}, {"gapMs", 150}, {"contentType", "application/zip"}, {"length", true}, {"times", 1}});
  openAndConfirm(bundle, QStringLiteral("Download attachment?"));
  QWidget* strip = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QList<QWidget*> strips = screen->chat()->downloadStrips();
    strip = strips.isEmpty() ? nullptr : strips.last();
    return strip && strip->isVisible();
  }));
  EXPECT_EQ(strip->findChild<QLabel*>(QStringLiteral("meetChatDownloadName"))->text(), QStringLiteral("bundle.zip"));
  auto* bar = strip->findChild<QProgressBar*>(QStringLiteral("meetChatDownloadProgress"));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->maximum() > 0 && bar->value() > 50; }, std::chrono::seconds(15))) << bar->value();
  EXPECT_FALSE(QFile::exists(target));
  QPointer<QWidget> shown(strip);
  strip->findChild<QPushButton*>(QStringLiteral("meetChatDownloadCancel"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !shown && screen->chat()->downloadStrips().isEmpty(); }));
  EXPECT_TRUE(testenv::waitUntil([&] { return filesThere().isEmpty(); })) << filesThere().join(QLatin1Char(',')).toStdString();

  // Again, served at once: the file's bytes, exactly, and the strip gone.
  openAndConfirm(bundle, QStringLiteral("Download attachment?"));
  ASSERT_TRUE(testenv::waitUntil([&] { return QFile::exists(target) && screen->chat()->downloadStrips().isEmpty(); },
                                 std::chrono::seconds(15)));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), zip);
}

}  // namespace
