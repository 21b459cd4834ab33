// The browser participant's page: LiveKit's browser client (window.LivekitClient, its bundled
// build) in a room as a guest's browser joins one. participant.js drives it through
// window.participant and hears from it through window.report (see participant.js).
//
// Every remote video is shown in a <video> element of its own (320 x 180 on the page) and every
// remote audio plays through an <audio> element, as a meeting page shows them; what the browser
// decoded of each track is read from its WebRTC statistics.
"use strict";

(() => {
  const LK = window.LivekitClient;
  const report = (event) => window.report(JSON.stringify(event));
  let room = null;
  const views = new Map(); // track sid -> element

  const keyOf = (participant, publication) => `${participant.identity}/${publication.source}`;

  function watch(r) {
    const E = LK.RoomEvent;
    r.on(E.ParticipantConnected, (p) => report({ event: "participantConnected", identity: p.identity, name: p.name }));
    r.on(E.ParticipantDisconnected, (p) => report({ event: "participantDisconnected", identity: p.identity }));
    r.on(E.TrackSubscribed, (track, publication, participant) => {
      const el = track.attach();
      if (track.kind === "video") {
        el.width = 320;
        el.height = 180;
        el.style.width = "320px";
        el.style.height = "180px";
      }
      el.muted = false;
      document.body.appendChild(el);
      views.set(publication.trackSid, el);
      report({ event: "trackSubscribed", key: keyOf(participant, publication), kind: track.kind, sid: publication.trackSid,
               mimeType: publication.mimeType || "" });
    });
    r.on(E.TrackUnsubscribed, (track, publication, participant) => {
      for (const el of track.detach()) el.remove();
      views.delete(publication.trackSid);
      report({ event: "trackUnsubscribed", key: keyOf(participant, publication), sid: publication.trackSid });
    });
    r.on(E.TrackMuted, (publication, participant) =>
      report({ event: "trackMuted", key: keyOf(participant, publication), local: participant === r.localParticipant }));
    r.on(E.TrackUnmuted, (publication, participant) =>
      report({ event: "trackUnmuted", key: keyOf(participant, publication), local: participant === r.localParticipant }));
    r.on(E.LocalTrackPublished, (publication) =>
      report({ event: "localTrackPublished", source: publication.source, sid: publication.trackSid, mimeType: publication.mimeType || "" }));
    r.on(E.LocalTrackUnpublished, (publication) => report({ event: "localTrackUnpublished", source: publication.source }));
    r.on(E.DataReceived, (payload, participant, kind, topic) =>
      report({ event: "data", topic: topic ?? null, payload: new TextDecoder().decode(payload),
               from: participant ? participant.identity : null }));
    r.on(E.Reconnecting, () => report({ event: "reconnecting" }));
    r.on(E.SignalReconnecting, () => report({ event: "signalReconnecting" }));
    r.on(E.Reconnected, () => report({ event: "reconnected" }));
    r.on(E.Disconnected, (reason) => report({ event: "disconnected", reason: LK.DisconnectReason[reason] ?? String(reason) }));
    r.on(E.MediaDevicesError, (e) => report({ event: "mediaDevicesError", message: String(e && e.message ? e.message : e) }));
  }

  // What the browser's WebRTC statistics say of one track's receiver (or sender).
  async function rtpStats(track, type) {
    const out = {};
    const rtc = track && (type === "inbound-rtp" ? track.receiver : track.sender);
    if (!rtc) return out;
    const report = await rtc.getStats();
    const codecs = new Map();
    report.forEach((s) => {
      if (s.type === "codec") codecs.set(s.id, s.mimeType);
    });
    report.forEach((s) => {
      if (s.type !== type) return;
      const codec = codecs.get(s.codecId);
      if (codec) out.codec = codec;
      if (type === "inbound-rtp") {
        out.packetsReceived = s.packetsReceived || 0;
        out.bytesReceived = s.bytesReceived || 0;
        if (s.kind === "video") {
          out.framesDecoded = s.framesDecoded || 0;
          out.frameWidth = s.frameWidth || 0;
          out.frameHeight = s.frameHeight || 0;
          out.keyFramesDecoded = s.keyFramesDecoded || 0;
          out.pliCount = s.pliCount || 0;
          out.decoder = s.decoderImplementation || "";
        } else {
          out.audioLevel = s.audioLevel || 0;
          out.totalAudioEnergy = s.totalAudioEnergy || 0;
          out.totalSamplesReceived = s.totalSamplesReceived || 0;
        }
      } else {
        // A simulcast sender has one outbound stream per layer.
        out.layers = out.layers || [];
        out.layers.push({ rid: s.rid || "", active: s.active !== false, framesEncoded: s.framesEncoded || 0, frameWidth: s.frameWidth || 0,
                          frameHeight: s.frameHeight || 0, qualityLimitationReason: s.qualityLimitationReason || "",
                          pliCount: s.pliCount || 0, keyFramesEncoded: s.keyFramesEncoded || 0 });
        out.packetsSent = (out.packetsSent || 0) + (s.packetsSent || 0);
      }
    });
    return out;
  }

  window.participant = {
    // Joins the room; options: adaptiveStream, dynacast (both on, as a meeting page sets them),
    // videoCodec (the camera's codec: "vp8", "h264", "vp9"), simulcast (on), singlePeerConnection
    // (the client's default when absent).
    async join({ url, token, adaptiveStream = true, dynacast = true, videoCodec = "vp8", simulcast = true, singlePeerConnection }) {
      if (room) await room.disconnect();
      const options = { adaptiveStream, dynacast, publishDefaults: { videoCodec, simulcast } };
      if (singlePeerConnection !== undefined && singlePeerConnection !== null) options.singlePeerConnection = singlePeerConnection;
      room = new LK.Room(options);
      watch(room);
      await room.connect(url, token);
      report({ event: "connected", sid: room.localParticipant.sid, identity: room.localParticipant.identity });
      return { sid: room.localParticipant.sid, identity: room.localParticipant.identity,
               others: [...room.remoteParticipants.values()].map((p) => p.identity) };
    },
    // Turns the fake camera on or off (the first time on publishes it; later it mutes).
    async camera(args) {
      const on = !(args && args.on === false);
      await room.localParticipant.setCameraEnabled(on);
      return true;
    },
    // Turns the fake microphone (the steady tone) on or off.
    async microphone(args) {
      const on = !(args && args.on === false);
      await room.localParticipant.setMicrophoneEnabled(on);
      return true;
    },
    async data({ topic, payload, reliable = true, destinations }) {
      await room.localParticipant.publishData(new TextEncoder().encode(payload), { reliable, topic, destinationIdentities: destinations });
      return true;
    },
    // The remote participants, their publications and what was decoded of each subscribed
    // track ("identity/source" keys), and our own publications with what was encoded.
    async stats() {
      const remote = {};
      const participants = [];
      for (const p of room.remoteParticipants.values()) {
        participants.push({ identity: p.identity, name: p.name, sid: p.sid });
        for (const pub of p.trackPublications.values()) {
          const entry = { sid: pub.trackSid, kind: pub.kind, muted: Boolean(pub.isMuted), subscribed: Boolean(pub.isSubscribed),
                          mimeType: pub.mimeType || "" };
          Object.assign(entry, await rtpStats(pub.track, "inbound-rtp"));
          remote[keyOf(p, pub)] = entry;
        }
      }
      const local = {};
      for (const pub of room.localParticipant.trackPublications.values()) {
        const entry = { sid: pub.trackSid, kind: pub.kind, muted: Boolean(pub.isMuted), mimeType: pub.mimeType || "" };
        Object.assign(entry, await rtpStats(pub.track, "outbound-rtp"));
        local[pub.source] = entry;
      }
      return { state: room.state, participants, remote, local, engine: room.engine && room.engine.pcManager ? room.engine.pcManager.mode : "" };
    },
    async leave() {
      if (room) await room.disconnect();
      room = null;
      for (const el of views.values()) el.remove();
      views.clear();
      return true;
    },
  };
})();
