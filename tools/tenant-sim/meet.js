// The tenant's meeting control plane (/meet/api/v1) for tests and the local run: rooms that
// start and end, a waiting room with guest tokens, hosts, co-hosts and guests, a versioned
// room policy, the roster and media requests, and the history of past meetings with their
// recordings, summaries and reviews; the collaboration inside a room is meet_collab.js. Media credentials are LiveKit access tokens (JWT,
// HS256) for the stand-in media server, signed with the API key and secret below.
//
// Who is in a meeting's media room it learns from the media server's webhooks
// (participant_joined, participant_left, signed with the API key and secret), as a control plane
// of a LiveKit server does; the host's list of running meetings counts only who is still there.
// A running meeting that everybody left stays listed as empty for EMPTY_CLOSE_MS and is then
// closed (ended), unless somebody comes back meanwhile. Leaving the media room does not take a
// participant's rights in the meeting (a host who left still admits guests and may come back).
//
// Bearer tokens: the provider tokens that POST /meetApi/accessToken hands out (server.js
// reports each one here), guest tokens from join requests, review tokens from media
// credentials.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const https = require("https");
const path = require("path");
const { createCollabSide } = require("./meet_collab");

const API = "/meet/api/v1/";
const RECORDINGS = "/meet/recordings/";
const FILES = "/meet/files/";
const WEBHOOK = "/meet/webhooks/livekit";
// How long a running meeting that everybody left stays open (the home says "closes ~5 min after
// everyone leaves").
const EMPTY_CLOSE_MS = 5 * 60 * 1000;
// The data-packet topic of policy changes, grants and access requests.
const POLICY_TOPIC = "tesmo.meet.policy.v1";
// A guest asked to join or withdrew: the moderators in the room hear it at once (they load the
// waiting list themselves; the packet names nobody).
const WAITING_TOPIC = "tesmo.meet.waiting.v1";

// Settings of the stand-in media server; the media server reads the same ones (mediaSettings()).
const settings = {
  apiKey: process.env.TESMO_SIM_LIVEKIT_API_KEY || "tesmo-sim-livekit",
  apiSecret: process.env.TESMO_SIM_LIVEKIT_API_SECRET || "tesmo-sim-livekit-secret-for-local-tests-only",
  mediaPort: Number(process.env.TESMO_SIM_MEDIA_PORT || 7880),
  tokenTtlSeconds: 6 * 3600,
  linkSecret: process.env.TESMO_SIM_RECORDING_LINK_SECRET || "tesmo-sim-recording-links",
};

const POLICY_DEFAULTS = {
  version: 1,
  cameraLocked: false,
  microphoneLocked: false,
  cameraRequestsAllowed: true,
  microphoneRequestsAllowed: true,
  hideParticipantNames: "off",
  cohostsMayManageMedia: true,
  chatLocked: false,
  autoAdmit: false,
  whiteboardLocked: false,
  joinRequestSoundRepeats: 1,
};
const BOOLEAN_KEYS = [
  "cameraLocked",
  "microphoneLocked",
  "cameraRequestsAllowed",
  "microphoneRequestsAllowed",
  "cohostsMayManageMedia",
  "chatLocked",
  "autoAdmit",
  "whiteboardLocked",
];
const NAME_VISIBILITY = ["off", "participants", "everyone"];

const FEATURES = [
  "audio", "video", "screenShare", "waitingRoom", "moderation", "hostRejoin", "cohostManagement",
  "cohostWaitingRoom", "reactions", "chat", "chatAttachments", "whiteboard", "participantMediaControls",
  "chatAttachmentPreview", "filePresentations", "meetingRecording", "meetingTranscription", "meetingSummary",
  "meetingReviews", "whiteboardEnhancements", "hostPrivacyControls",
];

// A 1x1 PNG per lobby image (distinct colours, so distinct hashes).
const LOBBY_IMAGES = {
  banner: Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
    "base64",
  ),
  photo: Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
    "base64",
  ),
};
const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

// A few bytes standing in for a recorded video.
const RECORDING_BYTES = Buffer.concat([
  Buffer.from([0, 0, 0, 24]),
  Buffer.from("ftypmp42", "ascii"),
  Buffer.alloc(16, 0),
]);

function base64url(buffer) {
  return Buffer.from(buffer).toString("base64").replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_");
}

// A LiveKit access token: HS256 JWT with the video grant.
function accessToken({ identity, name, room, roomAdmin, metadata }) {
  const now = Math.floor(Date.now() / 1000);
  const header = { alg: "HS256", typ: "JWT" };
  const claims = {
    iss: settings.apiKey,
    sub: identity,
    nbf: now - 10,
    exp: now + settings.tokenTtlSeconds,
    jti: identity,
    name,
    metadata: JSON.stringify(metadata || {}),
    video: {
      room,
      roomJoin: true,
      canPublish: true,
      canSubscribe: true,
      canPublishData: true,
      canUpdateOwnMetadata: true,
      roomAdmin: Boolean(roomAdmin),
    },
  };
  const unsigned = `${base64url(JSON.stringify(header))}.${base64url(JSON.stringify(claims))}`;
  const signature = crypto.createHmac("sha256", settings.apiSecret).update(unsigned).digest();
  return `${unsigned}.${base64url(signature)}`;
}

function randomToken(prefix) {
  return prefix + crypto.randomBytes(18).toString("hex");
}

function meetingCode() {
  const letters = "abcdefghijkmnopqrstuvwxyz";
  const pick = (n) => Array.from(crypto.randomBytes(n), (b) => letters[b % letters.length]).join("");
  return `${pick(3)}-${pick(4)}-${pick(3)}`;
}

function iso(ms) {
  return new Date(ms).toISOString();
}

function createMeetSide({ host, port, send, accounts, pictureOf = () => "" }) {
  const origin = `https://${host}:${port}`;
  let state;

  // The media server's own control API, as a control plane asks it to mute a published track or
  // to remove somebody from the room. Resolves with the answer's status and body (status 0 when
  // the media server is not there).
  function mediaServer(route, body) {
    const stateDir = process.env.TESMO_SIM_STATE || path.join(__dirname, ".state");
    let ca;
    try {
      ca = fs.readFileSync(path.join(stateDir, "certs", "ca.pem"));
    } catch (_) {
      return Promise.resolve({ status: 0, body: {} });
    }
    const data = Buffer.from(JSON.stringify(body));
    return new Promise((resolve) => {
      const req = https.request(
        { host, port: settings.mediaPort, path: route, method: "POST", ca,
          headers: { "Content-Type": "application/json", "Content-Length": data.length } },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () => {
            let parsed = {};
            try { parsed = JSON.parse(Buffer.concat(chunks).toString("utf8")); } catch (_) { /* not JSON */ }
            resolve({ status: res.statusCode, body: parsed });
          });
        },
      );
      req.on("error", () => resolve({ status: 0, body: {} }));
      req.end(data);
    });
  }
  let collab = null; // made below, once the helpers it shares exist

  // Every data packet a change makes goes into the media room through the media server's API,
  // as the control plane publishes it (server data: no sender; a packet for some participants
  // names them). One after the other, in the order they were made. Switchable off
  // (POST /__sim/meet/publish-packets) for a test that hands packets on itself.
  let publishing = Promise.resolve();
  function publish(meetingId, topic, payload, to) {
    if (!state.publishPackets) return;
    const body = { room: meetingId, topic, payload: JSON.stringify(payload) };
    if (to) body.destinationIdentities = to;
    publishing = publishing.then(() => mediaServer("/__sim/media/data", body)).then((answer) => {
      // 404: nobody is in the media room yet (the packet is lost, as with a real server).
      if (answer.status !== 200 && answer.status !== 404) console.log(`tenant-sim: publishing ${topic} to ${meetingId}: status ${answer.status}`);
    });
  }

  // The server's clock: the machine's, set ahead or behind as a test asks.
  function serverNow() {
    return Date.now() + (state ? state.clockOffsetMs : 0);
  }

  function newRoom(fields) {
    return Object.assign(
      {
        meetingId: meetingCode(),
        title: "",
        meetType: "instant",
        externalReference: null,
        owner: null,
        status: "not_started",
        createdAt: Date.now(),
        startedAt: null,
        endedAt: null,
        policy: { ...POLICY_DEFAULTS },
        lobby: null,
        participants: new Map(), // participantId -> participant
        waiting: new Map(), // participantId -> join request
        guestTokens: new Map(), // guest token -> participantId
        accessRequests: [],
        enableRequests: [],
        recordings: [],
        summary: null,
        reviews: [],
        hasChat: false,
        hasWhiteboard: false,
        hasTranscript: false,
      },
      fields,
    );
  }

  function seed() {
    const day = 24 * 3600 * 1000;
    const now = Date.now();
    const rooms = new Map();
    const weekly = newRoom({
      meetingId: "wks-sync-apr",
      title: "Weekly sync",
      owner: "alice",
      status: "ended",
      createdAt: now - day - 3600 * 1000,
      startedAt: now - day - 3600 * 1000,
      endedAt: now - day,
      hasChat: true,
      hasWhiteboard: true,
      hasTranscript: true,
      recordings: [
        {
          id: "rec-weekly-1",
          status: "ready",
          fileName: "recordings/2024/Weekly sync.mp4",
          bytes: RECORDING_BYTES.length,
          startedAt: iso(now - day - 3600 * 1000),
          endedAt: iso(now - day),
        },
        { id: "rec-weekly-2", status: "failed", fileName: null, failureCode: "ENCODER_FAILED" },
      ],
      summary: {
        status: "ready",
        plainText: "The team agreed to ship the new onboarding flow on Friday. Bob follows up with support.",
        structured: { actionItems: ["Ship onboarding flow", "Brief support"] },
        version: 2,
      },
      reviews: [
        { participantId: "p-bob-weekly", participantName: "Bob Baker", rating: 5, comment: "Clear agenda.", updatedAt: iso(now - day) },
        { participantId: "p-guest-weekly", participantName: null, rating: 3, comment: "", updatedAt: iso(now - day) },
      ],
    });
    const design = newRoom({
      meetingId: "design-review-01",
      title: "",
      slug: "design-review",
      owner: "alice",
      status: "ended",
      createdAt: now - 3 * day,
      startedAt: now - 3 * day,
      endedAt: now - 3 * day + 1800 * 1000,
      summary: { status: "processing" },
    });
    const webinar = newRoom({
      meetingId: "q3-review-webinar",
      title: "Q3 review webinar",
      meetType: "scheduled",
      owner: "bob",
      lobby: {
        kind: "webinar",
        presenterName: "Bob Baker",
        startsAt: "2031-09-30T15:00:00+02:00",
        timezone: "Europe/Berlin",
        socials: [
          { url: "https://www.linkedin.com/company/tesmo", key: "linkedin", label: "LinkedIn" },
          { url: "ftp://files.tenant.example/slides", key: "files", label: "Slides" },
        ],
        banner: { sha256: sha256(LOBBY_IMAGES.banner), mime: "image/png", bytes: LOBBY_IMAGES.banner.length },
        photo: { sha256: sha256(LOBBY_IMAGES.photo), mime: "image/png", bytes: LOBBY_IMAGES.photo.length },
      },
    });
    for (const room of [weekly, design, webinar]) rooms.set(room.meetingId, room);
    return rooms;
  }

  function reset() {
    if (collab) collab.reset();
    if (state) for (const room of state.rooms.values()) clearTimeout(room.emptyTimer);
    state = {
      providerTokens: new Map(), // token -> {username, expired}
      rooms: seed(),
      capabilities: { available: true, apiVersion: "v1", features: FEATURES, gatewayHealthy: true },
      waitingShape: null, // null: array for the provider's token, object for a guest's
      streamed: [], // answers whose body arrives in pieces (see /__sim/meet/streamed-answer)
      clockOffsetMs: 0, // how far the server's clock runs ahead of the machine's (see /__sim/meet/server-clock)
      waitingLoads: 0, // requests for a room's waiting list, held ones included
      streamedDone: 0, // answers sent in pieces that have ended
      nextId: 1,
      publishPackets: true, // the rooms' data packets go into the media rooms
    };
  }
  reset();

  const nextId = (prefix) => `${prefix}-${state.nextId++}`;
  const mediaSettings = () => ({ ...settings, mediaUrl: `wss://${host}:${settings.mediaPort}` });

  // ---------------------------------------------------------------------------------------
  // Answers
  // ---------------------------------------------------------------------------------------

  const fail = (res, status, code, message, nested = false) =>
    send(res, status, nested ? { error: { code, message } } : { code, message });
  const notFound = (res) => fail(res, 404, "not-found", "Meeting not found", true);
  const unauthorized = (res, message = "Sign in to continue.") => fail(res, 401, "unauthorized", message);
  const forbidden = (res, message) => fail(res, 403, "forbidden", message);
  const invalid = (res, message) => fail(res, 400, "invalid_request", message);
  const ended = (res) => fail(res, 410, "room_ended", "This meeting has ended.");

  function bearer(req) {
    const raw = req.headers.authorization || "";
    const match = /^Bearer\s+(.+)$/i.exec(raw);
    return match ? match[1].trim() : null;
  }

  // Who is calling: a signed-in member (provider token), a guest of this room (guest token),
  // a participant with a review token, nobody, or an unusable token.
  function callerOf(req, room) {
    const token = bearer(req);
    if (!token) return { kind: "anonymous" };
    const provider = state.providerTokens.get(token);
    if (provider) return provider.expired ? { kind: "expired" } : { kind: "member", username: provider.username };
    if (room && room.guestTokens.has(token)) return { kind: "guest", participantId: room.guestTokens.get(token) };
    if (room) {
      for (const p of room.participants.values()) {
        if (p.reviewToken === token) return { kind: "review", participantId: p.participantId };
      }
    }
    return { kind: "invalid" };
  }

  function participantOf(room, caller) {
    if (caller.kind === "member") {
      for (const p of room.participants.values()) if (p.username === caller.username && p.present) return p;
      return null;
    }
    if (caller.kind === "guest") {
      const p = room.participants.get(caller.participantId);
      return p && p.present ? p : null;
    }
    return null;
  }

  const isModerator = (p) => p && (p.role === "host" || p.role === "cohost");
  const mayManageMedia = (room, p) => p && (p.role === "host" || (p.role === "cohost" && room.policy.cohostsMayManageMedia));

  // The waiting room changed: a packet to the moderators present in the media room (straight
  // into the media room; the collaboration packet log that tests read stays as it was).
  function announceWaiting(room, kind) {
    const moderators = [...room.participants.values()].filter((p) => p.present && isModerator(p)).map((p) => p.participantId);
    if (moderators.length > 0) publish(room.meetingId, WAITING_TOPIC, { kind }, moderators);
  }

  function locksOf(room, p) {
    if (isModerator(p)) return { microphone: false, camera: false };
    return {
      microphone: room.policy.microphoneLocked && !p.grants.microphone,
      camera: room.policy.cameraLocked && !p.grants.camera,
    };
  }

  function addParticipant(room, fields) {
    const p = Object.assign(
      {
        participantId: nextId("p"),
        displayName: "Guest",
        email: "",
        role: "participant",
        username: null,
        grants: { microphone: false, camera: false },
        devices: { microphone: true, camera: true },
        reviewToken: randomToken("rv-"),
        joinedAt: Date.now(),
        present: true,
      },
      fields,
    );
    room.participants.set(p.participantId, p);
    return p;
  }

  // What everybody in the media room reads about a participant: the role, and the address of
  // the person's picture when the tenant has one.
  function metadataOf(p) {
    const picture = pictureOf({ username: p.username, email: p.email });
    return picture ? { role: p.role, avatarUrl: picture } : { role: p.role };
  }

  function mediaCredentials(room, p) {
    const moderator = isModerator(p);
    return {
      token: accessToken({
        identity: p.participantId,
        name: p.displayName,
        room: room.meetingId,
        roomAdmin: moderator,
        metadata: metadataOf(p),
      }),
      serverUrl: `wss://${host}:${settings.mediaPort}`,
      participantId: p.participantId,
      reviewToken: p.reviewToken,
      policy: room.policy,
      mediaLocks: locksOf(room, p),
    };
  }

  // Ends a meeting: nobody is in it any more and nobody waiting gets in.
  function endRoom(room) {
    clearTimeout(room.emptyTimer);
    room.emptyTimer = null;
    room.status = "ended";
    room.endedAt = Date.now();
    if (!room.startedAt) room.startedAt = room.endedAt;
    for (const p of room.participants.values()) p.present = false;
    for (const w of room.waiting.values()) if (!w.decision) w.decision = "declined";
  }

  // Whether a participant is in the meeting: let in, and not gone from its media room (one who
  // was just given media credentials counts until the media server says otherwise).
  const inMeeting = (p) => p.present && p.connected !== false;
  const isEmpty = (room) => room.status === "live" && ![...room.participants.values()].some(inMeeting);

  // A running meeting that everybody left closes EMPTY_CLOSE_MS later, unless somebody comes back.
  function watchEmpty(room) {
    if (!isEmpty(room)) {
      clearTimeout(room.emptyTimer);
      room.emptyTimer = null;
      return;
    }
    if (room.emptyTimer) return;
    room.emptyTimer = setTimeout(() => {
      room.emptyTimer = null;
      if (state.rooms.get(room.meetingId) === room && isEmpty(room)) endRoom(room);
    }, EMPTY_CLOSE_MS);
    room.emptyTimer.unref();
  }

  // Whether a webhook comes from the media server: an HS256 token signed with the API secret,
  // issued by the API key, not expired, whose sha256 claim is the body's digest.
  function webhookSigned(req, raw) {
    const token = String(req.headers.authorization || "").replace(/^Bearer\s+/i, "").trim();
    const parts = token.split(".");
    if (parts.length !== 3) return false;
    const want = Buffer.from(base64url(crypto.createHmac("sha256", settings.apiSecret).update(`${parts[0]}.${parts[1]}`).digest()));
    const given = Buffer.from(parts[2]);
    if (given.length !== want.length || !crypto.timingSafeEqual(given, want)) return false;
    let header;
    let claims;
    try {
      header = JSON.parse(Buffer.from(parts[0], "base64url").toString("utf8"));
      claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    } catch (_) {
      return false;
    }
    const now = Date.now() / 1000;
    if (!header || header.alg !== "HS256" || !claims || claims.iss !== settings.apiKey) return false;
    if (typeof claims.exp !== "number" || claims.exp < now) return false;
    if (typeof claims.nbf === "number" && claims.nbf > now + 60) return false;
    return claims.sha256 === crypto.createHash("sha256").update(raw || Buffer.alloc(0)).digest("base64");
  }

  // The media server tells who joined and who left a meeting's media room. A departure counts for
  // the media session that joined last (a participant who came back already is still there).
  function handleWebhook(req, res, body, raw) {
    if (req.method !== "POST") return fail(res, 405, "method_not_allowed", "Webhooks are posted.");
    if (!webhookSigned(req, raw)) return unauthorized(res, "The webhook's signature does not hold.");
    const b = policyOf(body) || {};
    const room = state.rooms.get(String((b.room && b.room.name) || ""));
    const who = policyOf(b.participant) || {};
    const p = room ? room.participants.get(String(who.identity || "")) : null;
    if (!p || room.status !== "live") return send(res, 200, { ok: true });
    const sid = String(who.sid || "");
    if (b.event === "participant_joined") {
      p.mediaSid = sid;
      p.connected = true;
    } else if (b.event === "participant_left" && p.mediaSid === sid) {
      p.connected = false;
    }
    watchEmpty(room);
    return send(res, 200, { ok: true });
  }

  function lookupAnswer(room) {
    const answer = {
      exists: true,
      meetingId: room.meetingId,
      status: room.status,
      title: room.title || null,
      meetType: room.meetType,
      startedAt: room.startedAt ? iso(room.startedAt) : null,
      serverTime: iso(serverNow()),
    };
    if (room.lobby) answer.lobby = room.lobby;
    return answer;
  }

  function joinUrl(room) {
    return `${origin}/meet/m/${room.meetingId}`;
  }

  function ownerName(username) {
    const a = accounts().find((x) => x.username === username);
    return a ? `${a.firstName} ${a.lastName}` : username;
  }

  function ownerEmail(username) {
    const a = accounts().find((x) => x.username === username);
    return a ? a.email : "";
  }

  function policyOf(value) {
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  }

  // Applies a policy patch; returns {error} or {changed: [keys]}.
  function applyPolicy(room, patch, actor) {
    const next = { ...room.policy };
    for (const [key, value] of Object.entries(patch)) {
      if (BOOLEAN_KEYS.includes(key)) {
        if (typeof value !== "boolean") return { error: `${key} must be true or false` };
        if (key === "cohostsMayManageMedia" && actor && actor.role !== "host") return { forbidden: true };
        next[key] = value;
      } else if (key === "hideParticipantNames") {
        if (!NAME_VISIBILITY.includes(value)) return { error: "hideParticipantNames must be off, participants or everyone" };
        next[key] = value;
      } else if (key === "joinRequestSoundRepeats") {
        if (!Number.isInteger(value)) return { error: "joinRequestSoundRepeats must be a whole number" };
        next[key] = Math.min(3, Math.max(0, value));
      } else {
        return { error: `unknown policy key ${key}` };
      }
    }
    const changed = Object.keys(POLICY_DEFAULTS).filter((k) => k !== "version" && next[k] !== room.policy[k]);
    if (changed.length > 0) next.version = room.policy.version + 1;
    room.policy = next;
    if (changed.includes("autoAdmit") && next.autoAdmit) {
      for (const w of room.waiting.values()) if (!w.decision) w.decision = "admitted";
    }
    return { changed };
  }

  collab = createCollabSide({ host, port, send, fail, nextId, isModerator, publish });

  // ---------------------------------------------------------------------------------------
  // Routes
  // ---------------------------------------------------------------------------------------

  function handleRoot(req, res, segments, body) {
    const route = `${req.method} ${segments.join("/")}`;
    if (route === "GET capabilities") return send(res, 200, state.capabilities);

    const caller = callerOf(req, null);
    if (route === "POST rooms") {
      if (caller.kind !== "member") return unauthorized(res);
      const b = policyOf(body);
      if (!b) return invalid(res, "A JSON body is required.");
      if (b.meetType !== "instant" && b.meetType !== "scheduled") return invalid(res, "meetType must be instant or scheduled");
      const room = newRoom({
        title: typeof b.title === "string" ? b.title.trim() : "",
        meetType: b.meetType,
        externalReference: typeof b.externalReference === "string" ? b.externalReference : null,
        owner: caller.username,
      });
      if (b.policy !== undefined) {
        const patch = policyOf(b.policy);
        if (!patch) return invalid(res, "policy must be an object");
        const outcome = applyPolicy(room, patch, null);
        if (outcome.error) return invalid(res, outcome.error);
        room.policy.version = 1;
      }
      state.rooms.set(room.meetingId, room);
      return send(res, 200, { meetingId: room.meetingId, joinUrl: joinUrl(room), ownerKey: randomToken("ok-"), policy: room.policy });
    }
    if (route === "GET rooms/active") {
      if (caller.kind !== "member") return unauthorized(res);
      const meetings = [];
      for (const room of state.rooms.values()) {
        if (room.status !== "live") continue;
        const mine = room.owner === caller.username ||
          [...room.participants.values()].some((p) => p.username === caller.username && isModerator(p));
        if (!mine) continue;
        const present = [...room.participants.values()].filter(inMeeting);
        meetings.push({
          meetingId: room.meetingId,
          title: room.title,
          joinUrl: joinUrl(room),
          participantCount: present.length,
          hostPresent: present.some((p) => p.role === "host"),
          startedAt: iso(room.startedAt),
          serverTime: iso(serverNow()),
          status: room.status,
        });
      }
      return send(res, 200, { meetings });
    }
    if (route === "GET rooms/history") {
      if (caller.kind !== "member") return unauthorized(res);
      const meetings = [...state.rooms.values()]
        .filter((r) => r.status === "ended" && (r.owner === caller.username ||
          [...r.participants.values()].some((p) => p.username === caller.username)))
        .sort((a, b) => b.endedAt - a.endedAt)
        .map((r) => ({
          meetingId: r.meetingId,
          title: r.title || null,
          slug: r.slug || null,
          createdAt: iso(r.createdAt),
          startedAt: r.startedAt ? iso(r.startedAt) : null,
          endedAt: iso(r.endedAt),
          hasChat: r.hasChat,
          hasWhiteboard: r.hasWhiteboard,
          hasRecordings: r.recordings.length > 0,
          hasTranscript: r.hasTranscript,
          hasSummary: Boolean(r.summary && r.summary.status === "ready"),
          hasReviews: r.reviews.length > 0,
        }));
      return send(res, 200, { meetings });
    }
    return null;
  }

  function handleRoom(req, res, room, rest, body, url, raw) {
    const caller = callerOf(req, room);
    if (caller.kind === "expired") return unauthorized(res, "Token expired");
    const route = `${req.method} ${rest.join("/")}`;
    const me = participantOf(room, caller);
    const b = body && typeof body === "object" && !Array.isArray(body) ? body : {};
    const isSource = (v) => v === "camera" || v === "microphone";

    // Public: the lookup and the lobby images.
    if (route === "GET ") return send(res, 200, lookupAnswer(room));
    if (req.method === "GET" && rest[0] === "lobby" && rest.length === 3 && (rest[1] === "photo" || rest[1] === "banner")) {
      const image = room.lobby && room.lobby[rest[1]];
      if (!image || image.sha256 !== rest[2]) return notFound(res);
      res.writeHead(200, { "Content-Type": "image/png", "Cache-Control": "public, max-age=31536000, immutable" });
      return res.end(LOBBY_IMAGES[rest[1]]);
    }

    switch (route) {
      case "POST token": {
        if (caller.kind !== "member") return unauthorized(res);
        if (room.status === "ended") return ended(res);
        let p = [...room.participants.values()].find((x) => x.username === caller.username);
        if (!p && room.owner !== caller.username) return forbidden(res, "Only the host can start this meeting.");
        if (!p) {
          p = addParticipant(room, {
            displayName: ownerName(caller.username),
            email: ownerEmail(caller.username),
            role: "host",
            username: caller.username,
          });
        }
        p.present = true;
        p.connected = undefined;
        if (room.status === "not_started") {
          room.status = "live";
          room.startedAt = Date.now();
        }
        watchEmpty(room);
        return send(res, 200, mediaCredentials(room, p));
      }
      case "POST join-request": {
        if (caller.kind === "invalid" || caller.kind === "review") return unauthorized(res);
        if (room.status === "ended") return ended(res);
        const name = typeof b.displayName === "string" ? b.displayName.trim() : "";
        if (!name) return invalid(res, "displayName is required");
        const participantId = nextId("g");
        const guestToken = randomToken("gt-");
        room.waiting.set(participantId, {
          participantId,
          name,
          email: typeof b.email === "string" ? b.email.trim() : "",
          requestedAt: Date.now() * 1000 + state.nextId, // microseconds, strictly increasing
          guestToken,
          username: caller.kind === "member" ? caller.username : null,
          decision: room.policy.autoAdmit ? "admitted" : null,
        });
        room.guestTokens.set(guestToken, participantId);
        if (!room.policy.autoAdmit) announceWaiting(room, "joinRequest");
        return send(res, 200, { guestToken, participantId, status: room.policy.autoAdmit ? "admitted" : "waiting" });
      }
      case "POST guest-token": {
        if (caller.kind !== "guest") return unauthorized(res, "Unknown guest token");
        if (room.status === "ended") return ended(res);
        const w = room.waiting.get(caller.participantId);
        if (!w) return fail(res, 403, "not_admitted", "Not admitted");
        if (w.decision === "declined") return fail(res, 403, "declined_by_host", "Declined by host");
        if (w.decision !== "admitted") return fail(res, 403, "not_admitted", "Not admitted");
        let p = room.participants.get(w.participantId);
        if (!p) p = addParticipant(room, { participantId: w.participantId, displayName: w.name, email: w.email, username: w.username });
        p.present = true;
        p.connected = undefined;
        watchEmpty(room);
        return send(res, 200, mediaCredentials(room, p));
      }
      case "POST cancel-join": {
        if (caller.kind !== "guest") return unauthorized(res, "Unknown guest token");
        const wasWaiting = room.waiting.has(caller.participantId);
        room.waiting.delete(caller.participantId);
        for (const [token, id] of room.guestTokens) if (id === caller.participantId) room.guestTokens.delete(token);
        if (wasWaiting) announceWaiting(room, "joinRequestWithdrawn");
        return send(res, 200, { cancelled: true });
      }
      case "GET waiting": {
        if (!isModerator(me)) return caller.kind === "anonymous" ? unauthorized(res) : forbidden(res, "Only hosts see the waiting room.");
        const pending = [...room.waiting.values()].filter((w) => !w.decision);
        const shape = state.waitingShape || (caller.kind === "guest" ? "object" : "array");
        if (shape === "array") {
          return send(res, 200, {
            waiting: pending.map((w) => ({ participantId: w.participantId, name: w.name, email: w.email, requestedAt: w.requestedAt })),
          });
        }
        const waiting = {};
        for (const w of pending.slice().reverse()) waiting[w.participantId] = { name: w.name, email: w.email, requestedAt: w.requestedAt };
        return send(res, 200, { waiting });
      }
      case "POST admit": {
        if (!isModerator(me)) return forbidden(res, "Only hosts can admit people.");
        if (b.decision !== "admitted" && b.decision !== "declined") return invalid(res, "decision must be admitted or declined");
        const w = room.waiting.get(String(b.participantId || ""));
        if (!w) return fail(res, 404, "not_found", "Nobody with that id is waiting.");
        if (w.decision) return send(res, 200, { already: true, decision: w.decision, participantId: w.participantId });
        w.decision = b.decision;
        return send(res, 200, { decision: w.decision, participantId: w.participantId });
      }
      case "POST kick": {
        if (!isModerator(me)) return forbidden(res, "Only hosts can remove people.");
        const target = room.participants.get(String(b.participantId || ""));
        if (!target || !target.present) return fail(res, 404, "not_found", "That participant is not in the meeting.");
        if (target.role === "host") return forbidden(res, "The host cannot be removed.");
        target.present = false;
        watchEmpty(room);
        room.waiting.delete(target.participantId);
        for (const [token, id] of room.guestTokens) if (id === target.participantId) room.guestTokens.delete(token);
        // The removed participant leaves the media room too.
        return mediaServer("/__sim/media/remove", { room: room.meetingId, identity: target.participantId }).then(() =>
          send(res, 200, { removed: true }));
      }
      case "POST role": {
        if (!me || me.role !== "host" || caller.kind !== "member") return forbidden(res, "Only the host can change roles.");
        if (b.role !== "cohost" && b.role !== "participant") return invalid(res, "role must be cohost or participant");
        const target = room.participants.get(String(b.participantId || ""));
        if (!target || !target.present) return fail(res, 404, "not_found", "That participant is not in the meeting.");
        if (target.role === "host") return invalid(res, "The host keeps the host role.");
        target.role = b.role;
        // The media room learns the new role from the participant's metadata, as everybody there sees it.
        return mediaServer("/__sim/media/update", { room: room.meetingId, identity: target.participantId,
          metadata: JSON.stringify(metadataOf(target)) }).then(() =>
          send(res, 200, { participantId: target.participantId, role: target.role }));
      }
      case "POST end": {
        if (caller.kind !== "member" || room.owner !== caller.username) return forbidden(res, "Only the host can end the meeting.");
        if (room.status === "ended") return ended(res);
        endRoom(room);
        // Everybody still in the media room is disconnected with it (no such room: nothing to do).
        return mediaServer("/__sim/media/end", { room: room.meetingId }).then(() => send(res, 200, { ended: true }));
      }
      case "GET policy": {
        if (!me) return caller.kind === "anonymous" ? unauthorized(res) : forbidden(res, "Join the meeting first.");
        return send(res, 200, { policy: room.policy, mediaLocks: locksOf(room, me), grants: me.grants, canManage: mayManageMedia(room, me) });
      }
      case "PATCH policy": {
        if (!mayManageMedia(room, me)) return forbidden(res, "You cannot change these settings.");
        const patch = policyOf(b.policy);
        if (!patch || !Number.isInteger(b.expectedVersion)) return invalid(res, "policy and expectedVersion are required");
        if (b.expectedVersion !== room.policy.version) {
          return send(res, 409, { code: "VERSION_CONFLICT", message: "The settings were changed by someone else.", currentVersion: room.policy.version });
        }
        const outcome = applyPolicy(room, patch, me);
        if (outcome.forbidden) return forbidden(res, "Only the host can change this setting.");
        if (outcome.error) return invalid(res, outcome.error);
        if (outcome.changed.length > 0) {
          collab.emit(room, POLICY_TOPIC, { kind: "policy", policy: room.policy,
            changedBy: { participantId: me.participantId, displayName: me.displayName } });
        }
        return send(res, 200, { policy: room.policy, changed: outcome.changed });
      }
      case "GET participants": {
        if (!me) return caller.kind === "anonymous" ? unauthorized(res) : forbidden(res, "Join the meeting first.");
        const hide = room.policy.hideParticipantNames === "everyone" ||
          (room.policy.hideParticipantNames === "participants" && !isModerator(me));
        let n = 0;
        const participants = [...room.participants.values()].filter((p) => p.present).map((p) => {
          n += 1;
          const entry = { participantId: p.participantId, role: p.role, grants: p.grants, mediaLocks: locksOf(room, p) };
          if (hide && p !== me) entry.alias = `Participant ${n}`;
          else entry.displayName = p.displayName;
          return entry;
        });
        return send(res, 200, { participants });
      }
      case "GET media/access-requests": {
        if (!mayManageMedia(room, me)) return forbidden(res, "Only hosts see media requests.");
        const now = Date.now();
        return send(res, 200, { requests: room.accessRequests.filter((r) => r.status === "pending" && r.expiresAt > now) });
      }
      case "POST media/access-requests": {
        if (!me) return forbidden(res, "Join the meeting first.");
        if (!isSource(b.source)) return invalid(res, "source must be camera or microphone");
        if (!room.policy[`${b.source}RequestsAllowed`]) return fail(res, 403, "unsupported", "Requests are turned off in this meeting.");
        const request = {
          id: nextId("ar"),
          participantId: me.participantId,
          participantName: me.displayName,
          source: b.source,
          status: "pending",
          expiresAt: Date.now() + 120000,
        };
        room.accessRequests.push(request);
        // The people who may answer it hear of it at once.
        const managers = [...room.participants.values()].filter((p) => p.present && mayManageMedia(room, p)).map((p) => p.participantId);
        collab.emit(room, POLICY_TOPIC, { kind: "accessRequest", request }, managers);
        return send(res, 200, { request });
      }
      case "GET media/enable-requests": {
        if (!me) return forbidden(res, "Join the meeting first.");
        const now = Date.now();
        return send(res, 200, {
          requests: room.enableRequests.filter((r) => r.targetId === me.participantId && r.status === "pending" && r.expiresAt > now),
        });
      }
      default:
        break;
    }

    // rooms/{id}/participants/{pid}/media/...
    if (req.method === "POST" && rest[0] === "participants" && rest.length === 4 && rest[2] === "media") {
      if (!mayManageMedia(room, me)) return forbidden(res, "You cannot manage media in this meeting.");
      const target = room.participants.get(rest[1]);
      if (!target || !target.present) return fail(res, 404, "not_found", "That participant is not in the meeting.");
      if (!isSource(b.source)) return invalid(res, "source must be camera or microphone");
      if (rest[3] === "grant") {
        if (typeof b.allowed !== "boolean") return invalid(res, "allowed must be true or false");
        target.grants[b.source] = b.allowed;
        collab.emit(room, POLICY_TOPIC, { kind: "grant", participantId: target.participantId, source: b.source, allowed: b.allowed,
          mediaLocks: locksOf(room, target) }, [target.participantId]);
        return send(res, 200, { mediaLocks: locksOf(room, target), grants: target.grants });
      }
      if (rest[3] === "enable-requests") {
        const request = {
          id: nextId("er"),
          targetId: target.participantId,
          requesterId: me.participantId,
          requesterName: me.displayName,
          source: b.source,
          status: "pending",
          expiresAt: Date.now() + 60000,
        };
        room.enableRequests.push(request);
        return send(res, 200, { request });
      }
      if (rest[3] === "mute") {
        const known = target.devices[b.source];
        target.devices[b.source] = false;
        // The published track is muted at the media server; changed when it was live there.
        return mediaServer("/__sim/media/mute", { room: room.meetingId, identity: target.participantId, source: b.source })
          .then((answer) => send(res, 200, { changed: Boolean(known) || (answer.status === 200 && answer.body.wasMuted === false) }));
      }
    }
    // rooms/{id}/media/{access,enable}-requests/{rid}/respond
    if (req.method === "POST" && rest[0] === "media" && rest.length === 4 && rest[3] === "respond") {
      if (rest[1] === "access-requests") {
        if (!mayManageMedia(room, me)) return forbidden(res, "Only hosts answer media requests.");
        if (b.decision !== "approved" && b.decision !== "denied") return invalid(res, "decision must be approved or denied");
        const request = room.accessRequests.find((r) => r.id === rest[2]);
        if (!request) return fail(res, 404, "not_found", "No such request.");
        request.status = b.decision;
        const requester = room.participants.get(request.participantId);
        if (requester && b.decision === "approved") requester.grants[request.source] = true;
        if (requester) {
          collab.emit(room, POLICY_TOPIC, { kind: "accessResponse", requestId: request.id, participantId: requester.participantId,
            source: request.source, decision: b.decision, mediaLocks: locksOf(room, requester) }, [requester.participantId]);
        }
        return send(res, 200, { request });
      }
      if (rest[1] === "enable-requests") {
        const request = room.enableRequests.find((r) => r.id === rest[2]);
        if (!request) return fail(res, 404, "not_found", "No such request.");
        if (!me || me.participantId !== request.targetId) return forbidden(res, "This request is not for you.");
        if (!["accepted", "rejected", "failed"].includes(b.decision)) return invalid(res, "decision must be accepted, rejected or failed");
        request.status = b.decision;
        if (b.decision === "accepted") me.devices[request.source] = true;
        return send(res, 200, { request });
      }
    }

    // Chat, whiteboard, presentations, capture, hands and reactions.
    // Its answers are sent (send returns nothing): an answered request stops here.
    const collaboration = collab.handle({ req, res, room, rest, body, caller, me, url, raw });
    if (collaboration !== undefined || res.headersSent) return collaboration;

    // History of one meeting: the owner and the members who took part.
    const mayReadHistory = caller.kind === "member" && (room.owner === caller.username ||
      [...room.participants.values()].some((p) => p.username === caller.username));
    if (route === "GET recordings" || route === "GET summary" || route === "GET reviews" ||
        (req.method === "POST" && rest[0] === "recordings" && rest.length === 3 && rest[2] === "link")) {
      if (caller.kind !== "member") return unauthorized(res);
      if (!mayReadHistory) return forbidden(res, "You did not take part in this meeting.");
      if (route === "GET recordings") return send(res, 200, { recordings: room.recordings });
      if (route === "GET summary") return send(res, 200, { summary: room.summary || { status: "unavailable" } });
      if (route === "GET reviews") {
        if (room.owner !== caller.username) return forbidden(res, "Only the host reads the reviews.");
        return send(res, 200, { reviews: room.reviews });
      }
      const recording = room.recordings.find((r) => r.id === rest[1]);
      if (!recording) return fail(res, 404, "not_found", "No such recording.");
      if (recording.status !== "ready") return fail(res, 409, "not_ready", "This recording is not ready.");
      const sig = crypto.createHmac("sha256", settings.linkSecret).update(recording.id).digest("hex");
      return send(res, 200, { url: `${RECORDINGS}${encodeURIComponent(recording.id)}/download?sig=${sig}`, expiresAt: Date.now() + 600000 });
    }
    if (route === "PUT review") {
      if (caller.kind !== "review") return unauthorized(res, "A review token is required.");
      if (!Number.isInteger(b.rating) || b.rating < 1 || b.rating > 5) return invalid(res, "rating must be 1 to 5");
      if (typeof b.comment !== "string" || b.comment.length > 2000) return invalid(res, "comment must be a text of at most 2000 characters");
      const author = room.participants.get(caller.participantId);
      const review = {
        participantId: author.participantId,
        participantName: author.displayName,
        rating: b.rating,
        comment: b.comment,
        updatedAt: iso(Date.now()),
      };
      room.reviews = room.reviews.filter((r) => r.participantId !== review.participantId).concat([review]);
      return send(res, 200, { review });
    }
    return fail(res, 404, "not_found", "No such operation.");
  }

  function handleRecordingDownload(req, res, url, segments) {
    if (req.method !== "GET" || segments.length !== 2 || segments[1] !== "download") return notFound(res);
    const id = segments[0];
    const sig = crypto.createHmac("sha256", settings.linkSecret).update(id).digest("hex");
    if (url.searchParams.get("sig") !== sig) return forbidden(res, "This link is not valid.");
    res.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": RECORDING_BYTES.length });
    return res.end(RECORDING_BYTES);
  }

  // The head at once, then the body in `count` pieces of `chunk`, `gapMs` apart.
  function streamAnswer(req, res, answer) {
    const head = { "Content-Type": answer.contentType };
    if (answer.length) head["Content-Length"] = Buffer.byteLength(answer.chunk) * answer.count;
    res.writeHead(answer.status, head);
    let left = answer.count;
    let timer = null;
    const next = () => {
      if (left <= 0) {
        state.streamedDone += 1;
        return res.end();
      }
      left -= 1;
      res.write(answer.chunk);
      if (answer.gapMs > 0) {
        timer = setTimeout(next, answer.gapMs);
      } else {
        setImmediate(next);
      }
    };
    req.on("close", () => clearTimeout(timer));
    next();
  }

  function decodeSegments(text) {
    try {
      return text.split("/").map((s) => decodeURIComponent(s));
    } catch (_) {
      return null;
    }
  }

  return {
    isWebhook(pathname) {
      return pathname === WEBHOOK;
    },

    handles(pathname) {
      return pathname === WEBHOOK || pathname === API.slice(0, -1) || pathname.startsWith(API) || pathname.startsWith(RECORDINGS) ||
        pathname.startsWith(FILES);
    },

    handle(req, res, url, body, raw) {
      if (url.pathname === WEBHOOK) return handleWebhook(req, res, body, raw);
      if (req.method === "GET" && url.pathname.startsWith(API + "rooms/") && url.pathname.endsWith("/waiting")) state.waitingLoads += 1;
      const streamed = state.streamed.find((a) => a.remaining > 0 && a.path === url.pathname && (!a.method || a.method === req.method));
      if (streamed) {
        streamed.remaining -= 1;
        return streamAnswer(req, res, streamed);
      }
      if (url.pathname.startsWith(FILES)) {
        const segments = decodeSegments(url.pathname.slice(FILES.length));
        if (!segments) return notFound(res);
        return collab.handleFile(req, res, url, state.rooms, segments);
      }
      if (url.pathname.startsWith(RECORDINGS)) {
        const segments = decodeSegments(url.pathname.slice(RECORDINGS.length));
        if (!segments) return notFound(res);
        return handleRecordingDownload(req, res, url, segments);
      }
      const segments = decodeSegments(url.pathname.slice(API.length));
      if (!segments) return invalid(res, "The address is not valid.");
      const root = handleRoot(req, res, segments, body);
      if (root !== null) return root;
      if (segments[0] !== "rooms" || segments.length < 2 || !segments[1]) return fail(res, 404, "not_found", "No such operation.");
      const room = state.rooms.get(segments[1]);
      if (!room) {
        // The public lookup tells that a room does not exist; everything else is not found.
        if (req.method === "GET" && segments.length === 2) return send(res, 200, { exists: false, serverTime: iso(serverNow()) });
        return notFound(res);
      }
      return handleRoom(req, res, room, segments.slice(2).length ? segments.slice(2) : [""], body, url, raw);
    },

    reset,

    // A provider token that POST /meetApi/accessToken handed out.
    tokenIssued(token, account) {
      state.providerTokens.set(token, { username: account.username, expired: false });
    },

    mediaSettings,

    controlRoutes() {
      return {
        ...collab.controlRoutes((meetingId) => state.rooms.get(meetingId)),
        // Every provider token handed out so far is refused from now on (401).
        "POST /__sim/meet/expire-tokens": (req, res) => {
          for (const t of state.providerTokens.values()) t.expired = true;
          send(res, 200, { ok: true });
        },
        // {username, token}: a provider token of the caller's choice.
        "POST /__sim/meet/provider-token": (req, res, body) => {
          const b = body || {};
          state.providerTokens.set(String(b.token), { username: String(b.username), expired: false });
          send(res, 200, { ok: true });
        },
        // {offsetMs}: the server's clock runs that far ahead of the machine's (behind when
        // negative) in the times it gives out.
        "POST /__sim/meet/server-clock": (req, res, body) => {
          state.clockOffsetMs = Number((body || {}).offsetMs) || 0;
          send(res, 200, { ok: true });
        },
        // {meetingId, lobby, startsInMs?}: the room is announced as a webinar with that lobby; with
        // startsInMs its start is that far after the server's clock, written at the lobby's
        // offsetMinutes (UTC when missing).
        "POST /__sim/meet/room-lobby": (req, res, body) => {
          const b = body || {};
          const room = state.rooms.get(String(b.meetingId));
          if (!room) return send(res, 404, { error: "no such room" });
          const lobby = Object.assign({}, b.lobby || {});
          if (typeof b.startsInMs === "number") {
            const offsetMinutes = Number(b.offsetMinutes) || 0;
            const at = new Date(serverNow() + b.startsInMs + offsetMinutes * 60000);
            const sign = offsetMinutes < 0 ? "-" : "+";
            const abs = Math.abs(offsetMinutes);
            const zone = `${sign}${String(Math.floor(abs / 60)).padStart(2, "0")}:${String(abs % 60).padStart(2, "0")}`;
            lobby.startsAt = at.toISOString().replace(/\.\d{3}Z$/, zone);
          }
          if (lobby.banner === true) lobby.banner = { sha256: sha256(LOBBY_IMAGES.banner), mime: "image/png", bytes: LOBBY_IMAGES.banner.length };
          if (lobby.photo === true) lobby.photo = { sha256: sha256(LOBBY_IMAGES.photo), mime: "image/png", bytes: LOBBY_IMAGES.photo.length };
          room.lobby = lobby;
          send(res, 200, { ok: true, startsAt: lobby.startsAt || null });
        },
        // Any JSON object: the capability document from now on.
        "POST /__sim/meet/capabilities": (req, res, body) => {
          state.capabilities = body;
          send(res, 200, { ok: true });
        },
        // {shape: "array" | "object" | null}: the form of the waiting list.
        "POST /__sim/meet/waiting-shape": (req, res, body) => {
          state.waitingShape = (body || {}).shape || null;
          send(res, 200, { ok: true });
        },
        // {path, method?, status?, chunk, count, gapMs?, contentType?, times?, length?}: the next
        // `times` requests to path (1 when missing) get their head at once and then the body in
        // pieces; with length, the head gives the whole body's length.
        "POST /__sim/meet/streamed-answer": (req, res, body) => {
          const b = body || {};
          state.streamed.push({
            path: String(b.path),
            method: b.method || null,
            status: Number(b.status || 200),
            chunk: String(b.chunk || ""),
            count: Number(b.count || 1),
            gapMs: Number(b.gapMs || 0),
            contentType: b.contentType || "application/json",
            remaining: Number(b.times || 1),
            length: Boolean(b.length),
          });
          send(res, 200, { ok: true });
        },
        // How many times a room's waiting list was asked for since the last reset, and how many
        // answers sent in pieces have ended.
        "GET /__sim/meet/waiting-loads": (req, res) =>
          send(res, 200, { loads: state.waitingLoads, streamedDone: state.streamedDone }),
        // {on}: whether the rooms' data packets go into the media rooms (on after every reset).
        "POST /__sim/meet/publish-packets": (req, res, body) => {
          state.publishPackets = (body || {}).on !== false;
          send(res, 200, { ok: true, on: state.publishPackets });
        },
        // Closes at once every running meeting that everybody left, as when its time to close
        // has come; answers their ids.
        "POST /__sim/meet/close-empty": (req, res) => {
          const closed = [...state.rooms.values()].filter(isEmpty);
          for (const room of closed) endRoom(room);
          send(res, 200, { closed: closed.map((r) => r.meetingId) });
        },
        // The media server's key, secret and address.
        "GET /__sim/meet/settings": (req, res) => send(res, 200, mediaSettings()),
        // What the control plane holds, for tests to check.
        "GET /__sim/meet/rooms": (req, res) => {
          const rooms = [...state.rooms.values()].map((r) => ({
            meetingId: r.meetingId,
            title: r.title,
            meetType: r.meetType,
            externalReference: r.externalReference,
            owner: r.owner,
            status: r.status,
            policy: r.policy,
            participants: [...r.participants.values()].map((p) => ({
              participantId: p.participantId, displayName: p.displayName, role: p.role, present: p.present,
              connected: p.connected === undefined ? null : p.connected,
              grants: p.grants, devices: p.devices,
            })),
            waiting: [...r.waiting.values()].map((w) => ({ participantId: w.participantId, name: w.name, decision: w.decision })),
            accessRequests: r.accessRequests,
            enableRequests: r.enableRequests,
            reviews: r.reviews,
          }));
          send(res, 200, rooms);
        },
      };
    },
  };
}

module.exports = { createMeetSide };
