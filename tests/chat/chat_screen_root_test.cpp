// The Chat page of the running program against the simulator: the thread list by queue, a
// conversation opened from it, a message typed and sent with Enter (the echo, then the
// server's copy), a refused message that stays in the composer, a file attached and sent, an
// attachment downloaded with progress (also one whose name has blanks and letters outside
// ASCII), a transfer through the agent dialog, and the chat settings saved from the header
// (permission mode 7).
#include <QDir>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/widgets/chat_attachment_actions.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_conversation_pane.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_message_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tests/chat/chat_root_fixture.h"

namespace {

using namespace tesmo;
using namespace chattest;
using testenv::Sim;
using testenv::waitUntil;

const QString kGiulia = QStringLiteral("393401234567");
const QString kAnna = QStringLiteral("wv-7f3a91");

class ChatScreenRoot : public ChatRootFixture {
 protected:
  MainLayoutV2* layout() const { return shell() ? qobject_cast<MainLayoutV2*>(shell()->layout()) : nullptr; }
  ChatScreen* screen() const { return window.findChild<ChatScreen*>(); }
  ChatConversationPane* pane() const { return screen()->conversationPane(); }
  QString snack() const {
    auto* host = window.findChild<SnackBarHost*>();
    return host && host->isShowing() ? host->text() : QString();
  }
  void openChatPage() {
    signIn();
    ASSERT_NE(layout(), nullptr);
    layout()->onNavTap(NavPage::chat);
    ASSERT_TRUE(waitUntil([&] { return screen() && screen()->isVisible(); }));
  }
  // Opens the listed thread by a click on its tile.
  void openFromList(ChatChannel channel, const QString& clientId) {
    const std::optional<ChatThread> t = listed(channel, clientId);
    ASSERT_TRUE(t.has_value());
    const int row = screen()->threadPane()->model()->rowOfThread(t->id);
    ASSERT_GE(row, 0);
    screen()->threadPane()->activateRow(row);
    ASSERT_TRUE(waitUntil([&] { return chat()->selectedThread() && !chat()->isLoadingMessages() && !chat()->messages().isEmpty(); }));
  }
  QStringList listedIds() const {
    QStringList out;
    const auto* model = pane()->messageList()->messageModel();
    for (const ChatMessage& m : model->messages()) out << m.id;
    return out;
  }
  QTemporaryDir dir;
};

TEST_F(ChatScreenRoot, TheListOpensAConversationAndEnterSendsWhileARefusedMessageStays) {
  openChatPage();
  // The thread list by the agent's queues, tiles for every listed thread.
  ChatThreadListModel* model = screen()->threadPane()->model();
  ASSERT_TRUE(waitUntil([&] { return model->visibleThreads().size() == chat()->threads().size(); }));
  EXPECT_EQ(model->row(0).kind, ChatThreadListModel::Kind::queueHeader);
  EXPECT_EQ(model->row(0).label, chat()->displayQueue(chat()->assignedQueueIds().first()));
  EXPECT_EQ(model->row(model->rowCount() - 1).kind == ChatThreadListModel::Kind::seeMore, chat()->hasMoreThreads());
  EXPECT_TRUE(screen()->threadPane()->isVisible());

  openFromList(ChatChannel::whatsapp, kGiulia);
  EXPECT_EQ(pane()->titleLabel()->text(), "Giulia Ferri");
  // Below 760 px the conversation takes the list's place, with a way back.
  EXPECT_TRUE(pane()->isVisible());
  EXPECT_EQ(screen()->threadPane()->isVisible(), screen()->isWide());
  EXPECT_EQ(pane()->backButton()->isVisible(), !screen()->isWide());
  ASSERT_TRUE(waitUntil([&] { return listedIds().size() == chat()->messages().size(); }));
  // The seeded photo arrives as an attachment with its https link on the chat host.
  bool photo = false;
  for (const ChatMessage& m : chat()->messages()) {
    if (m.attachment && m.attachment->name == "display.jpg") photo = m.attachment->url.value_or("").startsWith("https://" + host() + "/");
  }
  EXPECT_TRUE(photo);

  // Enter sends: the echo at once, then the server's copy in its place.
  ChatComposerEdit* field = pane()->composer()->field();
  field->setFocus();
  QTest::keyClicks(field, "Your display ships tomorrow.");
  clearChatEmits();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(pane()->composer()->text(), "");
  ASSERT_TRUE(listedIds().last().startsWith("local_"));
  EXPECT_EQ(pane()->messageList()->messageModel()->messages().last().text, "Your display ships tomorrow.");
  ASSERT_TRUE(waitUntil([&] { return !listedIds().last().startsWith("local_"); }));
  EXPECT_EQ(pane()->messageList()->messageModel()->messages().last().text, "Your display ships tomorrow.");
  EXPECT_EQ(chatEmits().size(), 1);
  EXPECT_TRUE(chatEmits().first().startsWith("communicate3 "));

  // Too long: refused, the text stays in the composer and the banner says why.
  const QString tooLong(1001, QLatin1Char('x'));
  pane()->composer()->setText(tooLong);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(pane()->composer()->text(), tooLong);
  EXPECT_TRUE(screen()->errorBanner()->isVisible());
  EXPECT_EQ(screen()->errorBanner()->text(), ChatService::kTooLongText);
  // The channel down: refused as well, nothing lost.
  pane()->composer()->setText(QStringLiteral("Are you still there?"));
  app->services().socket->disconnectChannel();
  ASSERT_TRUE(waitUntil([&] { return !app->services().socket->isConnected(); }));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(pane()->composer()->text(), "Are you still there?");
  EXPECT_EQ(screen()->errorBanner()->text(), ChatService::kNotConnectedText);
}

TEST_F(ChatScreenRoot, AFileGoesOutAndAnAttachmentDownloadsWithProgress) {
  openChatPage();
  openFromList(ChatChannel::whatsapp, kGiulia);

  // A picked file is sent with Enter; the server stores it and its copy names the upload.
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString png = dir.filePath("shipping label.png");
  ASSERT_TRUE(image.save(png));
  pane()->composer()->setFilePicker([png](QWidget*, const QStringList&, bool multiple) {
    EXPECT_TRUE(multiple);
    return QStringList{png};
  });
  pane()->composer()->attachButton()->click();
  ASSERT_EQ(pane()->composer()->attachments().size(), 1);
  QTest::keyClick(pane()->composer()->field(), Qt::Key_Return);
  EXPECT_TRUE(pane()->composer()->attachments().isEmpty());
  ASSERT_TRUE(waitUntil([&] {
    const QList<ChatMessage> list = chat()->messages();
    return !list.isEmpty() && list.last().attachment && list.last().attachment->url && !list.last().id.startsWith("local_");
  }));
  const ChatAttachment sent = *chat()->messages().last().attachment;
  EXPECT_EQ(sent.name, "shipping_label.png");
  QFile original(png);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray originalBytes = original.readAll();

  // Downloaded from the chat host to the file the agent picks (suggested under a safe name).
  QString suggested;
  const QString target = dir.filePath("saved.png");
  pane()->setSavePathPicker([&](QWidget*, const QString& name) {
    suggested = name;
    return target;
  });
  ChatAttachmentDownload* download = pane()->downloadAttachment(sent);
  ASSERT_NE(download, nullptr);
  QSignalSpy done(download, &ChatAttachmentDownload::finished);
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(done[0][0].toBool()) << done[0][1].toString();
  EXPECT_EQ(suggested, "shipping_label.png");
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), originalBytes);
  ASSERT_TRUE(waitUntil([&] { return snack() == "Downloaded shipping_label.png"; }));

  // A larger file from the customer: progress runs up to its size; a missing one fails.
  const QString path = "chat_file_upload/whatsapp/giulia/1733500000-manual.pdf";
  Sim::call("POST", "/__sim/chat/file", QJsonObject{{"path", path}, {"size", 3 * 1024 * 1024}, {"type", "application/pdf"}});
  customerWrites("whatsapp", kGiulia, path);
  ASSERT_TRUE(waitUntil([&] {
    const QList<ChatMessage> list = chat()->messages();
    return !list.isEmpty() && list.last().attachment && list.last().attachment->name == "manual.pdf";
  }));
  const QString manual = dir.filePath("manual.pdf");
  pane()->setSavePathPicker([&](QWidget*, const QString&) { return manual; });
  download = pane()->downloadAttachment(*chat()->messages().last().attachment);
  ASSERT_NE(download, nullptr);
  EXPECT_TRUE(pane()->downloadsArea()->isVisible());
  QSignalSpy progress(download, &ChatAttachmentDownload::progress);
  QSignalSpy finished(download, &ChatAttachmentDownload::finished);
  ASSERT_TRUE(finished.wait(15000));
  EXPECT_TRUE(finished[0][0].toBool()) << finished[0][1].toString();
  ASSERT_GE(progress.size(), 2);
  EXPECT_EQ(progress.last()[0].toLongLong(), 3 * 1024 * 1024);
  EXPECT_EQ(progress.last()[1].toLongLong(), 3 * 1024 * 1024);
  EXPECT_EQ(QFileInfo(manual).size(), 3 * 1024 * 1024);

  // A file whose name has blanks and letters outside ASCII: its link carries them
  // percent-encoded, and the file downloads.
  const QString offer = QStringLiteral("chat_file_upload/whatsapp/giulia/1733600000-Angebot für Sie.pdf");
  Sim::call("POST", "/__sim/chat/file", QJsonObject{{"path", offer}, {"text", "Ihr Angebot"}, {"type", "application/pdf"}});
  customerWrites("whatsapp", kGiulia, offer);
  ASSERT_TRUE(waitUntil([&] {
    const QList<ChatMessage> list = chat()->messages();
    return !list.isEmpty() && list.last().attachment && list.last().attachment->name == QStringLiteral("Angebot für Sie.pdf");
  }));
  const ChatAttachment named = *chat()->messages().last().attachment;
  EXPECT_EQ(named.url, "https://" + host() + "/chat_file_upload/whatsapp/giulia/1733600000-Angebot%20f%C3%BCr%20Sie.pdf");
  const QString offerTarget = dir.filePath("offer.pdf");
  pane()->setSavePathPicker([&](QWidget*, const QString& name) {
    suggested = name;
    return offerTarget;
  });
  download = pane()->downloadAttachment(named);
  ASSERT_NE(download, nullptr);
  QSignalSpy offerDone(download, &ChatAttachmentDownload::finished);
  ASSERT_TRUE(offerDone.wait(10000));
  EXPECT_TRUE(offerDone[0][0].toBool()) << offerDone[0][1].toString();
  EXPECT_EQ(suggested, QStringLiteral("Angebot für Sie.pdf"));
  QFile offerFile(offerTarget);
  ASSERT_TRUE(offerFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(offerFile.readAll(), QByteArray("Ihr Angebot"));

  ChatAttachment missing = sent;
  missing.url = "https://" + host() + "/chat_file_upload/whatsapp/giulia/1-none.pdf";
  const QString nowhere = dir.filePath("none.pdf");
  pane()->setSavePathPicker([&](QWidget*, const QString&) { return nowhere; });
  download = pane()->downloadAttachment(missing);
  QSignalSpy failed(download, &ChatAttachmentDownload::finished);
  ASSERT_TRUE(failed.wait(10000));
  EXPECT_FALSE(failed[0][0].toBool());
  EXPECT_EQ(failed[0][1].toString(), "HTTP 404");
  EXPECT_FALSE(QFile::exists(nowhere));
  ASSERT_TRUE(waitUntil([&] { return snack() == "Download failed: HTTP 404"; }));

  // Only web links go to the desktop's handler.
  QList<QUrl> opened;
  setChatLinkOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  ChatAttachment pdf = *chat()->messages().last().attachment;
  pane()->openAttachment(pdf);
  pdf.url = "file:///etc/passwd";
  pane()->openAttachment(pdf);
  setChatLinkOpener(nullptr);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].scheme(), "https");
  EXPECT_EQ(snack(), "Only secure web links (https) can be opened.");
}

TEST_F(ChatScreenRoot, TransferThroughTheAgentDialogAndSettingsFromTheHeader) {
  openChatPage();
  openFromList(ChatChannel::website, kAnna);
  clearChatEmits();
  ASSERT_TRUE(pane()->transferButton()->isEnabled());
  pane()->transferButton()->click();
  ChatAgentTransferPanel* transfer = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (transfer = window.findChild<ChatAgentTransferPanel*>()) != nullptr; }));
  transfer->setQuery("bob");
  ASSERT_EQ(transfer->listed().size(), 1);
  transfer->tapRow(0);
  ASSERT_TRUE(transfer->transferButton()->isEnabled());
  QPointer<ChatAgentTransferPanel> transferRef(transfer);
  transfer->transferButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !transferRef || !transferRef->isVisible(); }));
  const QString bobFull = "1002-Agent-1002-bob@tenant.example-" + host();
  EXPECT_EQ(chat()->selectedThread()->assignedAgents, QStringList{bobFull});
  ASSERT_TRUE(waitUntil([&] { return snack() == "The chat transfer request was sent."; }));
  ASSERT_TRUE(waitUntil([&] {
    for (const QString& e : chatEmits())
      if (e.contains(R"("type":"11")") && e.contains(bobFull)) return true;
    return false;
  }));

  // Alice has permission mode 7: the header offers the settings; a save goes to the server.
  ASSERT_TRUE(screen()->settingsButton()->isVisible());
  screen()->settingsButton()->click();
  ChatSettingsPanel* settings = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (settings = window.findChild<ChatSettingsPanel*>()) != nullptr; }));
  EXPECT_EQ(settings->geminiToken()->editor()->echoMode(), QLineEdit::Password);
  settings->emailField()->setText("  ops@tenant.example ");
  settings->emailAlerts()->setChecked(true);
  settings->aiEnabled()->setChecked(true);
  settings->geminiChip()->click();
  settings->geminiToken()->editor()->setText(" g-secret-1 ");
  clearChatEmits();
  QPointer<ChatSettingsPanel> settingsRef(settings);
  settings->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !settingsRef || !settingsRef->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return snack() == "Chat settings saved."; }));
  ASSERT_TRUE(waitUntil([&] {
    for (const QString& e : chatEmits())
      if (e.contains(R"("type":"16")") && e.contains(R"("email":"ops@tenant.example")") && e.contains(R"("geminiToken":"g-secret-1")"))
        return true;
    return false;
  }));
  ASSERT_TRUE(waitUntil([&] { return chat()->settings().email == "ops@tenant.example"; }));
}

}  // namespace
