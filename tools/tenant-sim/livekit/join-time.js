// Joins a room with a real LiveKit client (@livekit/rtc-node), prints how long the join took
// (connect called -> connected, -> first audio frame, -> first video frame of another
// participant) as one JSON line, and leaves. For comparing join times (scripts/meet-join-time).
//
// usage: node join-time.js URL TOKEN [LIMIT_MS]   (the CA of the server in SSL_CERT_FILE)
"use strict";

const { Room, RoomEvent, AudioStream, VideoStream, TrackKind, dispose } = require("@livekit/rtc-node");

const [url, token, limitArg] = process.argv.slice(2);
const limitMs = Number(limitArg || 15000);
const room = new Room();
const times = { connectedMs: -1, firstAudioMs: -1, firstVideoMs: -1 };
const start = process.hrtime.bigint();
const since = () => Number(process.hrtime.bigint() - start) / 1e6;
let finish;
const done = new Promise((resolve) => (finish = resolve));
const check = () => {
  if (times.connectedMs >= 0 && times.firstAudioMs >= 0 && times.firstVideoMs >= 0) finish();
};

async function firstFrame(stream, key) {
  for await (const frame of stream) {
    void frame;
    if (times[key] < 0) times[key] = since();
    check();
    break;
  }
}

room.on(RoomEvent.TrackSubscribed, (track) => {
  if (track.kind === TrackKind.KIND_AUDIO) firstFrame(new AudioStream(track, 48000, 1), "firstAudioMs").catch(() => {});
  else firstFrame(new VideoStream(track), "firstVideoMs").catch(() => {});
});

async function main() {
  const limit = setTimeout(finish, limitMs);
  await room.connect(url, token, { autoSubscribe: true, dynacast: false });
  times.connectedMs = since();
  check();
  await done;
  clearTimeout(limit);
  process.stdout.write(JSON.stringify(times) + "\n");
  await room.disconnect();
  await dispose();
  process.exit(0);
}

main().catch((err) => {
  process.stdout.write(JSON.stringify({ error: String(err && err.message ? err.message : err) }) + "\n");
  process.exit(1);
});
