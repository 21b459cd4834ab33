// Measures the meeting stage of the running program (MainApp) against the simulator and its
// LiveKit stand-in, with real LiveKit clients (@livekit/rtc-node) as the other people:
//  - join: from the meeting link handed over to the first remote video frame painted on a tile;
//  - a room of nine (eight peers publishing 640x360 video at 20 fps and a tone): per tile the
//    frames handed to it and the frames painted each second and the spread of the times between
//    new frames painted, the process's processor use (in cores) and memory, and the GUI thread's
//    longest stretch away from its event loop;
//  - the same with the window made small and one peer pinned, so that only a few tiles show
//    (the others are paused at the server).
// Prints the figures; it is a program to run by hand (tests/meet/run-stage-benchmark), not a
// test: it fails only when the room cannot be set up.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;

// TESMO_STAGE_BENCH_PEERS and TESMO_STAGE_BENCH_SECONDS change the room and the measuring window;
// TESMO_STAGE_BENCH_STALL_MS=N prints where the GUI thread was in its stalls of N ms and more.
const int kPeers = qEnvironmentVariableIntValue("TESMO_STAGE_BENCH_PEERS") > 0 ? qEnvironmentVariableIntValue("TESMO_STAGE_BENCH_PEERS") : 8;
const int kWindowSeconds =
    qEnvironmentVariableIntValue("TESMO_STAGE_BENCH_SECONDS") > 0 ? qEnvironmentVariableIntValue("TESMO_STAGE_BENCH_SECONDS") : 30;

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in MB (VmRSS, VmHWM).
double statusMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed()) : QString();
}

// Runs the event loop for a while, the way the program runs it: waiting in the loop between
// events. (testenv::waitUntil sleeps between its turns of the loop, and on a loaded machine the
// thread then comes back late: those sleeps were counted as the program's stalls.)
void runEventLoop(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Counts the paints of the video views it watches; notes when the first one with a frame was
// painted.
class PaintCounter : public QObject {
 public:
  void watch(MeetVideoView* view) {
    if (counts_.contains(view)) return;
    counts_.insert(view, 0);
    view->installEventFilter(this);
  }
  int paints(MeetVideoView* view) const { return counts_.value(view); }
  // The times (ms) between paints that showed a new frame, since the last clearIntervals().
  QList<double> intervals(MeetVideoView* view) const { return intervals_.value(view); }
  void clearIntervals() { intervals_.clear(); }
  std::optional<qint64> firstFramePaintedAt;
  QElapsedTimer clock;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* view = static_cast<MeetVideoView*>(watched);
      counts_[view] += 1;
      if (view->frames() > 0 && !firstFramePaintedAt && clock.isValid()) firstFramePaintedAt = clock.elapsed();
      Seen& seen = seen_[view];
      if (view->frames() != seen.frames) {
        const qint64 now = steady_.nsecsElapsed();
        if (seen.at >= 0) intervals_[view].append((now - seen.at) / 1e6);
        seen = {view->frames(), now};
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  struct Seen {
    int frames = 0;
    qint64 at = -1;
  };
  QHash<MeetVideoView*, int> counts_;
  QHash<MeetVideoView*, Seen> seen_;
  QHash<MeetVideoView*, QList<double>> intervals_;
  QElapsedTimer steady_ = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
};

// The value below which a share p of the sorted values lies.
double percentileOf(QList<double> values, double p) {
  if (values.isEmpty()) return 0;
  std::sort(values.begin(), values.end());
  return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size())));
}

// Where the GUI thread is while it stays away from its event loop (TESMO_STAGE_BENCH_STALL_MS=N,
// N ms at least): a watchdog thread sees the loop's heartbeat stop and has the GUI thread note
// its own call stack (a signal to that thread), every 4 ms while the stall lasts. Afterwards the
// stalls' stacks are printed, the longest first, with function names from addr2line.
class StallWatchdog {
 public:
  static StallWatchdog& instance() {
    static StallWatchdog w;
    return w;
  }
  void beat() { heartbeat_.store(nowNs(), std::memory_order_relaxed); }
  void start(int thresholdMs) {
    if (thresholdMs <= 0 || running_) return;
    threshold_ = thresholdMs * 1000000LL;
    gui_ = pthread_self();
    void* warm[2];
    backtrace(warm, 2);  // loads what backtrace needs before it runs in a signal handler
    struct sigaction action {};
    action.sa_handler = [](int) { StallWatchdog::instance().sample(); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    samples_ = 0;
    beat();
    running_ = true;
    thread_ = std::thread([this] { watch(); });
  }
  void stop() {
    if (!running_) return;
    running_ = false;
    thread_.join();
  }
  // The stalls' stacks: consecutive samples of one stall share a stall number.
  void print(int most) const {
    struct Stall {
      int number;
      double ms;
      QList<int> samples;
    };
    QList<Stall> stalls;
    for (int i = 0; i < std::min(samples_.load(), kSamples); ++i) {
      const Sample& s = samples_of_[i];
      if (stalls.isEmpty() || stalls.last().number != s.stall) stalls.append({s.stall, 0, {}});
      stalls.last().ms = std::max(stalls.last().ms, s.sinceBeatNs / 1e6);
      stalls.last().samples.append(i);
    }
    std::sort(stalls.begin(), stalls.end(), [](const Stall& a, const Stall& b) { return a.ms > b.ms; });
    std::printf("  GUI-thread stalls over %d ms sampled: %lld\n", int(threshold_ / 1000000), qlonglong(stalls.size()));
    for (int n = 0; n < std::min<int>(most, int(stalls.size())); ++n) {
      const Stall& stall = stalls.at(n);
      std::printf("  stall %d: at least %.1f ms, %lld samples; the last sample:\n", n + 1, stall.ms,
                  qlonglong(stall.samples.size()));
      const Sample& s = samples_of_[stall.samples.last()];
      for (const QString& frame : symbolize(s)) std::printf("      %s\n", qPrintable(frame));
    }
  }

 private:
  static constexpr int kSamples = 4096;
  static constexpr int kDepth = 48;
  struct Sample {
    int stall = 0;
    qint64 sinceBeatNs = 0;
    int depth = 0;
    void* frames[kDepth];
  };
  static qint64 nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
  }
  void watch() {
    int stall = 0;
    qint64 lastBeat = -1;
    while (running_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      const qint64 beat = heartbeat_.load(std::memory_order_relaxed);
      const qint64 since = nowNs() - beat;
      if (since < threshold_) continue;
      if (beat != lastBeat) ++stall;
      lastBeat = beat;
      stall_.store(stall);
      since_.store(since);
      pthread_kill(gui_, SIGUSR2);
    }
  }
  // In the GUI thread, from the signal.
  void sample() {
    const int i = samples_.fetch_add(1);
    if (i >= kSamples) return;
    Sample& s = samples_of_[i];
    s.stall = stall_.load();
    s.sinceBeatNs = since_.load();
    s.depth = backtrace(s.frames, kDepth);
  }
  // "function (file:line)" per frame, through addr2line on the object each address is in.
  static QStringList symbolize(const Sample& s) {
    QStringList out;
    for (int f = 2; f < s.depth; ++f) {  // past the handler and the signal frame
      Dl_info info{};
      if (!dladdr(s.frames[f], &info) || !info.dli_fname) {
        out << QStringLiteral("?");
        continue;
      }
      const quintptr offset = quintptr(s.frames[f]) - quintptr(info.dli_fbase) - 1;
      QProcess addr2line;
      addr2line.start(QStringLiteral("addr2line"), {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-i"),
                                                    QStringLiteral("-e"), QString::fromLocal8Bit(info.dli_fname),
                                                    QStringLiteral("0x") + QString::number(offset, 16)});
      addr2line.waitForFinished(5000);
      const QStringList lines = QString::fromLocal8Bit(addr2line.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      QStringList names;
      for (int l = 0; l + 1 < lines.size(); l += 2)
        names << lines.at(l).left(140) + QStringLiteral(" (") + lines.at(l + 1).section(QLatin1Char('/'), -2) + QLatin1Char(')');
      out << (names.isEmpty() ? QString::fromLocal8Bit(info.dli_fname).section(QLatin1Char('/'), -1) : names.join(QStringLiteral(" <- inlined in ")));
    }
    return out;
  }

  std::atomic<qint64> heartbeat_{0};
  std::atomic<int> stall_{0};
  std::atomic<qint64> since_{0};
  std::atomic<int> samples_{0};
  Sample samples_of_[kSamples];
  qint64 threshold_ = 0;
  pthread_t gui_{};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The longest time the GUI thread stayed away from its event loop: a 1 ms timer's late ticks.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] {
      StallWatchdog::instance().beat();
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) gaps_.append((now - last_) / 1e6);
      last_ = now;
    });
  }
  void start() {
    gaps_.clear();
    last_ = -1;
    clock_.start();
    timer_.start();
    StallWatchdog::instance().start(qEnvironmentVariableIntValue("TESMO_STAGE_BENCH_STALL_MS"));
  }
  void stop() {
    timer_.stop();
    StallWatchdog::instance().stop();
  }
  double longest() const { return gaps_.isEmpty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
  double percentile(double p) const {
    if (gaps_.isEmpty()) return 0;
    QList<double> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(std::min<qsizetype>(sorted.size() - 1, qsizetype(p * sorted.size())));
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  QList<double> gaps_;
};

class MeetStageBenchmark : public testenv::MeetRoomRoot {
 protected:
  QList<MeetVideoView*> remoteViews(MeetRoomScreen* room) const {
    QList<MeetVideoView*> out;
    for (const QString& key : keys_) {
      MeetParticipantTile* tile = room->stage()->tile(key);
      if (!tile || !tile->showsVideo()) continue;
      if (auto* view = tile->findChild<MeetVideoView*>()) out << view;
    }
    return out;
  }

  // The figures of one measuring window over the tiles that show now.
  void measure(MeetRoomScreen* room, const char* title) {
    const QStringList shown = room->stage()->shownKeys();
    QHash<MeetVideoView*, std::pair<int, int>> before;
    for (MeetVideoView* view : remoteViews(room)) {
      counter_.watch(view);
      before.insert(view, {view->frames(), counter_.paints(view)});
    }
    counter_.clearIntervals();
    // How often the room's state changes (each change rebuilds the room's views).
    int changes = 0;
    const QMetaObject::Connection counting = QObject::connect(room->state(), &MeetRoomState::changed, [&changes] { ++changes; });
    stalls_.start();
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoop(std::chrono::seconds(kWindowSeconds));
    const double seconds = wall.elapsed() / 1000.0;
    const double cores = (processCpuSeconds() - cpu0) / seconds;
    stalls_.stop();
    QObject::disconnect(counting);
    std::printf("\n%s: window %dx%d, %lld tiles shown, %.1f s; the room's state changed %.1f times a second\n", title,
                window.width(), window.height(), qlonglong(shown.size()), seconds, changes / seconds);
    std::printf("  %-10s %8s %8s %26s %s\n", "tile", "frames/s", "paints/s", "new frame every (ms) p50/p95/max", "size");
    QList<double> all;
    double slowest = 1e9;
    int onScreen = 0;
    for (const QString& key : keys_) {
      MeetParticipantTile* tile = room->stage()->tile(key);
      auto* view = tile ? tile->findChild<MeetVideoView*>() : nullptr;
      const bool visible = tile && tile->isVisible() && shown.contains(key);
      if (!view || !before.contains(view)) {
        std::printf("  %-10s %8s %8s %s\n", qPrintable(tile ? tile->state().participant.name : key), "-", "-",
                    visible ? "shown without video" : "not shown");
        continue;
      }
      const double fps = (view->frames() - before.value(view).first) / seconds;
      const double pps = (counter_.paints(view) - before.value(view).second) / seconds;
      const QList<double> gaps = counter_.intervals(view);
      std::printf("  %-10s %8.1f %8.1f %9.0f %7.0f %7.0f      %dx%d%s\n", qPrintable(tile->state().participant.name), fps, pps,
                  percentileOf(gaps, 0.5), percentileOf(gaps, 0.95), percentileOf(gaps, 1.0), tile->width(), tile->height(),
                  visible ? "" : " (not shown)");
      if (visible) all << gaps;
      if (visible) {
        slowest = std::min(slowest, pps);
        ++onScreen;
      }
    }
    std::printf("  slowest tile on screen: %.1f paints/s over %d tiles; new frame every p50 %.0f ms, p95 %.0f ms, max %.0f ms\n",
                onScreen ? slowest : 0.0, onScreen, percentileOf(all, 0.5), percentileOf(all, 0.95), percentileOf(all, 1.0));
    std::printf("  process CPU: %.2f cores; RSS %.0f MB (peak %.0f MB)\n", cores, statusMb("VmRSS:"), statusMb("VmHWM:"));
    std::printf("  GUI thread away from its event loop: longest %.1f ms, 99th percentile %.1f ms, median %.1f ms\n",
                stalls_.longest(), stalls_.percentile(0.99), stalls_.percentile(0.5));
    std::printf("  load average: %s\n", qPrintable(loadAverage()));
    if (qEnvironmentVariableIntValue("TESMO_STAGE_BENCH_STALL_MS") > 0) StallWatchdog::instance().print(8);
    std::fflush(stdout);
  }

  // A peer that publishes a tone and 640x360 video at 20 fps (TESMO_STAGE_BENCH_VIDEO=WxH: another
  // size) and receives nothing of the others (the machine's work is then the program's, not the
  // peers' decoding of each other); back once the server receives its video.
  testenv::RtcNodePeer* publishingPeer(const QString& name) {
    testenv::RtcNodePeer* peer = joinPeer(name, true, {QStringLiteral("--no-subscribe")});
    const QStringList size = qEnvironmentVariable("TESMO_STAGE_BENCH_VIDEO", QStringLiteral("640x360")).split(QLatin1Char('x'));
    if (!peer || !publishVideo(peer, name, QSize(size.value(0).toInt(), size.value(1).toInt()))) return nullptr;
    keys_ << peerIds.value(name) + QStringLiteral("#camera");
    return peer;
  }

  // Opens the meeting from its link with one publishing peer in it: the time from the link
  // handed over to the first remote frame painted (ms; -1 when none came in 30 s). Also notes
  // where that time went: the room on top, its media session connected, the first frame painted.
  qint64 joinToFirstFrame() {
    if (!publishingPeer(QStringLiteral("Peer 1"))) return -1;
    counter_.clock.start();
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, testenv::simHost())});
    // The link opens the meeting's lobby; the user joins from it at once.
    testenv::joinFromLinkPage();
    std::optional<qint64> roomAt, connectedAt;
    testenv::waitUntil([&] {
      MeetRoomScreen* room = testenv::meetRoomOnTop();
      if (room && !roomAt) roomAt = counter_.clock.elapsed();
      if (room && !connectedAt && room->state()->connectionState() == MeetConnectionState::connected)
        connectedAt = counter_.clock.elapsed();
      if (room && room->stage())
        for (MeetVideoView* view : remoteViews(room)) counter_.watch(view);
      return counter_.firstFramePaintedAt.has_value();
    }, std::chrono::seconds(30));
    if (MeetRoomScreen* room = testenv::meetRoomOnTop()) roomClients.push_back(room->state()->params().client);
    std::printf("join steps (ms after the link): room on top %lld, media connected %lld, first remote frame painted %lld\n",
                qlonglong(roomAt.value_or(-1)), qlonglong(connectedAt.value_or(-1)),
                qlonglong(counter_.firstFramePaintedAt.value_or(-1)));
    return counter_.firstFramePaintedAt.value_or(-1);
  }

  // What the room shows of the peers (when something is not there in time).
  std::string describe() const {
    MeetRoomScreen* room = testenv::meetRoomOnTop();
    if (!room || !room->stage()) return "no room";
    QStringList out{QStringLiteral("shown: ") + room->stage()->shownKeys().join(QStringLiteral(", "))};
    for (const QString& key : keys_) {
      MeetParticipantTile* tile = room->stage()->tile(key);
      auto* view = tile ? tile->findChild<MeetVideoView*>() : nullptr;
      out << QStringLiteral("%1: tile %2 video %3 frames %4 paints %5")
                 .arg(key)
                 .arg(tile ? 1 : 0)
                 .arg(tile && tile->showsVideo() ? 1 : 0)
                 .arg(view ? view->frames() : -1)
                 .arg(view ? counter_.paints(view) : -1);
    }
    return out.join(QStringLiteral("\n")).toStdString();
  }

  // The window at this size (the stage follows it), or a failure saying what it stayed at.
  void resizeWindow(QSize size) {
    window.resize(size);
    ASSERT_TRUE(testenv::waitUntil([&] { return window.size() == size; }))
        << "the window stayed " << window.width() << "x" << window.height();
  }

  PaintCounter counter_;
  StallMeter stalls_;
  QStringList keys_;
};

// One join (the script runs this several times, each in a fresh program, for the median).
TEST_F(MeetStageBenchmark, JoinToFirstRemoteFrame) {
  ASSERT_NO_FATAL_FAILURE(launch());
  const qint64 ms = joinToFirstFrame();
  ASSERT_GE(ms, 0) << describe();
  std::printf("join (link handed over -> first remote frame painted): %lld ms\n", qlonglong(ms));
}

TEST_F(MeetStageBenchmark, NinePeopleOnTheStage) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The desktop holds its window at a set size; the user's resizing is what is played here.
  wm.setResizable(true);
  wm.setMinimumSize(QSize(320, 320));
  wm.setMaximumSize(QSize(4000, 4000));
  ASSERT_NO_FATAL_FAILURE(resizeWindow(QSize(1280, 800)));
  std::printf("machine: %u hardware threads; load average at start: %s\n", std::thread::hardware_concurrency(),
              qPrintable(loadAverage()));
  const qint64 joinMs = joinToFirstFrame();
  ASSERT_GE(joinMs, 0) << describe();
  std::printf("join (link handed over -> first remote frame painted): %lld ms\n", qlonglong(joinMs));
  MeetRoomScreen* room = testenv::meetRoomOnTop();
  ASSERT_NE(room, nullptr);

  // The others: with the user, kPeers + 1 in the room.
  for (int i = 2; i <= kPeers; ++i) ASSERT_NE(publishingPeer(QStringLiteral("Peer %1").arg(i)), nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QList<MeetVideoView*> views = remoteViews(room);
    return views.size() == kPeers && std::all_of(views.begin(), views.end(), [](MeetVideoView* v) { return v->frames() > 0; });
  }, std::chrono::seconds(60))) << remoteViews(room).size() << " tiles with video";
  runEventLoop(std::chrono::seconds(3));  // settle: layers chosen, key frames in
  measure(room, qPrintable(QStringLiteral("%1 in the room, grid").arg(kPeers + 1)));

  // A small window with one peer pinned: the stage and a strip with a few of the others.
  ASSERT_NO_FATAL_FAILURE(resizeWindow(QSize(760, 560)));
  room->stage()->togglePin(keys_.first());
  runEventLoop(std::chrono::seconds(3));
  measure(room, "small window, one pinned");
}

}  // namespace
