// The tenant's agent desk as the real-time channel shows it: agent status codes set over REST
// (POST /api/auxcodes) and echoed as "status" events for every agent id of the user, the
// favourites each user keeps (the channel's "favorite"/"unfavorite", acknowledged), and a
// directory of extensions of any size with their presence lamps, pushed as "status",
// "profile", "presenceSnapshot" and "ringProgress" events.
"use strict";

function createPresence({ data, accountFor, socketSide }) {
  let state = fresh();

  function fresh() {
    return {
      size: 0, // extra generated extensions in the directory (0: the tenant's own five)
      keys: 0, // BLF keys on the generated extensions (0: the tenant's own keys)
      favorites: new Map(), // username -> [extension]
      codes: new Map(), // agent id -> {global, queues: {queue: name}}
      refuseFavorites: false,
      hideAgentIds: false, // the start-up data names none of the user's agent ids
    };
  }

  const accounts = () => data.accounts();
  const accountOfExtension = (ext) => accounts().find((a) => a.extension === ext) || null;

  // A generated colleague: extensions 2000 onwards, with names and presence that vary.
  const first = ["Ann", "Ben", "Cleo", "Dan", "Eva", "Finn", "Gus", "Hana", "Ivo", "Jade", "Kai", "Lea"];
  const last = ["Ortiz", "Park", "Quinn", "Reyes", "Silva", "Tanaka", "Ueda", "Vance", "Weiss", "Xu", "Young", "Zeller"];
  const notes = ["", "", "Lunch", "Meeting", "Training", "Back at 14:00"];
  function generated(i) {
    const ext = String(2000 + i);
    return {
      extension: ext,
      extension2: "",
      email: `user${ext}@tenant.example`,
      firstname: first[i % first.length],
      lastname: last[Math.floor(i / first.length) % last.length],
      image: "",
      status: String(i % 5),
      status2: notes[i % notes.length],
      custom: i % 5 === 3 ? "#26A69A" : "",
    };
  }

  function directory(base) {
    const rows = base.slice();
    for (let i = 0; i < state.size; i++) rows.push(generated(i));
    return rows;
  }

  function favoritesOf(account, base) {
    if (!state.favorites.has(account.username)) state.favorites.set(account.username, (base || []).slice());
    return state.favorites.get(account.username);
  }

  // The start-up data as this module's state changes it: the directory, the keys, favourites.
  function decorateStartup(account, body) {
    const out = Object.assign({}, body);
    out.content = directory(body.content || []);
    out.favorites = favoritesOf(account, body.favorites).slice();
    // The agent's overall code as the exchange has it now (set here or at another desk).
    for (const agent of agentIdsOf(account)) {
      const entry = state.codes.get(agent);
      const code = entry && entry.global && data.auxCodes().find((c) => c.auxcode_status === entry.global);
      if (code) {
        out.auxcodeStatus = code.auxcode_uuid;
        break;
      }
    }
    if (state.hideAgentIds) {
      delete out.agentuuid;
      out.agentuuid2 = [];
    }
    if (state.keys > 0) {
      const n = Math.min(state.keys, state.size);
      out.blfEntries = Array.from({ length: n }, () => "BLF");
      out.blfValues = Array.from({ length: n }, (_, i) => String(2000 + i));
    }
    return out;
  }

  function agentIdsOf(account) {
    const startup = data.startupData(account, "");
    return [startup.agentuuid, ...(startup.agentuuid2 || [])].filter(Boolean);
  }

  function broadcast(event, payload) {
    for (const s of socketSide.sockets()) s.emit(event, payload);
  }

  // POST /api/auxcodes: auxcode_type 3, auxcode_uuid, auxcode_status, queue_extension.
  function restRoutes(send) {
    return {
      "POST /api/auxcodes": (req, res, body) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        const b = body || {};
        const code = data.auxCodes().find((c) => c.auxcode_uuid === String(b.auxcode_uuid || ""));
        if (String(b.auxcode_type || "") !== "3" || !code || code.auxcode_status !== String(b.auxcode_status || "")) {
          return send(res, 400, { result: "error", message: "Unknown status code" });
        }
        const queue = String(b.queue_extension || "0");
        send(res, 200, { result: "success" });
        // The exchange tells every desk (this user's own included) about the change, once per
        // agent id of the user, as it does for a change made anywhere.
        for (const agent of agentIdsOf(account)) {
          const entry = state.codes.get(agent) || { global: "", queues: {} };
          if (queue === "0") {
            entry.global = code.auxcode_status;
            entry.queues = {};
          } else {
            entry.queues[queue] = code.auxcode_status;
          }
          state.codes.set(agent, entry);
          const event = { agent, auxcode: code.auxcode_status, extension: account.extension };
          if (queue !== "0") event.queue_extension = queue;
          setTimeout(() => broadcast("status", event), 20);
        }
      },
    };
  }

  // "favorite"/"unfavorite" with the extension: stored per user and acknowledged.
  function answerFavorite(socket, event, args) {
    const ext = String(args[0] || "").trim();
    const account = accountOfExtension(String((socket.handshake.auth || {}).extension || ""));
    if (!ext || !account || state.refuseFavorites) return { ok: false, reason: "refused" };
    const list = favoritesOf(account, data.startupData(account, "").favorites);
    const at = list.indexOf(ext);
    if (event === "favorite" && at < 0) list.push(ext);
    if (event === "unfavorite" && at >= 0) list.splice(at, 1);
    return { ok: true, favorites: list.slice() };
  }
  socketSide.onAck("favorite", (socket, args) => answerFavorite(socket, "favorite", args));
  socketSide.onAck("unfavorite", (socket, args) => answerFavorite(socket, "unfavorite", args));

  // A busy tenant's lamp traffic: count events over the directory's extensions, alternating
  // "status" changes and "ringProgress" frames; the last frame is empty (all calls over).
  function burst(count) {
    const exts = directory(data.startupData(accounts()[0], "").content || []).map((r) => r.extension);
    const marks = ["Available", "Lunch", "Meeting", "Wrap-up", "Logged Out"];
    for (let i = 0; i < count; i++) {
      const ext = exts[i % exts.length];
      if (i % 2 === 0) {
        broadcast("status", { extension: ext, auxcode: marks[i % marks.length], agent: "agent-" + ext });
      } else {
        const dest = exts[(i * 7) % exts.length];
        broadcast("ringProgress", { row_count: 1, rows: [{ cid_num: "+4930555" + (i % 1000), dest }] });
      }
    }
    broadcast("ringProgress", { row_count: 0, rows: [] });
  }

  function controlRoutes(send) {
    return {
      // {size, keys?}: the directory gets size generated colleagues (extensions 2000...), and
      // keys BLF keys on the first of them; {size: 0} goes back to the tenant's own.
      "POST /__sim/presence/directory": (req, res, body) => {
        const b = body || {};
        state.size = Math.max(0, Math.min(Number(b.size) || 0, 20000));
        state.keys = Math.max(0, Number(b.keys) || 0);
        send(res, 200, { ok: true, size: state.size });
      },
      // {count}: that many lamp events to every connected desk (at most 100000).
      "POST /__sim/presence/burst": (req, res, body) => {
        const count = Math.max(0, Math.min(Number((body || {}).count) || 0, 100000));
        burst(count);
        send(res, 200, { ok: true, count });
      },
      // {refuse: bool}: favourite changes are refused from now on (or taken again).
      "POST /__sim/presence/refuse-favorites": (req, res, body) => {
        state.refuseFavorites = !!(body || {}).refuse;
        send(res, 200, { ok: true });
      },
      // {hide: bool}: the start-up data names none of the user's agent ids from now on (the
      // "status" events still carry them).
      "POST /__sim/presence/hide-agent-ids": (req, res, body) => {
        state.hideAgentIds = !!(body || {}).hide;
        send(res, 200, { ok: true });
      },
      // {agent, auxcode, queue_extension?, extension?}: another desk changed an agent's code.
      "POST /__sim/presence/agent-status": (req, res, body) => {
        const b = body || {};
        const event = { agent: String(b.agent || ""), auxcode: String(b.auxcode || "") };
        const code = data.auxCodes().find((c) => c.auxcode_status.toLowerCase() === event.auxcode.toLowerCase());
        if (code && event.agent) {
          const entry = state.codes.get(event.agent) || { global: "", queues: {} };
          if (b.queue_extension === undefined || String(b.queue_extension) === "0") {
            entry.global = code.auxcode_status;
            entry.queues = {};
          } else {
            entry.queues[String(b.queue_extension)] = code.auxcode_status;
          }
          state.codes.set(event.agent, entry);
        }
        if (b.queue_extension !== undefined) event.queue_extension = String(b.queue_extension);
        if (b.extension !== undefined) event.extension = String(b.extension);
        broadcast("status", event);
        send(res, 200, { ok: true });
      },
      "GET /__sim/presence/favorites": (req, res) => send(res, 200, Object.fromEntries(state.favorites)),
    };
  }

  return {
    restRoutes,
    controlRoutes,
    decorateStartup,
    reset: () => {
      state = fresh();
    },
  };
}

module.exports = { createPresence };
