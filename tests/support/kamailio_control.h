#pragma once
// Control of the tenant simulator's SIP server (Kamailio) from tests: stop, start, pause
// (a server that keeps its connections open but answers nothing) and its log.
#include <QString>
#include <chrono>

namespace testenv::kamailio {

// Run the simulator's own hook scripts; true when they succeeded.
bool stop();
bool start();
// SIGSTOP / SIGCONT to the server's process group.
bool pause();
bool resume();

// The server's log (SIMLOG lines name what it received).
QString logPath();
qint64 logSize();
QString logSince(qint64 offset);
// Waits until the log written after `offset` contains `text`.
bool waitForLog(qint64 offset, const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testenv::kamailio
