// The contact centre's live boards as the exchange pushes them to supervisors and agents: the
// queue call board ("queueCallboard": one row per call in a queue, waiting, answered or
// abandoned), the agent board ("queueAgentboard2": the agents logged into the queues) and the
// queues' day counters ("queueConfigBoard"). A scripted frame can be pushed as given, or a
// traffic model run: callers arrive, wait, are answered by a free agent, talk and hang up, or
// give up and stay on the board as abandoned for a while. The model is seeded, and steps on a
// timer or one step per request, so tests can drive it without waiting. The supervisor
// requests the clients send ("supervisor", "supervisor2", "supervisor3": barge in, whisper,
// observe, each with the agent's extension) are recorded with the sender's extension.
"use strict";

const QUEUES = ["9001", "9002", "9003"];

// The agents the model lets answer: the serving-agent value the board gives (the exchange
// names some agents by identifier and some by extension), and the agent board's entry.
const AGENTS = [
  { serving: "agent-1002", extension: "1002", firstname: "Bob", lastname: "Baker" },
  { serving: "agent-1003", extension: "1003", firstname: "Carol", lastname: "Chen" },
  { serving: "agent-1004", extension: "1004", firstname: "Dave", lastname: "Diaz" },
  { serving: "1005", extension: "1005", firstname: "Erin", lastname: "Evans" },
];

const CALLERS = [
  ["+4930111222", "Anna Schmidt"],
  ["+4940333444", "Jonas Weber"],
  ["+4989555666", ""],
  ["+33142223344", "Claire Martin"],
  ["+442071234567", "Oliver Smith"],
  ["+4915112345678", "+4915112345678"],
  ["+14155550123", "Maya Patel"],
  ["+4969777888", "Lena Fischer"],
];

const SUPERVISOR_EVENTS = new Set(["supervisor", "supervisor2", "supervisor3"]);

// A small seeded generator (mulberry32), so a run can be repeated.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function createQueueBoards({ host, socketSide }) {
  let model = null; // the traffic model while it runs
  let timer = null;
  let recorded = []; // supervisor requests: {event, extension, from, socket, time}
  let last = { callboard: [], agentboard: [], configboard: [] };

  const epoch = () => Math.floor(Date.now() / 1000);

  function push(event, payload) {
    for (const s of socketSide.sockets()) s.emit(event, payload);
  }

  function pushFrames(frames) {
    if (frames.agentboard !== undefined) {
      last.agentboard = frames.agentboard;
      push("queueAgentboard2", frames.agentboard);
    }
    if (frames.callboard !== undefined) {
      last.callboard = frames.callboard;
      push("queueCallboard", frames.callboard);
    }
    if (frames.configboard !== undefined) {
      last.configboard = frames.configboard;
      push("queueConfigBoard", frames.configboard);
    }
  }

  // --- the traffic model -----------------------------------------------------------------

  function newModel({ seed = 1, calls = 6, now = epoch() }) {
    return {
      random: generator(seed),
      target: Math.max(0, calls),
      seq: 0,
      calls: [], // {uuid, queue, number, name, agent, state, joined, bridged, ticks}
      counters: Object.fromEntries(QUEUES.map((q) => [q, { total: 0, abandoned: 0, missed: 0 }])),
      now,
    };
  }

  function arrive(m) {
    const [number, name] = CALLERS[m.seq % CALLERS.length];
    const queue = QUEUES[Math.floor(m.random() * QUEUES.length)];
    m.seq += 1;
    m.calls.push({
      uuid: `qc-${m.seq}`,
      queue,
      number,
      name,
      agent: "",
      state: "Trying",
      joined: m.now,
      bridged: 0,
      ticks: 0,
    });
    m.counters[queue].total += 1;
  }

  function freeAgent(m) {
    const busy = new Set(m.calls.filter((c) => c.state === "Answered").map((c) => c.agent));
    const free = AGENTS.filter((a) => !busy.has(a.serving));
    return free.length ? free[Math.floor(m.random() * free.length)] : null;
  }

  // One step of the model: every call moves on by chance, then callers arrive to keep about
  // the target number of calls on the board.
  function step(m, seconds = 1) {
    m.now += seconds;
    const next = [];
    for (const c of m.calls) {
      c.ticks += 1;
      const r = m.random();
      if (c.state === "Trying") {
        if (r < 0.35) {
          const agent = freeAgent(m);
          if (agent) {
            c.state = "Answered";
            c.agent = agent.serving;
            c.bridged = m.now;
            c.ticks = 0;
          }
        } else if (r > 0.92) {
          c.state = "Abandoned";
          c.ticks = 0;
          m.counters[c.queue].abandoned += 1;
          m.counters[c.queue].missed += 1;
        }
        next.push(c);
      } else if (c.state === "Answered") {
        if (!(c.ticks > 3 && r < 0.15)) next.push(c); // hung up
      } else if (c.ticks < 8) {
        next.push(c); // abandoned calls stay on the board for a while
      }
    }
    m.calls = next;
    while (m.calls.filter((c) => c.state !== "Abandoned").length < m.target) arrive(m);
  }

  function callboardOf(m) {
    return m.calls.map((c) => ({
      uuid: c.uuid,
      queue: `${c.queue}@${host}`,
      cid_number: c.number,
      cid_name: c.name,
      serving_agent: c.agent,
      state: c.state,
      bridge_epoch: c.bridged,
      system_epoch: c.joined,
      joined_epoch: c.joined,
    }));
  }

  function configboardOf(m) {
    return QUEUES.map((q) => ({
      queue: `${q}@${host}`,
      waiting_wallboard: m.calls.filter((c) => c.queue === q && c.state === "Trying").length,
      answered_wallboard: m.calls.filter((c) => c.queue === q && c.state === "Answered").length,
      abandoned_wallboard: m.counters[q].abandoned,
      total_wallboard: m.counters[q].total,
      missed_calls: m.counters[q].missed,
    }));
  }

  function agentboard() {
    return AGENTS.map((a) => ({ extension: a.extension, firstname: a.firstname, lastname: a.lastname }));
  }

  function publishModel() {
    pushFrames({ agentboard: agentboard(), callboard: callboardOf(model), configboard: configboardOf(model) });
  }

  function stopTimer() {
    if (timer) clearInterval(timer);
    timer = null;
  }

  // --- recorded supervisor requests ------------------------------------------------------

  socketSide.onClientEvent((socket, event, args) => {
    if (!SUPERVISOR_EVENTS.has(event)) return;
    recorded.push({
      event,
      extension: args.length ? args[0] : null,
      argCount: args.length,
      from: String((socket.handshake.auth || {}).extension || ""),
      socket: socket.id,
      time: Date.now(),
    });
  });

  function controlRoutes(send) {
    return {
      // {callboard?, agentboard?, configboard?}: pushes these frames as given to every client.
      "POST /__sim/queues/push": (req, res, body) => {
        pushFrames(body || {});
        send(res, 200, { ok: true, sockets: socketSide.sockets().length });
      },
      // {seed?, calls?, intervalMs?}: starts the traffic model and pushes its first frames;
      // with intervalMs (at least 100) it steps on its own, else only on /__sim/queues/step.
      "POST /__sim/queues/live": (req, res, body) => {
        const b = body || {};
        stopTimer();
        model = newModel({ seed: Number(b.seed || 1), calls: Number(b.calls ?? 6) });
        step(model, 0);
        publishModel();
        const interval = Number(b.intervalMs || 0);
        if (interval > 0) {
          timer = setInterval(() => {
            step(model);
            publishModel();
          }, Math.max(100, interval));
          timer.unref();
        }
        send(res, 200, { ok: true, callboard: last.callboard });
      },
      // {count?}: moves the model on count steps (one second of traffic each) and pushes.
      "POST /__sim/queues/step": (req, res, body) => {
        if (!model) return send(res, 409, { error: "the traffic model is not running" });
        const count = Math.max(1, Math.min(1000, Number((body || {}).count || 1)));
        for (let i = 0; i < count; i++) step(model);
        publishModel();
        send(res, 200, { ok: true, callboard: last.callboard });
      },
      "POST /__sim/queues/stop": (req, res) => {
        stopTimer();
        model = null;
        send(res, 200, { ok: true });
      },
      // The frames last pushed.
      "GET /__sim/queues/boards": (req, res) => send(res, 200, last),
      // The supervisor requests the clients sent.
      "GET /__sim/queues/supervisor": (req, res) => send(res, 200, recorded),
    };
  }

  function reset() {
    stopTimer();
    model = null;
    recorded = [];
    last = { callboard: [], agentboard: [], configboard: [] };
  }

  return { controlRoutes, reset, close: stopTimer };
}

module.exports = { createQueueBoards };
