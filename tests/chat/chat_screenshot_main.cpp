// Screenshots of the Chat page for a person to look at, run under Xvfb:
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bin/chat_screenshot OUT.png [narrow] [dark]
// The page holds sample conversations by queue, one open with text, a photo, a file and a
// status line; "narrow" shows the page below 760 px (the conversation in place of the list).
#include <QApplication>
#include <QBuffer>
#include <QPainter>

#include "tests/chat/chat_screenshot.h"
#include "tests/chat/chat_service_access.h"

using namespace tesmo;

namespace {

ChatThread sample(const QString& id, ChatChannel channel, const QString& name, const QString& last, ChatRoomStatus status,
                  int unread, const QString& queue, int minutesAgo) {
  ChatThread t;
  t.id = id;
  t.clientId = id;
  t.username = name;
  t.channel = channel;
  t.lastMessage = last;
  t.roomStatus = status;
  t.unreadCount = unread;
  t.queueIds = {queue};
  t.email = id + QStringLiteral("@example.com");
  // addSecs takes seconds and moves forward, hence the factor 60 and the minus sign: 55 minutes
  // ago is -3300.
  t.updatedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
  return t;
}

// Draws the picture in memory and returns it as PNG bytes, so the program needs no image file
// beside it. A new QImage holds undefined pixels; the gradient fill over the whole rectangle is
// what gives each of them a colour.
QByteArray photo() {
  QImage image(640, 420, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 640, 420);
  g.setColorAt(0, QColor(0x35, 0x9D, 0xD9));
  g.setColorAt(1, QColor(0x22, 0xC5, 0x5E));
  p.fillRect(image.rect(), g);
  p.setPen(QPen(Qt::white, 6));
  p.drawRoundedRect(QRect(170, 90, 300, 220), 18, 18);
  // Drawing has to be finished before the image is encoded below.
  p.end();
  QByteArray out;
  // The buffer writes straight into out, which is declared first and so outlives it.
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return out;
}

}  // namespace

// The service is filled completely before the page is built, so the page finds its data from the
// start and the picture does not depend on a later update.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The first argument is taken as the picture's path whatever it says, so "narrow" and "dark"
  // belong after it. Without arguments the picture goes to chat.png in the working directory.
  const QString out = args.value(1, QStringLiteral("chat.png"));
  const bool narrow = args.contains(QStringLiteral("narrow"));
  ThemeService theme;
  chattest::applyThemeOfArguments(theme, args);

  ChatService chat;
  chattest::signInAlice(chat, QStringLiteral("Alice Walker"));
  // 9001 and 9002 are also the queue ids the sample threads below carry; change them together, or
  // the threads lose their queue names.
  chat.loadQueues({QVariantMap{{"extension", "9001"}, {"name", "Sales"}}, QVariantMap{{"extension", "9002"}, {"name", "Support"}}});
  chat.loadAssignedQueueIds({QStringLiteral("9001"), QStringLiteral("9002")});
  chat.loadAgents({QVariantMap{{"extension", "1001"}, {"firstname", "Alice"}, {"lastname", "Walker"}},
                   QVariantMap{{"extension", "1002"}, {"firstname", "Bob"}, {"lastname", "Stone"}}});
  // The threads are written newest first (3, 14, 55 and 300 minutes ago), because setThreads
  // stores the list as given and does not sort it.
  QList<ChatThread> threads{
      sample("giulia", ChatChannel::whatsapp, "Giulia Ferri", "Could you send me a photo of the display?", ChatRoomStatus::active, 2,
             "9001", 3),
      sample("anna", ChatChannel::website, "Anna Schmidt", "Two offices, Hamburg and Berlin.", ChatRoomStatus::fresh, 120, "9001", 14),
      sample("kenji", ChatChannel::telegram, "Kenji Sato", "chat_file_upload/telegram/kenji/1-invoice.pdf", ChatRoomStatus::active, 0,
             "9002", 55),
      sample("mia", ChatChannel::facebook, "Mia Jansen", "Thanks, that solved it!", ChatRoomStatus::closed, 0, "9002", 300),
  };
  // Index 2 is Kenji's thread; reordering the list above moves this label to another conversation.
  threads[2].appId = QStringLiteral("Billing bot");
  ChatServiceTestAccess::setThreads(chat, threads, true);
  // open() sends no changed signal, unlike the two setters around it; that is enough here because
  // the page does not exist yet.
  ChatServiceTestAccess::open(chat, threads[0]);
  const QDateTime now = QDateTime::currentDateTime();
  // Each message is dated from the one value of now, so the gaps between them are exact.
  auto msg = [&](const QString& id, ChatMessageRole role, const QString& sender, const QString& text, int minutesAgo) {
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.senderName = sender;
    m.senderKey = sender;
    m.text = text;
    m.time = now.addSecs(-60 * minutesAgo);
    return m;
  };
  // 60 * 26 minutes are 26 hours, so the first two messages fall on an earlier date than the rest,
  // which begin 20 minutes ago.
  QList<ChatMessage> messages{
      msg("1", ChatMessageRole::client, "Giulia", "Buongiorno! My desk phone shows an empty display since this morning.", 60 * 26),
      msg("2", ChatMessageRole::ai, "Tesmo-AI", "Thanks Giulia! An agent will be with you shortly.", 60 * 26 - 1),
      msg("3", ChatMessageRole::status, "Status", "Alice Walker joined the conversation", 20),
      msg("4", ChatMessageRole::agent, "1001", "Hello Giulia, Alice here. Could you send me a photo of the display?", 19),
  };
  ChatMessage pic = msg("5", ChatMessageRole::client, "Giulia", "", 6);
  ChatAttachment a;
  a.name = QStringLiteral("display.png");
  a.mimeType = QStringLiteral("image/png");
  a.bytes = photo();
  // The size is read from the bytes, so they must be set first.
  a.size = a.bytes->size();
  pic.attachment = a;
  ChatMessage file = msg("6", ChatMessageRole::client, "Giulia", "And the delivery note, just in case.", 5);
  ChatAttachment pdf;
  pdf.name = QStringLiteral("delivery-note-4471.pdf");
  pdf.mimeType = QStringLiteral("application/pdf");
  // 348160 bytes are 340 KiB. Unlike the photo, this attachment carries an address and no bytes.
  pdf.size = 348160;
  pdf.url = QStringLiteral("https://tenant.example/chat_file_upload/whatsapp/giulia/1-delivery-note-4471.pdf");
  file.attachment = pdf;
  // Appended in order of time (6, 5 and 2 minutes ago), since setMessages keeps the order it is
  // given.
  messages << pic << file << msg("7", ChatMessageRole::agent, "1001", "Got it, thank you! A replacement ships tomorrow.", 2);
  ChatServiceTestAccess::setMessages(chat, messages, false);

  return chattest::showAndSave(app, chat, narrow ? 660 : 1240, out);
}
