// Prints a room access token for the stand-in media server, signed with the simulator's
// development key (the same one the meeting control plane uses): for trying the media client
// by hand. usage: node mint-token.js IDENTITY ROOM [NAME]
"use strict";
const { AccessToken } = require("livekit-server-sdk");

const [identity, room, name] = process.argv.slice(2);
if (!identity || !room) {
  console.error("usage: node mint-token.js IDENTITY ROOM [NAME]");
  process.exit(2);
}
const key = process.env.TESMO_SIM_LIVEKIT_API_KEY || "tesmo-sim-livekit";
const secret = process.env.TESMO_SIM_LIVEKIT_API_SECRET || "tesmo-sim-livekit-secret-for-local-tests-only";
const token = new AccessToken(key, secret, { identity, name: name || "", ttl: "6h" });
token.addGrant({ roomJoin: true, room, canPublish: true, canSubscribe: true, canPublishData: true, canUpdateOwnMetadata: true });
token.toJwt().then((jwt) => console.log(jwt));
