// The browser phone's page: a web softphone as people run one, WebRTC in the browser and JsSIP
// as its SIP stack, registered with the simulator's SIP server over secure WebSocket. phone.js
// drives it through window.phone and hears from it through window.report (see phone.js).
"use strict";

(() => {
  const report = (event) => window.report(JSON.stringify(event));

  // Every SIP message on the wire, both ways, for the tests to read.
  const NativeWebSocket = window.WebSocket;
  window.WebSocket = class extends NativeWebSocket {
    constructor(url, protocols) {
      super(url, protocols);
      this.addEventListener("message", (e) => {
        if (typeof e.data === "string") report({ event: "sip", dir: "in", text: e.data });
      });
    }
    send(data) {
      if (typeof data === "string") report({ event: "sip", dir: "out", text: data });
      super.send(data);
    }
  };

  // What we send: a steady tone, so the far end's received audio can be measured.
  let audio = null;
  function outgoingStream(toneHz) {
    if (!audio) audio = new AudioContext();
    const osc = audio.createOscillator();
    osc.frequency.value = toneHz;
    const gain = audio.createGain();
    gain.gain.value = 0.5;
    const out = audio.createMediaStreamDestination();
    osc.connect(gain).connect(out);
    osc.start();
    return out.stream;
  }

  // The audio section of an SDP text listing only these payload types (their lines kept, the
  // other types' rtpmap, fmtp and rtcp-fb lines taken out).
  function onlyFormats(sdp, types) {
    const keep = new Set(types.map(String));
    let audio = false;
    return sdp
      .split("\r\n")
      .filter((l) => {
        if (l.startsWith("m=")) audio = l.startsWith("m=audio ");
        if (!audio) return true;
        const m = /^a=(rtpmap|fmtp|rtcp-fb):(\d+)[ ]/.exec(l);
        return !m || keep.has(m[2]);
      })
      .map((l) => {
        if (!l.startsWith("m=audio ")) return l;
        const parts = l.split(" ");
        return parts.slice(0, 3).concat(parts.slice(3).filter((t) => keep.has(t))).join(" ");
      })
      .join("\r\n");
  }

  let ua = null;
  let options = { toneHz: 660, refuseReinvite: 0, acceptRefer: true, answerFormats: null };
  const sessions = []; // every call of this phone, newest last
  let current = null;

  function callOptions() {
    // No ICE servers: everything happens on this machine.
    return { mediaStream: outgoingStream(options.toneHz), pcConfig: { iceServers: [] }, rtcOfferConstraints: {} };
  }

  // current: the call commands act on by default (a call made for a transfer is not it).
  function adopt(session, { transfer = false } = {}) {
    const index = sessions.length;
    sessions.push(session);
    if (!transfer) current = session;
    const tell = (event, extra) => report(Object.assign({ event, call: index }, extra || {}));
    session.on("progress", () => tell("progress"));
    session.on("accepted", () => tell("accepted"));
    session.on("confirmed", () => tell("confirmed"));
    session.on("ended", (e) => tell("ended", { originator: e.originator, cause: e.cause }));
    session.on("failed", (e) => tell("failed", { originator: e.originator, cause: e.cause }));
    session.on("hold", (e) => tell("hold", { originator: e.originator }));
    session.on("unhold", (e) => tell("unhold", { originator: e.originator }));
    session.on("sdp", (e) => {
      // Our candidates on loopback only: the call stays on this machine.
      if (e.originator === "local") e.sdp = e.sdp.split("\r\n").filter((l) => !l.startsWith("a=candidate:") || / 127\.0\.0\.1 /.test(l)).join("\r\n");
      // An answer that names fewer formats than the browser itself took (options.answerFormats):
      // the browser keeps sending what its own answer chose.
      if (e.originator === "local" && e.type === "answer" && options.answerFormats) e.sdp = onlyFormats(e.sdp, options.answerFormats);
      tell("sdp", { originator: e.originator, type: e.type, sdp: e.sdp });
    });
    session.on("peerconnection:setremotedescriptionfailed", (e) => tell("remoteDescriptionFailed", { error: String(e && e.message ? e.message : e) }));
    session.on("reinvite", (e) => {
      if (options.refuseReinvite) {
        tell("reinviteRefused", { code: options.refuseReinvite });
        e.reject({ status_code: options.refuseReinvite });
      }
    });
    session.on("refer", (e) => {
      const target = e.request.refer_to.uri.toString();
      tell("refer", { target });
      if (!options.acceptRefer) return e.reject();
      e.accept((next) => adopt(next, { transfer: true }), callOptions());
    });
    session.on("peerconnection", (e) => {
      // The far end's audio plays (muted) so that the browser decodes it as it would for a person.
      e.peerconnection.addEventListener("track", (t) => {
        const el = new Audio();
        el.muted = true;
        el.srcObject = t.streams[0] || new MediaStream([t.track]);
        el.play().catch(() => {});
        session.remoteAudio = el;
      });
    });
    tell("session", { direction: session.direction, remote: session.remote_identity.uri.toString() });
  }

  function sessionOf(n) {
    return n === undefined || n === null ? current : sessions[n];
  }

  async function stats(session) {
    const pc = session && session.connection;
    if (!pc) return {};
    const out = {};
    (await pc.getStats()).forEach((s) => {
      if (s.type === "inbound-rtp" && s.kind === "audio") {
        out.packetsReceived = s.packetsReceived;
        out.packetsLost = s.packetsLost;
        out.totalAudioEnergy = s.totalAudioEnergy;
        out.audioLevel = s.audioLevel;
      } else if (s.type === "outbound-rtp" && s.kind === "audio") {
        out.packetsSent = s.packetsSent;
      } else if (s.type === "remote-inbound-rtp" && s.kind === "audio") {
        // What the far end's receiver reports (RTCP) say of our stream.
        out.reportedLost = s.packetsLost;
        out.reportedFractionLost = s.fractionLost;
        out.reports = s.roundTripTimeMeasurements;
      }
    });
    return out;
  }

  window.phone = {
    configure(o) {
      options = Object.assign(options, o);
      return options;
    },
    async register({ uri, password, wsUrl, displayName }) {
      // With the microphone allowed (a fake one), the browser gathers candidates on loopback too.
      const mic = await navigator.mediaDevices.getUserMedia({ audio: true });
      mic.getTracks().forEach((t) => t.stop());
      return new Promise((resolve, reject) => {
        const socket = new JsSIP.WebSocketInterface(wsUrl);
        ua = new JsSIP.UA({ sockets: [socket], uri, password, display_name: displayName, register: true });
        ua.on("registered", () => resolve(true));
        ua.on("registrationFailed", (e) => reject(new Error("registration failed: " + e.cause)));
        ua.on("newRTCSession", (e) => {
          if (e.originator !== "remote") return;
          adopt(e.session);
          report({ event: "incoming", call: sessions.length - 1 });
        });
        ua.start();
      });
    },
    call(target) {
      const session = ua.call(target, callOptions());
      if (sessions[sessions.length - 1] !== session) adopt(session);
      return sessions.length - 1;
    },
    answer(n) {
      sessionOf(n).answer(callOptions());
      return true;
    },
    hangup(n) {
      const s = sessionOf(n);
      if (s && !s.isEnded()) s.terminate();
      return true;
    },
    hold(n) {
      return sessionOf(n).hold();
    },
    unhold(n) {
      return sessionOf(n).unhold();
    },
    // A re-INVITE with a fresh offer, as a browser phone sends after a change on its side.
    renegotiate(n) {
      return sessionOf(n).renegotiate();
    },
    stats(n) {
      return stats(sessionOf(n));
    },
    // Ends every call and forgets them (between tests).
    reset() {
      for (const s of sessions) if (!s.isEnded()) s.terminate();
      sessions.length = 0;
      current = null;
      options = { toneHz: 660, refuseReinvite: 0, acceptRefer: true, answerFormats: null };
      return true;
    },
  };
})();
