// Measures the meeting chat panel with a long chat: a room holding 5,000 messages (several
// senders, grouped runs, day changes and links), then the time to open the panel (build it, lay
// it out and paint its first frame at the newest message) and the time of single frames while
// scrolling through the history by one step at a time. Prints the figures; it is a program to
// run by hand, not a test:  build/bin/meet_chat_benchmark [messages] [frames] [room|window]
// "room" (the default) opens the panel as the meeting room does: made hidden inside a window
// already on screen, then shown. "window" opens it as a window of its own, which adds what a new
// window costs (its first backing store, filled and flushed).
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "tesmo_meet/src/controllers/meet_chat_controller.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"

using namespace tesmo::meet;

namespace {
// This thread's processor time in ms: less disturbed than the wall clock on a busy machine.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
  const int frames = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
  const bool inRoom = argc <= 3 || QLatin1String(argv[3]) != QLatin1String("window");

  MeetChatController chat;
  MeetChatPage page;
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
  for (int i = 0; i < count; ++i) {
    MeetChatMessage m;
    m.id = QStringLiteral("m%1").arg(i);
    m.participantId = QStringLiteral("p%1").arg((i / 3) % 7);
    m.senderName = QStringLiteral("Person %1").arg((i / 3) % 7);
    m.body = i % 5 == 0 ? QStringLiteral("See https://docs.example/item/%1 for the notes, line %1").arg(i)
                        : QStringLiteral("Message number %1 with a bit of text to wrap across the bubble width now and then.").arg(i);
    m.sentAt = start.addSecs(i * 50);
    m.cursor = i + 1;
    m.version = 1;
    page.messages << m;
  }
  page.cursor = count;
  chat.applyPage(page);

  // The room's window, on screen before the chat opens.
  QWidget room;
  auto* roomColumn = new QVBoxLayout(&room);
  roomColumn->setContentsMargins(0, 0, 0, 0);
  room.resize(380, 720);
  if (inRoom) {
    room.show();
    QCoreApplication::processEvents();
  }

  MeetChatPanelInputs in;
  in.selfId = QStringLiteral("p0");
  in.selfName = QStringLiteral("Me");
  in.nameFor = [](const QString&, const QString& given) { return given; };

  // The application's one-time costs (fonts, styles, the first text laid out) are paid by a
  // small panel first: the figures are those of the long chat.
  {
    MeetChatController small;
    MeetChatPage one;
    one.messages << page.messages.first();
    small.applyPage(one);
    MeetChatPanel warm(&small, in);
    warm.resize(380, 720);
    warm.show();
    QCoreApplication::processEvents();
    warm.repaint();
  }

  QElapsedTimer timer;
  // The rows alone, as the panel's model makes them on every change of the chat.
  timer.start();
  {
    MeetChatListModel rows(&chat, in.selfId);
    rows.refresh();
  }
  const double rowsMs = timer.nsecsElapsed() / 1e6;

  timer.restart();
  const double cpuStart = cpuMs();
  auto owned = std::make_unique<MeetChatPanel>(&chat, in, inRoom ? &room : nullptr);
  MeetChatPanel& panel = *owned;
  if (inRoom) {
    panel.hide();
    roomColumn->addWidget(&panel);
  }
  const double buildMs = timer.nsecsElapsed() / 1e6;
  if (!inRoom) panel.resize(380, 720);
  panel.show();
  const double showMs = timer.nsecsElapsed() / 1e6;
  QCoreApplication::processEvents();
  const double eventsMs = timer.nsecsElapsed() / 1e6;
  panel.repaint();
  if (qEnvironmentVariableIsSet("TESMO_BENCH_STEPS")) std::printf("show %.2f events %.2f\n", showMs, eventsMs);
  panel.list()->viewport()->repaint();
  const double openMs = timer.nsecsElapsed() / 1e6;
  const double openCpuMs = cpuMs() - cpuStart;

  auto* delegate = static_cast<MeetChatDelegate*>(panel.list()->itemDelegate());
  const int openLayouts = delegate->layoutsDone();
  delegate->resetLayoutCount();

  // One frame: move the list one step up and paint it at once.
  QScrollBar* bar = panel.list()->verticalScrollBar();
  QList<double> times;
  QList<double> cpuTimes;
  for (int i = 0; i < frames; ++i) {
    timer.restart();
    const double frameCpu = cpuMs();
    bar->setValue(bar->value() - bar->singleStep() * 3);
    panel.list()->viewport()->repaint();
    times << timer.nsecsElapsed() / 1e6;
    cpuTimes << cpuMs() - frameCpu;
  }
  std::sort(cpuTimes.begin(), cpuTimes.end());
  std::sort(times.begin(), times.end());
  const double median = times.at(times.size() / 2);
  const double p95 = times.at(std::min<qsizetype>(times.size() - 1, qsizetype(times.size() * 0.95)));
  std::printf("messages %d  rows %d  (opened %s)\n", count, panel.model()->rowCount(),
              inRoom ? "in a window on screen" : "as a window of its own");
  std::printf("rows of the model: %.2f ms\n", rowsMs);
  std::printf("open panel: %.2f ms, processor %.2f ms (of which building the panel and its rows %.2f ms), rows laid out %d\n",
              openMs, openCpuMs, buildMs, openLayouts);
  std::printf("rows laid out while scrolling: %d\n", delegate->layoutsDone());
  std::printf("scroll frame (%d frames): median %.2f ms, p95 %.2f ms, max %.2f ms\n", frames, median, p95, times.last());
  std::printf("scroll frame processor: median %.2f ms, p95 %.2f ms, max %.2f ms\n", cpuTimes.at(cpuTimes.size() / 2),
              cpuTimes.at(std::min<qsizetype>(cpuTimes.size() - 1, qsizetype(cpuTimes.size() * 0.95))), cpuTimes.last());
  return 0;
}
