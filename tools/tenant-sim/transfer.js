// What an agent does with a call once it is up, as the tenant's exchange answers it:
//   - the team directory the transfer and add-participant sheets page through
//     (GET /desktop/contacts/{page}?type=team&search=...), 20 members a page, some on a call;
//     the same path with type=company pages the company address book (contacts.js);
//   - the server-side conference (POST /desktop/conferenceInitiate, conferenceEscalate,
//     conferenceInvite, conferenceKick; GET /desktop/conferenceParticipants), whose invited
//     parties ring first and are connected at the next look;
//   - the five park slots: "park" and "parkTransfer" from a client change them, and every
//     connected client is told with "parkStatus" (free slots as JSON null, as the exchange
//     sends them).
// Control routes under /__sim/team, /__sim/conference and /__sim/park.
"use strict";

const { createCompanyContacts } = require("./contacts");

const PAGE_SIZE = 20;

// 45 colleagues: enough for three pages. Every seventh is on a call (status2 written in
// varying letter case as the exchange does), a few are offline.
function teamMembers(host) {
  const first = ["Adam", "Beth", "Carl", "Dora", "Eli", "Fay", "Gus", "Hana", "Ivan", "Jill"];
  const last = ["Moss", "Nash", "Ortiz", "Park", "Quinn"];
  const out = [];
  for (let i = 0; i < 45; i++) {
    const ext = String(2001 + i);
    let status2 = "Available";
    if (i % 7 === 3) status2 = i % 2 ? "On Call" : "busy";
    else if (i % 11 === 5) status2 = "Offline";
    out.push({
      id: String(i + 1),
      firstname: first[i % first.length],
      lastname: `${last[i % last.length]}${i >= 10 ? " " + (i + 1) : ""}`,
      companyname: "Tenant Example",
      phone: ext,
      phone2: null,
      office_phone: null,
      email: `user${ext}@${host}`,
      image: "",
      status2,
    });
  }
  return out;
}

function freshState(host) {
  return {
    team: teamMembers(host),
    conferences: new Map(), // conference id -> {id, extension, participants: [...]}
    nextConference: 1,
    nextRoom: 8001,
    nextLeg: 1,
    slots: [null, null, null, null, null], // the id of the parked call per slot, or null
  };
}

function createTransferSide({ host, accountFor, socketSide }) {
  let state = freshState(host);
  const company = createCompanyContacts({ host });

  function pushParkStatus() {
    for (const s of socketSide.sockets()) s.emit("parkStatus", state.slots);
  }

  function leg(extension, displayName, isInitiator, status) {
    return { extension, display_name: displayName, uuid: `leg-${state.nextLeg++}`, is_initiator: isInitiator, status };
  }

  function memberName(ext) {
    const m = state.team.find((x) => x.phone === ext);
    return m ? `${m.firstname} ${m.lastname}` : ext;
  }

  function authorised(req, res, send) {
    if (accountFor(req)) return true;
    send(res, 401, { result: "error", message: "Unauthorized" });
    return false;
  }

  function teamPage(req, res, send, page) {
    if (!authorised(req, res, send)) return;
    const url = new URL(req.url, `https://${host}`);
    if (url.searchParams.get("type") === "company") return company.page(req, res, send, page, url);
    if (url.searchParams.get("type") !== "team") return send(res, 200, { result: "error", message: "Unknown type" });
    const search = (url.searchParams.get("search") || "").trim().toLowerCase();
    const matches = state.team.filter(
      (m) => !search || `${m.firstname} ${m.lastname}`.toLowerCase().includes(search) || m.phone.includes(search),
    );
    const start = (Math.max(1, page) - 1) * PAGE_SIZE;
    send(res, 200, { result: "success", content: matches.slice(start, start + PAGE_SIZE), count: matches.length });
  }

  const routes = {
    "POST /desktop/conferenceInitiate": (req, res, send, body) => {
      const account = accountFor(req);
      if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
      const b = body || {};
      const own = String(b.extension || "");
      const target = String(b.target || "");
      if (!own || !target) return send(res, 200, { result: "error", message: "extension and target are required" });
      const id = `conf-${state.nextConference++}`;
      state.conferences.set(id, {
        id,
        extension: null,
        participants: [leg(own, `${account.firstName} ${account.lastName}`, true, "connected"), leg(target, memberName(target), false, "ringing")],
      });
      send(res, 200, { result: "success", conference_id: id });
    },
    "POST /desktop/conferenceEscalate": (req, res, send, body) => {
      if (!authorised(req, res, send)) return;
      const b = body || {};
      const conf = state.conferences.get(String(b.conference_id || ""));
      if (!conf) return send(res, 200, { result: "error", message: "No such conference" });
      if (!conf.extension) conf.extension = String(state.nextRoom++);
      send(res, 200, { result: "success", conference_id: conf.id, conference_extension: conf.extension });
    },
    "POST /desktop/conferenceInvite": (req, res, send, body) => {
      if (!authorised(req, res, send)) return;
      const b = body || {};
      const room = String(b.conference_extension || "");
      const conf = [...state.conferences.values()].find((c) => c.extension && c.extension === room);
      if (!conf) return send(res, 200, { result: "error", message: "No such conference room" });
      conf.participants.push(leg(String(b.target || ""), memberName(String(b.target || "")), false, "ringing"));
      send(res, 200, { result: "success" });
    },
    "POST /desktop/conferenceKick": (req, res, send, body) => {
      if (!authorised(req, res, send)) return;
      const b = body || {};
      const conf = state.conferences.get(String(b.conference_id || ""));
      const p = conf && conf.participants.find((x) => x.uuid === b.uuid);
      if (!p) return send(res, 200, { result: "error", message: "No such participant" });
      p.status = "left";
      send(res, 200, { result: "success" });
    },
    "GET /desktop/conferenceParticipants": (req, res, send) => {
      if (!authorised(req, res, send)) return;
      const url = new URL(req.url, `https://${host}`);
      const conf = state.conferences.get(url.searchParams.get("conference_id") || "");
      if (!conf) return send(res, 200, { result: "error", message: "No such conference" });
      const answer = conf.participants.map((p) => Object.assign({}, p));
      // Parties that rang at this look are connected at the next.
      for (const p of conf.participants) if (p.status === "ringing") p.status = "connected";
      send(res, 200, { result: "success", participants: answer });
    },
  };

  // The handler of a tenant path, or null.
  function restRoute(method, pathname, send) {
    const m = /^\/desktop\/contacts\/(\d+)$/.exec(pathname);
    if (method === "GET" && m) return (req, res) => teamPage(req, res, send, Number(m[1]));
    const fn = routes[`${method} ${pathname}`];
    return fn ? (req, res, body) => fn(req, res, send, body) : null;
  }

  socketSide.onClientEvent((socket, event, args) => {
    if (event === "park") {
      const p = args[0] || {};
      const slot = Number(p.slot);
      if (!Number.isInteger(slot) || slot < 1 || slot > 5 || !p.id) return;
      if (state.slots[slot - 1] !== null) return pushParkStatus(); // taken: unchanged
      state.slots[slot - 1] = String(p.id);
      pushParkStatus();
    } else if (event === "parkTransfer") {
      const slot = Number(args[0]);
      if (!Number.isInteger(slot) || slot < 1 || slot > 5) return;
      state.slots[slot - 1] = null;
      pushParkStatus();
    }
  });

  function controlRoutes(send) {
    return {
      ...company.controlRoutes(send),
      // {phone, status2}: a colleague's presence from now on.
      "POST /__sim/team/status": (req, res, body) => {
        const b = body || {};
        const m = state.team.find((x) => x.phone === String(b.phone || ""));
        if (!m) return send(res, 404, { error: "no such member" });
        m.status2 = b.status2 === undefined ? null : b.status2;
        send(res, 200, { ok: true });
      },
      "GET /__sim/conference": (req, res) => send(res, 200, { conferences: [...state.conferences.values()] }),
      // {slots: [5 values]}: the slots as the exchange holds them, pushed to every client.
      "POST /__sim/park/slots": (req, res, body) => {
        const b = body || {};
        if (!Array.isArray(b.slots)) return send(res, 400, { error: "slots required" });
        state.slots = [0, 1, 2, 3, 4].map((i) => (b.slots[i] === undefined ? null : b.slots[i]));
        for (const s of socketSide.sockets()) s.emit("parkStatus", b.slots);
        send(res, 200, { ok: true });
      },
      "GET /__sim/park": (req, res) => send(res, 200, { slots: state.slots }),
    };
  }

  function reset() {
    state = freshState(host);
    company.reset();
  }

  return { restRoute, controlRoutes, reset };
}

module.exports = { createTransferSide };
