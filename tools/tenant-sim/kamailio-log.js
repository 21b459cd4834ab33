// Follows the simulator's SIP server log for the call reports its routing script writes:
// "SIMLOG call-start|call-answer|call-end field=[value] ...". What the log held before the
// follower started is skipped; a log that was replaced is read again from its start; a line
// still being written waits for its end. Used by the exchange (calls.js) and the call
// history (history.js), each with a follower of its own.
"use strict";

const fs = require("fs");
const path = require("path");

// Calls onReport(kind, fields) for each new report, every pollMs and whenever the returned
// function is called (to take in the latest reports before answering a request).
function followCallReports(stateDir, pollMs, onReport) {
  const logPath = path.join(stateDir, "kamailio", "kamailio.log");
  let offset = null; // read position; null until the first look
  let partial = "";

  function readLog() {
    let size;
    try {
      size = fs.statSync(logPath).size;
    } catch (_) {
      return;
    }
    if (offset === null || size < offset) {
      // First sight (history is not replayed) or the log was replaced.
      offset = offset === null ? size : 0;
      partial = "";
      if (size === offset) return;
    }
    if (size === offset) return;
    const fd = fs.openSync(logPath, "r");
    const buf = Buffer.alloc(size - offset);
    fs.readSync(fd, buf, 0, buf.length, offset);
    fs.closeSync(fd);
    offset = size;
    const lines = (partial + buf.toString("utf8")).split("\n");
    partial = lines.pop();
    for (const line of lines) {
      const m = /SIMLOG (call-start|call-answer|call-end) (.*)$/.exec(line);
      if (!m) continue;
      const fields = {};
      for (const f of m[2].matchAll(/(\w+)=\[([^\]]*)\]/g)) fields[f[1]] = f[2] === "<null>" ? "" : f[2];
      onReport(m[1], fields);
    }
  }
  setInterval(readLog, pollMs).unref();
  return readLog;
}

module.exports = { followCallReports };
