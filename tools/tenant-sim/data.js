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

// Desk phones of the tenant: SIP accounts that sign in to no application. Tests register their
// far parties as them (a third party for transfers).
exports.deskPhones = () => [{ sipUsername: "1009", sipPassword: "desk-1009-sip-secret" }];

exports.autologinTokens = () => ({ "tok-alice-1": "alice", "tok-bob-1": "bob" });

// The tenant's directory of extensions (presence codes: "0" available, "1" away, "2" busy,
// "3" custom 1, "4" custom 2).
const directory = [
  { extension: "1001", extension2: "", email: "alice@tenant.example", firstname: "Alice", lastname: "Archer", image: "", status: "0", status2: "", custom: "" },
  { extension: "1002", extension2: "", email: "bob@tenant.example", firstname: "Bob", lastname: "Baker", image: "", status: "2", status2: "On a call", custom: "" },
  { extension: "1003", extension2: "", email: "carol@tenant.example", firstname: "Carol", lastname: "Chen", image: "carol.png", status: "1", status2: "Back at 14:00", custom: "" },
  { extension: "1004", extension2: "", email: "dave@tenant.example", firstname: "Dave", lastname: "Diaz", image: "https://cdn.tenant.example/avatars/dave.jpg", status: "3", status2: "Training", custom: "#9C27B0" },
  { extension: "1005", extension2: "", email: "erin@tenant.example", firstname: "Erin", lastname: "Evans", image: "", status: "", status2: "", custom: "" },
];

const queues = [
  { queue_extension: "9001", queue_name: "Sales" },
  { queue_extension: "9002", queue_name: "Support" },
  { queue_extension: "9003", queue_name: "Billing" },
];

// How the exchange (the simulator's SIP server) delivers a call to a queue: which agent's phone
// rings, and whether the caller's display name gets the queue marker "(9001)". Sales marks its
// calls; Support does not, so its calls are known as queue calls only from the callboard.
exports.queueRouting = () => ({
  9001: { agent: "1001", marker: true },
  9002: { agent: "1001", marker: false },
});

// The tenant's agent status codes (GET /api/auxcodes/1).
exports.auxCodes = () => [
  { auxcode_uuid: "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d01", auxcode_status: "Available" },
  { auxcode_uuid: "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02", auxcode_status: "Lunch" },
  { auxcode_uuid: "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03", auxcode_status: "Meeting" },
  { auxcode_uuid: "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d04", auxcode_status: "Wrap-up" },
];

// Agent identifiers: one per user and queue membership (Alice works in Sales and Support).
const agents4 = [
  { "agent-1001": "9001" },
  { "agent-1001-9002": "9002" },
  { "agent-1002": "9002" },
  { "agent-1003": "9001" },
  { "agent-1004": "9003" },
];
const agents5 = [
  { "agent-1001": "Alice Archer (1001)" },
  { "agent-1001-9002": "Alice Archer (1001)" },
  { "agent-1002": "Bob Baker (1002)" },
  { "agent-1003": "Carol Chen (1003)" },
  { "agent-1004": "Dave Diaz (1004)" },
];

const queueScripts = [
  { extension: "9001", content: "Thank you for calling Sales. May I have your name and company?" },
  { extension: "9002", content: "Welcome to Support. Please have your ticket number ready." },
  { extension: "9003", content: "" },
];

// GET /api/index: the account's start-up data.
exports.startupData = (account, host) => {
  const common = {
    result: "success",
    walltoken: "wall-" + account.extension,
    agentuuid: "agent-" + account.extension,
    timezone: "Europe/Berlin",
    whiteLabelLogo: "",
    whiteLabelAbout: "https://tenant.example/about",
    result2: { data: { email: "owner@tenant.example" } },
    enableOwnerManagerAssign: true,
    enableEveryAgentQ: "0",
    enableRoundRobin: 1,
    defaultChatSound: 2,
    callcenterFacebookChats: { 9001: ["fb-page-102938"] },
    callcenterWhatsappChats: JSON.stringify({ 9002: ["+4915112345678"] }),
    callcenterWebChats: { 9001: ["website-sales"], 9002: ["website-help"] },
    callcenterTelegramChats: {},
    callcenterLineChats: {},
    callcenterTelnyxChats: { 9002: ["+13125550100"] },
    callcenterTwilioChats: {},
    blfEntries: ["BLF", "BLF", "Speed Dial", "Shared Parking", "Agent Status"],
    content: directory,
    teams: [
      { group_name: "Sales team", extensions: ["1001", "1003"] },
      { group_name: "Support team", extensions: "1002, 1004,1002" },
    ],
    agents4,
    agents5,
    queues,
    queueScripts,
  };
  if (account.username === "alice") {
    return {
      ...common,
      agentuuid2: ["agent-1001-9002"],
      chameleonMode: "2",
      permissionMode: "7",
      missedCalls: "2",
      supervisor: true,
      callprofiles: { call_profiles: "Available,Lunch,Meeting,Training", call_profiles_colors: "#4CAF50,#FF9800,F44336,#803F51B5" },
      profileStatus: "0",
      blfValues: ["1002", "1003", "+4930555000", "701", "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02"],
      favorites: ["1002", "1003"],
      outboundDids: ["+4930123456", { did_number: "+4940987654" }, "+498955512"],
      outboundCallerID: "+4940987654",
      auxcodeStatus: "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d01",
    };
  }
  return {
    ...common,
    agentuuid2: [],
    chameleonMode: 1,
    permissionMode: 9,
    missedCalls: 0,
    supervisor: "0",
    callprofiles: { call_profiles: ["Available", "Away", "Busy"], call_profiles_colors: ["4CAF50", "FFC107"] },
    profileStatus: 1,
    blfValues: ["1001", "1004", "+4930555000"],
    favorites: ["1001"],
    outboundDids: [{ did_number: "+4930123456" }],
    outboundCallerID: "",
    auxcodeStatus: "5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02",
  };
};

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
