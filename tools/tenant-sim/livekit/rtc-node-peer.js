// A real LiveKit client (@livekit/rtc-node) as the other participant of a meeting room, for
// tests and for trying the stand-in server by hand. Speaks JSON lines: commands on stdin,
// events on stdout.
//
// usage: node rtc-node-peer.js URL TOKEN [--relay] [--no-subscribe]   (the CA of the server in
//        SSL_CERT_FILE; --relay: only relayed ICE candidates, through the TURN server the join
//        answer names; --no-subscribe: receives nothing of the others, a publisher only)
// commands: {"cmd":"publish","audio":true,"video":true,"width":320,"height":180,"simulcast":false}
//                                                           a 440 Hz tone and a moving picture
//                                                           ("screen":true: the picture as a shared screen)
//           {"cmd":"tone","on":false}                      silence on the published microphone
//                                                           (on: the tone again)
//           {"cmd":"data","topic":"t","payload":"text","reliable":true}
//           {"cmd":"stats"}                                 what arrived from the others
//           {"cmd":"frame","identity":...,"source":"camera"} the last frame that arrived on that track
//           {"cmd":"leave"}
// events:   {"event":"connected","sid":...,"identity":...}
//           {"event":"participant","identity":...,"name":...,"connected":true|false}
//           {"event":"published","kind":"audio"|"video"}
//           {"event":"track","kind":...,"identity":...,"source":...}
//           {"event":"data","topic":...,"payload":...,"from":identity|null}
//           {"event":"stats","remotes":{identity:{audioFrames,audioRms,videoFrames,width,height}},
//            "tracks":{"identity/source":{sid,kind,source,simulcasted,width,height,muted,mimeType,
//                      frames,frameWidth,frameHeight,audioRms}},   (per subscribed track)
//            "publications":{"identity/source":{sid,muted,subscribed,participantSid}},
//            "state":connection state}                             (what the room lists now)
//           {"event":"frame","identity":...,"source":...,"width":...,"height":...,"luma":base64}
//                      (the frame's Y plane, width x height bytes; width 0 when none arrived yet)
//           {"event":"muted"|"unmuted","identity":...,"source":...}
//           {"event":"reconnecting"} {"event":"reconnected"}
//           {"event":"disconnected","reason":...}  {"event":"error","message":...}
"use strict";

const readline = require("readline");
const {
  Room,
  RoomEvent,
  AudioSource,
  AudioFrame,
  AudioStream,
  LocalAudioTrack,
  LocalVideoTrack,
  VideoSource,
  VideoFrame,
  VideoStream,
  VideoBufferType,
  TrackPublishOptions,
  TrackSource,
  TrackKind,
  DisconnectReason,
  dispose,
  IceTransportType,
  ContinualGatheringPolicy,
} = require("@livekit/rtc-node");

const args = process.argv.slice(2);
const relay = args.includes("--relay");
const subscribe = !args.includes("--no-subscribe");
const [url, token] = args.filter((a) => !a.startsWith("--"));
const say = (event) => process.stdout.write(JSON.stringify(event) + "\n");
const room = new Room();
const remotes = new Map(); // identity -> stats
const tracks = new Map(); // "identity/source" -> {publication, stats}
// "camera", "microphone", "screen_share", "screen_share_audio" (the protocol's names).
const sourceName = (source) =>
  String(TrackSource[source] ?? source).replace(/^SOURCE_/, "").replace("SCREENSHARE", "SCREEN_SHARE").toLowerCase();
function trackView([key, t]) {
  const p = t.publication;
  return [key, { sid: p.sid, kind: t.kind, source: sourceName(p.source), simulcasted: p.simulcasted, width: p.width, height: p.height,
                 muted: p.muted, mimeType: p.mimeType, frames: t.frames, frameWidth: t.frameWidth,
                 frameHeight: t.frameHeight, audioRms: t.audioRms }];
}
const timers = [];

function statsOf(identity) {
  let s = remotes.get(identity);
  if (!s) {
    s = { audioFrames: 0, audioRms: -200, videoFrames: 0, width: 0, height: 0 };
    remotes.set(identity, s);
  }
  return s;
}

async function readAudio(track, identity, t) {
  const stream = new AudioStream(track, 48000, 1);
  const s = statsOf(identity);
  for await (const frame of stream) {
    s.audioFrames += 1;
    t.frames += 1;
    let sum = 0;
    for (let i = 0; i < frame.data.length; i++) sum += (frame.data[i] / 32768) ** 2;
    const rms = Math.sqrt(sum / Math.max(1, frame.data.length));
    s.audioRms = rms > 0 ? 20 * Math.log10(rms) : -200;
    t.audioRms = s.audioRms;
  }
}

async function readVideo(track, identity, t) {
  const stream = new VideoStream(track);
  const s = statsOf(identity);
  for await (const event of stream) {
    s.videoFrames += 1;
    s.width = event.frame.width;
    s.height = event.frame.height;
    t.frames += 1;
    t.frameWidth = event.frame.width;
    t.frameHeight = event.frame.height;
    t.lastFrame = event.frame;
  }
}

// What the room lists of the others' tracks now (subscribed or not, muted or not).
function publicationsView() {
  const out = {};
  for (const p of room.remoteParticipants.values()) {
    for (const pub of p.trackPublications.values()) {
      out[`${p.identity}/${sourceName(pub.source)}`] = { sid: pub.sid, muted: Boolean(pub.muted), subscribed: Boolean(pub.subscribed), participantSid: p.sid };
    }
  }
  return out;
}

// Whether the published microphone sends its tone (or silence).
let toneOn = true;

async function publish(audio, video, width = 320, height = 180, simulcast = false, screen = false) {
  if (audio) {
    const source = new AudioSource(48000, 1);
    const track = LocalAudioTrack.createAudioTrack("microphone", source);
    const options = new TrackPublishOptions({ source: TrackSource.SOURCE_MICROPHONE, dtx: false, red: false });
    await room.localParticipant.publishTrack(track, options);
    let phase = 0;
    const samples = 480; // 10 ms
    const tick = async () => {
      const data = new Int16Array(samples);
      for (let i = 0; i < samples; i++) {
        data[i] = toneOn ? Math.round(Math.sin(phase) * 0.5 * 32767) : 0;
        phase += (2 * Math.PI * 440) / 48000;
      }
      try {
        await source.captureFrame(new AudioFrame(data, 48000, 1, samples));
      } catch (err) {
        return;
      }
      timers.push(setTimeout(tick, 0));
    };
    tick();
    say({ event: "published", kind: "audio" });
  }
  if (video) {
    const source = new VideoSource(width, height);
    const track = LocalVideoTrack.createVideoTrack(screen ? "screen" : "camera", source);
    const options = new TrackPublishOptions({ source: screen ? TrackSource.SOURCE_SCREENSHARE : TrackSource.SOURCE_CAMERA, simulcast });
    await room.localParticipant.publishTrack(track, options);
    let n = 0;
    const frame = new Uint8Array(width * height * 4);
    for (let i = 0; i < frame.length; i += 4) {
      frame[i] = 64;
      frame[i + 1] = (i / 4) % 255;
      frame[i + 2] = 128;
      frame[i + 3] = 255;
    }
    // A bright band moves down the picture (little to paint per frame, even at 1280 x 720).
    const band = Math.max(8, height >> 4);
    timers.push(
      setInterval(() => {
        const paint = (top, value) => {
          for (let i = top * width * 4; i < Math.min(height, top + band) * width * 4; i += 4) frame[i] = value;
        };
        paint((n * band) % height, 64);
        n += 1;
        paint((n * band) % height, 250);
        source.captureFrame(new VideoFrame(frame, width, height, VideoBufferType.RGBA));
      }, 50),
    );
    say({ event: "published", kind: "video" });
  }
}

room.on(RoomEvent.ParticipantConnected, (p) => say({ event: "participant", identity: p.identity, name: p.name, connected: true }));
room.on(RoomEvent.ParticipantDisconnected, (p) => say({ event: "participant", identity: p.identity, connected: false }));
room.on(RoomEvent.ParticipantNameChanged, (name, p) => say({ event: "name", identity: p.identity, name }));
room.on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
  const kind = track.kind === TrackKind.KIND_AUDIO ? "audio" : "video";
  say({ event: "track", kind, identity: participant.identity, source: publication.source });
  const t = { kind, publication, frames: 0, frameWidth: 0, frameHeight: 0, audioRms: -200 };
  tracks.set(`${participant.identity}/${sourceName(publication.source)}`, t);
  if (kind === "audio") readAudio(track, participant.identity, t).catch(() => {});
  else readVideo(track, participant.identity, t).catch(() => {});
});
room.on(RoomEvent.DataReceived, (payload, participant, kind, topic) => {
  say({ event: "data", topic: topic ?? null, payload: Buffer.from(payload).toString("utf8"), from: participant ? participant.identity : null });
});
room.on(RoomEvent.Disconnected, (reason) => say({ event: "disconnected", reason: DisconnectReason[reason] ?? reason }));
room.on(RoomEvent.TrackMuted, (publication, participant) =>
  say({ event: "muted", identity: participant.identity, source: sourceName(publication.source) }));
room.on(RoomEvent.TrackUnmuted, (publication, participant) =>
  say({ event: "unmuted", identity: participant.identity, source: sourceName(publication.source) }));
room.on(RoomEvent.Reconnecting, () => say({ event: "reconnecting" }));
room.on(RoomEvent.Reconnected, () => say({ event: "reconnected" }));

async function main() {
  const options = { autoSubscribe: subscribe, dynacast: false };
  // Only relayed candidates; the ICE servers are those of the join answer.
  if (relay) options.rtcConfig = { iceTransportType: IceTransportType.TRANSPORT_RELAY, continualGatheringPolicy: ContinualGatheringPolicy.GATHER_CONTINUALLY, iceServers: [] };
  await room.connect(url, token, options);
  say({
    event: "connected",
    sid: room.localParticipant.sid,
    identity: room.localParticipant.identity,
    others: [...room.remoteParticipants.values()].map((p) => p.identity),
  });
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    let command;
    try {
      command = JSON.parse(line);
    } catch (err) {
      say({ event: "error", message: "not JSON" });
      continue;
    }
    try {
      if (command.cmd === "publish")
        await publish(command.audio !== false, command.video !== false, command.width || 320, command.height || 180, Boolean(command.simulcast),
          Boolean(command.screen));
      else if (command.cmd === "data") {
        await room.localParticipant.publishData(Buffer.from(String(command.payload), "utf8"), {
          reliable: command.reliable !== false,
          topic: command.topic,
        });
        say({ event: "sent", topic: command.topic });
      } else if (command.cmd === "tone") {
        toneOn = command.on !== false;
        say({ event: "tone", on: toneOn });
      } else if (command.cmd === "frame") {
        const t = tracks.get(`${command.identity}/${command.source || "camera"}`);
        let frame = t && t.lastFrame;
        if (frame && frame.type !== VideoBufferType.I420) frame = frame.convert(VideoBufferType.I420);
        const plane = frame ? frame.getPlane(0) : null;
        say({ event: "frame", identity: command.identity, source: command.source || "camera",
              width: plane ? frame.width : 0, height: plane ? frame.height : 0,
              luma: plane ? Buffer.from(plane.buffer, plane.byteOffset, frame.width * frame.height).toString("base64") : "" });
      } else if (command.cmd === "stats")
        say({ event: "stats", remotes: Object.fromEntries(remotes), tracks: Object.fromEntries([...tracks].map(trackView)), publications: publicationsView(), state: room.connectionState });
      else if (command.cmd === "leave") break;
    } catch (err) {
      say({ event: "error", message: String(err && err.message ? err.message : err) });
    }
  }
  for (const t of timers) clearTimeout(t);
  await room.disconnect();
  await dispose();
  process.exit(0);
}

main().catch((err) => {
  say({ event: "error", message: String(err && err.message ? err.message : err) });
  process.exit(1);
});
