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

// ---------------------------------------------------------------------------------------
// Contact book and call-landing settings (POST /api/contact)
// ---------------------------------------------------------------------------------------

exports.contacts = () => [
  {
    id: "5b0d6a52-3c1f-4d7e-8e21-0a9f4c6b7d11",
    company_name: "Northwind Traders",
    first_name: "Nora",
    last_name: "Lindqvist",
    email: "nora.lindqvist@northwind.example",
    email2: "",
    address_1: "Hafenstrasse 12",
    address_2: "20457 Hamburg",
    phone: "+4940123456",
    phone2: "",
    office_phone: "+494012345600",
    whatsapp_phone: "",
  },
  {
    id: "9e6c1f0b-7a24-4b55-b1d3-2f8e5a7c9d42",
    company_name: "Contoso Dental",
    first_name: "Marco",
    last_name: "Rossi",
    email: "m.rossi@contoso.example",
    email2: "",
    address_1: "Via Roma 8",
    address_2: "00184 Roma",
    phone: "+390612345678",
    phone2: "",
    office_phone: "",
    whatsapp_phone: "+390612345678",
  },
];

// Earlier wrap-up notes, by contact id.
exports.wrapupNotes = () => ({
  "5b0d6a52-3c1f-4d7e-8e21-0a9f4c6b7d11": [
    {
      wrapup_code: "Order status",
      content: "Asked about delivery of order 4711; promised a call back.",
      username: "alice",
      extension: "1001",
      insert_date: "2026-11-30 14:05:12",
    },
  ],
});

// Wrap-up categories, by queue extension.
exports.wrapupCodes = () => ({
  9001: [
    { wrapup_uuid: "c1a7e0f2-1d4b-4e8a-9b6c-3f2d1e0a9b81", wrapup_note: "Sale closed" },
    { wrapup_uuid: "c1a7e0f2-1d4b-4e8a-9b6c-3f2d1e0a9b82", wrapup_note: "Quote sent" },
    { wrapup_uuid: "c1a7e0f2-1d4b-4e8a-9b6c-3f2d1e0a9b83", wrapup_note: "Not interested" },
  ],
  9002: [
    { wrapup_uuid: "d2b8f103-2e5c-4f9b-8c7d-4a3e2f1b0c91", wrapup_note: "Order status" },
    { wrapup_uuid: "d2b8f103-2e5c-4f9b-8c7d-4a3e2f1b0c92", wrapup_note: "Technical issue" },
  ],
});

// The user's extension call-landing settings ("settings"), the way the tenant stores them.
exports.extensionLanding = (account) => ({
  callLanding: "Do Nothing",
  callLanding2: "External URL",
  showExternalUrl: "",
  callLandingInbound: "1",
  callLandingOutbound: "0",
  showContactPageBefore: "0",
  hideContactNumber: "0",
});

// The queues' landing and wrap-up settings ("settings2"), by queue extension.
exports.queueLanding = () => ({
  9001: {
    showQueueWrapup: "1",
    showQueueContact: "0",
    showQueueScript: "1",
    showQueueLading: "Open Local Contact",
    showQueueLading2: "External URL",
    showQueueCallLandingUrl: "",
    queueScriptContent: "Thank the caller for calling Sales and ask for their customer number.",
  },
  9002: {
    showQueueWrapup: "2",
    showQueueContact: "0",
    showQueueScript: "0",
    showQueueLading: "Do Nothing",
    showQueueLading2: "",
    showQueueCallLandingUrl: "",
    queueScriptContent: "",
  },
});
