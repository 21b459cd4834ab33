// Prints a room access token for the stand-in media server, signed with the simulator's
// development key (the same one the meeting control plane uses): for trying the media client
// by hand and for tests. usage: node mint-token.js IDENTITY ROOM [NAME] [--no-rename] [--sources=a,b]
// (--no-rename: the token does not allow the participant to change its own name;
// --sources=microphone,screen_share: the only sources it may publish)
"use strict";
const { AccessToken } = require("livekit-server-sdk");
const { TrackSource } = require("@livekit/protocol");

const args = process.argv.slice(2);
const noRename = args.includes("--no-rename");
const sourcesArg = args.find((a) => a.startsWith("--sources="));
const [identity, room, name] = args.filter((a) => a !== "--no-rename" && !a.startsWith("--sources="));
if (!identity || !room) {
  console.error("usage: node mint-token.js IDENTITY ROOM [NAME] [--no-rename]");
  process.exit(2);
}
const key = process.env.TESMO_SIM_LIVEKIT_API_KEY || "tesmo-sim-livekit";
const secret = process.env.TESMO_SIM_LIVEKIT_API_SECRET || "tesmo-sim-livekit-secret-for-local-tests-only";
const token = new AccessToken(key, secret, { identity, name: name || "", ttl: "6h" });
const grant = { roomJoin: true, room, canPublish: true, canSubscribe: true, canPublishData: true, canUpdateOwnMetadata: !noRename };
if (sourcesArg) grant.canPublishSources = sourcesArg.slice("--sources=".length).split(",").filter(Boolean).map((s) => TrackSource[s.toUpperCase()]);
token.addGrant(grant);
token.toJwt().then((jwt) => console.log(jwt));
