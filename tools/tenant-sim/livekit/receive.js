// A real LiveKit client (@livekit/rtc-node) that joins a room, receives (decodes) every track
// of the others for a while and counts the frames, then leaves: the other side of a receive
// benchmark (scripts/meet-receive-cpu). Prints the counts as one JSON line.
//
// usage: node receive.js URL TOKEN SECONDS   (the CA of the server in SSL_CERT_FILE)
"use strict";

const { Room, RoomEvent, AudioStream, VideoStream, TrackKind, dispose } = require("@livekit/rtc-node");

const [url, token, secondsArg] = process.argv.slice(2);
const room = new Room();
const counts = { audioFrames: 0, videoFrames: 0, tracks: 0 };

async function drain(stream, key) {
  for await (const frame of stream) {
    void frame;
    counts[key] += 1;
  }
}

room.on(RoomEvent.TrackSubscribed, (track) => {
  counts.tracks += 1;
  if (track.kind === TrackKind.KIND_AUDIO) drain(new AudioStream(track, 48000, 1), "audioFrames").catch(() => {});
  else drain(new VideoStream(track), "videoFrames").catch(() => {});
});

async function main() {
  await room.connect(url, token, { autoSubscribe: true, dynacast: false });
  await new Promise((resolve) => setTimeout(resolve, Number(secondsArg || 30) * 1000));
  process.stdout.write(JSON.stringify(counts) + "\n");
  await room.disconnect();
  await dispose();
  process.exit(0);
}

main().catch((err) => {
  process.stdout.write(JSON.stringify({ error: String(err && err.message ? err.message : err) }) + "\n");
  process.exit(1);
});
