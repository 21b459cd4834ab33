#pragma once
// The pace of the collaboration repair, the run that loads the room's shared state again (on
// connecting, when the people in the room change, on resume and every 45 s): at most one run in
// flight and one waiting, with a minimum interval between two starts. The room does the loads;
// this decides when a run starts and keeps its timers.
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "socketio/scheduler.h"

namespace tesmo::meet {

class MeetRepairLoop {
 public:
  static constexpr int kIntervalMs = 45000;

  // `run` starts a run that was deferred to keep the interval.
  MeetRepairLoop(socketio::Scheduler* scheduler, int minIntervalMs, std::function<void()> run);
  ~MeetRepairLoop();
  MeetRepairLoop(const MeetRepairLoop&) = delete;
  MeetRepairLoop& operator=(const MeetRepairLoop&) = delete;

  // The room keeps its shared state in step (set once, when the collaboration starts).
  bool started() const { return started_; }
  void markStarted() { started_ = true; }
  int runs() const { return runs_; }
  bool running() const { return running_; }

  // Runs `tick` every 45 s until stopped.
  void startPeriodic(std::function<void()> tick);
  // Asks for a run: whether it starts now. Otherwise one follows the run in flight, or waits
  // for the interval. atOnce (the connection came back): a run starts now, whatever runs or
  // waits, and nothing waits for the interval.
  bool request(bool atOnce);
  // A run is in flight: the next one follows it; whether one was in flight.
  bool queueBehindRun();
  // A run starts now: its number, for finish.
  quint64 begin();
  // The run ended. Only the newest run's end settles the flags (a later one may have started
  // during an outage); a run asked for meanwhile follows once the interval allows.
  void finish(quint64 run);
  // Whether the people in the room changed since last noted (the key names them all).
  bool noteParticipants(const QString& key);
  // Cancels the timers; nothing is scheduled again.
  void stop();

 private:
  void defer(int delayMs);

  socketio::Scheduler* scheduler_;
  int minIntervalMs_;
  std::function<void()> run_;
  bool stopped_ = false;
  bool started_ = false;
  socketio::Scheduler::Handle periodic_ = 0;  // the 45 s period
  socketio::Scheduler::Handle deferred_ = 0;  // a pending run waiting for the interval
  bool running_ = false;
  bool pending_ = false;
  std::optional<qint64> lastStartMs_;
  QElapsedTimer clock_;
  int runs_ = 0;
  quint64 generation_ = 0;
  QString participantKey_;
};

}  // namespace tesmo::meet
