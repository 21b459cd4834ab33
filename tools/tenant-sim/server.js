// Local tenant for tests and for the local run.
//   REST over HTTPS on HOST:8443 (the desktop's paths plus a control interface under /__sim/);
//   the same HTTPS app on HOST:443, where a program signed in with a bare tenant host looks
//   for the meeting control plane (TESMO_SIM_HTTPS_PORT, 0 turns it off)
//   Socket.IO over TLS on HOST:9443 (websocket transport)
//   HTTPS with a certificate from an untrusted CA on HOST:8444 (TLS refusal tests)
// SIP over WSS on HOST:7443 is Kamailio, started beside this by ./start.
"use strict";

const fs = require("fs");
const https = require("https");
const path = require("path");
const crypto = require("crypto");
const { createSocketSide } = require("./socket");
const { createMeetSide } = require("./meet");
const { createChat } = require("./chat");
const { createCallSide } = require("./calls");
const { createTransferSide } = require("./transfer");
const { createHistory } = require("./history");
const { createPresence } = require("./presence");
const { createQueueBoards } = require("./queueboards");
const { createWrapup } = require("./wrapup");
const { createTeamChat } = require("./teamchat");
const { createDialer } = require("./dialer");
const { createSchedule } = require("./schedule");
const { encodePng } = require("./png");

const HOST = process.env.TESMO_SIM_HOST || "127.0.0.1";
const STATE = process.env.TESMO_SIM_STATE || path.join(__dirname, ".state");
const CERTS = path.join(STATE, "certs");
const REST_PORT = Number(process.env.TESMO_SIM_REST_PORT || 8443);
const SOCKET_PORT = Number(process.env.TESMO_SIM_SOCKET_PORT || 9443);
const ROGUE_PORT = Number(process.env.TESMO_SIM_ROGUE_PORT || 8444);
const HTTPS_PORT = Number(process.env.TESMO_SIM_HTTPS_PORT === undefined ? 443 : process.env.TESMO_SIM_HTTPS_PORT);

const tls = {
  key: fs.readFileSync(path.join(CERTS, "server.key")),
  cert: fs.readFileSync(path.join(CERTS, "server.pem")),
};

// ---------------------------------------------------------------------------------------
// Tenant data
// ---------------------------------------------------------------------------------------

const data = require("./data");

function freshState() {
  return {
    accounts: data.accounts(HOST),
    sessions: new Map(), // session id -> account username
    autologinTokens: new Map(Object.entries(data.autologinTokens())),
    requests: [], // recorded REST requests
    scripted: [], // {method, path, status, headers, body, remaining, delayMs}
    holds: [], // {method, path}: matching tenant requests wait until /__sim/release
    held: [], // {method, path, go}: requests waiting for their answer
    deviceEnabled: "1",
    desktopVersion: data.desktopVersion(HOST),
    files: new Map(), // path -> {contentType, bytes}: downloads served by GET
    pictureFiles: new Map(), // file name -> {contentType, bytes}: the tenant's pictures of people, at /avr/<name>
    pictures: new Map(), // lower-cased e-mail -> stored picture value of that person
    meetTokens: [], // meeting access tokens handed out
    unread: new Map([["alice", { voicemails: 1, missed_calls: 2 }]]), // username -> unread counts
  };
}
let state = freshState();

// A stored picture value as an address, as the tenant hands it out: an http(s) address as it
// stands, else the file of that name in the tenant's picture folder; empty for none.
function pictureAddress(value) {
  const v = String(value || "").trim();
  if (!v || v === "null") return "";
  if (/^https?:\/\//.test(v)) return v;
  return `https://${HOST}:${REST_PORT}/avr/${encodeURIComponent(v)}`;
}

// The picture of a person: an account's own, else the one the tenant keeps for the e-mail.
function pictureOf({ username, email }) {
  const account = username ? state.accounts.find((a) => a.username === username) : null;
  if (account && account.image) return pictureAddress(account.image);
  const known = email ? state.pictures.get(String(email).trim().toLowerCase()) : undefined;
  if (known) return pictureAddress(known);
  const member = email ? state.accounts.find((a) => a.email.toLowerCase() === String(email).trim().toLowerCase()) : null;
  return member ? pictureAddress(member.image) : "";
}

function newSessionId() {
  return crypto.randomBytes(16).toString("hex");
}

function accountFor(req) {
  const cookie = headerValue(req, "cookie");
  const match = /(?:^|;\s*)TESMO=([^;]+)/.exec(cookie);
  if (!match) return null;
  const username = state.sessions.get(match[1]);
  if (!username) return null;
  return state.accounts.find((a) => a.username === username) || null;
}

function headerValue(req, name) {
  const raw = req.rawHeaders;
  const values = [];
  for (let i = 0; i < raw.length; i += 2) {
    if (raw[i].toLowerCase() === name) values.push(raw[i + 1]);
  }
  return values.join(", ");
}

function signInAnswer(account, sessionId) {
  return {
    result: "success",
    session_id: sessionId,
    user: {
      user_email: account.email,
      first_name: account.firstName,
      last_name: account.lastName,
      image: pictureAddress(account.image),
      domain_uuid: account.domainUuid,
      server_version: data.serverVersion,
    },
    sip_credentials: {
      extension: account.extension,
      sip_password: account.sipPassword,
      sip_username: account.sipUsername,
      domain: HOST,
    },
  };
}

// ---------------------------------------------------------------------------------------
// HTTP helpers
// ---------------------------------------------------------------------------------------

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
  });
}

// Field names in the order the client sent them (JSON objects and forms).
function fieldOrder(contentType, text) {
  if (/json/i.test(contentType)) {
    try {
      const value = JSON.parse(text);
      if (value && typeof value === "object" && !Array.isArray(value)) return Object.keys(value);
    } catch (_) {
      /* not JSON */
    }
    return [];
  }
  if (/x-www-form-urlencoded/i.test(contentType)) {
    return [...new URLSearchParams(text).keys()];
  }
  return [];
}

function parseBody(contentType, text) {
  if (/json/i.test(contentType)) {
    try {
      return JSON.parse(text);
    } catch (_) {
      return null;
    }
  }
  if (/x-www-form-urlencoded/i.test(contentType)) {
    return Object.fromEntries(new URLSearchParams(text));
  }
  return null;
}

function send(res, status, body, headers = {}) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, Object.assign({ "Content-Type": "application/json" }, headers));
  res.end(text);
}

// A body of `flood` bytes of filler ('{"a":"aaaa...'), written as the client takes it and
// stopped when the client goes away.
function sendFlood(req, res, scripted) {
  const headers = Object.assign({ "Content-Type": "application/json" }, scripted.headers);
  if (scripted.announce) headers["Content-Length"] = String(scripted.flood);
  res.writeHead(scripted.status, headers);
  const chunk = Buffer.alloc(64 * 1024, "a");
  let left = scripted.flood;
  let gone = false;
  res.on("close", () => {
    gone = true;
  });
  const head = Buffer.from('{"a":"');
  left -= head.length;
  res.write(head);
  const pump = () => {
    while (left > 0 && !gone) {
      const n = Math.min(left, chunk.length);
      left -= n;
      if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n))) {
        res.once("drain", pump);
        return;
      }
    }
    if (!gone) res.end();
  };
  pump();
}

// ---------------------------------------------------------------------------------------
// Tenant REST routes
// ---------------------------------------------------------------------------------------

const routes = {
  "POST /desktop/login": (req, res, body) => {
    const b = body || {};
    const account = state.accounts.find(
      (a) => a.username === String(b.username || "") && a.password === String(b.password || ""),
    );
    if (!account) return send(res, 200, { result: "error", message: "Invalid username or password" });
    const sid = newSessionId();
    state.sessions.set(sid, account.username);
    send(res, 200, signInAnswer(account, sid), {
      "Set-Cookie": [`lang=en; Path=/`, `TESMO=${sid}; Path=/; Secure; HttpOnly`],
    });
  },

  "POST /desktop/autologin": (req, res, body) => {
    const token = String((body || {}).token || "");
    const username = state.autologinTokens.get(token);
    const account = username && state.accounts.find((a) => a.username === username);
    if (!account) return send(res, 401, { result: "error", message: "Token expired" });
    state.autologinTokens.delete(token);
    const sid = newSessionId();
    state.sessions.set(sid, account.username);
    send(res, 200, signInAnswer(account, sid), { "Set-Cookie": `TESMO=${sid}; Path=/; Secure; HttpOnly` });
  },

  // Meeting access token exchanged from the desktop session (cookie TESMO=<session id>).
  "POST /meetApi/accessToken": (req, res) => {
    const account = accountFor(req);
    if (!account) return send(res, 401, { result: false, message: "Unauthorized" });
    const token = "meet-" + crypto.randomBytes(12).toString("hex");
    state.meetTokens.push(token);
    meetSide.tokenIssued(token, account);
    send(res, 200, {
      result: true,
      accessToken: token,
      expiresIn: data.meetTokenLifetimeSeconds,
      identity: {
        displayName: `${account.firstName} ${account.lastName}`,
        email: account.email,
        avatarUrl: pictureAddress(account.image),
      },
    });
  },

  "GET /api/index": (req, res) => {
    const account = accountFor(req);
    if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
    send(res, 200, dialer.decorateStartup(account, presence.decorateStartup(account, data.startupData(account, HOST))));
  },

  // The tenant's agent status codes.
  "GET /api/auxcodes/1": (req, res) => {
    if (!accountFor(req)) return send(res, 401, { result: "error", message: "Unauthorized" });
    send(res, 200, { result: "success", content: data.auxCodes() });
  },

  // The newest desktop version and its installer address.
  "GET /desktop/version": (req, res) => send(res, 200, state.desktopVersion),

  // Unread voicemails and missed calls of the signed-in account.
  "GET /desktop/unreadCount": (req, res) => {
    const account = accountFor(req);
    if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
    const counts = state.unread.get(account.username) || { voicemails: 0, missed_calls: 0 };
    send(res, 200, { result: "success", voicemails: counts.voicemails, missed_calls: counts.missed_calls });
  },

  // The account's missed calls are seen: the count starts again at 0.
  "GET /desktop/resetMissedCalls": (req, res) => {
    const account = accountFor(req);
    if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
    const counts = state.unread.get(account.username) || { voicemails: 0, missed_calls: 0 };
    state.unread.set(account.username, { ...counts, missed_calls: 0 });
    send(res, 200, { result: "success" });
  },

  "POST /api/index": (req, res, body) => {
    const b = body || {};
    if (String(b.device_signed_out || "") === "1") return send(res, 200, { result: "success" });
    const account = accountFor(req);
    if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
    if (String(b.type || "") === "3") return send(res, 200, { result: "success", enabled: state.deviceEnabled });
    send(res, 400, { result: "error", message: "Unknown request type" });
  },
};

// ---------------------------------------------------------------------------------------
// Control interface for tests (/__sim/...)
// ---------------------------------------------------------------------------------------

const chat = createChat({ host: HOST, data, accountFor });
Object.assign(routes, chat.restRoutes(send));
const socketSide = createSocketSide({ host: HOST, port: SOCKET_PORT, tls, data, extensions: [chat] });
// The meeting control plane (/meet/api/v1) and its control routes (/__sim/meet/...).
const meetSide = createMeetSide({ host: HOST, port: REST_PORT, send, accounts: () => state.accounts, pictureOf });
// The exchange's call boards and attended transfer on the channel (/__sim/calls...).
const callSide = createCallSide({ host: HOST, stateDir: STATE, socketSide });
// Team directory, conference and park slots (/__sim/team, /__sim/conference, /__sim/park).
const transferSide = createTransferSide({ host: HOST, accountFor, socketSide, callParty: (ext) => callSide.partyOf(ext) });
// Call history and voicemail box (/desktop/calllogs, /desktop/voicemails, ...; /__sim/history/...).
const history = createHistory({ stateDir: STATE, accounts: () => state.accounts });
// Agent status codes, favourites and the presence lamps of a directory of any size (/__sim/presence/...).
const presence = createPresence({ data, accountFor, socketSide });
Object.assign(routes, presence.restRoutes(send));
// The contact centre's queue boards and the supervisor requests (/__sim/queues/...).
const queueBoards = createQueueBoards({ host: HOST, socketSide });
// The contact book: the contact check and the wrap-up save (/api/contact, /api/contacts).
const wrapup = createWrapup({ data, accountFor });
Object.assign(routes, wrapup.restRoutes(send));
// Team chat rooms on the Socket.IO side and their files (/__sim/teamchat/...).
const teamChat = createTeamChat({ host: HOST, restPort: REST_PORT, data, socketSide });
// Outbound caller ID and call profile (/api/outbound, /accounts/callprofile; /__sim/dialer/...).
const dialer = createDialer({ data, accountFor, socketSide });
Object.assign(routes, dialer.restRoutes(send));
// Scheduled meetings and the users one may invite (/schedule/schedule/..., /accounts/schedule/...).
const schedule = createSchedule({ data, accountFor, accounts: () => state.accounts });
Object.assign(routes, schedule.restRoutes(send));

const control = {
  "GET /__sim/health": (req, res) => send(res, 200, { ok: true, host: HOST }),
  "POST /__sim/reset": (req, res) => {
    for (const h of state.held) h.go();
    state = freshState();
    chat.reset();
    socketSide.reset();
    meetSide.reset();
    callSide.reset();
    transferSide.reset();
    history.reset();
    presence.reset();
    queueBoards.reset();
    wrapup.reset();
    teamChat.reset();
    dialer.reset();
    schedule.reset();
    send(res, 200, { ok: true });
  },
  "GET /__sim/requests": (req, res) => send(res, 200, state.requests),
  "DELETE /__sim/requests": (req, res) => {
    state.requests = [];
    send(res, 200, { ok: true });
  },
  // {method?, path, status, headers?, body?, count?, delayMs?, flood?, announce?}: the next
  // `count` matching requests (all when count is missing) get this answer instead of the
  // tenant's. With `flood` the body is that many bytes of filler, made as it is sent (a hostile
  // server's endless answer), with a Content-Length only when `announce` is true.
  "POST /__sim/answer": (req, res, body) => {
    const b = body || {};
    state.scripted.push({
      method: b.method || null,
      path: b.path,
      status: Number(b.status || 200),
      headers: b.headers || {},
      body: b.body === undefined ? "" : b.body,
      remaining: b.count === undefined ? Infinity : Number(b.count),
      delayMs: Number(b.delayMs || 0),
      flood: Number(b.flood || 0),
      announce: Boolean(b.announce),
    });
    send(res, 200, { ok: true });
  },
  // {method?, path}: tenant requests to path (and method) are held, unanswered, until
  // /__sim/release; the answer is made when they are let go, from the state at that time.
  "POST /__sim/hold": (req, res, body) => {
    const b = body || {};
    if (typeof b.path !== "string") return send(res, 400, { error: "path required" });
    state.holds.push({ method: b.method || null, path: b.path });
    send(res, 200, { ok: true });
  },
  // The requests held now: [{method, path}].
  "GET /__sim/held": (req, res) => send(res, 200, state.held.map((h) => ({ method: h.method, path: h.path }))),
  // {path?}: stops holding requests to path (every path when missing) and answers those held.
  "POST /__sim/release": (req, res, body) => {
    const path = (body || {}).path;
    const matches = (h) => path === undefined || h.path === path;
    state.holds = state.holds.filter((h) => !matches(h));
    const go = state.held.filter(matches);
    state.held = state.held.filter((h) => !matches(h));
    for (const h of go) h.go();
    send(res, 200, { ok: true, released: go.length });
  },
  // {count, path?}: the next `count` tenant requests (to `path` when given) answer 401.
  "POST /__sim/fail-next": (req, res, body) => {
    const b = body || {};
    state.scripted.push({
      method: null,
      path: b.path || null,
      status: Number(b.status || 401),
      headers: {},
      body: { result: "error", message: "Unauthorized" },
      remaining: Number(b.count || 1),
      delayMs: 0,
    });
    send(res, 200, { ok: true });
  },
  // Any JSON value: the answer of GET /desktop/version from now on.
  "POST /__sim/desktop-version": (req, res, body) => {
    state.desktopVersion = body;
    send(res, 200, { ok: true });
  },
  // {path, base64, contentType?}: GET path serves these bytes (installer downloads).
  "POST /__sim/file": (req, res, body) => {
    const b = body || {};
    if (typeof b.path !== "string" || !b.path.startsWith("/")) return send(res, 400, { error: "path required" });
    state.files.set(b.path, {
      contentType: b.contentType || "application/octet-stream",
      bytes: Buffer.from(String(b.base64 || ""), "base64"),
    });
    send(res, 200, { ok: true });
  },
  "POST /__sim/expire-sessions": (req, res) => {
    state.sessions.clear();
    send(res, 200, { ok: true });
  },
  "POST /__sim/device-enabled": (req, res, body) => {
    state.deviceEnabled = (body || {}).enabled;
    send(res, 200, { ok: true });
  },
  // {username, password?, sipPassword?}: changes an account's secrets (tests plant their own).
  "POST /__sim/account": (req, res, body) => {
    const b = body || {};
    const account = state.accounts.find((a) => a.username === b.username);
    if (!account) return send(res, 404, { error: "no such account" });
    if (b.password !== undefined) account.password = String(b.password);
    if (b.sipPassword !== undefined) account.sipPassword = String(b.sipPassword);
    if (b.image !== undefined) account.image = String(b.image);
    send(res, 200, { ok: true });
  },
  // {name, colour?: [r, g, b], base64?, contentType?}: the tenant serves a picture of a person at
  // /avr/<name>: a 64 x 64 PNG of one colour, or the given bytes (anything at all, as a broken
  // upload would be).
  "POST /__sim/picture": (req, res, body) => {
    const b = body || {};
    const name = String(b.name || "");
    if (!name || name.includes("/")) return send(res, 400, { error: "name required" });
    const colour = Array.isArray(b.colour) ? b.colour : null;
    const bytes = colour ? encodePng(64, 64, () => colour) : Buffer.from(String(b.base64 || ""), "base64");
    state.pictureFiles.set(name, { contentType: b.contentType || "image/png", bytes });
    send(res, 200, { ok: true });
  },
  // {email, image}: the tenant keeps this picture (a file name of its picture folder, or an
  // address) for the person with that e-mail; the meeting control plane hands it to the media room.
  "POST /__sim/person-picture": (req, res, body) => {
    const b = body || {};
    const email = String(b.email || "").trim().toLowerCase();
    if (!email) return send(res, 400, { error: "email required" });
    state.pictures.set(email, String(b.image || ""));
    send(res, 200, { ok: true });
  },
  // {username, voicemails, missed_calls}: the unread counts the tenant reports next.
  "POST /__sim/unread": (req, res, body) => {
    const b = body || {};
    state.unread.set(String(b.username || ""), { voicemails: b.voicemails, missed_calls: b.missed_calls });
    send(res, 200, { ok: true });
  },
  "POST /__sim/autologin-token": (req, res, body) => {
    const b = body || {};
    state.autologinTokens.set(String(b.token), String(b.username));
    send(res, 200, { ok: true });
  },
  // {ms}: the REST port refuses new connections for ms milliseconds (at most 30 s), then
  // listens again by itself (the control interface is on the same port).
  "POST /__sim/rest-down": (req, res, body) => {
    const ms = Math.min(Math.max(Number((body || {}).ms) || 1000, 1), 30000);
    res.on("finish", () => {
      rest.close();
      rest.closeIdleConnections();
      setTimeout(() => rest.listen(REST_PORT, HOST), ms);
    });
    send(res, 200, { ok: true, ms });
  },
};

// The Socket.IO side's control routes (/__sim/socket/...), the chat server's (/__sim/chat/...)
// and the meeting control plane's (/__sim/meet/...).
Object.assign(control, socketSide.controlRoutes(send), chat.controlRoutes(send));
Object.assign(control, meetSide.controlRoutes());
chat.setSockets(socketSide.sockets);
Object.assign(control, callSide.controlRoutes(send));
Object.assign(control, transferSide.controlRoutes(send));
Object.assign(control, history.controlRoutes(send));
Object.assign(control, presence.controlRoutes(send));
Object.assign(control, queueBoards.controlRoutes(send));
Object.assign(control, wrapup.controlRoutes(send));
Object.assign(control, teamChat.controlRoutes(send));
Object.assign(control, dialer.controlRoutes(send));
Object.assign(control, schedule.controlRoutes(send));

function takeScripted(method, pathname) {
  for (const s of state.scripted) {
    if (s.remaining <= 0) continue;
    if (s.method && s.method !== method) continue;
    if (s.path && s.path !== pathname) continue;
    s.remaining -= 1;
    return s;
  }
  return null;
}

async function handle(req, res) {
  const url = new URL(req.url, `https://${HOST}:${REST_PORT}`);
  const raw = await readBody(req);
  const text = raw.toString("utf8");
  const contentType = headerValue(req, "content-type");
  const body = parseBody(contentType, text);
  const key = `${req.method} ${url.pathname}`;

  // The media server's webhooks are the servers' own talk, not the clients' requests.
  if (meetSide.isWebhook(url.pathname)) return meetSide.handle(req, res, url, body, raw);

  if (url.pathname.startsWith("/__sim/")) {
    const fn = control[key];
    if (!fn) return send(res, 404, { error: "no such control" });
    return fn(req, res, body);
  }

  const headers = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  state.requests.push({
    method: req.method,
    path: url.pathname,
    query: url.search,
    headers,
    body: text,
    fields: fieldOrder(contentType, text),
    time: Date.now(),
  });

  if (state.holds.some((h) => h.path === url.pathname && (!h.method || h.method === req.method))) {
    await new Promise((resolve) => state.held.push({ method: req.method, path: url.pathname, go: resolve }));
  }

  const scripted = takeScripted(req.method, url.pathname);
  if (scripted) {
    const answer = () =>
      scripted.flood > 0 ? sendFlood(req, res, scripted) : send(res, scripted.status, scripted.body, scripted.headers);
    if (scripted.delayMs > 0) {
      const timer = setTimeout(answer, scripted.delayMs);
      req.on("close", () => clearTimeout(timer));
      return;
    }
    return answer();
  }

  if (meetSide.handles(url.pathname)) return meetSide.handle(req, res, url, body, raw);
  const fn =
    routes[key] ||
    chat.restRoute(req.method, url.pathname, send) ||
    transferSide.restRoute(req.method, url.pathname, send) ||
    history.restRoute(req.method, url.pathname, { send, accountFor }) ||
    teamChat.restRoute(req.method, url.pathname);
  if (fn) return fn(req, res, body);
  if (req.method === "GET" && state.files.has(url.pathname)) {
    const file = state.files.get(url.pathname);
    res.writeHead(200, { "Content-Type": file.contentType, "Content-Length": file.bytes.length });
    return res.end(file.bytes);
  }
  // The tenant's pictures of people.
  if (req.method === "GET" && url.pathname.startsWith("/avr/")) {
    let name = "";
    try {
      name = decodeURIComponent(url.pathname.slice("/avr/".length));
    } catch (_) {
      /* not a name: not found */
    }
    const file = state.pictureFiles.get(name);
    if (file) {
      res.writeHead(200, { "Content-Type": file.contentType, "Content-Length": file.bytes.length });
      return res.end(file.bytes);
    }
  }
  if (req.method === "GET" && url.pathname.startsWith("/assets/")) {
    const file = path.join(__dirname, "assets", path.basename(url.pathname));
    if (fs.existsSync(file)) {
      res.writeHead(200, { "Content-Type": "image/png" });
      return res.end(fs.readFileSync(file));
    }
  }
  send(res, 404, { result: "error", message: "Not found" });
}

// ---------------------------------------------------------------------------------------
// Servers
// ---------------------------------------------------------------------------------------

function serve(req, res) {
  handle(req, res).catch((err) => {
    console.error("tenant-sim: handler error", err);
    try {
      send(res, 500, { result: "error", message: "simulator error" });
    } catch (_) {
      /* already answered */
    }
  });
}

const rest = https.createServer(tls, serve);
rest.listen(REST_PORT, HOST, () => console.log(`tenant-sim: REST on https://${HOST}:${REST_PORT}`));

// The same app on the default https port. Binding it needs the right to use ports below 1024;
// without it the simulator still runs, and only programs that rely on port 443 miss it.
const standard = HTTPS_PORT > 0 ? https.createServer(tls, serve) : null;
if (standard) {
  standard.on("error", (err) => console.error(`tenant-sim: no HTTPS on ${HOST}:${HTTPS_PORT} (${err.code || err.message})`));
  standard.listen(HTTPS_PORT, HOST, () => console.log(`tenant-sim: HTTPS on https://${HOST}:${HTTPS_PORT}`));
}

const rogue = https.createServer(
  {
    key: fs.readFileSync(path.join(CERTS, "rogue-server.key")),
    cert: fs.readFileSync(path.join(CERTS, "rogue-server.pem")),
  },
  (req, res) => send(res, 200, { result: "success", rogue: true }),
);
rogue.listen(ROGUE_PORT, HOST, () => console.log(`tenant-sim: untrusted HTTPS on ${HOST}:${ROGUE_PORT}`));

socketSide.start();

function shutdown() {
  socketSide.close();
  rest.close();
  if (standard) standard.close();
  rogue.close();
  process.exit(0);
}
process.on("SIGTERM", shutdown);
process.on("SIGINT", shutdown);
