// The tenant's scheduled meetings (the schedule REST of the desktop): each account's stored
// rows, the internal users one may invite (the tenant's directory), and create, update and
// delete as the tenant answers them ({"result": "success"} or a message). Rows come back in the
// loose shapes the real server uses: ids and times as text, dates as ISO text at midnight.
"use strict";

const crypto = require("crypto");

function isoDate(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T00:00:00.000`;
}

function daysFromToday(days) {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() + days);
  return isoDate(d);
}

function createSchedule({ data, accountFor, accounts }) {
  let state = fresh();

  function fresh() {
    return {
      nextId: 501,
      rows: new Map(), // username -> [row]
      seeded: new Set(), // usernames whose stored meetings were planted
      refuse: null, // {status, message}: the next writes are refused
    };
  }

  // alice's stored meetings: one next week, one last month.
  function seedFor(account) {
    if (state.seeded.has(account.username)) return;
    state.seeded.add(account.username);
    if (account.username !== "alice") return state.rows.set(account.username, []);
    state.rows.set(account.username, [
      row(account, {
        meetingTitle: "Quarterly review",
        meetingDescription: "Numbers, plans; questions",
        emailAddresses: "guest@customer.example",
        date: daysFromToday(7),
        startTime: "36000",
        endTime: "39600",
        duration: "1 hr",
        timezone: "Europe/Berlin",
        internalUsers: [{ display: "Bob Baker (1002)", user_email: "bob@tenant.example", first_name: "Bob", last_name: "Baker", extension: "1002" }],
      }),
      row(account, {
        meetingTitle: "Kick-off",
        emailAddresses: "",
        date: daysFromToday(-30),
        startTime: "50400",
        endTime: "52200",
        duration: "30 min",
        timezone: "Europe/Berlin",
        internalUsers: [{ display: "Carol Chen (1003)", user_email: "carol@tenant.example", first_name: "Carol", last_name: "Chen", extension: "1003" }],
      }),
    ]);
  }

  function row(account, fields) {
    const id = String(state.nextId++);
    return Object.assign(
      {
        id,
        tesmomeetId: "sched-" + crypto.randomBytes(6).toString("hex"),
        allDay: false,
        repeat: "Does Not Repeat",
        bypassLobby: "Only organizers and co-organizers",
        hostName: `${account.firstName} ${account.lastName}`,
        hostEmail: account.email,
        sequence: 0,
      },
      fields,
    );
  }

  function rowsOf(account) {
    seedFor(account);
    return state.rows.get(account.username);
  }

  // What a write must carry; the message the tenant gives otherwise.
  function problemOf(b) {
    if (!b || typeof b !== "object" || Array.isArray(b)) return "A JSON body is required";
    if (typeof b.meetingTitle !== "string" || b.meetingTitle.trim().length < 4) return "Meeting title is required";
    if (typeof b.date !== "string" || !/^\d{4}-\d{2}-\d{2}/.test(b.date)) return "Date is required";
    for (const key of ["startTime", "endTime"]) {
      if (!/^\d+$/.test(String(b[key] === undefined ? "" : b[key]))) return `${key} must be seconds after midnight`;
    }
    return null;
  }

  function refused(res, send) {
    if (!state.refuse) return false;
    const r = state.refuse;
    send(res, r.status, r.status === 200 ? { result: "error", message: r.message || "" } : { message: r.message || "" });
    return true;
  }

  function restRoutes(send) {
    const guard = (fn) => (req, res, body) => {
      const account = accountFor(req);
      if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
      return fn(account, req, res, body);
    };
    return {
      "GET /schedule/schedule/2": guard((account, req, res) => send(res, 200, { result: "success", content: rowsOf(account) })),
      "GET /accounts/schedule/1": guard((account, req, res) => {
        const users = (data.startupData(account, "").content || [])
          .filter((u) => u.email !== account.email)
          .map((u) => ({ user_email: u.email, first_name: u.firstname, last_name: u.lastname, extension: u.extension }));
        send(res, 200, { result: "success", content: { users } });
      }),
      "POST /accounts/schedule/1": guard((account, req, res, body) => {
        if (refused(res, send)) return;
        const problem = problemOf(body);
        if (problem) return send(res, 200, { result: "error", message: problem });
        const fields = Object.assign({}, body);
        delete fields.id;
        delete fields.tesmomeetId;
        rowsOf(account).push(row(account, fields));
        send(res, 200, { result: "success", message: "Meeting scheduled" });
      }),
      "POST /accounts/schedule/2": guard((account, req, res, body) => {
        if (refused(res, send)) return;
        const problem = problemOf(body);
        if (problem) return send(res, 200, { result: "error", message: problem });
        const rows = rowsOf(account);
        const index = rows.findIndex((r) => r.id === String(body.id));
        if (index < 0) return send(res, 200, { result: "error", message: "Meeting not found" });
        // The row becomes what was sent; the room and the host stay the tenant's.
        const old = rows[index];
        rows[index] = Object.assign({}, body, {
          id: old.id,
          tesmomeetId: old.tesmomeetId,
          hostName: old.hostName,
          hostEmail: old.hostEmail,
          sequence: Number(old.sequence || 0) + 1,
        });
        send(res, 200, { result: "success", message: "Meeting updated" });
      }),
      "POST /schedule/schedule/3": guard((account, req, res, body) => {
        if (refused(res, send)) return;
        const b = body || {};
        if (String(b.type) !== "3") return send(res, 200, { result: "error", message: "Unknown request type" });
        const rows = rowsOf(account);
        const index = rows.findIndex((r) => r.id === String(b.id) && String(r.date) === String(b.date || ""));
        if (index < 0) return send(res, 200, { result: "error", message: "Meeting not found" });
        rows.splice(index, 1);
        send(res, 200, { result: "success", message: "Meeting deleted" });
      }),
    };
  }

  function controlRoutes(send) {
    return {
      // ?username=alice: that account's stored rows.
      "GET /__sim/schedule/meetings": (req, res) => {
        const username = new URL(req.url, "https://x").searchParams.get("username") || "alice";
        const account = accounts().find((a) => a.username === username);
        if (!account) return send(res, 404, { error: "no such account" });
        send(res, 200, rowsOf(account));
      },
      // {username, rows: [...]}: replaces an account's stored rows as they are (any shape).
      "POST /__sim/schedule/meetings": (req, res, body) => {
        const b = body || {};
        const username = String(b.username || "alice");
        state.seeded.add(username);
        state.rows.set(username, Array.isArray(b.rows) ? b.rows : []);
        send(res, 200, { ok: true });
      },
      // {status, message} refuses the next writes (status 200: a failing "result"); {} stops.
      "POST /__sim/schedule/refuse": (req, res, body) => {
        const b = body || {};
        state.refuse = b.status === undefined ? null : { status: Number(b.status), message: b.message };
        send(res, 200, { ok: true });
      },
    };
  }

  return {
    restRoutes,
    controlRoutes,
    reset: () => {
      state = fresh();
    },
  };
}

module.exports = { createSchedule };
