// Stand-in LiveKit media server for tests and the local run.
//
// Speaks LiveKit's signalling on wss://HOST:7880/rtc (protobuf messages from @livekit/protocol),
// checks the room access tokens that the meeting control plane mints (livekit-server-sdk, the
// same API key and secret as meet.js), and is every participant's WebRTC peer (werift): it
// answers the publisher connection's offers, offers the subscriber connection with the
// "_reliable" and "_lossy" data channels, forwards audio and video RTP between participants and
// relays data packets with the sender filled in, as LiveKit does.
//
// Simulcast: a camera published in several layers (RTP stream ids in one m-line) is received
// layer by layer, each layer measured (packets, bit rate, frame size from the VP8 key frames),
// and the top layer is forwarded. A track whose m-line a later offer marks inactive is
// unpublished. AddTrack for a source the token does not allow is refused.
//
// What it does not do (a real LiveKit server does): simulcast layer selection per subscriber,
// adaptive-stream pausing, dynacast, congestion control, TURN, active-speaker detection,
// migration between nodes. A resumed signal connection keeps the participant and its peer connections as they
// are (no ICE restart).
//
// Control interface (HTTPS on the same port; for tests and the local run):
//   GET  /__sim/media/rooms                        rooms, participants and their tracks
//   POST /__sim/media/data {room, topic, payload|payloadBase64, destinationIdentities?,
//                           senderIdentity?}       a data packet from the server (or, with
//                                                  senderIdentity, as if a participant sent it)
//   POST /__sim/media/remove {room, identity}      removes a participant (PARTICIPANT_REMOVED)
//   POST /__sim/media/end {room}                   ends the room (ROOM_DELETED)
//   POST /__sim/media/drop {room, identity}        drops the signal socket without a word
//   POST /__sim/media/reset                        forgets every room
"use strict";

const fs = require("fs");
const https = require("https");
const path = require("path");
const crypto = require("crypto");
const { WebSocketServer } = require("ws");
const P = require("@livekit/protocol");
const { TokenVerifier } = require("livekit-server-sdk");
const werift = require("werift");

const HOST = process.env.TESMO_SIM_HOST || "127.0.0.1";
const STATE = process.env.TESMO_SIM_STATE || path.join(__dirname, "..", ".state");
const PORT = Number(process.env.TESMO_SIM_MEDIA_PORT || 7880);
// The same settings as the control plane (meet.js) that mints the tokens.
const API_KEY = process.env.TESMO_SIM_LIVEKIT_API_KEY || "tesmo-sim-livekit";
const API_SECRET = process.env.TESMO_SIM_LIVEKIT_API_SECRET || "tesmo-sim-livekit-secret-for-local-tests-only";
const PING_INTERVAL = 5; // seconds
const PING_TIMEOUT = 15;
// How long a participant whose signal socket dropped may resume.
const RESUME_WINDOW_MS = 20000;
const PROTOCOL_VERSION = 12;

const verifier = new TokenVerifier(API_KEY, API_SECRET);
const log = (...args) => console.log("livekit-sim:", ...args);
const newSid = (prefix) => prefix + crypto.randomBytes(6).toString("hex");

/** @type {Map<string, {sid: string, name: string, participants: Map<string, object>, createdAt: number}>} */
let rooms = new Map();

function roomNamed(name) {
  let room = rooms.get(name);
  if (!room) {
    room = { sid: newSid("RM_"), name, participants: new Map(), createdAt: Date.now() };
    rooms.set(name, room);
  }
  return room;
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

// Tells everybody in the room (but `except`) about a participant.
function broadcastUpdate(room, p, except) {
  const update = new P.ParticipantUpdate({ participants: [participantInfo(p)] });
  for (const other of room.participants.values()) {
    if (other === except) continue;
    send(other, "update", update);
  }
}

// ---------------------------------------------------------------------------------------
// Peer connections
// ---------------------------------------------------------------------------------------

function newPeerConnection(p, target) {
  const pc = new werift.RTCPeerConnection({
    iceServers: [], // loopback only: nothing leaves the machine
    bundlePolicy: "max-bundle", // one transport, as LiveKit: clients offer every m-line bundled
    iceAdditionalHostAddresses: [HOST, "127.0.0.1"],
    iceUseIpv6: false,
    codecs: {
      audio: [werift.useOPUS()],
      video: [werift.useVP8()],
    },
    // Simulcast layers arrive with their RTP stream ids (publishers only: subscribers get one
    // plain stream).
    headerExtensions: target === P.SignalTarget.PUBLISHER ? { audio: [], video: [werift.useSdesRTPStreamId()] } : { audio: [], video: [] },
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
  return pc;
}

function addRemoteCandidate(pc, queue, init) {
  if (process.env.TESMO_SIM_MEDIA_TRACE) log("remote candidate", pc ? "now" : "queued", init.candidate);
  if (!pc || !pc.remoteDescription) {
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

async function negotiateSubscriber(p) {
  if (!p.sub || p.closed) return;
  if (p.subNegotiating) {
    p.subAgain = true;
    return;
  }
  p.subNegotiating = true;
  try {
    const offer = await p.sub.createOffer();
    await p.sub.setLocalDescription(offer);
    send(p, "offer", new P.SessionDescription({ type: "offer", sdp: p.sub.localDescription.sdp }));
  } catch (err) {
    p.subNegotiating = false;
    log("subscriber offer failed:", err.message);
  }
}

async function onSubscriberAnswer(p, sdp) {
  if (process.env.TESMO_SIM_MEDIA_TRACE) log(`${p.identity} subscriber answer`, (/a=ice-ufrag:(\S+)/.exec(sdp) || [])[1]);
  if (!p.sub) return;
  try {
    await p.sub.setRemoteDescription(new werift.RTCSessionDescription(sdp, "answer"));
    flushCandidates(p.sub, p.subCandidates);
  } catch (err) {
    log("subscriber answer refused:", err.message);
  }
  p.subNegotiating = false;
  if (p.subAgain) {
    p.subAgain = false;
    negotiateSubscriber(p);
  }
}

// Sends `publisher`'s track to `subscriber` (a new transceiver on its subscriber connection).
function subscribe(subscriber, publisher, track, renegotiate = true) {
  if (!subscriber.sub || subscriber.closed) return;
  const streamId = `${publisher.sid}|${track.info.sid}`;
  const out = new werift.MediaStreamTrack({ kind: track.kind, id: track.info.sid, streamId });
  const transceiver = subscriber.sub.addTransceiver(out, { direction: "sendonly" });
  transceiver.sender.streamId = streamId;
  track.outputs.add(out);
  subscriber.subscribed.set(track.info.sid, { out, track });
  if (track.kind === "video") askForKeyframes(track);
  if (renegotiate) negotiateSubscriber(subscriber);
}

// Asks the publisher for key frames for a while, so that a new subscriber can start decoding.
function askForKeyframes(track) {
  let left = 8;
  const tick = () => {
    if (left-- <= 0 || !track.receiver || track.closed) return;
    if (track.ssrc) track.receiver.sendRtcpPLI(track.ssrc);
    setTimeout(tick, 500);
  };
  setTimeout(tick, 300);
}

async function onPublisherOffer(room, p, sdp) {
  if (process.env.TESMO_SIM_MEDIA_TRACE) log(`${p.identity} publisher offer`, (/a=ice-ufrag:(\S+)/.exec(sdp) || [])[1], (sdp.match(/^m=/gm) || []).length, "m-lines");
  if (process.env.TESMO_SIM_MEDIA_TRACE === "2") log(sdp);
  if (!p.pub) {
    const pc = newPeerConnection(p, P.SignalTarget.PUBLISHER);
    p.pub = pc;
    pc.onDataChannel.subscribe((channel) => {
      channel.onMessage.subscribe((message) => relayData(room, p, Buffer.from(message), channel.label === "_lossy"));
    });
    pc.onTrack.subscribe((remote) => onPublishedTrack(room, p, remote));
  }
  p.offerSimulcast = simulcastOf(sdp);
  for (const mid of inactiveMids(sdp)) {
    const track = p.tracks.find((t) => t.info.mid === mid);
    if (track) unpublishTrack(room, p, track);
  }
  try {
    await p.pub.setRemoteDescription(new werift.RTCSessionDescription(sdp, "offer"));
    flushCandidates(p.pub, p.pubCandidates);
    // Newer clients offer receive-only m-lines on the publisher connection too (kept for later
    // use); they are accepted (not rejected with port 0, which would break the bundle when the
    // first of them carries it).
    const recvonly = new Set(receiveOnlyMids(sdp));
    for (const t of p.pub.getTransceivers()) {
      if (recvonly.has(t.mid) && t.direction !== "sendonly") t.setDirection("sendonly");
    }
    const answer = await p.pub.createAnswer();
    await p.pub.setLocalDescription(answer);
    if (process.env.TESMO_SIM_MEDIA_TRACE === "2") log(p.pub.localDescription.sdp);
    send(p, "answer", new P.SessionDescription({ type: "answer", sdp: p.pub.localDescription.sdp }));
  } catch (err) {
    log("publisher offer refused:", err.message);
  }
}

function inactiveMids(sdp) {
  const mids = [];
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const mid = /a=mid:(\S+)/.exec(section);
    if (mid && /a=inactive/.test(section)) mids.push(mid[1]);
  }
  return mids;
}

// The simulcast lines of each m-line of an offer: {mid: {simulcast: "send q;h", rids: ["q", "h"]}}.
function simulcastOf(sdp) {
  const out = {};
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const mid = /a=mid:(\S+)/.exec(section);
    const simulcast = /a=simulcast:(.+)/.exec(section);
    if (!mid || !simulcast) continue;
    out[mid[1]] = { simulcast: simulcast[1].trim(), rids: [...section.matchAll(/a=rid:(\S+) send/g)].map((m) => m[1]) };
  }
  return out;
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
function measure(meter, rtp) {
  const now = Date.now();
  meter.packets += 1;
  meter.bytes += rtp.payload.length;
  meter.window.push([now, rtp.payload.length]);
  while (meter.window.length && meter.window[0][0] < now - 2000) meter.window.shift();
  const size = vp8KeyFrameSize(rtp.payload);
  if (size) {
    meter.width = size.width;
    meter.height = size.height;
  }
}
function meterView(meter) {
  const span = meter.window.length > 1 ? (meter.window[meter.window.length - 1][0] - meter.window[0][0]) / 1000 : 0;
  const bytes = meter.window.reduce((sum, [, n]) => sum + n, 0);
  return { packets: meter.packets, width: meter.width, height: meter.height, bitrate: span > 0.5 ? Math.round((bytes * 8) / span) : 0 };
}

// Takes a published track away: its subscribers stop receiving it and everybody is told.
function unpublishTrack(room, p, track) {
  track.closed = true;
  p.tracks = p.tracks.filter((t) => t !== track);
  for (const other of room.participants.values()) {
    const sub = other.subscribed.get(track.info.sid);
    if (!sub) continue;
    other.subscribed.delete(track.info.sid);
    const transceiver = other.sub && other.sub.getTransceivers().find((x) => x.sender.track === sub.out);
    if (transceiver) {
      transceiver.setDirection("inactive");
      negotiateSubscriber(other);
    }
  }
  p.version += 1;
  log(`${p.identity} unpublished ${track.kind} ${track.info.sid}`);
  send(p, "trackUnpublished", new P.TrackUnpublishedResponse({ trackSid: track.info.sid }));
  broadcastUpdate(room, p, null);
}

function receiveOnlyMids(sdp) {
  const mids = [];
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const mid = /a=mid:(\S+)/.exec(section);
    if (mid && /a=recvonly/.test(section)) mids.push(mid[1]);
  }
  return mids;
}

// A track arrived on a publisher connection: it is the pending track of the same kind (by the
// client's track id when its description names it, else the oldest one).
function onPublishedTrack(room, p, remote) {
  const transceiver = p.pub.getTransceivers().find((t) => t.receiver.tracks && t.receiver.tracks.includes(remote));
  // A renegotiation announces the tracks we already forward again.
  if (p.tracks.some((t) => t.remote === remote || (transceiver && t.info.mid && t.info.mid === transceiver.mid))) return;
  const msidTrack = transceiver && transceiver.msid ? transceiver.msid.split(" ")[1] : undefined;
  let index = p.pending.findIndex((t) => t.cid === msidTrack || t.cid === remote.id);
  if (index < 0) index = p.pending.findIndex((t) => t.kind === remote.kind);
  if (index < 0) {
    log(`${p.identity}: a ${remote.kind} track nobody announced; ignored`);
    return;
  }
  const track = p.pending.splice(index, 1)[0];
  track.remote = remote;
  track.receiver = transceiver ? transceiver.receiver : undefined;
  if (transceiver && transceiver.mid) track.info.mid = transceiver.mid;
  track.packets = 0;
  track.meter = newMeter();
  const layered = transceiver ? (transceiver.receiver.tracks || []).filter((t) => t.rid) : [];
  if (layered.length > 0) {
    // Simulcast: every layer is measured; the top one (the last stream id offered) is forwarded.
    const offered = (p.offerSimulcast && transceiver && p.offerSimulcast[transceiver.mid]) || {};
    track.simulcast = offered.simulcast || "";
    const order = offered.rids && offered.rids.length ? offered.rids : layered.map((t) => t.rid);
    const top = order[order.length - 1];
    track.layers = {};
    for (const layer of layered) {
      const meter = newMeter();
      track.layers[layer.rid] = meter;
      layer.onReceiveRtp.subscribe((rtp) => {
        measure(meter, rtp);
        if (layer.rid !== top) return;
        track.ssrc = rtp.header.ssrc;
        track.packets += 1;
        // Forwarded as a plain stream: without the layer's stream id.
        rtp.header.extensions = [];
        rtp.header.extension = false;
        for (const out of track.outputs) out.writeRtp(rtp);
      });
    }
  } else {
    remote.onReceiveRtp.subscribe((rtp) => {
      track.ssrc = rtp.header.ssrc;
      track.packets += 1;
      measure(track.meter, rtp);
      if (process.env.TESMO_SIM_MEDIA_TRACE && track.packets % 200 === 1) log(`${p.identity} ${track.kind} rtp #${track.packets} pt ${rtp.header.payloadType} to ${track.outputs.size}`);
      for (const out of track.outputs) out.writeRtp(rtp);
    });
  }
  p.tracks.push(track);
  p.version += 1;
  log(`${p.identity} publishes ${track.kind} ${track.info.sid}`);
  broadcastUpdate(room, p, null);
  for (const other of room.participants.values()) {
    if (other !== p) subscribe(other, p, track);
  }
}

function onAddTrack(p, request) {
  const kind = request.type === P.TrackType.VIDEO ? "video" : "audio";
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
    mimeType: kind === "video" ? "video/VP8" : "audio/opus",
    stream: request.stream,
    layers: request.layers,
    simulcast: (request.layers || []).length > 1,
  });
  p.pending.push({ cid: request.cid, kind, info, outputs: new Set() });
  send(p, "trackPublished", new P.TrackPublishedResponse({ cid: request.cid, track: info }));
}

// ---------------------------------------------------------------------------------------
// Data packets
// ---------------------------------------------------------------------------------------

function deliver(p, bytes, lossy) {
  const channel = p.subChannels && (lossy ? p.subChannels.lossy : p.subChannels.reliable);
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
    for (const t of p.tracks) {
      const sub = other.subscribed.get(t.info.sid);
      if (!sub) continue;
      other.subscribed.delete(t.info.sid);
      const transceiver = other.sub && other.sub.getTransceivers().find((x) => x.sender.track === sub.out);
      if (transceiver) {
        transceiver.setDirection("inactive");
        changed = true;
      }
    }
    if (changed) negotiateSubscriber(other);
  }
  p.state = P.ParticipantInfo_State.DISCONNECTED;
  p.version += 1;
  log(`${p.identity} left ${room.name} (${P.DisconnectReason[reason] || reason})`);
  broadcastUpdate(room, p, p);
  if (room.participants.size === 0) rooms.delete(room.name);
}

function leaveWith(p, reason) {
  send(p, "leave", new P.LeaveRequest({ canReconnect: false, reason, action: P.LeaveRequest_Action.DISCONNECT }));
}

async function onUpgrade(req, socket, head) {
  const url = new URL(req.url, `https://${HOST}:${PORT}`);
  if (process.env.TESMO_SIM_MEDIA_TRACE) log("upgrade", url.pathname);
  const refuse = (status, text) => {
    socket.end(`HTTP/1.1 ${status} ${text}\r\nContent-Type: text/plain\r\nContent-Length: ${text.length}\r\nConnection: close\r\n\r\n${text}`);
  };
  // Newer clients try /rtc/v1 first and fall back to /rtc on 404.
  if (url.pathname !== "/rtc" && url.pathname !== "/rtc/") return refuse(404, "");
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
  wss.handleUpgrade(req, socket, head, (ws) => {
    const reconnect = url.searchParams.get("reconnect") === "1";
    const room = roomNamed(grant.room);
    const existing = [...room.participants.values()].find((p) => p.identity === identity);
    if (reconnect && existing && existing.sid === url.searchParams.get("sid")) {
      resume(room, existing, ws);
    } else {
      join(room, ws, claims, grant, identity, url);
    }
  });
}

function resume(room, p, ws) {
  clearTimeout(p.resumeTimer);
  if (p.ws && p.ws !== ws) p.ws.terminate();
  p.ws = ws;
  attach(room, p);
  log(`${p.identity} resumed in ${room.name}`);
  send(p, "reconnect", new P.ReconnectResponse({ iceServers: [], serverInfo: serverInfo() }));
}

function serverInfo() {
  return new P.ServerInfo({ edition: 0, version: "1.9.0-tesmo-sim", protocol: PROTOCOL_VERSION, nodeId: "tesmo-sim" });
}

function join(room, ws, claims, grant, identity, url) {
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
    pub: null,
    sub: null,
    pubCandidates: [],
    subCandidates: [],
    closed: false,
    autoSubscribe: url.searchParams.get("auto_subscribe") !== "0",
  };
  const others = [...room.participants.values()];
  room.participants.set(p.sid, p);
  attach(room, p);
  log(`${identity} joined ${room.name} (protocol ${url.searchParams.get("protocol")}, sdk ${url.searchParams.get("sdk")})`);
  send(
    p,
    "join",
    new P.JoinResponse({
      room: roomInfo(room),
      participant: participantInfo(p),
      otherParticipants: others.map(participantInfo),
      serverVersion: "1.9.0-tesmo-sim",
      iceServers: [],
      subscriberPrimary: true,
      pingInterval: PING_INTERVAL,
      pingTimeout: PING_TIMEOUT,
      serverInfo: serverInfo(),
    }),
  );
  broadcastUpdate(room, p, p);
  startSubscriber(room, p);
}

function attach(room, p) {
  const ws = p.ws;
  ws.on("message", (data, isBinary) => {
    if (!isBinary) return;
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

function onRequest(room, p, request) {
  const { case: kase, value } = request.message;
  switch (kase) {
    case "offer":
      onPublisherOffer(room, p, value.sdp);
      break;
    case "answer":
      onSubscriberAnswer(p, value.sdp);
      break;
    case "trickle": {
      let init;
      try {
        init = JSON.parse(value.candidateInit);
      } catch (err) {
        return;
      }
      if (!init || !init.candidate) return;
      if (value.target === P.SignalTarget.SUBSCRIBER) addRemoteCandidate(p.sub, p.subCandidates, init);
      else addRemoteCandidate(p.pub, p.pubCandidates, init);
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
      const track = p.tracks.find((t) => t.info.sid === value.sid);
      if (!track) return;
      track.info.muted = value.muted;
      p.version += 1;
      broadcastUpdate(room, p, null);
      break;
    }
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
      dataChannels: p.subChannels ? { reliable: p.subChannels.reliable.readyState, lossy: p.subChannels.lossy.readyState } : null,
      tracks: p.tracks.map((t) => ({
        sid: t.info.sid,
        kind: t.kind,
        source: P.TrackSource[t.info.source],
        muted: t.info.muted,
        width: t.info.width,
        height: t.info.height,
        disableDtx: t.info.disableDtx,
        disableRed: t.info.disableRed,
        simulcast: t.simulcast || "",
        announcedLayers: (t.info.layers || []).map((l) => ({ quality: P.VideoQuality[l.quality], width: l.width, height: l.height, bitrate: l.bitrate })),
        received: t.meter ? meterView(t.meter) : null,
        layers: t.layers ? Object.fromEntries(Object.entries(t.layers).map(([rid, m]) => [rid, meterView(m)])) : null,
      })),
    })),
  }));
}

const control = {
  "GET /__sim/media/rooms": async (req, res) => reply(res, 200, describe()),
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
    const b = await readJson(req);
    const room = rooms.get(b.room);
    const p = room && [...room.participants.values()].find((x) => x.identity === b.identity);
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
    const b = await readJson(req);
    const room = rooms.get(b.room);
    const p = room && [...room.participants.values()].find((x) => x.identity === b.identity);
    if (!p || !p.ws) return reply(res, 404, { error: "no such connected participant" });
    p.ws.terminate();
    reply(res, 200, { ok: true });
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
    reply(res, 200, { ok: true });
  },
};

// The token is in the query ("access_token") or, from newer clients, an Authorization header.
function tokenOf(req, url) {
  const match = /^Bearer\s+(.+)$/i.exec(req.headers.authorization || "");
  return match ? match[1].trim() : url.searchParams.get("access_token");
}

async function validate(req, url) {
  if (url.pathname.startsWith("/rtc/v1")) return [404, "not found"];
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
    // Clients ask here why a join failed; the answer only needs to say the server is there.
    if (req.method === "GET" && (url.pathname === "/rtc/validate" || url.pathname === "/rtc/v1/validate")) {
      return validate(req, url).then(([status, text]) => {
        res.writeHead(status, { "Content-Type": "text/plain" });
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
