// The tenant's team chat (the agents' internal rooms) on the Socket.IO side: every request
// the desktop sends as "communicate" with a team chat type ("getgroupchats",
// "getgroupchatmessages", "readgroupchat", "sendgroupchatmessage", "creategroupchat",
// "updategroupchat", "leavegroupchat", "searchgroupchatmessages", "agentgroupglobalsearch") is
// answered with the server's "group chat ..." events. Rooms have several members; a member who
// is not connected is played by the tests (/__sim/teamchat/message). Files sent in a room (up to
// 20 MB, as base64 in the request; the Socket.IO server's message limit is sized for them in
// socket.js) become downloads on the REST port under /team_chat_upload/.
//
// A room list or a history asked for with "maxMessageBytes" (the largest message the client's
// channel takes) is made to fit it: the longest previews are cut and every message that does not
// fit (the newest are kept first) is replaced by a short entry with its id, "tooLarge" and its
// size. Without the key (or with /__sim/teamchat/config {"honourLimit": false}, a server that
// ignores it) everything is sent whole.
//
// Control for tests (/__sim/teamchat/...): the rooms, a member writes, answers held back (to
// test time-outs and late answers) and released, and the requests received.
"use strict";

const MAX_TEXT = 500;
// Room for the event's name and envelope around the listed content.
const ENVELOPE_BYTES = 64 * 1024;
const PREVIEW_CUT = 1000;
const MAX_FILE_BYTES = 20 * 1024 * 1024;
const TYPES = [
  "getgroupchats",
  "getgroupchatmessages",
  "readgroupchat",
  "sendgroupchatmessage",
  "creategroupchat",
  "updategroupchat",
  "leavegroupchat",
  "searchgroupchatmessages",
  "agentgroupglobalsearch",
];

function createTeamChat({ host, restPort, data, socketSide }) {
  let state = fresh();

  function member(ext) {
    const d = data.startupData(data.accounts(host)[0], host).content.find((x) => x.extension === ext);
    return d || { extension: ext, extension2: "", firstname: "", lastname: "" };
  }
  // The stored form of a member: the two extensions swapped, as the real server keeps them.
  function stored(ext) {
    const m = member(ext);
    return { extension: m.extension2 || "", extension2: m.extension, firstname: m.firstname || "", lastname: m.lastname || "" };
  }
  function nameOf(ext) {
    const m = member(ext);
    return [m.firstname, m.lastname].filter(Boolean).join(" ") || ext;
  }

  function fresh() {
    const now = Date.now();
    const rooms = new Map();
    let seq = 0;
    const seed = (id, name, memberIds, createdBy, lines) => {
      const room = {
        id,
        name,
        queue: "team",
        groupKey: `team:${id}`,
        createdBy,
        memberIds,
        createdAt: now - 3 * 86400000,
        messages: [],
        unread: {},
      };
      for (const [minutes, from, text] of lines) {
        room.messages.push({
          id: `tm-${++seq}`,
          groupId: id,
          queue: "team",
          senderExtension: from,
          senderName: nameOf(from),
          message: text,
          timestamp: now - minutes * 60000,
          attachments: [],
          seen: [from],
        });
      }
      rooms.set(id, room);
    };
    seed("agent-group-1700000000001", "Sales Team", ["1001", "1003", "1004"], "1001", [
      [1500, "1003", "Morning all, the new price list is in the shared folder."],
      [1490, "1001", "Thanks Carol, I will use it for the afternoon calls."],
      [95, "1004", "Can someone take the 3 pm demo? I am in training."],
      [90, "1003", "I can do it if nobody else is free."],
    ]);
    seed("agent-group-1700000000002", "Support Desk", ["1001", "1002"], "1002", [
      [40, "1002", "The printer queue ticket is solved, closing it now."],
    ]);
    return {
      rooms,
      seq,
      uploads: new Map(), // path -> {bytes, type}
      held: [], // {type, fn}: answers held back
      hold: new Set(), // request types whose answers are held back
      refuse: new Map(), // request type -> the server's text: refused with it
      requests: [], // {type, keys, time}
      honourLimit: true, // answers fit the client's "maxMessageBytes"
    };
  }

  const socketsOf = () => socketSide.sockets();
  const aliasesOf = (socket) => (socket.data && socket.data.teamAliases) || [];
  const isMember = (room, aliases) => aliases.some((a) => room.memberIds.includes(a));

  // The limit a request names, or 0 for none.
  function limitOf(p) {
    const n = Number(p.maxMessageBytes);
    return state.honourLimit && Number.isFinite(n) && n > 0 ? n : 0;
  }
  const bytesOf = (value) => Buffer.byteLength(JSON.stringify(value));

  // Room maps whose previews fit the limit: the longest ones are cut until the list fits.
  function fitRooms(content, limit) {
    if (!limit) return content;
    const budget = limit - ENVELOPE_BYTES;
    const out = content.map((r) => ({ ...r }));
    let total = bytesOf(out);
    while (total > budget) {
      const longest = out.reduce((a, b) => (b.lastMessage.length > a.lastMessage.length ? b : a), out[0]);
      if (!longest || longest.lastMessage.length <= PREVIEW_CUT) break;
      longest.lastMessage = longest.lastMessage.slice(0, PREVIEW_CUT);
      total = bytesOf(out);
    }
    return out;
  }

  // A history that fits the limit: newest first, a message that does not fit any more is
  // replaced by its short entry.
  function fitHistory(messages, limit) {
    if (!limit) return messages;
    let budget = limit - ENVELOPE_BYTES;
    const out = [];
    for (let i = messages.length - 1; i >= 0; i--) {
      const m = messages[i];
      const size = bytesOf(m);
      if (size <= budget) {
        out.unshift(m);
        budget -= size;
        continue;
      }
      const stub = { id: m.id, groupId: m.groupId, queue: m.queue, senderExtension: m.senderExtension, senderName: m.senderName,
        timestamp: m.timestamp, seen: m.seen, tooLarge: true, size };
      out.unshift(stub);
      budget -= bytesOf(stub);
    }
    return out;
  }

  function roomMap(room, forExt) {
    const last = room.messages[room.messages.length - 1];
    return {
      id: room.id,
      name: room.name,
      queue: room.queue,
      groupKey: room.groupKey,
      createdBy: room.createdBy,
      memberIds: room.memberIds,
      members: room.memberIds.filter((e) => e !== forExt).map(stored),
      memberCount: room.memberIds.length,
      unreadCount: room.unread[forExt] || 0,
      lastMessage: last ? last.message || "Attachment" : "",
      lastMessageAt: last ? last.timestamp : undefined,
      createdAt: room.createdAt,
    };
  }

  // Sends now, or later when answers of that request type are held back.
  function answer(type, fn) {
    if (state.hold.has(type)) state.held.push({ type, fn });
    else fn();
  }

  // To every connection whose agent is a member (and to the asking connection).
  function toMembers(room, event, payload, also) {
    for (const s of socketsOf()) {
      if (s === also || isMember(room, aliasesOf(s))) s.emit(event, payload);
    }
  }

  function addMessage(room, from, text, extra = {}) {
    const msg = {
      id: `tm-${++state.seq}`,
      groupId: room.id,
      queue: room.queue,
      senderExtension: from,
      senderName: extra.senderName || nameOf(from),
      message: text,
      timestamp: Date.now(),
      attachments: extra.attachments || [],
      seen: [from],
    };
    if (extra.system) msg.messageType = "system";
    if (extra.unreadIncrement === false) msg.unreadIncrement = false;
    room.messages.push(msg);
    if (!extra.system && extra.unreadIncrement !== false) {
      for (const e of room.memberIds) if (e !== from) room.unread[e] = (room.unread[e] || 0) + 1;
    }
    return msg;
  }

  function broadcastMessage(room, msg, also) {
    toMembers(room, "group chat message", { result: "success", id: room.id, message: msg, memberIds: room.memberIds, groupKey: room.groupKey }, also);
  }

  function onRequest(socket, p) {
    const type = String(p.type || "");
    if (!TYPES.includes(type)) return;
    const aliases = (Array.isArray(p.extensions) ? p.extensions : [p.extension]).map(String).filter(Boolean);
    socket.data.teamAliases = aliases;
    const me = String(p.extension || aliases[0] || "");
    state.requests.push({ type, keys: Object.keys(p), time: Date.now() });
    const room = state.rooms.get(String(p.id || ""));
    const fail = (event, message, extra = {}) => answer(type, () => socket.emit(event, { result: "error", id: p.id, message, ...extra }));
    if (state.refuse.has(type)) {
      const event = { sendgroupchatmessage: "group chat message", getgroupchats: "group chat list", getgroupchatmessages: "group chat messages" }[type];
      if (event) return fail(event, state.refuse.get(type));
    }
    const needRoom = (event) => {
      if (room && isMember(room, aliases)) return true;
      fail(event, "You are not a member of this room.");
      return false;
    };

    switch (type) {
      case "getgroupchats": {
        const content = fitRooms([...state.rooms.values()].filter((r) => isMember(r, aliases)).map((r) => roomMap(r, me)), limitOf(p));
        answer(type, () => socket.emit("group chat list", { result: "success", content }));
        break;
      }
      case "getgroupchatmessages": {
        if (!needRoom("group chat messages")) break;
        // Made when asked: messages written while the answer is on its way are not in it.
        const content = fitHistory(room.messages.slice(-200), limitOf(p));
        answer(type, () => socket.emit("group chat messages", { result: "success", id: room.id, queue: room.queue, content }));
        break;
      }
      case "readgroupchat": {
        if (!room || !isMember(room, aliases)) break;
        room.unread[me] = 0;
        const ids = [];
        for (const m of room.messages) {
          if (!m.seen.includes(me)) {
            m.seen.push(me);
            ids.push(m.id);
          }
        }
        answer(type, () =>
          toMembers(room, "group chat read", { result: "success", id: room.id, seenAliases: aliases, seenBy: me, messageIds: ids }, socket),
        );
        break;
      }
      case "sendgroupchatmessage": {
        if (!needRoom("group chat message")) break;
        const text = String(p.message || "");
        if (text.length > MAX_TEXT) return fail("group chat message", "Messages are limited to 500 characters.");
        const attachments = [];
        const infos = Array.isArray(p.fileInfo) ? p.fileInfo : [];
        const buffers = Array.isArray(p.fileBuffer) ? p.fileBuffer : [];
        for (let i = 0; i < infos.length; i++) {
          const bytes = Buffer.from(String(buffers[i] || ""), "base64");
          if (bytes.length === 0 || bytes.length > MAX_FILE_BYTES) return fail("group chat message", "File size exceeds the 20 MB limit.");
          const name = String(infos[i].name || "file").replace(/[^A-Za-z0-9._-]/g, "_").replace(/^\.+/, "") || "file";
          const pathName = `/team_chat_upload/${room.id}/${Date.now()}-${name}`;
          const wire = String(infos[i].type || "");
          state.uploads.set(pathName, { bytes, type: wire.startsWith("image/") ? `image/${wire.slice(6) === "jpg" ? "jpeg" : wire.slice(6)}` : "application/octet-stream" });
          attachments.push({ fileName: infos[i].name, url: `https://${host}:${restPort}${pathName}`, size: bytes.length, type: wire.split("/")[0] });
        }
        if (!text && attachments.length === 0) break;
        const msg = addMessage(room, me, text, { senderName: String(p.senderName || ""), attachments });
        answer(type, () => broadcastMessage(room, msg, socket));
        break;
      }
      case "creategroupchat": {
        const name = String(p.name || "").trim();
        if (!/^[A-Za-z0-9 ]{1,50}$/.test(name)) return fail("group chat created", "Invalid room name.");
        const ids = [me, ...(Array.isArray(p.memberIds) ? p.memberIds.map(String) : [])].filter((x, i, a) => x && a.indexOf(x) === i);
        if (ids.length < 2) return fail("group chat created", "Select at least one agent.");
        const created = { id: String(p.id), name, queue: "team", groupKey: `team:${p.id}`, createdBy: me, memberIds: ids, createdAt: Date.now(), messages: [], unread: {} };
        state.rooms.set(created.id, created);
        const members = (Array.isArray(p.members) ? p.members : []).map((m) => ({
          extension: String(m.extension2 || ""),
          extension2: String(m.extension || ""),
          firstname: String(m.firstname || ""),
          lastname: String(m.lastname || ""),
        }));
        answer(type, () =>
          toMembers(created, "group chat created", { result: "success", id: created.id, memberIds: ids, group: roomMap(created, me), members, key: created.groupKey }, socket),
        );
        break;
      }
      case "updategroupchat": {
        if (!needRoom("group chat updated")) break;
        const before = room.memberIds;
        room.memberIds = (Array.isArray(p.memberIds) ? p.memberIds.map(String) : []).filter(Boolean);
        const payload = { result: "success", id: room.id, memberIds: room.memberIds, members: Array.isArray(p.members) ? p.members : [], deleted: false };
        answer(type, () => {
          for (const s of socketsOf()) {
            const a = aliasesOf(s);
            if (s === socket || a.some((x) => before.includes(x) || room.memberIds.includes(x))) s.emit("group chat updated", payload);
          }
        });
        break;
      }
      case "leavegroupchat": {
        if (!needRoom("group chat updated")) break;
        const before = room.memberIds;
        room.memberIds = room.memberIds.filter((e) => !aliases.includes(e));
        const msg = addMessage(room, me, `${nameOf(me)} left the room`, { system: true });
        const payload = { result: "success", id: room.id, memberIds: room.memberIds, members: room.memberIds.map(stored), deleted: room.memberIds.length === 0 };
        answer(type, () => {
          for (const s of socketsOf()) {
            if (s === socket || aliasesOf(s).some((x) => before.includes(x))) s.emit("group chat updated", payload);
          }
          broadcastMessage(room, msg, null);
        });
        break;
      }
      case "searchgroupchatmessages": {
        if (!needRoom("group chat search results")) break;
        const term = String(p.searchTerm || "").toLowerCase();
        const content = room.messages.filter((m) => term && m.message.toLowerCase().includes(term));
        answer(type, () => socket.emit("group chat search results", { result: "success", id: room.id, content }));
        break;
      }
      case "agentgroupglobalsearch": {
        const term = String(p.searchTerm || "").toLowerCase();
        const content = [];
        for (const r of state.rooms.values()) {
          if (!isMember(r, aliases)) continue;
          for (const m of r.messages) {
            if (term && m.message.toLowerCase().includes(term)) {
              content.push({ ...m, groupName: r.name, groupKey: r.groupKey, memberIds: r.memberIds, memberCount: r.memberIds.length });
            }
          }
        }
        // Up to 20 hits: the desktop shows the first 10.
        answer(type, () => socket.emit("agent group global search results", { result: "success", content: content.slice(0, 20) }));
        break;
      }
      default:
        break;
    }
  }

  socketSide.onClientEvent((socket, event, args) => {
    if (event !== "communicate") return;
    const p = args[0];
    if (p && typeof p === "object") onRequest(socket, p);
  });

  function restRoute(method, pathname) {
    if (method !== "GET" || !state.uploads.has(pathname)) return null;
    return (req, res) => {
      const file = state.uploads.get(pathname);
      res.writeHead(200, { "Content-Type": file.type, "Content-Length": file.bytes.length });
      res.end(file.bytes);
    };
  }

  function controlRoutes(send) {
    const ok = (res, extra = {}) => send(res, 200, Object.assign({ ok: true }, extra));
    return {
      "GET /__sim/teamchat/rooms": (req, res) => {
        // Messages of more than 1000 characters are named by their length only.
        const brief = (m) => (m.message.length > 1000 ? { ...m, message: `${m.message.length} characters` } : m);
        const rooms = [...state.rooms.values()].map((r) => ({ ...roomMap(r, ""), unread: r.unread, messages: r.messages.map(brief) }));
        for (const r of rooms) if (r.lastMessage.length > 1000) r.lastMessage = `${r.lastMessage.length} characters`;
        send(res, 200, rooms);
      },
      "GET /__sim/teamchat/requests": (req, res) => send(res, 200, state.requests),
      "GET /__sim/teamchat/files": (req, res) =>
        send(res, 200, [...state.uploads.entries()].map(([p, f]) => ({ path: p, size: f.bytes.length, type: f.type }))),
      // {roomId, from, text?, size?, attachments?, system?, unreadIncrement?}: a member writes in
      // a room. With size the text is that many characters (the text, or "x", repeated): a
      // member whose client has no limit, or a hostile server. Attachments go out as given
      // ({fileName, url or path, type, size}), as another client's files would.
      "POST /__sim/teamchat/message": (req, res, body) => {
        const b = body || {};
        const room = state.rooms.get(String(b.roomId || ""));
        if (!room) return send(res, 404, { ok: false, error: "no such room" });
        let text = String(b.text || "");
        if (b.size !== undefined) {
          const unit = text || "x";
          text = unit.repeat(Math.ceil(Number(b.size) / unit.length)).slice(0, Number(b.size));
        }
        const attachments = Array.isArray(b.attachments) ? b.attachments : [];
        // `senderName` stands for the name another client wrote (any text, as it is).
        const msg = addMessage(room, String(b.from || ""), text, {
          system: !!b.system, unreadIncrement: b.unreadIncrement, attachments,
          senderName: b.senderName === undefined ? undefined : String(b.senderName),
        });
        broadcastMessage(room, msg, null);
        // The whole text stays out of the answer.
        ok(res, { message: { ...msg, message: msg.message.length > 1000 ? `${msg.message.length} characters` : msg.message } });
      },
      // {types: [...], message?}: requests of these types are refused with the server's text
      // (sendgroupchatmessage, getgroupchats, getgroupchatmessages); {types: []} accepts again.
      "POST /__sim/teamchat/refuse": (req, res, body) => {
        const b = body || {};
        state.refuse = new Map(((b.types || []).map(String)).map((t) => [t, String(b.message || "Refused by the server.")]));
        ok(res);
      },
      // {types: [...]}: the answers to these request types are held back until released.
      "POST /__sim/teamchat/hold": (req, res, body) => {
        state.hold = new Set(((body || {}).types || []).map(String));
        ok(res);
      },
      // {type?, drop?}: sends (or with drop forgets) the held answers, of one type or all.
      "POST /__sim/teamchat/release": (req, res, body) => {
        const b = body || {};
        const take = state.held.filter((h) => !b.type || h.type === b.type);
        state.held = state.held.filter((h) => !take.includes(h));
        if (!b.drop) for (const h of take) h.fn();
        ok(res, { released: take.length });
      },
      "GET /__sim/teamchat/held": (req, res) => send(res, 200, state.held.map((h) => h.type)),
      // {honourLimit?}: false makes the server ignore the client's "maxMessageBytes".
      "POST /__sim/teamchat/config": (req, res, body) => {
        const b = body || {};
        if (b.honourLimit !== undefined) state.honourLimit = !!b.honourLimit;
        ok(res);
      },
    };
  }

  return {
    restRoute,
    controlRoutes,
    reset: () => {
      state = fresh();
    },
  };
}

module.exports = { createTeamChat };
