// The tenant's telephone exchange as the real-time channel shows it: the calls that pass the
// simulator's SIP server (Kamailio reports them as SIMLOG lines in its log, which this module
// follows) become the "ringProgress" channel rows and, for calls through a queue, the
// "queueCallboard" rows that the exchange pushes to every connected client. It also plays the
// exchange's half of the server-side attended transfer: the client's call-control events
// ("parkAttended", "unparkAttendedTransfer", "parkAttendedTransfer", "kickCallConference",
// "recoverAttendedTransfer") are answered with "attendedConsultAnswered",
// "declineAttendedTransfer" and "parkAttendedTransfer2" as the exchange would. The consulted
// party is not a real phone here: whether it answers, declines or keeps ringing is scripted
// per destination (answer by default).
"use strict";

const { followCallReports } = require("./kamailio-log");

const POLL_MS = 25;

function freshScript() {
  return { byDestination: {}, fallback: { answer: "answer", delayMs: 200 } };
}

function createCallSide({ host, stateDir, socketSide }) {
  let calls = new Map(); // Call-ID -> {ci, from, name, agent, queue, state, created, answered}
  let transfers = new Map(); // agent extension -> attended transfer in progress
  let script = freshScript();
  let timers = [];
  let transferSeq = 0;
  let lastBoard = "[]"; // the queue call board last pushed (as JSON)

  const epoch = () => Math.floor(Date.now() / 1000);
  const channel = (ext) => `sofia/internal/${ext}@${host}`;
  const at = (ext) => `${ext}@${host}`;

  function later(ms, fn) {
    const t = setTimeout(() => {
      timers = timers.filter((x) => x !== t);
      fn();
    }, ms);
    timers.push(t);
  }

  function socketsOf(extension) {
    return socketSide.sockets().filter((s) => String((s.handshake.auth || {}).extension || "") === extension);
  }

  function tell(extension, event, data) {
    for (const s of socketsOf(extension)) s.emit(event, data);
  }

  // --- the boards ------------------------------------------------------------------------

  function callRow(c) {
    const t = [...transfers.values()].find((x) => x.call === c.ci);
    const bridgedTo = t && t.bridged ? t.dest : null;
    const other = bridgedTo || c.agent;
    let callstate = c.state === "ringing" ? "RINGING" : "ACTIVE";
    if (t && !t.bridged && t.focus === "destination") callstate = "HELD";
    return {
      uuid: c.ci,
      direction: "inbound",
      created_epoch: String(c.created),
      name: channel(c.from),
      cid_name: c.name,
      cid_num: c.from,
      dest: other,
      presence_id: at(c.from),
      callstate,
      b_uuid: `${c.ci}-b`,
      b_name: channel(other),
      b_cid_name: c.name,
      b_cid_num: c.from,
      b_dest: other,
      b_presence_id: at(other),
      b_callstate: callstate,
      queue: c.queue || "",
    };
  }

  function consultRow(t) {
    const callstate = !t.answered ? "RINGING" : t.focus === "original" ? "HELD" : "ACTIVE";
    return {
      uuid: t.id,
      direction: "outbound",
      created_epoch: String(t.created),
      name: channel(t.agent),
      cid_name: "",
      cid_num: t.agent,
      dest: t.dest,
      presence_id: at(t.agent),
      callstate,
      b_uuid: `${t.id}-b`,
      b_name: channel(t.dest),
      b_cid_name: "",
      b_cid_num: t.agent,
      b_dest: t.dest,
      b_presence_id: at(t.dest),
      b_callstate: callstate,
      queue: "",
    };
  }

  function callboardRow(c) {
    return {
      uuid: c.ci,
      queue: at(c.queue),
      cid_number: c.from,
      cid_name: c.name,
      serving_agent: c.state === "answered" ? c.agent : "",
      state: c.state === "answered" ? "Answered" : "Trying",
      bridge_epoch: c.answered,
      system_epoch: c.created,
      joined_epoch: c.created,
    };
  }

  function publish() {
    const rows = [...calls.values()].map(callRow);
    for (const t of transfers.values()) if (!t.bridged) rows.push(consultRow(t));
    const board = [...calls.values()].filter((c) => c.queue).map(callboardRow);
    // The board changes only with the queue calls: a call outside the queues pushes none.
    const boardText = JSON.stringify(board);
    const boardChanged = boardText !== lastBoard;
    lastBoard = boardText;
    for (const s of socketSide.sockets()) {
      s.emit("ringProgress", { row_count: rows.length, rows });
      if (boardChanged) s.emit("queueCallboard", board);
    }
  }

  // --- the SIP server's reports ----------------------------------------------------------

  function onReport(kind, fields) {
    const ci = fields.ci || "";
    if (!ci) return;
    if (kind === "call-start") {
      if (calls.has(ci)) return;
      calls.set(ci, {
        ci,
        from: fields.from || "",
        name: fields.name || "",
        agent: fields.to || "",
        queue: fields.queue || "",
        state: "ringing",
        created: epoch(),
        answered: 0,
      });
    } else if (kind === "call-answer") {
      const c = calls.get(ci);
      if (!c || c.state === "answered") return;
      c.state = "answered";
      c.answered = epoch();
    } else if (kind === "call-end") {
      if (!calls.delete(ci)) return;
      for (const [agent, t] of transfers) if (t.call === ci) transfers.delete(agent);
    } else {
      return;
    }
    publish();
  }

  const readLog = followCallReports(stateDir, POLL_MS, onReport);

  // --- attended transfer -----------------------------------------------------------------

  // The agent's call (the answered one when there are several).
  function callOf(extension) {
    const mine = [...calls.values()].filter((c) => c.agent === extension || c.from === extension);
    return mine.find((c) => c.state === "answered") || mine[0];
  }

  // The far party of the agent's current call (its number), or "".
  function partyOf(extension) {
    const c = callOf(extension);
    if (!c) return "";
    return c.agent === extension ? c.from : c.agent;
  }

  function parkedLeg(t, legA, legB) {
    tell(t.agent, "parkAttendedTransfer2", { legA: at(legA), legB: at(legB), queue: t.queue ? at(t.queue) : "" });
  }

  const handlers = {
    // The caller is parked and the agent's call goes to the destination, which rings.
    parkAttended(agent, dest) {
      const c = callOf(agent);
      if (!c || transfers.has(agent)) return;
      const t = {
        id: `consult-${++transferSeq}`,
        agent,
        call: c.ci,
        original: c.agent === agent ? c.from : c.agent,
        dest,
        queue: c.queue,
        focus: "destination",
        answered: false,
        bridged: false,
        created: epoch(),
      };
      transfers.set(agent, t);
      publish();
      const plan = script.byDestination[dest] || script.fallback;
      if (plan.answer === "silent") return;
      later(plan.delayMs, () => {
        if (transfers.get(agent) !== t) return;
        if (plan.answer === "decline") {
          // The destination refused: the exchange gives the agent the caller back.
          transfers.delete(agent);
          tell(agent, "declineAttendedTransfer", { extension: dest });
        } else {
          t.answered = true;
          tell(agent, "attendedConsultAnswered", { extension: dest });
        }
        publish();
      });
    },
    // The agent talks to that party; the other one waits parked.
    unparkAttendedTransfer(agent, party) {
      const t = transfers.get(agent);
      if (!t || t.bridged) return;
      t.focus = party === t.original ? "original" : "destination";
      publish();
    },
    // The party the agent talks to is bridged with the parked one (the transfer completes);
    // naming the parked party brings it back to the agent and drops the consult leg.
    parkAttendedTransfer(agent, party) {
      const t = transfers.get(agent);
      if (!t || t.bridged) return;
      const focused = t.focus === "original" ? t.original : t.dest;
      if (party === focused) {
        t.bridged = true;
        parkedLeg(t, t.original, t.dest);
      } else {
        transfers.delete(agent);
        parkedLeg(t, agent, party);
      }
      publish();
    },
    // A consult leg left ringing is hung up.
    kickCallConference(agent, dest) {
      const t = transfers.get(agent);
      if (t && !t.bridged && t.dest === dest) transfers.delete(agent);
      publish();
    },
    // The agent lost the call mid-transfer and asks to be called back by that party; there is
    // no exchange-side phone here to place that call (the far party of a test does).
    recoverAttendedTransfer(agent) {
      transfers.delete(agent);
      publish();
    },
  };

  socketSide.onClientEvent((socket, event, args) => {
    const handler = handlers[event];
    if (!handler) return;
    readLog(); // the SIP server's latest reports first
    const agent = String((socket.handshake.auth || {}).extension || "");
    if (!agent) return;
    handler(agent, String(args[0] === undefined || args[0] === null ? "" : args[0]));
  });

  function controlRoutes(send) {
    return {
      // {destination?, answer: "answer" | "decline" | "silent", delayMs?}: how a consulted
      // destination (or, without one, every destination) answers from now on.
      "POST /__sim/calls/consult": (req, res, body) => {
        const b = body || {};
        const plan = { answer: String(b.answer || "answer"), delayMs: Math.max(0, Number(b.delayMs ?? 200)) };
        if (b.destination) script.byDestination[String(b.destination)] = plan;
        else script.fallback = plan;
        send(res, 200, { ok: true });
      },
      // The calls and transfers the exchange knows of.
      "GET /__sim/calls": (req, res) =>
        send(res, 200, { calls: [...calls.values()], transfers: [...transfers.values()] }),
    };
  }

  function reset() {
    readLog();
    for (const t of timers) clearTimeout(t);
    timers = [];
    calls = new Map();
    transfers = new Map();
    script = freshScript();
    lastBoard = "[]";
  }

  return { controlRoutes, reset, partyOf };
}

module.exports = { createCallSide };
