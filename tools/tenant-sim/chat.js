// The tenant's customer-chat server: the thread list in pages (POST /chatadmin), conversation
// history (GET /chatadmin/chats/<channel>/1/<key>/<offset>), the CSV export
// (POST /chatadmin/getassign), and the chat side of the Socket.IO connection: it answers the
// agent's registration ("login session" after the agent login, the queue's online agents and
// settings after the queue join), takes the agent's messages on each channel's send event and
// answers with the server's copy on that channel's queue event, and lets tests push customer
// messages on any channel. Every chat event the client emits is recorded with its payload's
// JSON text (member order as sent).
"use strict";

const { encodePng } = require("./png");
const chatData = require("./chat-data");

const CHANNELS = {
  website: { code: 1, queueEvent: "queue", sendEvent: "communicate" },
  facebook: { code: 3, queueEvent: "queue2", sendEvent: "communicate4" },
  whatsapp: { code: 2, queueEvent: "queue3", sendEvent: "communicate3" },
  telnyx: { code: 4, queueEvent: "queue5", sendEvent: "communicate5" },
  twilio: { code: 5, queueEvent: "queue6", sendEvent: "communicate6" },
  telegram: { code: 6, queueEvent: "queue7", sendEvent: "communicate7" },
  line: { code: 7, queueEvent: "queue8", sendEvent: "communicate8" },
};
const CHAT_EVENTS = ["communicate", "communicate3", "communicate4", "communicate5", "communicate6", "communicate7", "communicate8"];
const FIRST_PAGE = 20;
// The largest file an agent's message may carry (what the desktop allows, 20 MB).
const MAX_UPLOAD_BYTES = 20 * 1024 * 1024;
const UPLOAD_TYPES = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  pdf: "application/pdf",
  txt: "text/plain",
  svg: "image/svg+xml",
};

// A PNG of w x h pixels: a diagonal gradient between two colours (no image library needed).
function makePng(w, h, from, to) {
  return encodePng(w, h, (x, y) => {
    const t = (x / w + y / h) / 2;
    return [0, 1, 2].map((i) => Math.round(from[i] + (to[i] - from[i]) * t));
  });
}

// The content of a seeded upload, by its extension.
function seededUpload(path) {
  const ext = path.split(".").pop().toLowerCase();
  if (ext === "png" || ext === "jpg" || ext === "jpeg") {
    return { bytes: makePng(640, 420, [53, 157, 217], [34, 197, 94]), type: "image/png" };
  }
  const text = `Seeded file ${path}\n`.repeat(200);
  return { bytes: Buffer.from(text, "utf8"), type: UPLOAD_TYPES[ext] || "application/octet-stream" };
}

// A file name as the upload path may carry it: letters, digits, ".", "_" and "-".
function uploadName(name) {
  const clean = String(name || "file").replace(/[^A-Za-z0-9._-]/g, "_").replace(/\.\.+/g, ".");
  return clean.replace(/^[.]+/, "") || "file";
}
const HISTORY_PAGE = 25;

function createChat({ host, data, accountFor }) {
  let state = fresh();
  let sockets = () => [];

  function fresh() {
    const started = Date.now();
    const threads = chatData.conversations(host).map((c, i) => {
      let uid = 0;
      const messages = c.messages.map((x) => ({ uid: `${c.id}-m${++uid}`, from: x.from, time: started - x.minutes * 60000, text: x.text }));
      return { ...c, order: i, messages };
    });
    // Files on the chat host: the seeded uploads the conversations name, and what agents send.
    const uploads = new Map();
    for (const t of threads) {
      for (const m of t.messages) {
        if (/^chat_file_upload\//.test(m.text)) uploads.set("/" + m.text, seededUpload(m.text));
      }
    }
    return {
      threads,
      uploads,
      emits: [], // {id, event, text, keys, time}: what the client emitted on the chat events
      autoLoginSession: true, // answer the agent login with "login session"
      settings: chatData.chatSettings(),
    };
  }

  // The key the history address names a conversation by.
  function historyParam(t) {
    const our = t.ourNumber || "";
    switch (t.channel) {
      case "website":
        return `${t.email}-${t.id}`;
      case "facebook":
        return t.email;
      case "whatsapp":
        return `${t.id}-${t.email}`;
      case "telnyx":
      case "twilio":
        return `${our}:${our}-${t.username}`;
      default:
        return `${t.id}:${t.id}-${t.email}`;
    }
  }

  function lastOf(t) {
    return t.messages[t.messages.length - 1];
  }

  // A conversation as the thread list and the queue events carry it.
  function listing(t) {
    const last = lastOf(t);
    const out = {
      messageType: t.channel,
      id: t.id,
      email: t.email,
      username: t.username,
      roomID: t.roomID,
      allocated_room: t.room,
      chatUpdated: last ? Math.floor(last.time / 1000) : undefined,
      agent_unread: String(t.unread),
      assigned_agent: JSON.stringify(t.assigned),
      seen: t.seen || [],
      matchedQueueIds: [t.queue],
      last_message: last ? last.text : "",
    };
    if (t.referenceName) out.referenceName = t.referenceName;
    if (t.pageId) out.page_id = t.pageId;
    if (t.appId) out.appId = t.appId;
    if (t.ourNumber) out.our_number = t.ourNumber;
    if (t.rediskey) out.rediskey = t.rediskey;
    if (t.phonenumb) out.phonenumb = t.phonenumb;
    if (t.currentIp) out.currentIp = t.currentIp;
    return out;
  }

  // One message event on the channel's queue event: the conversation and the message.
  function messageEvent(t, msg) {
    const out = { ...listing(t), message: msg.text, uid: msg.uid, time: msg.time, sender_username: msg.from };
    if (["facebook", "whatsapp", "telegram"].includes(t.channel)) out.from = msg.from;
    return out;
  }

  function sorted() {
    return [...state.threads].sort((a, b) => (lastOf(b) ? lastOf(b).time : 0) - (lastOf(a) ? lastOf(a).time : 0));
  }

  function emitAll(event, payload) {
    for (const s of sockets()) s.emit(event, payload);
  }

  // -------------------------------------------------------------------------------------
  // REST
  // -------------------------------------------------------------------------------------

  function threadPage(req, res, body, send) {
    const account = accountFor(req);
    if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
    const b = body || {};
    const status = { 1: "NEW", 2: "ACTIVE", 3: "CLOSED" }[String(b.type)] || null;
    const owner = String(b.owner || account.extension);
    const all = String(b.all) === "true";
    // The agent's queues: the agents4 entries of the agent's identifiers.
    const startup = data.startupData(account, host);
    const uuids = new Set([startup.agentuuid, ...(startup.agentuuid2 || [])]);
    const queues = new Set(startup.agents4.filter((e) => uuids.has(Object.keys(e)[0])).map((e) => Object.values(e)[0]));
    const matching = sorted().filter((t) => {
      if (status && t.room !== status) return false;
      if (all) return queues.has(t.queue) || t.assigned.some((a) => a.startsWith(owner));
      return t.assigned.some((a) => a === owner || a.startsWith(owner + "-Agent-"));
    });
    const page = Number(b.page || 1);
    if (page <= 1) {
      const size = Number(b.count) || FIRST_PAGE;
      const content = matching.slice(0, size).map(listing);
      return send(res, 200, { result: "success", content, total: matching.length, hasMore: matching.length > content.length });
    }
    const offset = Number(b.count) || 0;
    const content = matching.slice(offset, offset + FIRST_PAGE).map(listing);
    send(res, 200, { result: "success", content, total: matching.length, next: offset + content.length < matching.length });
  }

  function history(req, res, parts, send) {
    if (!accountFor(req)) return send(res, 401, { result: "error", message: "Unauthorized" });
    const [code, , rawKey, rawOffset] = parts;
    let key;
    try {
      key = decodeURIComponent(rawKey);
    } catch (_) {
      return send(res, 400, { result: "error", message: "Bad key" });
    }
    const t = state.threads.find((x) => String(CHANNELS[x.channel].code) === code && historyParam(x) === key);
    if (!t) return send(res, 200, { result: "error", message: "No such conversation", hasMore: false });
    const offset = Number(rawOffset || 0);
    const end = Math.max(0, t.messages.length - offset);
    const start = Math.max(0, end - HISTORY_PAGE);
    const content = [];
    for (const msg of t.messages.slice(start, end)) {
      content.push(msg.uid, t.id, msg.from, String(Math.floor(msg.time / 1000)), msg.text);
    }
    send(res, 200, { result: "success", content, hasMore: start > 0 });
  }

  function csvExport(req, res, body, send) {
    if (!accountFor(req)) return send(res, 401, { result: "error", message: "Unauthorized" });
    const list = Array.isArray((body || {}).clientmessagelist) ? body.clientmessagelist : [];
    const conversations = list.map((entry) => ({ member: entry.member, result: "success" }));
    send(res, 200, { result: "success", message: "The export is on its way by e-mail.", conversations });
  }

  // Routes with a fixed path, and the history route (its path carries the key).
  function restRoutes(send) {
    return {
      "POST /chatadmin": (req, res, body) => threadPage(req, res, body, send),
      "POST /chatadmin/getassign": (req, res, body) => csvExport(req, res, body, send),
    };
  }
  function restRoute(method, pathname, send) {
    // The chat's own files, by their path as stored (names with blanks or letters outside
    // ASCII arrive percent-encoded); any other path falls through to the simulator's general files.
    let stored = pathname;
    try {
      stored = decodeURIComponent(pathname);
    } catch (_) {
      stored = pathname;
    }
    if (method === "GET" && (state.uploads.has(pathname) || state.uploads.has(stored))) {
      return (req, res) => {
        const file = state.uploads.get(state.uploads.has(pathname) ? pathname : stored);
        res.writeHead(200, { "Content-Type": file.type, "Content-Length": file.bytes.length });
        res.end(file.bytes);
      };
    }
    const match = /^\/chatadmin\/chats\/(\d+)\/(\d+)\/([^/]*)\/(\d*)\/?$/.exec(pathname);
    if (method !== "GET" || !match) return null;
    return (req, res) => history(req, res, match.slice(1), send);
  }

  // -------------------------------------------------------------------------------------
  // Socket.IO
  // -------------------------------------------------------------------------------------

  // The conversation an agent's message on a send event is for.
  function threadForSend(event, p) {
    const channel = Object.keys(CHANNELS).find((c) => CHANNELS[c].sendEvent === event);
    return state.threads.find((t) => {
      if (t.channel !== channel) return false;
      switch (channel) {
        case "website":
          return t.id === p.id;
        case "whatsapp":
          return t.id === p.to;
        case "facebook":
        case "telnyx":
        case "twilio":
          return t.email === p.sender_id;
        default:
          return t.id === p.client_ID;
      }
    });
  }

  // The files of an agent's message: "filesData" [{name, size, type, fileBuffer}] on most
  // channels, "fileInfo" [{name, size, type}] with "fileBuffer" [base64] on the website.
  function filesOf(p) {
    if (Array.isArray(p.filesData)) return p.filesData.map((f) => ({ name: f.name, type: f.type, data: f.fileBuffer }));
    if (Array.isArray(p.fileInfo)) {
      const buffers = Array.isArray(p.fileBuffer) ? p.fileBuffer : [];
      return p.fileInfo.map((f, i) => ({ name: f.name, type: f.type, data: buffers[i] }));
    }
    return [];
  }

  function onAgentMessage(event, p) {
    const t = threadForSend(event, p);
    if (!t) return;
    const from = `${p.sender_username}-Agent`;
    const texts = [];
    // Each file becomes an upload on the chat host and a message naming its path.
    for (const f of filesOf(p)) {
      const bytes = Buffer.from(String(f.data || ""), "base64");
      if (bytes.length === 0 || bytes.length > MAX_UPLOAD_BYTES) continue;
      const path = `chat_file_upload/${t.channel}/${uploadName(t.id)}/${Date.now()}-${uploadName(f.name)}`;
      state.uploads.set("/" + path, { bytes, type: String(f.type || "application/octet-stream") });
      texts.push(path);
    }
    const text = String(p.message || "");
    if (text || texts.length === 0) texts.push(text);
    for (const body of texts) {
      const msg = { uid: `${t.id}-m${t.messages.length + 1}`, from, time: Date.now(), text: body };
      t.messages.push(msg);
      t.unread = 0;
      // The server's copy of the agent's message, on the conversation's channel.
      emitAll(CHANNELS[t.channel].queueEvent, messageEvent(t, msg));
    }
  }

  function onCommunicate(socket, p) {
    const type = String(p.type);
    if (type === "3") {
      socket.data.chatAgent = String(p.agent_extension || "");
      if (!state.autoLoginSession) return;
      const account = data.accounts(host).find((a) => a.extension === socket.data.chatAgent);
      const mode = account ? data.startupData(account, host).permissionMode : 0;
      socket.emit("login session", { permissionMode: mode, agent: socket.data.chatAgent });
    } else if (type === "7") {
      socket.emit("queueOnline", [sockets().map((s) => s.data.chatAgent).filter(Boolean)]);
      socket.emit("queue_settings", state.settings);
      socket.emit("queueChatSettings", chatData.chatPermissions());
    } else if (type === "2") {
      onAgentMessage("communicate", p);
    } else if (type === "10") {
      const t = state.threads.find((x) => x.email === p.to && p.client_key && String(p.client_key).startsWith(x.id));
      if (!t) return;
      t.unread = 0;
      emitAll("queue_update", listing(t));
    } else if (type === "16") {
      state.settings = {
        email: p.email,
        enable: p.enable,
        selectedAI: p.aiProvider,
        gemini: p.geminiToken,
        chatgpt: p.chatgptToken,
        brain: p.brain,
        aiEnable: p.aiEnable,
      };
      emitAll("queue_settings", state.settings);
    } else if (type === "search") {
      const term = String(p.searchTerm || "").toLowerCase();
      const content = state.threads.filter((t) => t.messages.some((x) => x.text.toLowerCase().includes(term))).map(listing);
      socket.emit("searchResponse", { result: "success", content });
    }
  }

  // Registered on every new connection.
  function attach(socket) {
    socket.onAny((event, ...args) => {
      if (!CHAT_EVENTS.includes(event)) return;
      const payload = args[0];
      state.emits.push({
        id: socket.id,
        event,
        text: JSON.stringify(payload === undefined ? null : payload),
        keys: payload && typeof payload === "object" ? Object.keys(payload) : [],
        time: Date.now(),
      });
      if (!payload || typeof payload !== "object") return;
      if (event === "communicate") onCommunicate(socket, payload);
      else onAgentMessage(event, payload);
    });
  }

  // -------------------------------------------------------------------------------------
  // Control for tests (/__sim/chat/...)
  // -------------------------------------------------------------------------------------

  function controlRoutes(send) {
    const ok = (res, extra = {}) => send(res, 200, Object.assign({ ok: true }, extra));
    return {
      "GET /__sim/chat/emits": (req, res) => send(res, 200, state.emits),
      "DELETE /__sim/chat/emits": (req, res) => {
        state.emits = [];
        ok(res);
      },
      "GET /__sim/chat/threads": (req, res) =>
        send(res, 200, sorted().map((t) => ({ ...listing(t), historyKey: historyParam(t), messageCount: t.messages.length }))),
      // {autoLoginSession?}: whether the agent login is answered with "login session".
      "POST /__sim/chat/config": (req, res, body) => {
        const b = body || {};
        if (b.autoLoginSession !== undefined) state.autoLoginSession = !!b.autoLoginSession;
        ok(res);
      },
      // {path, size?, text?, type?}: a file on the chat host at "/" + path (size bytes of a
      // repeating pattern, or the text).
      "POST /__sim/chat/file": (req, res, body) => {
        const b = body || {};
        const bytes = b.text !== undefined ? Buffer.from(String(b.text), "utf8") : Buffer.alloc(Number(b.size) || 0, "tesmo-");
        state.uploads.set("/" + String(b.path || ""), { bytes, type: String(b.type || "application/octet-stream") });
        ok(res, { size: bytes.length });
      },
      // The files agents sent, by path, with their sizes.
      "GET /__sim/chat/files": (req, res) =>
        send(res, 200, [...state.uploads.entries()].map(([path, f]) => ({ path, size: f.bytes.length, type: f.type }))),
      // {channel, id?, text, from?, fields?}: a customer writes. Without id (or with an id no
      // conversation has) a new conversation starts with fields (email, username, ...). The
      // message goes out on the channel's queue event to every connection.
      "POST /__sim/chat/customer-message": (req, res, body) => {
        const b = body || {};
        const channel = CHANNELS[b.channel] ? b.channel : "website";
        let t = state.threads.find((x) => x.channel === channel && x.id === b.id);
        if (!t) {
          const f = b.fields || {};
          t = {
            channel,
            id: b.id || `${channel.slice(0, 2)}-${Date.now().toString(16)}`,
            email: f.email || "",
            username: f.username || "",
            roomID: f.roomID || `room-${state.threads.length + 5700}`,
            ourNumber: f.ourNumber,
            pageId: f.pageId,
            appId: f.appId,
            phonenumb: f.phonenumb,
            queue: f.queue || "9001",
            room: "NEW",
            assigned: [],
            unread: 0,
            order: state.threads.length,
            messages: [],
          };
          state.threads.push(t);
        }
        const first = (t.username || "Customer").split(/\s+/)[0].replace(/[^A-Za-z0-9+]/g, "");
        const msg = { uid: `${t.id}-m${t.messages.length + 1}`, from: b.from || `${first}-Client`, time: Date.now(), text: String(b.text || "") };
        t.messages.push(msg);
        t.unread += 1;
        const payload = messageEvent(t, msg);
        emitAll(CHANNELS[channel].queueEvent, payload);
        ok(res, { event: CHANNELS[channel].queueEvent, payload });
      },
    };
  }

  return {
    attach,
    restRoutes,
    restRoute,
    controlRoutes,
    setSockets: (fn) => {
      sockets = fn;
    },
    reset: () => {
      state = fresh();
    },
  };
}

module.exports = { createChat, CHANNELS };
