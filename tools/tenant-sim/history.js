// The tenant's call history and voicemail box.
//   GET /desktop/calllogs/<type>/<page>   type 1 all calls, 2 missed calls; 25 entries a page
//   GET /desktop/clearlogs                hides the entries present now
//   GET /desktop/voicemails/<page>/2      20 voicemails a page, with the box total and unread count
//   GET /desktop/playvoicemail/<uuid>     the message's audio, streamed without a length
// Alice and Bob start with a history of realistic size. The calls that pass the simulator's SIP
// server (Kamailio's SIMLOG lines, followed by kamailio-log.js) become new entries for both
// parties a few seconds after they end, as the exchange writes its call records late.
// The voicemail audio is made with sox once per state folder.
"use strict";

const fs = require("fs");
const path = require("path");
const crypto = require("crypto");
const { spawnSync } = require("child_process");
const { followCallReports } = require("./kamailio-log");

const LOG_PAGE = 25;
const VM_PAGE = 20;
const POLL_MS = 50;

// The clips the messages play: seconds and the tones sox makes of them.
const CLIPS = [
  { seconds: 4, synth: ["sine", "440"] },
  { seconds: 7, synth: ["sine", "330:660"] },
  { seconds: 12, synth: ["sine", "520"] },
];

function makeClips(dir) {
  fs.mkdirSync(dir, { recursive: true });
  return CLIPS.map((clip, i) => {
    const file = path.join(dir, `clip-${i}.wav`);
    if (!fs.existsSync(file)) {
      const made = spawnSync("sox", ["-n", "-r", "8000", "-c", "1", "-b", "16", file, "synth", String(clip.seconds), ...clip.synth, "vol", "0.3"]);
      if (made.status !== 0) throw new Error(`sox could not make ${file}: ${made.stderr}`);
    }
    return { file, seconds: clip.seconds };
  });
}

// A small deterministic random source, so every start has the same history.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const PEOPLE = [
  { name: "Maria Lopez", number: "+14155550123" },
  { name: "Jonas Weber", number: "+4930901820" },
  { name: "", number: "+12125550199" },
  { name: "Acme Corp", number: "+18005550100" },
  { name: "Priya Shah", number: "+447700900123" },
  { name: "", number: "5550142" },
];
const QUEUES = ["Inbound Sales", "inbound support", "Billing"];

function seedHistory(ext, others, count, now, seed) {
  const r = rng(seed);
  const list = [];
  let t = now - 600;
  for (let i = 0; i < count; i++) {
    t -= Math.floor(600 + r() * 14000);
    const kind = r();
    const colleague = others[Math.floor(r() * others.length)];
    const person = PEOPLE[Math.floor(r() * PEOPLE.length)];
    const external = r() < 0.6;
    const party = external ? person : { name: colleague.name, number: colleague.ext };
    const missed = r() < 0.22;
    const duration = missed ? 0 : Math.floor(5 + r() * 900);
    let entry;
    if (kind < 0.45) {
      // Incoming; colleagues' calls come without a name (the client finds it in the directory).
      entry = {
        caller_id_name: external ? party.name : "",
        caller_id_number: party.number,
        caller_destination: ext,
        source_number: party.number,
        last_arg: external && r() < 0.4 ? QUEUES[Math.floor(r() * QUEUES.length)] : null,
      };
    } else {
      entry = {
        caller_id_name: "",
        caller_id_number: ext,
        caller_destination: party.number,
        source_number: ext,
        last_arg: external && r() < 0.3 ? "inbound " + (r() < 0.5 ? "sales" : "callback") : null,
      };
    }
    list.push(Object.assign(entry, { start_epoch: t, duration, missed_call: missed, direction: kind < 0.45 ? "inbound" : "outbound" }));
  }
  // A call to the voicemail box and one without caller id.
  list.splice(3, 0, { start_epoch: list[2].start_epoch - 30, caller_id_name: "", caller_id_number: ext, caller_destination: "*99" + (ext === "1001" ? "101" : "102"), source_number: ext, duration: 42, missed_call: false, last_arg: null });
  list.splice(8, 0, { start_epoch: list[7].start_epoch - 30, caller_id_name: "", caller_id_number: "undefined", caller_destination: ext, source_number: null, duration: null, missed_call: "true", last_arg: null });
  return list;
}

function seedVoicemails(count, now, seed, clips) {
  const r = rng(seed);
  const list = [];
  let t = now - 1800;
  for (let i = 0; i < count; i++) {
    t -= Math.floor(3600 + r() * 40000);
    const person = PEOPLE[Math.floor(r() * PEOPLE.length)];
    const clip = Math.floor(r() * clips.length);
    list.push({
      created_epoch: t,
      read_epoch: i < Math.ceil(count / 4) ? null : t + 600,
      voicemail_message_uuid: crypto.randomUUID(),
      caller_id_name: i % 7 === 2 ? person.number : person.name,
      caller_id_number: person.number,
      callee_id_name: null,
      callee_id_number: null,
      duration: clips[clip].seconds,
      clip,
    });
  }
  return list;
}

function createHistory({ stateDir, accounts }) {
  const clips = makeClips(path.join(stateDir, "voicemail-audio"));
  let state;
  let timers = [];

  function fresh() {
    const now = Math.floor(Date.now() / 1000);
    const list = accounts();
    const directory = list.map((a) => ({ ext: a.extension, name: `${a.firstName} ${a.lastName}` })).concat([
      { ext: "1003", name: "Carol Chen" },
      { ext: "1004", name: "Dave Diaz" },
    ]);
    const sizes = { alice: [140, 24], bob: [60, 8] };
    const logs = new Map();
    const voicemails = new Map();
    list.forEach((a, i) => {
      const [nLogs, nVm] = sizes[a.username] || [0, 0];
      const others = directory.filter((d) => d.ext !== a.extension);
      logs.set(a.username, seedHistory(a.extension, others, nLogs, now, 17 + i));
      voicemails.set(a.username, seedVoicemails(nVm, now, 91 + i, clips));
    });
    return { logs, voicemails, cleared: new Map(), calls: new Map(), cdrDelayMs: 4000, clearAnswer: null };
  }
  state = fresh();

  const accountByExt = (ext) => accounts().find((a) => a.extension === ext);

  function visibleLogs(username) {
    const cleared = state.cleared.get(username) || new Set();
    return (state.logs.get(username) || []).filter((e) => !cleared.has(e));
  }

  function addLog(username, entry) {
    const list = state.logs.get(username) || [];
    list.unshift(entry);
    list.sort((a, b) => b.start_epoch - a.start_epoch);
    state.logs.set(username, list);
  }

  // --- call records of the calls through the SIP server ----------------------------------

  function onReport(kind, fields) {
    const ci = fields.ci || "";
    if (!ci) return;
    const now = Math.floor(Date.now() / 1000);
    if (kind === "call-start") {
      if (!state.calls.has(ci)) state.calls.set(ci, { from: fields.from || "", name: fields.name || "", to: fields.to || "", start: now, answered: 0 });
    } else if (kind === "call-answer") {
      const c = state.calls.get(ci);
      if (c && !c.answered) c.answered = now;
    } else if (kind === "call-end") {
      const c = state.calls.get(ci);
      if (!c) return;
      state.calls.delete(ci);
      const record = () => {
        const missed = !c.answered;
        const duration = missed ? 0 : Math.max(0, now - c.answered);
        const caller = accountByExt(c.from);
        const callee = accountByExt(c.to);
        const base = { start_epoch: c.start, caller_id_number: c.from, caller_destination: c.to, source_number: c.from, duration, missed_call: missed, last_arg: null };
        if (caller) addLog(caller.username, Object.assign({}, base, { caller_id_name: "", direction: "outbound" }));
        if (callee) addLog(callee.username, Object.assign({}, base, { caller_id_name: c.name || "", direction: "inbound" }));
      };
      const t = setTimeout(() => {
        timers = timers.filter((x) => x !== t);
        record();
      }, state.cdrDelayMs);
      timers.push(t);
    }
  }

  const readLog = followCallReports(stateDir, POLL_MS, onReport);

  // --- tenant REST ---------------------------------------------------------------------------

  function restRoute(method, pathname, { send, accountFor }) {
    if (method !== "GET") return null;
    let m = /^\/desktop\/calllogs\/(\d+)\/(\d+)$/.exec(pathname);
    if (m) {
      return (req, res) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        const type = Number(m[1]);
        const page = Math.max(1, Number(m[2]));
        const own = account.extension;
        let list = visibleLogs(account.username);
        if (type === 2) list = list.filter((e) => (e.missed_call === true || e.missed_call === "true") && e.caller_id_number !== own);
        else if (type !== 1) return send(res, 200, { result: "error", message: "Unknown list type" });
        const slice = list.slice((page - 1) * LOG_PAGE, page * LOG_PAGE);
        send(res, 200, { result: "success", content: { callLogs: slice, count: list.length, count2: list.filter((e) => e.missed_call === true).length } });
      };
    }
    if (pathname === "/desktop/clearlogs") {
      return (req, res) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        if (state.clearAnswer) return send(res, 200, state.clearAnswer);
        state.cleared.set(account.username, new Set(state.logs.get(account.username) || []));
        send(res, 200, { result: "success" });
      };
    }
    m = /^\/desktop\/voicemails\/(\d+)\/2$/.exec(pathname);
    if (m) {
      return (req, res) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        const page = Math.max(1, Number(m[1]));
        const list = state.voicemails.get(account.username) || [];
        const slice = list.slice((page - 1) * VM_PAGE, page * VM_PAGE).map(({ clip, ...v }) => v);
        send(res, 200, { result: "success", content: slice, count: list.length, count2: list.filter((v) => v.read_epoch === null).length });
      };
    }
    m = /^\/desktop\/playvoicemail\/([^/]+)$/.exec(pathname);
    if (m) {
      return (req, res) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        const uuid = decodeURIComponent(m[1]);
        const vm = (state.voicemails.get(account.username) || []).find((v) => v.voicemail_message_uuid === uuid);
        if (!vm) return send(res, 404, { result: "error", message: "No such voicemail" });
        if (vm.read_epoch === null) vm.read_epoch = Math.floor(Date.now() / 1000);
        // Streamed in parts, without a length, with parameters after the media type.
        res.writeHead(200, { "Content-Type": "audio/wav; charset=binary" });
        const stream = fs.createReadStream(clips[vm.clip].file, { highWaterMark: 16 * 1024 });
        stream.pipe(res);
      };
    }
    return null;
  }

  // --- control -------------------------------------------------------------------------------

  function controlRoutes(send) {
    return {
      // {username, entry}: a call record on top of the account's history.
      "POST /__sim/history/calllog": (req, res, body) => {
        const b = body || {};
        addLog(String(b.username || ""), b.entry || {});
        send(res, 200, { ok: true });
      },
      // {username, voicemail, clip?}: a message on top of the box.
      "POST /__sim/history/voicemail": (req, res, body) => {
        const b = body || {};
        const list = state.voicemails.get(String(b.username || "")) || [];
        list.unshift(Object.assign({ read_epoch: null, voicemail_message_uuid: crypto.randomUUID(), clip: Number(b.clip || 0) }, b.voicemail || {}));
        state.voicemails.set(String(b.username || ""), list);
        send(res, 200, { ok: true, uuid: list[0].voicemail_message_uuid });
      },
      // {username, uuid}: deletes one message.
      "POST /__sim/history/delete-voicemail": (req, res, body) => {
        const b = body || {};
        const list = state.voicemails.get(String(b.username || "")) || [];
        const before = list.length;
        state.voicemails.set(String(b.username || ""), list.filter((v) => v.voicemail_message_uuid !== b.uuid));
        send(res, 200, { ok: true, deleted: before - state.voicemails.get(String(b.username || "")).length });
      },
      // {username, calllogs?, voicemails?}: replaces the history with one of that many entries.
      "POST /__sim/history/fill": (req, res, body) => {
        const b = body || {};
        const account = accounts().find((a) => a.username === b.username);
        if (!account) return send(res, 404, { error: "no such account" });
        const now = Math.floor(Date.now() / 1000);
        const others = [{ ext: "1003", name: "Carol Chen" }, { ext: "1004", name: "Dave Diaz" }];
        if (b.calllogs !== undefined) state.logs.set(account.username, seedHistory(account.extension, others, Number(b.calllogs), now, 5));
        if (b.voicemails !== undefined) state.voicemails.set(account.username, seedVoicemails(Number(b.voicemails), now, 7, clips));
        state.cleared.delete(account.username);
        send(res, 200, { ok: true });
      },
      // {ms}: how long after a call ends its records appear.
      "POST /__sim/history/cdr-delay": (req, res, body) => {
        state.cdrDelayMs = Math.max(0, Number((body || {}).ms) || 0);
        send(res, 200, { ok: true });
      },
      // {answer}: GET /desktop/clearlogs answers this (null: clears again).
      "POST /__sim/history/clear-answer": (req, res, body) => {
        state.clearAnswer = (body || {}).answer || null;
        send(res, 200, { ok: true });
      },
      // {username}: the account's history as the tenant holds it.
      "POST /__sim/history/state": (req, res, body) => {
        const username = String((body || {}).username || "");
        send(res, 200, { calllogs: visibleLogs(username), voicemails: state.voicemails.get(username) || [] });
      },
    };
  }

  function reset() {
    readLog();
    for (const t of timers) clearTimeout(t);
    timers = [];
    state = fresh();
  }

  return { restRoute, controlRoutes, reset };
}

module.exports = { createHistory };
