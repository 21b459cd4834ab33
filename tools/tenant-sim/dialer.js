// The tenant's side of the dialer: the outbound caller ID a user calls from (POST /api/outbound
// with the form field "did"), and the user's call profile (POST /accounts/callprofile with the
// 1-based "call_profile"), announced to every desk as a "profile" event with the 0-based
// status. Both choices are what the start-up data reports afterwards.
"use strict";

function createDialer({ data, accountFor, socketSide }) {
  let state = fresh();

  function fresh() {
    return {
      outbound: new Map(), // username -> the DID the server uses ("" for none)
      profiles: new Map(), // username -> 0-based profile
      refuseOutbound: false,
      refuseProfile: false,
    };
  }

  function startupOf(account) {
    return data.startupData(account, "");
  }

  function didsOf(account) {
    const list = startupOf(account).outboundDids || [];
    return list.map((d) => String(d && typeof d === "object" ? d.did_number || "" : d).trim()).filter(Boolean);
  }

  function profileNamesOf(account) {
    const p = (startupOf(account).callprofiles || {}).call_profiles;
    if (Array.isArray(p)) return p;
    if (typeof p === "string" && p.trim()) return p.split(",");
    return ["Available", "Away", "Busy"];
  }

  function broadcast(event, payload) {
    for (const s of socketSide.sockets()) s.emit(event, payload);
  }

  // The start-up data with this module's state: the caller ID and profile now in use.
  function decorateStartup(account, body) {
    const out = Object.assign({}, body);
    if (state.outbound.has(account.username)) out.outboundCallerID = state.outbound.get(account.username);
    if (state.profiles.has(account.username)) out.profileStatus = String(state.profiles.get(account.username));
    return out;
  }

  function restRoutes(send) {
    return {
      "POST /api/outbound": (req, res, body) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        if (state.refuseOutbound) return send(res, 500, { result: "error", message: "Caller ID change refused" });
        const did = String((body || {}).did === undefined ? "" : body.did).trim();
        if (did !== "" && !didsOf(account).includes(did)) {
          return send(res, 400, { result: "error", message: "Unknown caller ID" });
        }
        state.outbound.set(account.username, did);
        send(res, 200, { result: "success" });
      },
      "POST /accounts/callprofile": (req, res, body) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        if (state.refuseProfile) return send(res, 500, { result: "error", message: "Profile change refused" });
        const text = String((body || {}).call_profile || "");
        const index = Number(text);
        if (!/^\d+$/.test(text) || index < 1 || index > profileNamesOf(account).length) {
          return send(res, 400, { result: "error", message: "Unknown call profile" });
        }
        state.profiles.set(account.username, index - 1);
        send(res, 200, { result: "success" });
        // Every desk hears of it, this one included (as the exchange does for any change). Sent at
        // once, so a change made afterwards elsewhere is always announced after this one.
        broadcast("profile", { extension: account.extension, status: index - 1 });
      },
    };
  }

  function controlRoutes(send) {
    return {
      // {outbound?: bool, profile?: bool}: refuse caller-ID or profile changes from now on.
      "POST /__sim/dialer/refuse": (req, res, body) => {
        const b = body || {};
        if (b.outbound !== undefined) state.refuseOutbound = !!b.outbound;
        if (b.profile !== undefined) state.refuseProfile = !!b.profile;
        send(res, 200, { ok: true });
      },
      // {extension, status}: another desk changed a user's profile ("profile" event to all).
      "POST /__sim/dialer/profile-event": (req, res, body) => {
        const b = body || {};
        broadcast("profile", { extension: String(b.extension || ""), status: b.status });
        send(res, 200, { ok: true });
      },
      "GET /__sim/dialer/state": (req, res) =>
        send(res, 200, { outbound: Object.fromEntries(state.outbound), profiles: Object.fromEntries(state.profiles) }),
    };
  }

  return {
    restRoutes,
    controlRoutes,
    decorateStartup,
    reset: () => {
      state = fresh();
    },
  };
}

module.exports = { createDialer };
