// The simulated tenant's accounts and start-up data.
"use strict";

exports.serverVersion = "5.4.2";

// Lifetime of the meeting access tokens of /meetApi/accessToken.
exports.meetTokenLifetimeSeconds = 3600;

// Passwords here are test fixtures of the local simulator only.
exports.accounts = (host) => [
  {
    username: "alice",
    password: "alice-pass",
    email: "alice@tenant.example",
    firstName: "Alice",
    lastName: "Archer",
    image: "",
    domainUuid: "6f1c2a4e-0d5b-4c1e-9a57-1b2c3d4e5f60",
    extension: "1001",
    sipUsername: "1001",
    sipPassword: "alice-sip-secret",
  },
  {
    username: "bob",
    password: "bob-pass",
    email: "bob@tenant.example",
    firstName: "Bob",
    lastName: "Baker",
    image: "",
    domainUuid: "6f1c2a4e-0d5b-4c1e-9a57-1b2c3d4e5f60",
    extension: "1002",
    sipUsername: "1002",
    sipPassword: "bob-sip-secret",
  },
];

exports.autologinTokens = () => ({ "tok-alice-1": "alice", "tok-bob-1": "bob" });

exports.startupData = (account, host) => ({
  result: "success",
  wallToken: "wall-" + account.extension,
  agent_uuid: "agent-" + account.extension,
  walltoken: "wall-" + account.extension,
  agentuuid: "agent-" + account.extension,
  permissionMode: "7",
  timezone: "Europe/Berlin",
  whiteLabelLogo: null,
  whiteLabelAbout: null,
  result2: { data: { email: "owner@tenant.example" } },
  queues: [
    { queue_extension: "9001", queue_name: "Sales" },
    { queue_extension: "9002", queue_name: "Support" },
  ],
});

exports.myDevices = (host) => ({ devices: [] });

// What "myDevices" answers by default: this extension's SIP registrations. The simulator
// lists one desktop registration for the connecting installation (its auth deviceId), the
// way the tenant lists a registered desktop.
exports.myDevicesFor = (host, auth) => {
  const deviceId = String((auth && auth.deviceId) || "");
  if (!deviceId) return { ok: true, devices: [] };
  return {
    ok: true,
    devices: [
      {
        agent: "Tesmo Desktop 1.0.0 - " + deviceId,
        callId: "sim-" + deviceId + "@" + host,
        status: "online",
        expiresIn: 3600,
      },
    ],
  };
};

// The answer of GET /desktop/version: the version this build already has, so no update is offered.
exports.desktopVersion = (host) => ({
  version: "1.0.0",
  download: { macos: `https://${host}:8443/downloads/tesmo-desktop-1.0.0.deb` },
  critical: false,
  release_notes: "",
});
