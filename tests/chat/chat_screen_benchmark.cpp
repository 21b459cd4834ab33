// The open conversation's message list with a long history: 5,000 messages of which 200 carry
// images. Measures opening (the pane reads the service, the list lays out every row and shows
// the newest), painting one frame while scrolling (thumbnails already decoded, as after the
// first pass), and the memory the open conversation adds. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bin/chat_screen_benchmark
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_conversation_pane.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_message_list.h"
#include "tests/chat/chat_service_access.h"

namespace {

using namespace tesmo;

constexpr int kMessages = 5000;
constexpr int kImages = 200;

double rssMb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024 * 1024) : 0;
}

// 200 photos of 1024 x 768 (about 60 KB each as JPEG), each its own bytes.
QList<QByteArray> photos() {
  QList<QByteArray> out;
  for (int i = 0; i < kImages; ++i) {
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1024, 768);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 180, 230));
    g.setColorAt(1, QColor::fromHsv((i * 53 + 120) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    out << bytes;
  }
  return out;
}

QList<ChatMessage> conversation() {
  static const QList<QByteArray> images = photos();
  QList<ChatMessage> out;
  out.reserve(kMessages);
  const QDateTime start = QDateTime::currentDateTime().addDays(-30);
  const QStringList texts{QStringLiteral("Hello, is anyone there?"),
                          QStringLiteral("Yes, Alice here. How can I help you today?"),
                          QStringLiteral("We are a team of 25 and look for a phone system with call queues, voicemail to e-mail, "
                                         "and a WhatsApp channel for our customers in Italy and Germany."),
                          QStringLiteral("Thanks!"),
                          QStringLiteral("Could you send me a photo of the display?\nThe model number is on the back.")};
  for (int i = 0; i < kMessages; ++i) {
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(i);
    m.role = i % 3 == 0 ? ChatMessageRole::agent : ChatMessageRole::client;
    m.senderName = m.role == ChatMessageRole::agent ? QStringLiteral("1001") : QStringLiteral("Giulia");
    m.senderKey = m.senderName;
    m.time = start.addSecs(i * 480);
    if (i % (kMessages / kImages) == 7) {
      ChatAttachment a;
      a.name = QStringLiteral("photo-%1.jpg").arg(i);
      a.mimeType = QStringLiteral("image/jpeg");
      a.bytes = images[(i / (kMessages / kImages)) % kImages];
      a.size = a.bytes->size();
      m.attachment = a;
    } else {
      m.text = texts[i % texts.size()];
    }
    out << m;
  }
  return out;
}

struct Page {
  Page() {
    AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
    ChatIdentity me;
    me.extension = QStringLiteral("1001");
    me.domain = QStringLiteral("tenant.example");
    ChatServiceTestAccess::signIn(chat, me);
    ChatThread t;
    t.id = QStringLiteral("whatsapp:giulia");
    t.clientId = QStringLiteral("giulia");
    t.channel = ChatChannel::whatsapp;
    ChatServiceTestAccess::open(chat, t);
  }
  QWidget host;
  ChatService chat;
};

void BM_OpenConversation(benchmark::State& state) {
  Page page;
  const QList<ChatMessage> messages = conversation();
  double rssAdded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* pane = new ChatConversationPane(&page.chat, nullptr, &page.host);
    pane->setWindowFlag(Qt::Window);
    pane->resize(900, 760);
    pane->show();
    QApplication::processEvents();
    const double before = rssMb();
    state.ResumeTiming();
    // Opening: the service hands over the history, the pane lays out every row, shows the
    // newest message and paints the first frame.
    ChatServiceTestAccess::setMessages(page.chat, messages, false);
    pane->refresh();
    pane->messageList()->layoutNow();
    QImage frame(pane->messageList()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    pane->messageList()->viewport()->render(&frame);
    state.PauseTiming();
    // The thumbnails on screen are decoded on the next turns of the event loop.
    QApplication::processEvents();
    rssAdded = rssMb() - before;
    ChatServiceTestAccess::setMessages(page.chat, {}, false);
    delete pane;
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rss_added_mb"] = rssAdded;
}
BENCHMARK(BM_OpenConversation)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollPaint(benchmark::State& state) {
  Page page;
  const QList<ChatMessage> messages = conversation();
  ChatConversationPane pane(&page.chat, nullptr, &page.host);
  pane.setWindowFlag(Qt::Window);
  pane.resize(900, 760);
  pane.show();
  ChatServiceTestAccess::setMessages(page.chat, messages, false);
  pane.refresh();
  ChatMessageListView* list = pane.messageList();
  list->layoutNow();
  QScrollBar* bar = list->verticalScrollBar();
  QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  // One pass over the whole history first: every thumbnail decoded once (as a reader who
  // scrolled through it), so the frames below measure painting alone.
  auto* images = list->findChild<ChatImageCache*>();
  for (int y = bar->maximum(); y >= 0; y -= 600) {
    bar->setValue(y);
    list->viewport()->render(&frame);
    QApplication::processEvents();
  }
  int y = bar->maximum();
  for (auto _ : state) {
    y -= 173;  // about three wheel steps
    if (y < 0) y = bar->maximum();
    bar->setValue(y);
    list->viewport()->render(&frame);
  }
  state.counters["rss_mb"] = rssMb();
  Q_UNUSED(images);
}
BENCHMARK(BM_ScrollPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const double start = rssMb();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fprintf(stderr, "rss at start %.1f MB, at end %.1f MB\n", start, rssMb());
  return 0;
}
