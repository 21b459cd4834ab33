// Stand-in LiveKit media server for tests and the local run.
//
// Speaks LiveKit's signalling on wss://HOST:7880/rtc and /rtc/v1 (protobuf messages from
// @livekit/protocol), checks the room access tokens that the meeting control plane mints
// (livekit-server-sdk, the same API key and secret as meet.js), and is every participant's WebRTC
// peer (werift). On /rtc (two peer connections) it answers the publisher connection's offers and
// offers the subscriber connection with the "_reliable" and "_lossy" data channels; on /rtc/v1
// (the join request in the query, one peer connection) it answers the client's offers, sends the
// others' tracks on the receive-only sections the client offers (asking for more sections when it
// needs them, with each section's track named in the answer) and uses the client's own data
// channels. It forwards audio and video RTP between participants and relays data packets with the
// sender filled in, as LiveKit does. Its HTTP answers carry CORS headers (a browser's client asks
// the validate endpoint from its page's origin).
//
// It holds its clients to a real server's rules (LiveKit's public protocol and documentation),
// each rule switchable off (POST /__sim/media/rules) for a test that shows the old leniency:
// - adaptiveStream: simulcast layers are chosen per subscriber. A subscriber that joined with
//   adaptive stream gets the lowest layer until it sends track settings; track settings
//   (dimensions or quality) choose the layer, "disabled" pauses the track (nothing is sent);
//   a subscription update unsubscribes or subscribes a track. Off: the top layer to everybody,
//   track settings and subscription updates ignored.
// - resume: a resumed participant (reconnect=1&sid=...) gets a ReconnectResponse and an ICE
//   restart of its subscriber connection, and is expected to send SyncState (a state that names
//   tracks the server does not know is answered with a full reconnect); the resume of a
//   participant the server no longer holds is answered with a leave that asks for a full
//   reconnect. Off: a resume keeps the peer connections as they are, and an unknown
//   participant's resume joins it anew.
// - tokenExpiry: once a participant was sent a refreshed token, the tokens it had before count
//   as expired (a reconnect must use the new one).
// - turn: the join answer names the simulator's TURN server (coturn, start.d/coturn.sh) with its
//   credentials: "udp+tcp" (default), "udp", "tcp", or "off" (no ICE servers).
// - v1: /rtc/v1 is served. Off: it answers 404 (as a server older than the path), and clients
//   that try it first come back on /rtc.
// - offerIds: an answer carries the id of the offer it answers, and the server numbers its own
//   offers (an answer that names an older offer is ignored). Off: no ids either way.
// - dynacast: a publisher of simulcast video is told which of its layers to send
//   (SubscribedQualityUpdate: a layer above the highest anybody receives is off, on at once when
//   it is wanted again, off DYNACAST_DOWNGRADE_MS after it is no longer wanted). Off: nothing is said, every layer
//   keeps coming.
// - keyframeRequests: a subscriber's keyframe request (RTCP PLI or FIR) goes on to the publisher
//   of the track (for the layer it receives). Off: the server asks for key frames only for its
//   own needs (a new subscriber, a layer switch).
// - videoCodecs: the video codecs taken from publishers and forwarded as they are (each
//   subscriber is offered the publisher's codec): "vp8,h264,vp9,av1" by default; "vp8" as the
//   old stand-in. Applies to connections made afterwards.
//
// Simulcast: a camera published in several layers (RTP stream ids in one m-line) is received
// layer by layer and each layer measured (packets, bit rate, frame size from the key frames:
// VP8's frame header, H.264's sequence parameter set, VP9's scalability structure); what goes to
// each subscriber (its layer, frame size and bit rate) is measured too. As LiveKit, a subscriber
// whose chosen layer the publisher does not send (an encoder short of processor time or
// bandwidth leaves its top layers out) gets the highest layer below it that arrives, and the
// chosen one again once it arrives. A track whose m-line a later offer marks inactive is
// unpublished. AddTrack for a source the token does not allow is refused. A published track is
// matched to its AddTrack by the track id of its msid (the client's cid), else (as LiveKit) by
// kind; the report says which.
//
// Active speakers: as LiveKit, from the audio level each publisher writes into its audio packets
// (the ssrc-audio-level header extension): a participant whose unmuted microphone was louder than
// -60 dBov within the last 600 ms speaks; every change goes to the room as SpeakersChanged.
//
// What it does not do (a real LiveKit server does): congestion control, RED audio (publishers
// are answered with plain Opus), migration between nodes.
//
// Webhooks: as a LiveKit server configured with a webhook address, it tells the meeting control
// plane who joined and who left a room (participant_joined, participant_left): a POST of the
// event's JSON, signed with the API key and secret (a token whose sha256 claim is the body's
// digest, in the Authorization header), one after the other in the order they happened. The
// address is TESMO_SIM_MEDIA_WEBHOOK_URL, by default the simulator's control plane
// (https://HOST:TESMO_SIM_REST_PORT/meet/webhooks/livekit); an empty value sends none.
//
// Control interface (HTTPS on the same port; for tests and the local run):
//   GET  /__sim/media/rooms                        rooms, participants, their tracks and what
//                                                  each subscriber receives; the rules
//   POST /__sim/media/data {room, topic, payload|payloadBase64, destinationIdentities?,
//                           senderIdentity?}       a data packet from the server (or, with
//                                                  senderIdentity, as if a participant sent it)
//   POST /__sim/media/remove {room, identity}      removes a participant (PARTICIPANT_REMOVED)
//   POST /__sim/media/end {room}                   ends the room (ROOM_DELETED)
//   POST /__sim/media/drop {room, identity}        drops the signal socket without a word
//   POST /__sim/media/leave {room, identity, action: resume|reconnect|disconnect}
//                                                  a leave request with that action
//   POST /__sim/media/ice-drop {room, identity}    the participant's ICE paths die (nothing
//                                                  passes until the client restarts ICE); the
//                                                  server notices and asks it to resume
//   POST /__sim/media/outage {room, identity, ms}  a network cut: the signal socket and the ICE
//                                                  paths die and nothing answers that
//                                                  participant for ms
//   POST /__sim/media/loss {room, identity, publisher, source, packets | on}
//                                                  the next `packets` packets of that publisher's
//                                                  track are lost on their way to that subscriber
//                                                  (and cannot be sent again: a receiver must ask
//                                                  for a key frame); on: true loses every packet
//                                                  of it until on: false
//   POST /__sim/media/stale-answer {room, identity}  sends the answer to the participant's
//                                                  offer before its latest again (as when offers
//                                                  crossed: an answer that arrives late)
//   POST /__sim/media/refresh-token {room, identity}  sends a refreshed access token
//   POST /__sim/media/mute {room, identity, source|trackSid, muted?}  a server-side mute
//   POST /__sim/media/unpublish {room, identity, source|trackSid}     a server-side unpublish
//   POST /__sim/media/update {room, identity, metadata?, name?}  a server-side participant update
//                                                  (everybody, the participant too, is told)
//   GET  /__sim/media/departures                  who left which room, and why
//   POST /__sim/media/withhold-layers {room, identity, source|trackSid, rids}  the layers of a
//                                                  simulcast track named in rids are dropped as
//                                                  they arrive, as if the publisher did not send
//                                                  them (an encoder short of processor time or
//                                                  bandwidth); [] takes them all again
//   POST /__sim/media/rules {adaptiveStream?, resume?, tokenExpiry?, turn?, v1?, offerIds?,
//                            dynacast?, keyframeRequests?, videoCodecs?}
//   POST /__sim/media/reset                        forgets every room, restores the rules
"use strict";

const fs = require("fs");
const zlib = require("zlib");
const https = require("https");
const path = require("path");
const crypto = require("crypto");
const { WebSocketServer } = require("ws");
const P = require("@livekit/protocol");
const { AccessToken, TokenVerifier } = require("livekit-server-sdk");
const werift = require("werift");

const HOST = process.env.TESMO_SIM_HOST || "127.0.0.1";
const STATE = process.env.TESMO_SIM_STATE || path.join(__dirname, "..", ".state");
const PORT = Number(process.env.TESMO_SIM_MEDIA_PORT || 7880);
// The same settings as the control plane (meet.js) that mints the tokens.
const API_KEY = process.env.TESMO_SIM_LIVEKIT_API_KEY || "tesmo-sim-livekit";
const API_SECRET = process.env.TESMO_SIM_LIVEKIT_API_SECRET || "tesmo-sim-livekit-secret-for-local-tests-only";
// The simulator's TURN server (the same settings as start.d/coturn.sh, from turn.env).
const TURN_PORT = Number(process.env.TESMO_SIM_TURN_PORT || 3478);
const TURN_USER = process.env.TESMO_SIM_TURN_USER || "tesmo-sim-turn";
const TURN_PASSWORD = process.env.TESMO_SIM_TURN_PASSWORD || "tesmo+sim/turn=local-tests-only";
const PING_INTERVAL = 5; // seconds
const PING_TIMEOUT = 15;
// How long a participant whose signal socket dropped may resume.
const RESUME_WINDOW_MS = 20000;
// How long the server takes to notice that a participant's ICE paths died.
const ICE_FAILURE_NOTICE_MS = 300;
const PROTOCOL_VERSION = 12;
// How long a simulcast layer that nobody needs any more keeps coming before the publisher is told
// (a subscriber that shrinks a view for a moment does not make the publisher stop and restart it).
const DYNACAST_DOWNGRADE_MS = 3000;
// Where the webhooks go (the meeting control plane).
const WEBHOOK_URL = process.env.TESMO_SIM_MEDIA_WEBHOOK_URL !== undefined
  ? process.env.TESMO_SIM_MEDIA_WEBHOOK_URL
  : `https://${HOST}:${Number(process.env.TESMO_SIM_REST_PORT || 8443)}/meet/webhooks/livekit`;

const DEFAULT_RULES = {
  adaptiveStream: true,
  resume: true,
  tokenExpiry: true,
  turn: "udp+tcp",
  v1: true,
  offerIds: true,
  dynacast: true,
  keyframeRequests: true,
  videoCodecs: "vp8,h264,vp9,av1",
};
let rules = { ...DEFAULT_RULES };

const verifier = new TokenVerifier(API_KEY, API_SECRET);
const log = (...args) => console.log("livekit-sim:", ...args);
const newSid = (prefix) => prefix + crypto.randomBytes(6).toString("hex");

/** @type {Map<string, {sid: string, name: string, participants: Map<string, object>, createdAt: number}>} */
let rooms = new Map();
// Who left the rooms and why, oldest first (for tests: a participant leaves the room listing).
let departures = [];
// Tokens that count as expired (a refreshed one was sent in their place).
let retiredTokens = new Set();
// Identities cut off the network until the time given (ms since the epoch).
let outages = new Map();

function roomNamed(name) {
  let room = rooms.get(name);
  if (!room) {
    room = { sid: newSid("RM_"), name, participants: new Map(), createdAt: Date.now() };
    rooms.set(name, room);
  }
  return room;
}

function iceServers() {
  if (!rules.turn || rules.turn === "off") return [];
  const urls = [];
  if (rules.turn !== "tcp") urls.push(`turn:${HOST}:${TURN_PORT}?transport=udp`);
  if (rules.turn !== "udp") urls.push(`turn:${HOST}:${TURN_PORT}?transport=tcp`);
  return [
    new P.ICEServer({ urls: [`stun:${HOST}:${TURN_PORT}`] }),
    new P.ICEServer({ urls, username: TURN_USER, credential: TURN_PASSWORD }),
  ];
}

// ---------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------

function send(p, kase, value) {
  if (!p.ws || p.ws.readyState !== 1) return;
  const message = new P.SignalResponse({ message: { case: kase, value } });
  p.ws.send(Buffer.from(message.toBinary()));
}

function participantInfo(p) {
  return new P.ParticipantInfo({
    sid: p.sid,
    identity: p.identity,
    name: p.name,
    metadata: p.metadata,
    state: p.state,
    tracks: p.tracks.map((t) => t.info),
    joinedAt: BigInt(Math.floor(p.joinedAt / 1000)),
    version: p.version,
    permission: p.permission,
    isPublisher: p.tracks.length > 0,
  });
}

function roomInfo(room) {
  return new P.Room({
    sid: room.sid,
    name: room.name,
    numParticipants: room.participants.size,
    creationTime: BigInt(Math.floor(room.createdAt / 1000)),
  });
}

// Tells the control plane what happened in a room (a webhook event), after every event before it.
// A control plane that is not there or refuses loses the event, as with a real server.
let webhooks = Promise.resolve();
function webhook(event, room, p) {
  if (!WEBHOOK_URL) return;
  const body = JSON.stringify(new P.WebhookEvent({
    event,
    room: roomInfo(room),
    participant: p ? participantInfo(p) : undefined,
    id: newSid("EV_"),
    createdAt: BigInt(Math.floor(Date.now() / 1000)),
  }).toJson());
  webhooks = webhooks.then(() => postWebhook(body)).catch((err) => log(`webhook ${event}: ${err.message}`));
}

async function postWebhook(body) {
  const at = new AccessToken(API_KEY, API_SECRET, { ttl: "5m" });
  at.sha256 = crypto.createHash("sha256").update(body).digest("base64");
  const token = await at.toJwt();
  let ca;
  try {
    ca = fs.readFileSync(path.join(STATE, "certs", "ca.pem"));
  } catch (_) {
    return;
  }
  const url = new URL(WEBHOOK_URL);
  await new Promise((resolve) => {
    const req = https.request(
      { host: url.hostname, port: url.port || 443, path: url.pathname + url.search, method: "POST", ca,
        headers: { "Content-Type": "application/webhook+json", "Content-Length": Buffer.byteLength(body), Authorization: token } },
      (res) => {
        if (res.statusCode !== 200) log(`webhook refused: ${res.statusCode}`);
        res.resume();
        res.on("end", resolve);
      },
    );
    req.setTimeout(5000, () => req.destroy(new Error("timed out")));
    req.on("error", resolve);
    req.end(body);
  });
}

// Tells everybody in the room (but `except`) about a participant.
function broadcastUpdate(room, p, except) {
  const update = new P.ParticipantUpdate({ participants: [participantInfo(p)] });
  for (const other of room.participants.values()) {
    if (other === except) continue;
    send(other, "update", update);
  }
}

const ufragOf = (sdp) => (/a=ice-ufrag:(\S+)/.exec(sdp) || [])[1] || "";

// ---------------------------------------------------------------------------------------
// Peer connections
// ---------------------------------------------------------------------------------------

// The video codecs this server takes from publishers (rules.videoCodecs), as werift's entries:
// any profile of a codec it names is accepted (H.264's of the client's offer as they stand).
function videoCodecs() {
  const make = { vp8: werift.useVP8, h264: werift.useH264, vp9: werift.useVP9, av1: () => werift.useVP8({ mimeType: "video/AV1" }) };
  const names = String(rules.videoCodecs || "vp8").toLowerCase().split(/[\s,]+/).filter((n) => make[n]);
  return (names.length ? names : ["vp8"]).map((n) => make[n]());
}

// The codec a negotiated m-line sends with: its first one that carries media (not RTX, RED or
// FEC).
const isMediaCodec = (c) => !/\/(rtx|red|ulpfec|flexfec-03)$/i.test(c.mimeType);
function primaryCodec(codecs) {
  return (codecs || []).find(isMediaCodec) || null;
}
// "vp8", "h264", "vp9", "opus": the name LiveKit's clients use for a codec.
const codecName = (codec) => (codec ? codec.mimeType.split("/")[1].toLowerCase() : "");

function newPeerConnection(p, target) {
  const pc = new werift.RTCPeerConnection({
    iceServers: [], // loopback only: nothing leaves the machine
    bundlePolicy: "max-bundle", // one transport, as LiveKit: clients offer every m-line bundled
    iceAdditionalHostAddresses: [HOST, "127.0.0.1"],
    iceUseIpv6: false,
    codecs: {
      audio: [werift.useOPUS()],
      video: videoCodecs(),
    },
    // Simulcast layers arrive with their RTP stream ids (publishers only: subscribers get one
    // plain stream).
    // Publishers write their audio level into each audio packet (active speakers).
    headerExtensions: target === P.SignalTarget.PUBLISHER ? { audio: [werift.useAudioLevelIndication()], video: [werift.useSdesRTPStreamId()] } : { audio: [], video: [] },
  });
  pc.onIceCandidate.subscribe((candidate) => {
    if (!candidate) return;
    if (process.env.TESMO_SIM_MEDIA_TRACE) log("local candidate", target, candidate.candidate);
    send(p, "trickle", new P.TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target }));
  });
  pc.iceConnectionStateChange.subscribe((state) => {
    if (process.env.TESMO_SIM_MEDIA_TRACE) log(`${p.identity} ${target} ice ${state}`);
  });
  pc.connectionStateChange.subscribe((state) => log(`${p.identity} ${target === P.SignalTarget.PUBLISHER ? "publisher" : "subscriber"} ${state}`));
  const createTransport = pc.secureManager.createTransport.bind(pc.secureManager);
  pc.secureManager.createTransport = (...args) => keepEarlyDtlsRecords(createTransport(...args));
  routeKeyframeRequestsToSenders(pc);
  return pc;
}

// A keyframe request names the stream it is about in its media source (PLI) or in its entries
// (FIR, whose media source is 0, RFC 5104); werift looks a payload-specific feedback up by its
// sender's SSRC first, and a client that receives and sends on one connection (a browser on
// /rtc/v1) reports from the SSRC of its own camera, so werift handed its PLIs to the receiver
// of that camera and every FIR to nobody. As a real server, the request goes to the sender of
// the stream it names.
function routeKeyframeRequestsToSenders(pc) {
  const router = pc.router;
  const route = router.routeRtcp;
  router.routeRtcp = (packet) => {
    const fb = packet && packet.type === 206 ? packet.feedback : null;
    if (fb && (fb.count === 1 || fb.count === 4)) {
      const ssrcs = fb.count === 1 ? [fb.mediaSsrc] : (fb.fir || []).map((e) => e.ssrc);
      const senders = [...new Set(ssrcs.map((ssrc) => router.ssrcTable[ssrc]))].filter((r) => r instanceof werift.RTCRtpSender);
      if (process.env.TESMO_SIM_MEDIA_TRACE) log(`keyframe request ${fb.count === 1 ? "PLI" : "FIR"} for ${ssrcs.join(",")}: ${senders.length} sender(s)`);
      if (senders.length) {
        for (const sender of senders) sender.handleRtcpPacket(packet);
        return;
      }
    }
    route(packet);
  };
}

// A real LiveKit server's WebRTC stack (pion) keeps the DTLS records that arrive before its DTLS
// endpoint exists and hands them to the endpoint when it is made. werift makes its endpoint only
// once its own ICE checks are done and drops what came earlier: a client whose ICE finished
// first and that speaks DTLS first (it answered the subscriber offer as the DTLS client, as
// LiveKit's clients do) lost its first flight and waited for its retransmission (a second with
// OpenSSL). Kept here as pion keeps them, up to a first flight's worth.
const EARLY_DTLS_RECORDS = 16;
const isDtlsRecord = (buf) => buf.length > 0 && buf[0] > 19 && buf[0] < 64;
function keepEarlyDtlsRecords(transport) {
  const connection = transport.iceTransport.connection;
  const early = [];
  const watch = connection.onData.subscribe((buf) => {
    if (!transport.dtls && isDtlsRecord(buf) && early.length < EARLY_DTLS_RECORDS) early.push(Buffer.from(buf));
  });
  const start = transport.start.bind(transport);
  transport.start = (...args) => {
    // start() makes the endpoint and connects it to the ICE connection before its first wait.
    const started = start(...args);
    watch.unSubscribe();
    const socket = transport.dtls && transport.dtls.transport && transport.dtls.transport.socket;
    const records = early.splice(0);
    if (socket && socket.onData) {
      // Each record as content type/handshake type/length (22/1/...: a ClientHello).
      if (records.length) log(`handing ${records.length} early DTLS record(s) to the new endpoint: ${records.map((r) => `${r[0]}/${r.length > 13 ? r[13] : "-"}/${r.length}`).join(" ")}`);
      for (const record of records) socket.onData(record);
    }
    return started;
  };
  return transport;
}

// A path that died (an ICE drop, a network cut): nothing this connection's sockets receive or
// send passes until the client restarted ICE on it. New sockets (a restart gathers none) are
// wrapped as they appear.
function watchPaths(pc) {
  for (const transport of pc.iceTransports || []) {
    for (const protocol of transport.connection.protocols || []) {
      const socket = protocol.transport;
      if (!socket || socket.tesmoWatched) continue;
      socket.tesmoWatched = true;
      const onData = socket.onData;
      socket.onData = (...args) => {
        if (!pc.tesmoDead) return onData(...args);
      };
      const sendOn = socket.send.bind(socket);
      socket.send = (...args) => (pc.tesmoDead ? Promise.resolve() : sendOn(...args));
    }
  }
}
function killPaths(pc) {
  if (!pc) return;
  watchPaths(pc);
  pc.tesmoDead = true;
}

function addRemoteCandidate(p, pc, queue, init, key) {
  if (process.env.TESMO_SIM_MEDIA_TRACE) log("remote candidate", pc ? "now" : "queued", init.candidate);
  const type = (/ typ (\w+)/.exec(init.candidate) || [])[1];
  if (type) p.candidateTypes[key].add(type);
  // A description being applied (an ICE restart's) may start a new ICE session: the candidates
  // that follow it belong to that one.
  if (!pc || !pc.remoteDescription || pc.tesmoApplying) {
    queue.push(init);
    return;
  }
  pc.addIceCandidate(new werift.RTCIceCandidate(init)).catch((err) => log("candidate refused:", err.message));
}

function flushCandidates(pc, queue) {
  for (const init of queue.splice(0)) {
    pc.addIceCandidate(new werift.RTCIceCandidate(init)).catch((err) => log("candidate refused:", err.message));
  }
}

// The subscriber connection: the server's data channels and one sending transceiver per track
// of the other participants. Offers again whenever tracks are added.
function startSubscriber(room, p) {
  const pc = newPeerConnection(p, P.SignalTarget.SUBSCRIBER);
  p.sub = pc;
  p.subCandidates = [];
  p.subChannels = {
    reliable: pc.createDataChannel("_reliable", { ordered: true }),
    lossy: pc.createDataChannel("_lossy", { ordered: false, maxRetransmits: 0 }),
  };
  for (const other of room.participants.values()) {
    if (other === p) continue;
    for (const t of other.tracks) if (t.remote) subscribe(p, other, t, false);
  }
  negotiateSubscriber(p);
}

async function negotiateSubscriber(p, iceRestart = false) {
  if (p.v1) return askForSections(p);
  if (!p.sub || p.closed) return;
  if (iceRestart) p.subRestartPending = true;
  if (p.subNegotiating) {
    p.subAgain = true;
    return;
  }
  p.subNegotiating = true;
  try {
    const restart = p.subRestartPending;
    p.subRestartPending = false;
    p.subOffered = [...p.subscribed.values()];
    const offer = await p.sub.createOffer({ iceRestart: restart });
    await p.sub.setLocalDescription(offer);
    if (restart) {
      // The restart gathers on the sockets it has: they are watched like the first ones.
      watchPaths(p.sub);
      p.subRestartUfrag = ufragOf(p.lastSubAnswer || "");
    }
    const sdp = keepInactiveSections(p.sub.localDescription.sdp);
    if (process.env.TESMO_SIM_MEDIA_TRACE) log(`${p.identity} subscriber offer`, (sdp.match(/^m=/gm) || []).length, "m-lines");
    // As LiveKit, the server numbers its offers; the answer names the one it answers.
    p.subOfferId += 1;
    const description = new P.SessionDescription({ type: "offer", sdp });
    if (rules.offerIds) {
      description.id = p.subOfferId;
      description.midToTrackId = midToTrackIdOf(p.sub, p.subOffered);
    }
    send(p, "offer", description);
  } catch (err) {
    p.subNegotiating = false;
    log("subscriber offer failed:", err.message);
  }
}

// werift writes a section whose transceiver is only inactive (a dropped subscription) with port
// 0, which rejects it; when that section is the first of the BUNDLE group, libwebrtc refuses the
// whole offer, the subscriber never answers, and no later subscription reaches it. A real server
// keeps the section, inactive, with the usual discard port (RFC 8829 5.2.2: port 0 is for stopped
// transceivers only), so that is what goes out.
function keepInactiveSections(sdp) {
  return sdp
    .split(/(?=^m=)/m)
    .map((section) => (/^a=inactive\r?$/m.test(section) ? section.replace(/^(m=\S+) 0 /, "$1 9 ") : section))
    .join("");
}

async function onSubscriberAnswer(p, sdp, id = 0) {
  if (process.env.TESMO_SIM_MEDIA_TRACE) log(`${p.identity} subscriber answer`, ufragOf(sdp), id);
  if (!p.sub) return;
  // An answer to an offer that a newer one replaced is not applied (a client without ids, as
  // older ones, sends 0).
  if (rules.offerIds && id !== 0 && id !== p.subOfferId) {
    log(`${p.identity} answered offer ${id}, not the latest (${p.subOfferId}); ignored`);
    return;
  }
  if (rules.offerIds) p.subAnswerIds.push(id);
  // An answer to a restarting offer carries new credentials (RFC 8445 9): only then is the
  // path alive again.
  if (p.subRestartUfrag !== undefined) {
    if (ufragOf(sdp) !== p.subRestartUfrag) {
      p.subIceRestarts += 1;
      p.sub.tesmoDead = false;
    } else {
      log(`${p.identity} answered an ICE restart with its old credentials`);
    }
    p.subRestartUfrag = undefined;
  }
  p.lastSubAnswer = sdp;
  // The subscriptions this answer covers start sending now.
  const offered = new Set(p.subOffered || []);
  try {
    p.sub.tesmoApplying = true;
    await p.sub.setRemoteDescription(new werift.RTCSessionDescription(sdp, "answer"));
    p.sub.tesmoApplying = false;
    flushCandidates(p.sub, p.subCandidates);
    bindWhenConnected(p.sub, [...p.subscribed.values()].filter((sub) => offered.has(sub)));
  } catch (err) {
    if (p.sub) p.sub.tesmoApplying = false;
    log("subscriber answer refused:", err.message);
  }
  p.subNegotiating = false;
  if (p.subAgain) {
    p.subAgain = false;
    negotiateSubscriber(p);
  }
}

// ---------------------------------------------------------------------------------------
// Forwarding: what each subscriber gets of a track
// ---------------------------------------------------------------------------------------

// Simulcast stream ids in LiveKit's order of qualities.
const RID_QUALITY = { q: P.VideoQuality.LOW, h: P.VideoQuality.MEDIUM, f: P.VideoQuality.HIGH };

// The layers of a track from the lowest to the top: [{rid, quality, width, height}]. Clients
// offer them in either order ("q;h" or "f;h;q"); the stream id names the quality.
function layersOf(track) {
  if (!track.order || track.order.length === 0) return [{ rid: "", quality: P.VideoQuality.HIGH, width: track.info.width, height: track.info.height }];
  const announced = [...(track.info.layers || [])].sort((a, b) => a.quality - b.quality);
  const rids = track.order.every((rid) => rid in RID_QUALITY) ? [...track.order].sort((a, b) => RID_QUALITY[a] - RID_QUALITY[b]) : track.order;
  return rids.map((rid, i) => {
    const quality = RID_QUALITY[rid] ?? i;
    const layer = announced.find((l) => l.quality === quality) || announced[i] || {};
    const measured = track.layers && track.layers[rid];
    return { rid, quality, width: layer.width || (measured && measured.width) || 0, height: layer.height || (measured && measured.height) || 0 };
  });
}

// The layer for a view of that size: the smallest that covers it (10 % leeway), else the top.
function layerForSize(track, width, height) {
  const layers = layersOf(track);
  for (const l of layers) {
    if (l.width >= width * 0.9 && l.height >= height * 0.9) return l.rid;
  }
  return layers[layers.length - 1].rid;
}
function layerForQuality(track, quality) {
  const layers = layersOf(track);
  let chosen = layers[0].rid;
  for (const l of layers) if (l.quality <= quality) chosen = l.rid;
  return chosen;
}

// A new subscription starts on the lowest layer for adaptive-stream subscribers, else on the top.
function initialLayer(subscriber, track) {
  const layers = layersOf(track);
  if (rules.adaptiveStream && subscriber.adaptiveStream) return layers[0].rid;
  return layers[layers.length - 1].rid;
}

// Subscriptions an answer covers start sending once their connection is up. LiveKit's down tracks
// are bound by its WebRTC stack (pion) when it starts the connection's senders, after the
// connection's first DTLS handshake (at once in a renegotiation, the connection being up): a
// subscription bound at the answer would send its first key frame before the client can decrypt
// anything, and the client would start on the next one it asks for. A bound video subscription
// asks for its key frame at once.
function bindWhenConnected(pc, subs) {
  if (!subs.length) return;
  const bind = () => {
    for (const sub of subs) {
      if (sub.bound) continue;
      sub.bound = true;
      if (sub.track.kind === "video") askForFirstKeyFrame(sub);
    }
  };
  const transports = pc.dtlsTransports || [];
  const up = () => transports.every((t) => t.state === "connected");
  if (!transports.length || up()) return bind();
  const watches = transports.map((t) =>
    t.onStateChange.subscribe((state) => {
      if (up()) {
        for (const w of watches) w.unSubscribe();
        bind();
      } else if (state === "closed" || state === "failed") {
        for (const w of watches) w.unSubscribe();
      }
    }),
  );
}

const KEYFRAME_REQUEST_GAP_MS = 250;

// A bound video subscription that has not started asks for its key frame: at once, or as soon as
// the last request of that layer is old enough (the key frame that answered it may have come
// before the subscription was bound, and gone to nobody).
function askForFirstKeyFrame(sub) {
  const track = sub.track;
  if (track.closed || sub.disabled || sub.layer === sub.target || !track.subs.has(sub)) return;
  if (requestKeyFrame(track, sub.target)) return;
  const wait = KEYFRAME_REQUEST_GAP_MS - (Date.now() - (track.lastPli[sub.target] || 0));
  if (wait >= 0) setTimeout(() => askForFirstKeyFrame(sub), wait + 1);
}

// Asks the publisher for a key frame of a layer, at most one request per layer every 250 ms (as
// LiveKit throttles them); answers whether it went out.
function requestKeyFrame(track, rid) {
  if (!track.receiver || track.closed) return false;
  const ssrc = rid ? track.layerSsrc[rid] : track.ssrc;
  if (!ssrc) return false;
  const now = Date.now();
  if (now - (track.lastPli[rid] || 0) < KEYFRAME_REQUEST_GAP_MS) return false;
  track.lastPli[rid] = now;
  track.receiver.sendRtcpPLI(ssrc);
  return true;
}

// Whether the publisher sends that layer of a track now (a packet within the last second).
function layerArrives(track, rid) {
  const meter = track.layers && track.layers[rid];
  return Boolean(meter && meter.window.length && meter.window[meter.window.length - 1][0] >= Date.now() - 1000);
}

// The layer a subscription that chose `target` is served: the chosen one while it arrives,
// else the highest layer below it that arrives (the chosen one when none does).
function servedLayer(track, target) {
  if (!track.layers || layerArrives(track, target)) return target;
  const layers = layersOf(track);
  const top = layers.findIndex((l) => l.rid === target);
  for (let i = top - 1; i >= 0; i--) if (layerArrives(track, layers[i].rid)) return layers[i].rid;
  return target;
}

// Sends one packet of the track's layer `rid` to every subscription that takes it. A
// subscription switches layers (and starts, and resumes after a pause) on a key frame of the
// layer it is to be served; its sequence numbers and timestamps run on without a jump.
function forward(track, rid, rtp) {
  const keyFrame = track.kind === "video" && keyFrameOf(track.codecName, rtp.payload);
  for (const sub of track.subs) {
    // As LiveKit's down tracks: nothing before the subscriber answered the offer that carries it.
    if (sub.disabled || !sub.bound) continue;
    if ((sub.lose > 0 || sub.losing) && sub.layer === rid) {
      // Lost on the way (POST /__sim/media/loss): the sequence numbers jump, nothing to resend.
      if (sub.lose > 0) sub.lose -= 1;
      sub.lost += 1;
      continue;
    }
    if (sub.layer !== rid) {
      if (sub.target !== rid && servedLayer(track, sub.target) !== rid) continue;
      if (track.kind === "video" && !keyFrame) {
        requestKeyFrame(track, rid);
        continue;
      }
      sub.layer = rid;
      if (sub.lastSeq !== undefined) {
        sub.seqOffset = (sub.lastSeq + 1 - rtp.header.sequenceNumber) & 0xffff;
        sub.tsOffset = (sub.lastTs + 3000 - rtp.header.timestamp) >>> 0;
      }
    }
    const out = rtp.clone();
    out.header.extensions = [];
    out.header.extension = false;
    out.header.sequenceNumber = (rtp.header.sequenceNumber + sub.seqOffset) & 0xffff;
    out.header.timestamp = (rtp.header.timestamp + sub.tsOffset) >>> 0;
    sub.lastSeq = out.header.sequenceNumber;
    sub.lastTs = out.header.timestamp;
    measure(sub.meter, rtp, track.codecName);
    if (sub.rebase) {
      rebaseSection(sub.sender, out.header, track.kind);
      sub.rebase = false;
    }
    if (sub.sender) sub.sender.tesmoSentAt = Date.now();
    sub.out.writeRtp(out);
  }
}

// A section that carried another track before goes on where that one stopped, as LiveKit's down
// tracks do: the next sequence number, and the timestamp moved on by the time since its last
// packet, so that the receiver takes the new track's first frame as the newest it has seen (a
// timestamp behind the last one would have it drop every frame, key frames too).
function rebaseSection(sender, header, kind) {
  if (sender.sequenceNumber === undefined || sender.timestamp === undefined) return;
  const clock = kind === "audio" ? 48000 : 90000;
  const elapsed = Math.max(0, Date.now() - (sender.tesmoSentAt || Date.now()));
  const step = Math.max(1, Math.round((elapsed * clock) / 1000));
  sender.seqOffset = (sender.sequenceNumber + 1 - header.sequenceNumber) & 0xffff;
  sender.timestampOffset = (sender.timestamp + step - header.timestamp) >>> 0;
  sender.rtpCache = [];
}

// Points a subscription at a layer (or pauses it); the switch happens on that layer's next key
// frame.
function setTarget(sub, target, disabled) {
  const before = [sub.target, sub.disabled];
  sub.disabled = disabled;
  if (disabled) {
    sub.layer = null;
    sub.meter.window = [];
    if (!before[1]) updateDynacast(sub.track);
    return;
  }
  if (sub.target === target && sub.layer === target) {
    if (before[1]) updateDynacast(sub.track);
    return;
  }
  sub.target = target;
  if (before[0] !== target || before[1]) updateDynacast(sub.track);
  if (sub.layer !== target) {
    if (sub.track.kind === "video") requestKeyFrame(sub.track, target);
    else sub.layer = null;
  }
}

// Dynacast: the publisher of a video track learns which of its layers it is to send: as LiveKit
// has it, every layer up to the highest one a subscription points at (paused ones do not count),
// so that a subscription whose layer the encoder leaves out still gets one below it. A layer that
// becomes wanted is announced at once, one nobody wants any more after DYNACAST_DOWNGRADE_MS. A
// track in one layer is on while anybody receives it. Every quality is named, for the codec the track comes
// in (LiveKit's clients read the codec's list).
function updateDynacast(track) {
  if (!rules.dynacast || track.kind !== "video" || track.closed || !track.subs || !track.publisher) return;
  const layers = layersOf(track);
  let highest = -1;
  for (const sub of track.subs) {
    if (sub.disabled) continue;
    const layer = layers.find((l) => l.rid === sub.target);
    if (layer) highest = Math.max(highest, layer.quality);
  }
  const qualities = [P.VideoQuality.LOW, P.VideoQuality.MEDIUM, P.VideoQuality.HIGH];
  const simulcast = layers.length > 1;
  const desired = new Map(qualities.map((q) => [q, simulcast ? q <= highest : highest >= 0]));
  const d = track.dynacast || (track.dynacast = { sent: null, timer: null });
  // Until told otherwise a publisher sends every layer.
  const sent = d.sent || new Map(qualities.map((q) => [q, true]));
  // Upgrades now; downgrades wait (the layer stays on meanwhile).
  const next = new Map(qualities.map((q) => [q, desired.get(q) || (sent.get(q) && !d.downgradeDue)]));
  d.downgradeDue = false;
  const changed = !d.sent || qualities.some((q) => next.get(q) !== sent.get(q));
  if (changed && (d.sent || qualities.some((q) => !next.get(q)))) {
    d.sent = next;
    const list = qualities.map((q) => new P.SubscribedQuality({ quality: q, enabled: next.get(q) }));
    send(track.publisher, "subscribedQualityUpdate", new P.SubscribedQualityUpdate({
      trackSid: track.info.sid,
      subscribedQualities: list,
      subscribedCodecs: [new P.SubscribedCodec({ codec: track.codecName, qualities: list })],
    }));
    track.dynacastUpdates = (track.dynacastUpdates || 0) + 1;
  }
  const pendingDowngrade = qualities.some((q) => next.get(q) && !desired.get(q));
  if (pendingDowngrade && !d.timer) {
    d.timer = setTimeout(() => {
      d.timer = null;
      d.downgradeDue = true;
      updateDynacast(track);
    }, DYNACAST_DOWNGRADE_MS);
  } else if (!pendingDowngrade && d.timer) {
    clearTimeout(d.timer);
    d.timer = null;
  }
}

// The qualities the publisher was last told to send (null: never told, so all of them).
function dynacastView(track) {
  const d = track.dynacast;
  if (!d || !d.sent) return null;
  return Object.fromEntries([...d.sent].map(([q, on]) => [P.VideoQuality[q], on]));
}

// Sends `publisher`'s track to `subscriber` (a new transceiver on its subscriber connection).
function subscribe(subscriber, publisher, track, renegotiate = true) {
  if ((!subscriber.sub && !subscriber.v1) || subscriber.closed || subscriber.subscribed.has(track.info.sid)) return;
  const streamId = `${publisher.sid}|${track.info.sid}`;
  const out = new werift.MediaStreamTrack({ kind: track.kind, id: track.info.sid, streamId });
  let transceiver = null;
  if (!subscriber.v1) {
    transceiver = subscriber.sub.addTransceiver(out, { direction: "sendonly" });
    transceiver.sender.streamId = streamId;
    // Offered in the publisher's own codec (its parameters: an H.264 profile stays as it is).
    if (track.codec && track.kind === "video") {
      const local = subscriber.sub.config.codecs.video.find((c) => c.mimeType.toLowerCase() === track.codec.mimeType.toLowerCase());
      if (local) {
        transceiver.codecs = [new werift.RTCRtpCodecParameters({ ...local, parameters: track.codec.parameters || local.parameters })];
      }
    }
  }
  const sub = {
    out,
    track,
    publisher,
    subscriber,
    layer: null,
    target: initialLayer(subscriber, track),
    disabled: false,
    seqOffset: 0,
    tsOffset: 0,
    meter: newMeter(),
    settings: null,
    sender: transceiver ? transceiver.sender : null,
    transceiver,
    streamId,
    bound: false,
    lose: 0,
    losing: false,
    lost: 0,
    keyframeRequests: 0,
  };
  if (sub.sender) {
    sub.sender.tesmoSub = sub;
    watchKeyframeRequests(sub.sender);
  }
  if (track.kind === "audio") sub.layer = sub.target;
  track.subs.add(sub);
  subscriber.subscribed.set(track.info.sid, sub);
  if (track.kind === "video") askForKeyframes(track);
  updateDynacast(track);
  if (renegotiate) negotiateSubscriber(subscriber);
}

// A subscriber's keyframe request (PLI, or FIR, which werift does not read for us) on what a
// sender carries goes on to the publisher of the track it carries now, for the layer it gets.
function watchKeyframeRequests(sender) {
  if (sender.tesmoWatched) return;
  sender.tesmoWatched = true;
  sender.onRtcp.subscribe((packet) => {
    if (packet.type !== 206 || !packet.feedback || (packet.feedback.count !== 1 && packet.feedback.count !== 4)) return;
    const sub = sender.tesmoSub;
    if (!sub || sub.track.kind !== "video") return;
    sub.keyframeRequests += 1;
    if (!rules.keyframeRequests) return;
    const layer = sub.layer !== null ? sub.layer : sub.target;
    if (requestKeyFrame(sub.track, layer)) sub.track.keyframeRequestsForwarded += 1;
  });
}

// Stops sending a track to a subscriber (its transceiver goes inactive). Answers whether the
// subscriber connection needs a new offer.
function dropSubscription(subscriber, trackSid) {
  const sub = subscriber.subscribed.get(trackSid);
  if (!sub) return false;
  subscriber.subscribed.delete(trackSid);
  sub.track.subs.delete(sub);
  updateDynacast(sub.track);
  if (sub.sender && sub.sender.tesmoSub === sub) sub.sender.tesmoSub = null;
  if (subscriber.v1) {
    // The client's section is free again for another track (answered inactive until then).
    const t = sub.transceiver;
    if (!t) return false;
    t.tesmoSub = null;
    t.sender.replaceTrack(null).catch(() => {});
    t.sender.streamIds = [];
    t.setDirection("recvonly");
    return true;
  }
  const transceiver = subscriber.sub && subscriber.sub.getTransceivers().find((x) => x.sender.track === sub.out);
  if (!transceiver) return false;
  transceiver.setDirection("inactive");
  return true;
}

// Asks the publisher for key frames for a while, so that a new subscriber can start decoding.
function askForKeyframes(track) {
  let left = 8;
  const tick = () => {
    if (left-- <= 0 || !track.receiver || track.closed) return;
    for (const sub of track.subs) if (sub.bound && sub.layer !== sub.target && !sub.disabled) requestKeyFrame(track, sub.target);
    if (track.ssrc && !track.order) track.receiver.sendRtcpPLI(track.ssrc);
    setTimeout(tick, 500);
  };
  setTimeout(tick, 300);
}

// The client's offers are answered one after the other, in the order they came.
function onPublisherOffer(room, p, sdp, id = 0) {
  const next = (p.pubChain || Promise.resolve()).then(() => answerPublisherOffer(room, p, sdp, id));
  p.pubChain = next.catch((err) => log(`${p.identity} publisher offer failed:`, err.message));
  return p.pubChain;
}

async function answerPublisherOffer(room, p, sdp, id) {
  if (p.closed) return;
  if (process.env.TESMO_SIM_MEDIA_TRACE) log(`${p.identity} publisher offer ${id}`, ufragOf(sdp), (sdp.match(/^m=/gm) || []).length, "m-lines");
  if (process.env.TESMO_SIM_MEDIA_TRACE === "2") log(sdp);
  if (!p.pub) {
    const pc = newPeerConnection(p, P.SignalTarget.PUBLISHER);
    p.pub = pc;
    pc.onDataChannel.subscribe((channel) => {
      // On one connection the client's own channels carry what the server sends it too.
      if (p.v1 && (channel.label === "_reliable" || channel.label === "_lossy")) p.pubChannels[channel.label.slice(1)] = channel;
      channel.onMessage.subscribe((message) => relayData(room, p, Buffer.from(message), channel.label === "_lossy"));
    });
    pc.onTrack.subscribe((remote) => onPublishedTrack(room, p, remote));
  }
  p.sectionsAsked = false;
  // New credentials in an offer restart ICE: a path that died comes back with them.
  const ufrag = ufragOf(sdp);
  if (p.lastPubUfrag && ufrag !== p.lastPubUfrag) {
    p.pubIceRestarts += 1;
    p.pub.tesmoDead = false;
  }
  p.lastPubUfrag = ufrag;
  p.offerSimulcast = simulcastOf(sdp);
  p.offerMsids = msidsOf(sdp);
  const levelExt = /a=extmap:(\d+)(?:\/\w+)? urn:ietf:params:rtp-hdrext:ssrc-audio-level/.exec(sdp);
  const audioLevelId = levelExt ? Number(levelExt[1]) : 0;
  if (audioLevelId !== p.audioLevelId) log(`${p.identity} audio levels in extension ${audioLevelId || "none"}`);
  p.audioLevelId = audioLevelId;
  for (const mid of inactiveMids(sdp)) {
    const track = p.tracks.find((t) => t.info.mid === mid);
    if (track) unpublishTrack(room, p, track);
  }
  // werift would hand an unpublished (inactive) track's transceiver to the next new m-line, and
  // then fail on the inactive m-line the client still offers: clients keep their m-lines.
  for (const t of p.pub.getTransceivers()) t.usedForSender = true;
  // The participant may leave (its connections closed and dropped) while the offer is applied:
  // every step after a wait goes on only while this connection is still the participant's.
  const pc = p.pub;
  const current = () => p.pub === pc && !p.closed;
  try {
    pc.tesmoApplying = true;
    await pc.setRemoteDescription(new werift.RTCSessionDescription(sdp, "offer"));
    pc.tesmoApplying = false;
    if (!current()) return;
    flushCandidates(pc, p.pubCandidates);
    preferAskedCodecs(p, pc);
    const recvonly = new Set(receiveOnlyMids(sdp));
    let bound = [];
    if (p.v1) {
      bound = bindSections(p, pc, recvonly);
    } else {
      // Newer clients offer receive-only m-lines on the publisher connection too (kept for later
      // use); they are accepted (not rejected with port 0, which would break the bundle when the
      // first of them carries it).
      for (const t of pc.getTransceivers()) {
        if (recvonly.has(t.mid) && t.direction !== "sendonly") t.setDirection("sendonly");
      }
    }
    const answer = await pc.createAnswer();
    if (!current()) return;
    await pc.setLocalDescription(answer);
    if (!current()) return;
    watchPaths(pc);
    const answerSdp = keepInactiveSections(pc.localDescription.sdp);
    if (process.env.TESMO_SIM_MEDIA_TRACE === "2") log(answerSdp);
    const description = new P.SessionDescription({ type: "answer", sdp: answerSdp });
    if (rules.offerIds) {
      description.id = id;
      if (p.v1) description.midToTrackId = midToTrackIdOf(pc, [...p.subscribed.values()]);
    }
    p.pubOfferIds.push(id);
    p.pubAnswers = [...(p.pubAnswers || []).slice(-1), description];
    send(p, "answer", description);
    // What this answer carries goes out from now on.
    bindWhenConnected(pc, bound);
    if (p.v1) askForSections(p);
  } catch (err) {
    pc.tesmoApplying = false;
    log("publisher offer refused:", err.message);
  }
}

// Of the codecs of a client's m-line, the one of that name the answer names first (H.264: the
// first profile with packetization mode 1); null when it offered none.
function askedCodecOf(codecs, name) {
  if (!name) return null;
  const same = (codecs || []).filter((c) => c.mimeType.toLowerCase() === `video/${name}`);
  return same.find((c) => /packetization-mode=1/.test(c.parameters || "")) || same[0] || null;
}

// As LiveKit, the answer names first, for each track the client announced, the codec it asked
// for (and the server takes; onAddTrack): the client sends what the answer names first. H.264:
// the client's first profile with packetization mode 1.
function preferAskedCodecs(p, pc) {
  for (const t of pc.getTransceivers()) {
    const cid = p.offerMsids && p.offerMsids[t.mid];
    const track = cid && (p.pending.find((x) => x.cid === cid) || p.tracks.find((x) => x.cid === cid));
    if (!track || !track.askedCodec || track.kind !== "video") continue;
    const first = askedCodecOf(t.codecs, track.askedCodec);
    if (!first) continue;
    const rtx = t.codecs.filter((c) => /\/rtx$/i.test(c.mimeType) && new RegExp(`apt=${first.payloadType}(;|$)`).test(c.parameters || ""));
    t.codecs = [first, ...rtx, ...t.codecs.filter((c) => c !== first && !rtx.includes(c))];
  }
}

// One connection: the subscriptions not yet carried go on the receive-only sections the client
// offered, one each, in the publisher's codec (the matching one of the section's codecs); the
// sections nobody uses are answered inactive. Answers the subscriptions it placed.
function bindSections(p, pc, recvonly) {
  const placed = [];
  const transceivers = pc.getTransceivers().filter((t) => recvonly.has(t.mid));
  for (const t of transceivers) {
    if (t.tesmoSub && !p.subscribed.has(t.tesmoSub.track.info.sid)) t.tesmoSub = null;
  }
  for (const sub of p.subscribed.values()) {
    if (sub.transceiver) continue;
    const t = transceivers.find((x) => !x.tesmoSub && x.kind === sub.track.kind && codecFor(x.codecs, sub.track));
    if (!t) continue;
    t.tesmoSub = sub;
    sub.transceiver = t;
    sub.sender = t.sender;
    t.sender.tesmoSub = sub;
    watchKeyframeRequests(t.sender);
    t.sender.streamId = sub.streamId;
    // A section used before goes on with its numbering (the first packet rebases it).
    sub.rebase = t.sender.sequenceNumber !== undefined;
    t.sender.registerTrack(sub.out);
    t.setDirection("sendonly");
    placed.push(sub);
  }
  for (const t of transceivers) {
    if (!t.tesmoSub) {
      t.setDirection("recvonly");
      continue;
    }
    // The section sends in the track's codec only.
    const codec = codecFor(t.codecs, t.tesmoSub.track);
    if (codec && t.codecs[0] !== codec) {
      t.codecs = [codec];
      t.sender.prepareSend(pc.transceiverManager.getLocalRtpParams(t));
    } else if (codec) {
      t.codecs = [codec];
    }
  }
  return placed;
}

// Of the codecs a section may use, the one a track comes in (H.264: the same profile and
// packetization first); audio: Opus.
function codecFor(codecs, track) {
  const want = track.kind === "audio" ? "audio/opus" : (track.codec ? track.codec.mimeType : "video/vp8").toLowerCase();
  const same = (codecs || []).filter((c) => c.mimeType.toLowerCase() === want);
  if (same.length <= 1 || !track.codec) return same[0] || null;
  const params = (c) => Object.fromEntries(String(c.parameters || "").split(";").map((kv) => kv.trim().split("=")));
  const mine = params(track.codec);
  const profile = (x) => String(x["profile-level-id"] || "").slice(0, 2).toLowerCase();
  return same.find((c) => profile(params(c)) === profile(mine) && params(c)["packetization-mode"] === mine["packetization-mode"]) || same[0];
}

// One connection: when the client has fewer free receive-only sections than the server has
// tracks to send it, it is asked for the missing ones (MediaSectionsRequirement; it adds them and
// offers again). Asked again only after its next offer.
function askForSections(p) {
  if (!p.v1 || p.closed || p.sectionsAsked || !p.ws) return;
  const waiting = [...p.subscribed.values()].filter((sub) => !sub.transceiver);
  if (waiting.length === 0) return;
  const free = { audio: 0, video: 0 };
  const offered = new Set(receiveOnlyMids((p.pub && p.pub.remoteDescription && p.pub.remoteDescription.sdp) || ""));
  for (const t of p.pub ? p.pub.getTransceivers() : []) if (offered.has(t.mid) && !t.tesmoSub) free[t.kind] += 1;
  const need = { audio: 0, video: 0 };
  for (const sub of waiting) need[sub.track.kind] += 1;
  p.sectionsAsked = true;
  send(p, "mediaSectionsRequirement", new P.MediaSectionsRequirement({
    numAudios: Math.max(0, need.audio - free.audio),
    numVideos: Math.max(0, need.video - free.video),
  }));
}

// The track carried by each section of these subscriptions: {mid: track sid}.
function midToTrackIdOf(pc, subs) {
  const out = {};
  for (const sub of subs) {
    const t = sub.transceiver || (pc && pc.getTransceivers().find((x) => x.sender.track === sub.out));
    if (t && t.mid) out[t.mid] = sub.track.info.sid;
  }
  return out;
}

function sectionsOf(sdp) {
  return sdp.split(/\r?\nm=/).slice(1);
}

function inactiveMids(sdp) {
  const mids = [];
  for (const section of sectionsOf(sdp)) {
    const mid = /a=mid:(\S+)/.exec(section);
    if (mid && /a=inactive/.test(section)) mids.push(mid[1]);
  }
  return mids;
}

// The track id of each m-line's msid (media-level "a=msid:" or the SSRC lines' "msid:").
function msidsOf(sdp) {
  const out = {};
  for (const section of sectionsOf(sdp)) {
    const mid = /a=mid:(\S+)/.exec(section);
    const msid = /a=msid:\S+ (\S+)/.exec(section) || /a=ssrc:\d+ msid:\S+ (\S+)/.exec(section);
    if (mid && msid) out[mid[1]] = msid[1];
  }
  return out;
}

// The simulcast lines of each m-line of an offer: {mid: {simulcast: "send q;h", rids: ["q", "h"]}}.
function simulcastOf(sdp) {
  const out = {};
  for (const section of sectionsOf(sdp)) {
    const mid = /a=mid:(\S+)/.exec(section);
    const simulcast = /a=simulcast:(.+)/.exec(section);
    if (!mid || !simulcast) continue;
    out[mid[1]] = { simulcast: simulcast[1].trim(), rids: [...section.matchAll(/a=rid:(\S+) send/g)].map((m) => m[1]) };
  }
  return out;
}

// Whether a packet of that codec starts a key frame, and the frame size it tells: {width,
// height} (0 x 0 when the packet does not say), or null for any other packet.
function keyFrameOf(codec, payload) {
  switch (codec) {
    case "h264":
      return h264KeyFrame(payload);
    case "vp9":
      return vp9KeyFrame(payload);
    case "av1":
      // The aggregation header's N bit: the first packet of a new coded video sequence.
      return payload && payload.length > 0 && payload[0] & 0x08 ? { width: 0, height: 0 } : null;
    default:
      return vp8KeyFrameSize(payload);
  }
}

// H.264 (RFC 6184): a key frame starts with its sequence parameter set (type 7), alone, in an
// aggregation packet (STAP-A) or in the first fragment of a fragmentation unit (FU-A). Only there
// can a subscriber start decoding (the decoder needs the new layer's parameters). The size comes
// from the parameter set.
function h264KeyFrame(payload) {
  if (!payload || payload.length < 2) return null;
  const type = payload[0] & 0x1f;
  if (type === 7) return { ...h264SpsSize(payload.subarray(1)) };
  if (type === 24) {
    for (let i = 1; i + 2 < payload.length; ) {
      const size = payload.readUInt16BE(i);
      const nal = payload.subarray(i + 2, i + 2 + size);
      if (nal.length > 0 && (nal[0] & 0x1f) === 7) return { ...h264SpsSize(nal.subarray(1)) };
      i += 2 + size;
    }
    return null;
  }
  if (type === 28 && payload[1] & 0x80 && (payload[1] & 0x1f) === 7) return { width: 0, height: 0 };
  return null;
}

// The picture size a sequence parameter set (its bytes after the NAL header) describes.
function h264SpsSize(sps) {
  // Emulation prevention: 00 00 03 -> 00 00.
  const bytes = [];
  for (let i = 0; i < sps.length; i++) {
    if (i >= 2 && sps[i] === 3 && sps[i - 1] === 0 && sps[i - 2] === 0) continue;
    bytes.push(sps[i]);
  }
  let bit = 0;
  const u = (n) => {
    let v = 0;
    for (let i = 0; i < n; i++, bit++) v = (v << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
  };
  const ue = () => {
    let zeros = 0;
    while (bit < bytes.length * 8 && u(1) === 0) zeros++;
    return zeros > 31 ? 0 : (1 << zeros) - 1 + u(zeros);
  };
  const se = () => {
    const v = ue();
    return v & 1 ? (v + 1) / 2 : -v / 2;
  };
  try {
    const profile = u(8);
    u(16); // constraint flags, level
    ue(); // seq_parameter_set_id
    let chroma = 1;
    if ([100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135].includes(profile)) {
      chroma = ue();
      if (chroma === 3) u(1);
      ue();
      ue();
      u(1);
      if (u(1)) {
        for (let i = 0; i < (chroma !== 3 ? 8 : 12); i++) {
          if (!u(1)) continue;
          let last = 8;
          let next = 8;
          for (let j = 0; j < (i < 6 ? 16 : 64); j++) {
            if (next !== 0) next = (last + se() + 256) % 256;
            last = next === 0 ? last : next;
          }
        }
      }
    }
    ue(); // log2_max_frame_num_minus4
    const pocType = ue();
    if (pocType === 0) ue();
    else if (pocType === 1) {
      u(1);
      se();
      se();
      const n = ue();
      for (let i = 0; i < n; i++) se();
    }
    ue(); // max_num_ref_frames
    u(1);
    const widthMbs = ue() + 1;
    const heightUnits = ue() + 1;
    const frameMbsOnly = u(1);
    if (!frameMbsOnly) u(1);
    u(1);
    let [left, right, top, bottom] = [0, 0, 0, 0];
    if (u(1)) [left, right, top, bottom] = [ue(), ue(), ue(), ue()];
    const cropX = chroma === 0 || chroma === 3 ? 1 : 2;
    const cropY = (chroma === 1 ? 2 : 1) * (2 - frameMbsOnly);
    return { width: widthMbs * 16 - cropX * (left + right), height: (2 - frameMbsOnly) * heightUnits * 16 - cropY * (top + bottom) };
  } catch (err) {
    return { width: 0, height: 0 };
  }
}

// VP9 (RFC 9628): a key frame's first packet begins a frame (B) that is not predicted from
// another (P); its scalability structure (V), when present, gives the size of each spatial layer
// (the largest is taken).
function vp9KeyFrame(payload) {
  if (!payload || payload.length < 1) return null;
  const first = payload[0];
  const I = first & 0x80;
  const P_ = first & 0x40;
  const L = first & 0x20;
  const F = first & 0x10;
  const B = first & 0x08;
  const V = first & 0x02;
  if (!B || P_) return null;
  let i = 1;
  if (I) i += payload[i] & 0x80 ? 2 : 1;
  if (L) {
    // The first packet of a key frame is of the lowest spatial layer.
    if ((payload[i] >> 1) & 0x07) return null;
    i += F ? 1 : 2;
  }
  const size = { width: 0, height: 0 };
  if (V && i < payload.length) {
    const layers = (payload[i] >> 5) + 1;
    const Y = payload[i] & 0x10;
    i += 1;
    if (Y) {
      for (let n = 0; n < layers && i + 3 < payload.length; n++, i += 4) {
        size.width = payload.readUInt16BE(i);
        size.height = payload.readUInt16BE(i + 2);
      }
    }
  }
  return size;
}

// The frame size in a VP8 key frame's first packet (RFC 7741 payload descriptor, then the
// key frame header), or null.
function vp8KeyFrameSize(payload) {
  if (!payload || payload.length < 3) return null;
  let i = 0;
  const first = payload[i++];
  const extended = first & 0x80;
  const start = first & 0x10;
  const partition = first & 0x07;
  if (!start || partition !== 0) return null;
  if (extended) {
    const x = payload[i++];
    if (x & 0x80) i += payload[i] & 0x80 ? 2 : 1; // picture id
    if (x & 0x40) i += 1; // TL0PICIDX
    if (x & 0x30) i += 1; // TID / KEYIDX
  }
  if (payload.length < i + 10) return null;
  if (payload[i] & 0x01) return null; // not a key frame
  if (payload[i + 3] !== 0x9d || payload[i + 4] !== 0x01 || payload[i + 5] !== 0x2a) return null;
  return { width: (payload[i + 6] | (payload[i + 7] << 8)) & 0x3fff, height: (payload[i + 8] | (payload[i + 9] << 8)) & 0x3fff };
}

// Packets, bytes, the bit rate over the last two seconds and the frame size of one RTP stream.
function newMeter() {
  return { packets: 0, bytes: 0, width: 0, height: 0, window: [] };
}
function measure(meter, rtp, codec = "vp8") {
  const now = Date.now();
  meter.packets += 1;
  meter.bytes += rtp.payload.length;
  meter.window.push([now, rtp.payload.length]);
  while (meter.window.length && meter.window[0][0] < now - 2000) meter.window.shift();
  const size = codec === "opus" ? null : keyFrameOf(codec, rtp.payload);
  if (size) {
    meter.keyFrames = (meter.keyFrames || 0) + 1;
    if (size.width > 0) {
      meter.width = size.width;
      meter.height = size.height;
    }
  }
}
function meterView(meter) {
  const now = Date.now();
  // Nothing for a second: nothing flows now.
  const recent = meter.window.filter(([t]) => t >= now - 2000);
  const last = recent.length ? recent[recent.length - 1][0] : 0;
  const span = recent.length > 1 ? (now - recent[0][0]) / 1000 : 0;
  const bytes = recent.reduce((sum, [, n]) => sum + n, 0);
  const flowing = last >= now - 1000;
  return { packets: meter.packets, width: meter.width, height: meter.height, keyFrames: meter.keyFrames || 0,
           bitrate: flowing && span > 0.5 ? Math.round((bytes * 8) / span) : 0 };
}

// Takes a published track away: its subscribers stop receiving it and everybody is told.
function unpublishTrack(room, p, track) {
  track.closed = true;
  p.tracks = p.tracks.filter((t) => t !== track);
  for (const other of room.participants.values()) {
    if (dropSubscription(other, track.info.sid)) negotiateSubscriber(other);
  }
  p.version += 1;
  log(`${p.identity} unpublished ${track.kind} ${track.info.sid}`);
  send(p, "trackUnpublished", new P.TrackUnpublishedResponse({ trackSid: track.info.sid }));
  broadcastUpdate(room, p, null);
}

function receiveOnlyMids(sdp) {
  const mids = [];
  for (const section of sectionsOf(sdp)) {
    const mid = /a=mid:(\S+)/.exec(section);
    if (mid && /a=recvonly/.test(section)) mids.push(mid[1]);
  }
  return mids;
}

// A track arrived on a publisher connection: it is the pending track whose cid its msid names,
// or (as LiveKit, whose clients' track ids may change) the oldest pending one of the same kind.
function onPublishedTrack(room, p, remote) {
  const transceiver = p.pub.getTransceivers().find((t) => t.receiver.tracks && t.receiver.tracks.includes(remote));
  // A renegotiation announces the tracks we already forward again.
  if (p.tracks.some((t) => t.remote === remote || (transceiver && t.info.mid && t.info.mid === transceiver.mid))) return;
  const msidTrack = (transceiver && p.offerMsids && p.offerMsids[transceiver.mid]) || (transceiver && transceiver.msid ? transceiver.msid.split(" ")[1] : undefined);
  let index = p.pending.findIndex((t) => t.cid === msidTrack);
  let matchedBy = "cid";
  if (index < 0) {
    index = p.pending.findIndex((t) => t.kind === remote.kind);
    matchedBy = "kind";
  }
  if (index < 0) {
    log(`${p.identity}: a ${remote.kind} track nobody announced; ignored`);
    return;
  }
  const track = p.pending.splice(index, 1)[0];
  track.remote = remote;
  track.publisher = p;
  track.msidTrack = msidTrack || "";
  track.matchedBy = matchedBy;
  track.receiver = transceiver ? transceiver.receiver : undefined;
  if (track.receiver) track.receiver.tesmoTransceiver = transceiver;
  if (transceiver && transceiver.mid) track.info.mid = transceiver.mid;
  track.packets = 0;
  track.meter = newMeter();
  track.subs = new Set();
  track.layerSsrc = {};
  track.lastPli = {};
  track.keyframeRequestsForwarded = 0;
  // The codec it comes in: the first of the answer (what the client sends with), checked
  // against the packets' payload type as they come.
  const asked = transceiver && track.kind === "video" ? askedCodecOf(transceiver.codecs, track.askedCodec) : null;
  track.codec = asked || (transceiver ? primaryCodec(transceiver.codecs) : null);
  track.codecName = track.codec ? codecName(track.codec) : track.kind === "audio" ? "opus" : "vp8";
  if (track.codec) track.info.mimeType = track.codec.mimeType;
  const layered = transceiver ? (transceiver.receiver.tracks || []).filter((t) => t.rid) : [];
  if (layered.length > 0) {
    // Simulcast: every layer is measured; each subscriber gets the layer it asked for.
    const offered = (p.offerSimulcast && transceiver && p.offerSimulcast[transceiver.mid]) || {};
    track.simulcast = offered.simulcast || "";
    track.order = offered.rids && offered.rids.length ? offered.rids : layered.map((t) => t.rid);
    track.layers = {};
    for (const layer of layered) {
      const meter = newMeter();
      track.layers[layer.rid] = meter;
      layer.onReceiveRtp.subscribe((rtp) => {
        if (track.withheld && track.withheld.has(layer.rid)) return;
        noteCodec(track, rtp);
        measure(meter, rtp, track.codecName);
        track.layerSsrc[layer.rid] = rtp.header.ssrc;
        track.ssrc = rtp.header.ssrc;
        track.packets += 1;
        forward(track, layer.rid, rtp);
      });
    }
  } else {
    remote.onReceiveRtp.subscribe((rtp) => {
      track.ssrc = rtp.header.ssrc;
      track.packets += 1;
      noteCodec(track, rtp);
      measure(track.meter, rtp, track.codecName);
      if (track.kind === "audio") noteAudioLevel(p, track, rtp);
      if (process.env.TESMO_SIM_MEDIA_TRACE && track.packets % 200 === 1) log(`${p.identity} ${track.kind} rtp #${track.packets} pt ${rtp.header.payloadType} to ${track.subs.size}`);
      forward(track, "", rtp);
    });
  }
  p.tracks.push(track);
  p.version += 1;
  log(`${p.identity} publishes ${track.kind} ${track.info.sid} (matched by ${matchedBy})`);
  broadcastUpdate(room, p, null);
  for (const other of room.participants.values()) {
    if (other !== p && other.autoSubscribe && !other.unsubscribed.has(track.info.sid)) subscribe(other, p, track);
  }
  updateDynacast(track);
}

// The codec of a track's packets, from their payload type (a client may send with another of
// the negotiated codecs than the first).
function noteCodec(track, rtp) {
  if (track.codec && track.codec.payloadType === rtp.header.payloadType) return;
  const transceiver = track.receiver && track.receiver.tesmoTransceiver;
  const codecs = transceiver ? transceiver.codecs : [];
  const codec = codecs.find((c) => c.payloadType === rtp.header.payloadType);
  if (!codec || !isMediaCodec(codec)) return;
  track.codec = codec;
  track.codecName = codecName(codec);
  log(`${track.info.sid} comes in ${codec.mimeType}`);
  if (track.info.mimeType !== codec.mimeType && track.publisher) {
    track.info.mimeType = codec.mimeType;
    const room = [...rooms.values()].find((r) => r.participants.has(track.publisher.sid));
    track.publisher.version += 1;
    if (room) broadcastUpdate(room, track.publisher, null);
  }
}

// Active speakers: the loudest level (in -dBov, 0 loudest, 127 silence) a participant's audio
// packets carried lately, and the room's speakers as last announced.
const SPEAKING_LEVEL = 60;
const SPEAKING_HOLD_MS = 600;
function noteAudioLevel(p, track, rtp) {
  if (!p.audioLevelId || track.info.muted) return;
  const ext = (rtp.header.extensions || []).find((e) => e.id === p.audioLevelId);
  if (!ext || !ext.payload || ext.payload.length < 1) return;
  const level = ext.payload[0] & 0x7f;
  if (process.env.TESMO_SIM_LEVEL_TRACE && (p.traced = (p.traced || 0) + 1) % 50 === 0) log(`${p.identity} level ${level}`);
  if (level <= SPEAKING_LEVEL) {
    p.loudAt = Date.now();
    p.loudLevel = level;
  }
}

function updateSpeakers() {
  const now = Date.now();
  for (const room of rooms.values()) {
    room.speakers = room.speakers || new Set();
    const changed = [];
    for (const p of room.participants.values()) {
      const mic = p.tracks.some((t) => t.kind === "audio" && !t.info.muted);
      const active = mic && p.loudAt !== undefined && now - p.loudAt < SPEAKING_HOLD_MS;
      if (active === room.speakers.has(p.sid)) continue;
      if (active) room.speakers.add(p.sid);
      else room.speakers.delete(p.sid);
      changed.push(new P.SpeakerInfo({ sid: p.sid, level: active ? Math.pow(10, -(p.loudLevel || 0) / 20) : 0, active }));
    }
    for (const sid of [...room.speakers]) {
      if ([...room.participants.values()].some((p) => p.sid === sid)) continue;
      room.speakers.delete(sid);
      changed.push(new P.SpeakerInfo({ sid, level: 0, active: false }));
    }
    // A participant that joined since gets the room's speakers as they are.
    for (const other of room.participants.values()) {
      if (other.toldSpeakers || !other.ws) continue;
      other.toldSpeakers = true;
      const all = [...room.participants.values()].filter((x) => x !== other && room.speakers.has(x.sid) && !changed.some((c) => c.sid === x.sid));
      if (all.length) send(other, "speakersChanged", new P.SpeakersChanged({ speakers: all.map((x) => new P.SpeakerInfo({ sid: x.sid, level: Math.pow(10, -(x.loudLevel || 0) / 20), active: true })) }));
    }
    if (changed.length === 0) continue;
    const names = [...room.participants.values()].filter((p) => room.speakers.has(p.sid)).map((p) => `${p.identity} (${p.sid})`);
    log(`${room.name} speakers: ${names.join(" ") || "none"}`);
    const update = new P.SpeakersChanged({ speakers: changed });
    for (const other of room.participants.values()) send(other, "speakersChanged", update);
  }
}
setInterval(updateSpeakers, 150).unref();

function onAddTrack(p, request) {
  const kind = request.type === P.TrackType.VIDEO ? "video" : "audio";
  // Newer clients announce the layers per codec.
  const codecs = request.simulcastCodecs || [];
  const layers = (request.layers || []).length > 0 ? request.layers : (codecs[0] && codecs[0].layers) || [];
  const taken = videoCodecs().map(codecName);
  const asked = String((codecs[0] && codecs[0].codec) || "").toLowerCase();
  const videoCodec = taken.includes(asked) ? asked : taken[0];
  const info = new P.TrackInfo({
    sid: newSid("TR_"),
    type: request.type,
    name: request.name,
    muted: request.muted,
    width: request.width,
    height: request.height,
    source: request.source,
    disableDtx: request.disableDtx,
    disableRed: request.disableRed,
    mimeType: kind === "video" ? `video/${videoCodec.toUpperCase()}` : "audio/opus",
    stream: request.stream,
    layers,
    simulcast: layers.length > 1,
    // As LiveKit, the codec the server takes: the one asked for when it takes it, else its own
    // first (the client then falls back to it).
    codecs: kind === "video" ? [new P.SimulcastCodecInfo({ mimeType: `video/${videoCodec.toUpperCase()}`, cid: request.cid, layers })] : [],
  });
  p.pending.push({ cid: request.cid, kind, info, askedCodec: kind === "video" ? videoCodec : "opus" });
  send(p, "trackPublished", new P.TrackPublishedResponse({ cid: request.cid, track: info }));
}

// Track settings from a subscriber: pause, dimensions or quality of each named track.
function onTrackSettings(p, value) {
  if (!rules.adaptiveStream) return;
  for (const sid of value.trackSids) {
    const sub = p.subscribed.get(sid);
    if (!sub) continue;
    sub.settings = { disabled: value.disabled, quality: P.VideoQuality[value.quality], width: value.width, height: value.height };
    if (sub.track.kind !== "video") {
      setTarget(sub, "", value.disabled);
      continue;
    }
    const target = value.width > 0 && value.height > 0 ? layerForSize(sub.track, value.width, value.height) : layerForQuality(sub.track, value.quality);
    setTarget(sub, target, value.disabled);
  }
}

// A subscription update: unsubscribes (or subscribes again) the named tracks.
function onSubscription(room, p, value) {
  if (!rules.adaptiveStream) return;
  const sids = [...value.trackSids];
  for (const pt of value.participantTracks || []) sids.push(...pt.trackSids);
  let changed = false;
  for (const sid of sids) {
    if (value.subscribe) {
      p.unsubscribed.delete(sid);
      for (const other of room.participants.values()) {
        const track = other !== p && other.tracks.find((t) => t.info.sid === sid && t.remote);
        if (track && !p.subscribed.has(sid)) {
          subscribe(p, other, track, false);
          changed = true;
        }
      }
    } else {
      p.unsubscribed.add(sid);
      changed = dropSubscription(p, sid) || changed;
    }
  }
  if (changed) negotiateSubscriber(p);
}

// ---------------------------------------------------------------------------------------
// Data packets
// ---------------------------------------------------------------------------------------

function deliver(p, bytes, lossy) {
  const channels = p.v1 ? p.pubChannels : p.subChannels;
  const channel = channels && (lossy ? channels.lossy : channels.reliable);
  if (!channel || channel.readyState !== "open") return false;
  channel.send(bytes);
  return true;
}

// A participant's packet: the server writes the sender in (as LiveKit does) and passes it on
// to the packet's destinations, or to everybody else.
function relayData(room, sender, bytes, lossy) {
  let packet;
  try {
    packet = P.DataPacket.fromBinary(bytes);
  } catch (err) {
    return;
  }
  if (!sender.permission.canPublishData) return;
  packet.participantIdentity = sender.identity;
  packet.participantSid = sender.sid;
  let destinations = packet.destinationIdentities || [];
  if (packet.value.case === "user") {
    packet.value.value.participantIdentity = sender.identity;
    packet.value.value.participantSid = sender.sid;
    if (destinations.length === 0) destinations = packet.value.value.destinationIdentities || [];
  }
  const out = Buffer.from(packet.toBinary());
  for (const other of room.participants.values()) {
    if (other === sender) continue;
    if (destinations.length > 0 && !destinations.includes(other.identity)) continue;
    deliver(other, out, lossy);
  }
}

// ---------------------------------------------------------------------------------------
// Participants
// ---------------------------------------------------------------------------------------

function closeMedia(p) {
  p.closed = true;
  for (const t of p.tracks) t.closed = true;
  for (const pc of [p.pub, p.sub]) {
    if (pc) pc.close().catch(() => {});
  }
  p.pub = null;
  p.sub = null;
}

// Takes a participant out of its room and tells the others.
function removeParticipant(room, p, reason) {
  if (!room.participants.has(p.sid)) return;
  room.participants.delete(p.sid);
  clearTimeout(p.resumeTimer);
  closeMedia(p);
  // Its tracks leave every subscriber.
  for (const other of room.participants.values()) {
    let changed = false;
    for (const t of p.tracks) changed = dropSubscription(other, t.info.sid) || changed;
    if (changed) negotiateSubscriber(other);
  }
  p.state = P.ParticipantInfo_State.DISCONNECTED;
  p.version += 1;
  log(`${p.identity} left ${room.name} (${P.DisconnectReason[reason] || reason})`);
  departures.push({ room: room.name, identity: p.identity, sid: p.sid, reason: P.DisconnectReason[reason] || String(reason) });
  webhook("participant_left", room, p);
  broadcastUpdate(room, p, p);
  if (room.participants.size === 0) rooms.delete(room.name);
}

function leaveWith(p, reason, action = P.LeaveRequest_Action.DISCONNECT) {
  send(p, "leave", new P.LeaveRequest({ canReconnect: action !== P.LeaveRequest_Action.DISCONNECT, reason, action }));
}

// The signal socket goes; the participant may resume within the window.
function closeSignal(room, p) {
  const ws = p.ws;
  if (!ws) return;
  p.ws = null;
  ws.close();
  clearTimeout(p.resumeTimer);
  p.resumeTimer = setTimeout(() => removeParticipant(room, p, P.DisconnectReason.SIGNAL_CLOSE), RESUME_WINDOW_MS);
}

// As LiveKit when a participant's transport fails: it asks the client to resume and closes the
// signal connection.
function onTransportFailed(room, p) {
  if (!room.participants.has(p.sid) || !p.ws) return;
  log(`${p.identity}: transport failed; asking it to resume`);
  leaveWith(p, P.DisconnectReason.MEDIA_FAILURE, P.LeaveRequest_Action.RESUME);
  closeSignal(room, p);
}

async function onUpgrade(req, socket, head) {
  const url = new URL(req.url, `https://${HOST}:${PORT}`);
  if (process.env.TESMO_SIM_MEDIA_TRACE) log("upgrade", url.pathname);
  const refuse = (status, text) => {
    socket.end(`HTTP/1.1 ${status} ${text}\r\nContent-Type: text/plain\r\nContent-Length: ${text.length}\r\nConnection: close\r\n\r\n${text}`);
  };
  // Newer clients try /rtc/v1 first and fall back to /rtc on 404.
  const v1 = /^\/rtc\/v1\/?$/.test(url.pathname);
  if (!v1 && url.pathname !== "/rtc" && url.pathname !== "/rtc/") return refuse(404, "");
  if (v1 && !rules.v1) return refuse(404, "");
  let options;
  try {
    options = v1 ? joinRequestOf(url) : legacyJoinOptions(url);
  } catch (err) {
    log("unreadable join request:", err.message);
    return refuse(400, "unreadable join request");
  }
  const token = tokenOf(req, url);
  if (!token) return refuse(401, "no access token");
  let claims;
  try {
    claims = await verifier.verify(token);
  } catch (err) {
    log("token refused:", err.message);
    return refuse(401, "invalid token");
  }
  const grant = claims.video || {};
  const identity = claims.sub || claims.identity;
  if (!grant.roomJoin || !grant.room || !identity) return refuse(403, "the token does not allow joining a room");
  // Cut off: nothing answers until the outage is over (then the connection just ends).
  const cutUntil = outages.get(identity) || 0;
  if (cutUntil > Date.now()) {
    setTimeout(() => socket.destroy(), cutUntil - Date.now());
    return;
  }
  if (rules.tokenExpiry && retiredTokens.has(token)) {
    log(`${identity}: an expired token (a refreshed one was sent)`);
    return refuse(401, "token expired");
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    const reconnect = options.reconnect;
    const room = roomNamed(grant.room);
    const existing = [...room.participants.values()].find((p) => p.identity === identity);
    if (reconnect && existing && existing.sid === options.sid && existing.v1 === options.v1) {
      existing.token = token;
      resume(room, existing, ws, options);
    } else if (reconnect && rules.resume) {
      // As LiveKit: the participant is gone; the client must join again.
      log(`${identity}: resume of a participant the server no longer holds; asking for a full reconnect`);
      ws.send(Buffer.from(new P.SignalResponse({ message: { case: "leave", value: new P.LeaveRequest({ canReconnect: true, reason: P.DisconnectReason.STATE_MISMATCH, action: P.LeaveRequest_Action.RECONNECT }) } }).toBinary()));
      ws.close();
      if (room.participants.size === 0) rooms.delete(room.name);
    } else {
      join(room, ws, claims, grant, identity, options, token);
    }
  });
}

// What a client asks for on /rtc: the query's switches.
function legacyJoinOptions(url) {
  return {
    v1: false,
    reconnect: url.searchParams.get("reconnect") === "1",
    sid: url.searchParams.get("sid") || "",
    autoSubscribe: url.searchParams.get("auto_subscribe") !== "0",
    adaptiveStream: url.searchParams.get("adaptive_stream") === "1",
    protocol: url.searchParams.get("protocol") || "",
    sdk: url.searchParams.get("sdk") || "",
    publisherOffer: null,
  };
}

// What a client asks for on /rtc/v1: the join request in the query (base64url, the request
// wrapped with its compression, gzip or none).
function joinRequestOf(url) {
  const text = (url.searchParams.get("join_request") || "").replace(/-/g, "+").replace(/_/g, "/");
  const wrapped = P.WrappedJoinRequest.fromBinary(Buffer.from(text, "base64"));
  let bytes = Buffer.from(wrapped.joinRequest);
  if (wrapped.compression === P.WrappedJoinRequest_Compression.GZIP) bytes = zlib.gunzipSync(bytes, { maxOutputLength: 1024 * 1024 });
  const request = P.JoinRequest.fromBinary(bytes);
  const settings = request.connectionSettings || {};
  const info = request.clientInfo || {};
  return {
    v1: true,
    reconnect: Boolean(request.reconnect),
    sid: request.participantSid || "",
    autoSubscribe: settings.autoSubscribe !== false,
    adaptiveStream: Boolean(settings.adaptiveStream),
    protocol: String(info.protocol || ""),
    sdk: `${P.ClientInfo_SDK[info.sdk] || info.sdk || ""} ${info.version || ""}`.trim(),
    publisherOffer: request.publisherOffer && request.publisherOffer.sdp ? request.publisherOffer : null,
  };
}

function resume(room, p, ws, options = {}) {
  clearTimeout(p.resumeTimer);
  if (p.ws && p.ws !== ws) p.ws.terminate();
  p.ws = ws;
  attach(room, p);
  p.resumes += 1;
  // An offer the old socket carried was lost with it.
  p.subNegotiating = false;
  p.subAgain = false;
  log(`${p.identity} resumed in ${room.name}`);
  send(p, "reconnect", new P.ReconnectResponse({ iceServers: iceServers(), serverInfo: serverInfo() }));
  if (p.v1) {
    // One connection: the client restarts its ICE with a new offer (sections are asked for
    // again if tracks still wait).
    p.sectionsAsked = false;
    if (options.publisherOffer) onPublisherOffer(room, p, options.publisherOffer.sdp, options.publisherOffer.id || 0);
    return;
  }
  // As LiveKit: the subscriber connection restarts ICE; the client restarts the publisher's.
  if (rules.resume) negotiateSubscriber(p, true);
}

function serverInfo() {
  return new P.ServerInfo({ edition: 0, version: "1.9.0-tesmo-sim", protocol: PROTOCOL_VERSION, nodeId: "tesmo-sim" });
}

function join(room, ws, claims, grant, identity, options, token) {
  const duplicate = [...room.participants.values()].find((p) => p.identity === identity);
  if (duplicate) {
    leaveWith(duplicate, P.DisconnectReason.DUPLICATE_IDENTITY);
    removeParticipant(room, duplicate, P.DisconnectReason.DUPLICATE_IDENTITY);
    if (duplicate.ws) duplicate.ws.close();
  }
  const p = {
    sid: newSid("PA_"),
    identity,
    name: claims.name || "",
    metadata: claims.metadata || "",
    claims,
    token,
    state: P.ParticipantInfo_State.ACTIVE,
    joinedAt: Date.now(),
    version: 1,
    permission: new P.ParticipantPermission({
      canSubscribe: grant.canSubscribe !== false,
      canPublish: grant.canPublish !== false,
      canPublishData: grant.canPublishData !== false,
      canUpdateMetadata: Boolean(grant.canUpdateOwnMetadata),
      canPublishSources: (grant.canPublishSources || []).map((s) => P.TrackSource[String(s).toUpperCase()] ?? 0),
      hidden: Boolean(grant.hidden),
    }),
    ws,
    tracks: [],
    pending: [],
    subscribed: new Map(),
    unsubscribed: new Set(),
    pub: null,
    sub: null,
    pubCandidates: [],
    subCandidates: [],
    candidateTypes: { publisher: new Set(), subscriber: new Set() },
    closed: false,
    autoSubscribe: options.autoSubscribe,
    adaptiveStream: options.adaptiveStream,
    resumes: 0,
    syncStates: [],
    pubIceRestarts: 0,
    subIceRestarts: 0,
    // One peer connection (/rtc/v1): the others' tracks come on the client's own connection.
    v1: options.v1,
    pubChannels: {},
    sectionsAsked: false,
    // The ids of the offers each side made (and the server answered, or got answers for).
    subOfferId: 0,
    subAnswerIds: [],
    pubOfferIds: [],
  };
  const others = [...room.participants.values()];
  room.participants.set(p.sid, p);
  attach(room, p);
  log(`${identity} joined ${room.name} on ${options.v1 ? "/rtc/v1" : "/rtc"} (protocol ${options.protocol}, sdk ${options.sdk}, adaptive stream ${p.adaptiveStream})`);
  send(
    p,
    "join",
    new P.JoinResponse({
      room: roomInfo(room),
      participant: participantInfo(p),
      otherParticipants: others.map(participantInfo),
      serverVersion: "1.9.0-tesmo-sim",
      iceServers: iceServers(),
      // Two connections: the server offers the subscriber one first. One: the client offers.
      subscriberPrimary: !p.v1,
      pingInterval: PING_INTERVAL,
      pingTimeout: PING_TIMEOUT,
      serverInfo: serverInfo(),
    }),
  );
  webhook("participant_joined", room, p);
  broadcastUpdate(room, p, p);
  if (!p.v1) {
    startSubscriber(room, p);
    return;
  }
  // The others' tracks wait for sections of the client's offers.
  for (const other of room.participants.values()) {
    if (other === p || !p.autoSubscribe) continue;
    for (const t of other.tracks) if (t.remote) subscribe(p, other, t, false);
  }
  // The client's first offer came with its join request (answered after the join answer).
  if (options.publisherOffer) onPublisherOffer(room, p, options.publisherOffer.sdp, options.publisherOffer.id || 0);
}

function attach(room, p) {
  const ws = p.ws;
  ws.on("message", (data, isBinary) => {
    if (!isBinary || p.ws !== ws) return;
    let request;
    try {
      request = P.SignalRequest.fromBinary(new Uint8Array(data));
    } catch (err) {
      log("unreadable request from", p.identity);
      return;
    }
    onRequest(room, p, request);
  });
  ws.on("close", () => {
    if (p.ws !== ws || !room.participants.has(p.sid)) return;
    // Lost without a leave: the participant may resume for a while.
    p.ws = null;
    p.resumeTimer = setTimeout(() => removeParticipant(room, p, P.DisconnectReason.SIGNAL_CLOSE), RESUME_WINDOW_MS);
  });
}

// The state a resuming client reports. As LiveKit: tracks the client publishes that the server
// does not know end in a full reconnect; its subscription choices and paused tracks apply.
function onSyncState(room, p, value) {
  const summary = {
    answer: Boolean(value.answer && value.answer.sdp),
    offer: Boolean(value.offer && value.offer.sdp),
    publishTracks: value.publishTracks.map((t) => ({ cid: t.cid, sid: t.track ? t.track.sid : "", muted: t.track ? t.track.muted : false })),
    dataChannels: value.dataChannels.map((c) => ({ label: c.label, id: c.id, target: P.SignalTarget[c.target] })),
    subscription: value.subscription ? { subscribe: value.subscription.subscribe, trackSids: [...value.subscription.trackSids] } : null,
    trackSidsDisabled: [...value.trackSidsDisabled],
  };
  p.syncStates.push(summary);
  if (!rules.resume) return;
  const unknown = summary.publishTracks.filter((t) => !p.tracks.some((x) => x.info.sid === t.sid) && !p.pending.some((x) => x.info.sid === t.sid));
  if (unknown.length > 0) {
    log(`${p.identity}: its state names tracks the server does not know; asking for a full reconnect`);
    leaveWith(p, P.DisconnectReason.STATE_MISMATCH, P.LeaveRequest_Action.RECONNECT);
    removeParticipant(room, p, P.DisconnectReason.STATE_MISMATCH);
    if (p.ws) p.ws.close();
    return;
  }
  if (value.subscription) onSubscription(room, p, value.subscription);
  for (const sid of summary.trackSidsDisabled) {
    const sub = p.subscribed.get(sid);
    if (sub) setTarget(sub, sub.target, true);
  }
}

function onRequest(room, p, request) {
  const { case: kase, value } = request.message;
  switch (kase) {
    case "offer":
      onPublisherOffer(room, p, value.sdp, value.id || 0);
      break;
    case "answer":
      onSubscriberAnswer(p, value.sdp, value.id || 0).catch((err) => log(`${p.identity} subscriber answer failed:`, err.message));
      break;
    case "trickle": {
      let init;
      try {
        init = JSON.parse(value.candidateInit);
      } catch (err) {
        return;
      }
      if (!init || !init.candidate) return;
      if (value.target === P.SignalTarget.SUBSCRIBER) addRemoteCandidate(p, p.sub, p.subCandidates, init, "subscriber");
      else addRemoteCandidate(p, p.pub, p.pubCandidates, init, "publisher");
      break;
    }
    case "addTrack": {
      // As LiveKit: no answer for a track the token does not allow.
      const sources = p.permission.canPublishSources || [];
      if (!p.permission.canPublish || (sources.length > 0 && !sources.includes(value.source))) {
        log(`${p.identity} may not publish ${P.TrackSource[value.source]}`);
        return;
      }
      onAddTrack(p, value);
      break;
    }
    case "mute": {
      // As LiveKit, also for a track that is announced but has no media yet.
      const track = p.tracks.find((t) => t.info.sid === value.sid) || p.pending.find((t) => t.info.sid === value.sid);
      if (!track) return;
      track.info.muted = value.muted;
      p.version += 1;
      broadcastUpdate(room, p, null);
      break;
    }
    case "trackSetting":
      onTrackSettings(p, value);
      break;
    case "subscription":
      onSubscription(room, p, value);
      break;
    case "syncState":
      onSyncState(room, p, value);
      break;
    case "leave":
      removeParticipant(room, p, value.reason || P.DisconnectReason.CLIENT_INITIATED);
      if (p.ws) p.ws.close();
      break;
    case "updateMetadata":
      if (!p.permission.canUpdateMetadata) {
        send(
          p,
          "requestResponse",
          new P.RequestResponse({
            requestId: value.requestId,
            reason: P.RequestResponse_Reason.NOT_ALLOWED,
            message: "the token does not allow updating the participant",
          }),
        );
        return;
      }
      if (value.name) p.name = value.name;
      if (value.metadata) p.metadata = value.metadata;
      p.version += 1;
      broadcastUpdate(room, p, null);
      break;
    case "ping":
      send(p, "pong", BigInt(Date.now()));
      break;
    case "pingReq":
      send(p, "pongResp", new P.Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Control interface
// ---------------------------------------------------------------------------------------

function reply(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

function readJson(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString("utf8") || "{}"));
      } catch (err) {
        resolve({});
      }
    });
  });
}

// The address of the candidate pair a connection uses now ("host:port" of the client's side).
function pathOf(pc) {
  const nominated = pc && pc.iceTransports && pc.iceTransports[0] && pc.iceTransports[0].connection.nominated;
  if (!nominated || !nominated.remoteCandidate) return null;
  const c = nominated.remoteCandidate;
  return { address: `${c.host}:${c.port}`, type: c.type };
}

function describe() {
  return [...rooms.values()].map((room) => ({
    name: room.name,
    sid: room.sid,
    participants: [...room.participants.values()].map((p) => ({
      sid: p.sid,
      identity: p.identity,
      name: p.name,
      connected: Boolean(p.ws),
      publisher: p.pub ? p.pub.connectionState : "none",
      subscriber: p.sub ? p.sub.connectionState : "none",
      signalPath: p.v1 ? "/rtc/v1" : "/rtc",
      dataChannels: p.v1
        ? { reliable: p.pubChannels.reliable ? p.pubChannels.reliable.readyState : "none", lossy: p.pubChannels.lossy ? p.pubChannels.lossy.readyState : "none" }
        : p.subChannels ? { reliable: p.subChannels.reliable.readyState, lossy: p.subChannels.lossy.readyState } : null,
      // The ids of the client's offers as answered, and of the client's answers to ours.
      offerIds: { answered: p.pubOfferIds, answers: p.subAnswerIds },
      adaptiveStream: p.adaptiveStream,
      resumes: p.resumes,
      syncStates: p.syncStates,
      iceRestarts: { publisher: p.pubIceRestarts, subscriber: p.subIceRestarts },
      pathsDead: { publisher: Boolean(p.pub && p.pub.tesmoDead), subscriber: Boolean(p.sub && p.sub.tesmoDead) },
      candidateTypes: { publisher: [...p.candidateTypes.publisher], subscriber: [...p.candidateTypes.subscriber] },
      paths: { publisher: pathOf(p.pub), subscriber: pathOf(p.sub) },
      tracks: p.tracks.map((t) => ({
        sid: t.info.sid,
        kind: t.kind,
        source: P.TrackSource[t.info.source],
        muted: t.info.muted,
        width: t.info.width,
        height: t.info.height,
        disableDtx: t.info.disableDtx,
        disableRed: t.info.disableRed,
        cid: t.cid,
        msidTrack: t.msidTrack,
        matchedBy: t.matchedBy,
        mimeType: t.info.mimeType,
        codec: t.codecName || "",
        keyframeRequestsForwarded: t.keyframeRequestsForwarded || 0,
        dynacast: dynacastView(t),
        simulcast: t.simulcast || "",
        announcedLayers: (t.info.layers || []).map((l) => ({ quality: P.VideoQuality[l.quality], width: l.width, height: l.height, bitrate: l.bitrate })),
        received: t.meter ? meterView(t.meter) : null,
        layers: t.layers ? Object.fromEntries(Object.entries(t.layers).map(([rid, m]) => [rid, meterView(m)])) : null,
      })),
      // What this participant receives of each track it is subscribed to.
      subscriptions: [...p.subscribed.values()].map((s) => {
        const view = meterView(s.meter);
        const layer = s.layer === null ? null : layersOf(s.track).find((l) => l.rid === s.layer);
        return {
          trackSid: s.track.info.sid,
          publisher: s.publisher.identity,
          kind: s.track.kind,
          source: P.TrackSource[s.track.info.source],
          layer: s.layer,
          target: s.target,
          quality: layer ? P.VideoQuality[layer.quality] : null,
          paused: s.disabled,
          width: view.width,
          height: view.height,
          bitrate: view.bitrate,
          packets: view.packets,
          keyFrames: view.keyFrames,
          // What actually left on the connection (werift drops packets while its transport is down).
          sent: s.sender ? s.sender.packetCount : 0,
          transport: s.sender && s.sender.dtlsTransport ? s.sender.dtlsTransport.state : "none",
          settings: s.settings,
          // Keyframe requests (PLI, FIR) this subscriber sent for the track; packets lost on
          // purpose (POST /__sim/media/loss).
          keyframeRequests: s.keyframeRequests,
          lost: s.lost,
          losing: s.losing,
          mid: s.transceiver ? s.transceiver.mid : null,
        };
      }),
      unsubscribed: [...p.unsubscribed],
    })),
  }));
}

function participantOf(b) {
  const room = rooms.get(b.room);
  const p = room && [...room.participants.values()].find((x) => x.identity === b.identity);
  return p ? [room, p] : [room, null];
}

function trackOf(p, b) {
  if (b.trackSid) return p.tracks.find((t) => t.info.sid === b.trackSid);
  const source = P.TrackSource[String(b.source || "").toUpperCase()];
  return p.tracks.find((t) => t.info.source === source);
}

const control = {
  "GET /__sim/media/rooms": async (req, res) => reply(res, 200, describe()),
  "GET /__sim/media/rules": async (req, res) => reply(res, 200, rules),
  "GET /__sim/media/departures": async (req, res) => reply(res, 200, departures),
  "POST /__sim/media/rules": async (req, res) => {
    const b = await readJson(req);
    for (const key of Object.keys(DEFAULT_RULES)) if (key in b) rules[key] = b[key];
    log("rules", JSON.stringify(rules));
    reply(res, 200, rules);
  },
  "POST /__sim/media/data": async (req, res) => {
    const b = await readJson(req);
    const room = rooms.get(b.room);
    if (!room) return reply(res, 404, { error: "no such room" });
    const payload = b.payloadBase64 !== undefined ? Buffer.from(b.payloadBase64, "base64") : Buffer.from(String(b.payload ?? ""), "utf8");
    const user = new P.UserPacket({ payload, topic: b.topic });
    const packet = new P.DataPacket({ kind: P.DataPacket_Kind.RELIABLE, value: { case: "user", value: user } });
    if (b.senderIdentity) {
      // As a participant's packet would arrive: LiveKit names the sender.
      const sender = [...room.participants.values()].find((p) => p.identity === b.senderIdentity);
      packet.participantIdentity = b.senderIdentity;
      user.participantIdentity = b.senderIdentity;
      if (sender) user.participantSid = sender.sid;
    }
    const bytes = Buffer.from(packet.toBinary());
    const to = b.destinationIdentities || [];
    let delivered = 0;
    for (const p of room.participants.values()) {
      if (to.length > 0 && !to.includes(p.identity)) continue;
      if (deliver(p, bytes, false)) delivered += 1;
    }
    reply(res, 200, { delivered });
  },
  "POST /__sim/media/remove": async (req, res) => {
    const [room, p] = participantOf(await readJson(req));
    if (!p) return reply(res, 404, { error: "no such participant" });
    leaveWith(p, P.DisconnectReason.PARTICIPANT_REMOVED);
    removeParticipant(room, p, P.DisconnectReason.PARTICIPANT_REMOVED);
    if (p.ws) p.ws.close();
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/end": async (req, res) => {
    const b = await readJson(req);
    const room = rooms.get(b.room);
    if (!room) return reply(res, 404, { error: "no such room" });
    for (const p of [...room.participants.values()]) {
      leaveWith(p, P.DisconnectReason.ROOM_DELETED);
      removeParticipant(room, p, P.DisconnectReason.ROOM_DELETED);
      if (p.ws) p.ws.close();
    }
    rooms.delete(room.name);
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/drop": async (req, res) => {
    const [, p] = participantOf(await readJson(req));
    if (!p || !p.ws) return reply(res, 404, { error: "no such connected participant" });
    p.ws.terminate();
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/leave": async (req, res) => {
    const b = await readJson(req);
    const [room, p] = participantOf(b);
    if (!p || !p.ws) return reply(res, 404, { error: "no such connected participant" });
    const action = P.LeaveRequest_Action[String(b.action || "disconnect").toUpperCase()];
    if (action === undefined) return reply(res, 400, { error: "action: resume, reconnect or disconnect" });
    const reason = P.DisconnectReason[String(b.reason || "").toUpperCase()] ?? (action === P.LeaveRequest_Action.DISCONNECT ? P.DisconnectReason.SERVER_SHUTDOWN : P.DisconnectReason.MIGRATION);
    leaveWith(p, reason, action);
    if (action === P.LeaveRequest_Action.RESUME) {
      closeSignal(room, p);
    } else {
      // Reconnect: this participant ends here; the client joins anew.
      removeParticipant(room, p, reason);
      if (p.ws) p.ws.close();
    }
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/ice-drop": async (req, res) => {
    const [room, p] = participantOf(await readJson(req));
    if (!p || !p.ws) return reply(res, 404, { error: "no such connected participant" });
    killPaths(p.pub);
    killPaths(p.sub);
    setTimeout(() => onTransportFailed(room, p), ICE_FAILURE_NOTICE_MS);
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/outage": async (req, res) => {
    const b = await readJson(req);
    const [room, p] = participantOf(b);
    if (!p) return reply(res, 404, { error: "no such participant" });
    const ms = Number(b.ms || 10000);
    outages.set(p.identity, Date.now() + ms);
    setTimeout(() => outages.delete(p.identity), ms);
    killPaths(p.pub);
    killPaths(p.sub);
    if (p.ws) {
      const ws = p.ws;
      ws.terminate();
    }
    log(`${p.identity}: cut off for ${ms} ms`);
    reply(res, 200, { ok: true, room: room.name });
  },
  "POST /__sim/media/loss": async (req, res) => {
    const b = await readJson(req);
    const [room, p] = participantOf(b);
    const publisher = room && [...room.participants.values()].find((x) => x.identity === b.publisher);
    const track = publisher && trackOf(publisher, b);
    const sub = p && track && p.subscribed.get(track.info.sid);
    if (!sub) return reply(res, 404, { error: "no such subscription" });
    if (typeof b.on === "boolean") sub.losing = b.on;
    else sub.lose += Math.max(1, Math.min(10000, Number(b.packets) || 1));
    reply(res, 200, { ok: true, trackSid: track.info.sid, losing: sub.losing, lose: sub.lose });
  },
  "POST /__sim/media/stale-answer": async (req, res) => {
    const [, p] = participantOf(await readJson(req));
    const answers = (p && p.pubAnswers) || [];
    if (answers.length < 2) return reply(res, 404, { error: "no earlier answer" });
    send(p, "answer", answers[0]);
    reply(res, 200, { ok: true, id: answers[0].id });
  },
  "POST /__sim/media/refresh-token": async (req, res) => {
    const [, p] = participantOf(await readJson(req));
    if (!p || !p.ws) return reply(res, 404, { error: "no such connected participant" });
    const at = new AccessToken(API_KEY, API_SECRET, { identity: p.identity, name: p.claims.name, metadata: p.claims.metadata, ttl: "6h" });
    const grant = { ...p.claims.video };
    if (grant.canPublishSources) grant.canPublishSources = grant.canPublishSources.map((x) => (typeof x === "string" ? P.TrackSource[x.toUpperCase()] : x));
    at.addGrant(grant);
    const token = await at.toJwt();
    retiredTokens.add(p.token);
    p.token = token;
    send(p, "refreshToken", token);
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/mute": async (req, res) => {
    const b = await readJson(req);
    const [room, p] = participantOf(b);
    const track = p && trackOf(p, b);
    if (!track) return reply(res, 404, { error: "no such track" });
    // As a host's mute through the server API: the publisher is told, everybody sees it muted.
    const wasMuted = Boolean(track.info.muted);
    track.info.muted = b.muted !== false;
    send(p, "mute", new P.MuteTrackRequest({ sid: track.info.sid, muted: track.info.muted }));
    p.version += 1;
    broadcastUpdate(room, p, null);
    reply(res, 200, { ok: true, trackSid: track.info.sid, wasMuted });
  },
  "POST /__sim/media/update": async (req, res) => {
    const b = await readJson(req);
    const [room, p] = participantOf(b);
    if (!p) return reply(res, 404, { error: "no such participant" });
    if (typeof b.metadata === "string") p.metadata = b.metadata;
    if (typeof b.name === "string") p.name = b.name;
    p.version += 1;
    broadcastUpdate(room, p, null);
    reply(res, 200, { ok: true });
  },
  "POST /__sim/media/withhold-layers": async (req, res) => {
    const b = await readJson(req);
    const [, p] = participantOf(b);
    const track = p && trackOf(p, b);
    if (!track || !track.layers) return reply(res, 404, { error: "no such simulcast track" });
    track.withheld = new Set((Array.isArray(b.rids) ? b.rids : []).map(String));
    reply(res, 200, { ok: true, trackSid: track.info.sid, withheld: [...track.withheld] });
  },
  "POST /__sim/media/unpublish": async (req, res) => {
    const b = await readJson(req);
    const [room, p] = participantOf(b);
    const track = p && trackOf(p, b);
    if (!track) return reply(res, 404, { error: "no such track" });
    unpublishTrack(room, p, track);
    reply(res, 200, { ok: true, trackSid: track.info.sid });
  },
  "POST /__sim/media/reset": async (req, res) => {
    for (const room of rooms.values()) {
      for (const p of room.participants.values()) {
        closeMedia(p);
        if (p.ws) p.ws.terminate();
        clearTimeout(p.resumeTimer);
      }
    }
    rooms = new Map();
    retiredTokens = new Set();
    outages = new Map();
    departures = [];
    rules = { ...DEFAULT_RULES };
    reply(res, 200, { ok: true });
  },
};

// The token is in the query ("access_token") or, from newer clients, an Authorization header.
function tokenOf(req, url) {
  const match = /^Bearer\s+(.+)$/i.exec(req.headers.authorization || "");
  return match ? match[1].trim() : url.searchParams.get("access_token");
}

async function validate(req, url) {
  if (url.pathname.startsWith("/rtc/v1") && !rules.v1) return [404, "not found"];
  try {
    await verifier.verify(tokenOf(req, url) || "");
    return [200, "success"];
  } catch (err) {
    return [401, "invalid token"];
  }
}

const wss = new WebSocketServer({ noServer: true, maxPayload: 4 * 1024 * 1024 });
const server = https.createServer(
  {
    key: fs.readFileSync(path.join(STATE, "certs", "server.key")),
    cert: fs.readFileSync(path.join(STATE, "certs", "server.pem")),
  },
  (req, res) => {
    const url = new URL(req.url, `https://${HOST}:${PORT}`);
    const fn = control[`${req.method} ${url.pathname}`];
    // As LiveKit, any origin may ask: a browser's client asks from its page's origin (a preflight
    // first when it sends its token in a header).
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
      "Access-Control-Allow-Headers": "Authorization, Content-Type",
      "Access-Control-Max-Age": "600",
    };
    const isValidate = url.pathname === "/rtc/validate" || url.pathname === "/rtc/v1/validate";
    if (req.method === "OPTIONS" && isValidate) {
      res.writeHead(204, cors);
      return res.end();
    }
    // Clients ask here why a join failed; the answer only needs to say the server is there.
    if (req.method === "GET" && isValidate) {
      return validate(req, url).then(([status, text]) => {
        res.writeHead(status, { "Content-Type": "text/plain", ...cors });
        res.end(text);
      });
    }
    if (!fn && process.env.TESMO_SIM_MEDIA_TRACE) log(`no route for ${req.method} ${url.pathname}`);
    if (fn) return fn(req, res).catch((err) => reply(res, 500, { error: err.message }));
    reply(res, 404, { error: "not found" });
  },
);
server.on("upgrade", (req, socket, head) => {
  onUpgrade(req, socket, head).catch((err) => {
    log("upgrade failed:", err.message);
    socket.destroy();
  });
});
server.listen(PORT, HOST, () => log(`media server on wss://${HOST}:${PORT}`));

function shutdown() {
  for (const room of rooms.values()) for (const p of room.participants.values()) closeMedia(p);
  server.close();
  process.exit(0);
}
process.on("SIGTERM", shutdown);
process.on("SIGINT", shutdown);
