// The tenant's Socket.IO side on HOST:9443 (TLS, websocket transport), as a scriptable peer:
// it records every connection (auth map in member order, handshake headers) and every event
// the client emits (with its payload), answers "myDevices", pushes any event to the clients,
// and can close connections, stop pinging, refuse the CONNECT or restart.
"use strict";

const https = require("https");
const { Server } = require("socket.io");

const DEFAULT_PING_INTERVAL = Number(process.env.TESMO_SIM_PING_INTERVAL || 25000);
// The largest message either side takes: a team-chat file of up to 20 MiB travels as base64
// (27,962,028 bytes) with its JSON around it. The desktop's client takes messages of the same
// size from the server (socketio::kMaxMessageBytes in socketio/client.h).
const MAX_MESSAGE_BYTES = 32 * 1024 * 1024;
const DEFAULT_PING_TIMEOUT = Number(process.env.TESMO_SIM_PING_TIMEOUT || 20000);

function freshState() {
  return {
    connections: [], // {id, auth, authKeys, headers, time}
    emits: [], // {id, event, args, hasAck, time}; "__disconnect" records a closed connection
    acks: {}, // event -> {reply, delayMs, silent}
    devices: null, // scripted answer to myDevices, or null for the default
    reject: null, // {message, data}: refuse every CONNECT
    pingInterval: DEFAULT_PING_INTERVAL,
    pingTimeout: DEFAULT_PING_TIMEOUT,
  };
}

// extensions: modules with attach(socket), called for every new connection (the chat server).
function createSocketSide({ host, port, tls, data, extensions = [] }) {
  let state = freshState();
  let io = null;
  let httpsServer = null;
  let restartTimer = null;
  const clientEventHooks = []; // fn(socket, event, args) for every event a client emits
  const ackAnswers = {}; // event -> fn(socket, args): the default acknowledgement of that event

  function applyPingConfig() {
    if (!io) return;
    io.engine.opts.pingInterval = state.pingInterval;
    io.engine.opts.pingTimeout = state.pingTimeout;
  }

  function myDevicesAnswer(socket) {
    if (state.devices !== null) return state.devices;
    return data.myDevicesFor(host, socket.handshake.auth || {});
  }

  function start() {
    httpsServer = https.createServer(tls);
    io = new Server(httpsServer, {
      transports: ["websocket"],
      pingInterval: state.pingInterval,
      pingTimeout: state.pingTimeout,
      serveClient: false,
      maxHttpBufferSize: MAX_MESSAGE_BYTES,
      cors: { origin: true },
    });
    io.use((socket, next) => {
      if (!state.reject) return next();
      const err = new Error(state.reject.message || "unauthorized");
      if (state.reject.data !== undefined) err.data = state.reject.data;
      next(err);
    });
    io.on("connection", (socket) => {
      const headers = [];
      const raw = socket.request.rawHeaders || [];
      for (let i = 0; i < raw.length; i += 2) headers.push([raw[i], raw[i + 1]]);
      state.connections.push({
        id: socket.id,
        auth: socket.handshake.auth,
        authKeys: Object.keys(socket.handshake.auth || {}),
        headers,
        time: Date.now(),
      });
      socket.onAny((event, ...args) => {
        const ack = typeof args[args.length - 1] === "function" ? args.pop() : null;
        state.emits.push({ id: socket.id, event, args, hasAck: !!ack, time: Date.now() });
        for (const hook of clientEventHooks) hook(socket, event, args);
        if (!ack) return;
        const scripted = state.acks[event];
        let reply;
        let delayMs = 0;
        if (scripted !== undefined) {
          if (scripted.silent) return;
          reply = scripted.reply;
          delayMs = scripted.delayMs || 0;
        } else if (event === "myDevices") {
          reply = myDevicesAnswer(socket);
        } else if (ackAnswers[event]) {
          reply = ackAnswers[event](socket, args);
        } else {
          return;
        }
        if (delayMs > 0) setTimeout(() => ack(reply), delayMs);
        else ack(reply);
      });
      for (const extension of extensions) extension.attach(socket);
      socket.on("disconnect", (reason) => {
        state.emits.push({ id: socket.id, event: "__disconnect", args: [reason], hasAck: false, time: Date.now() });
      });
    });
    httpsServer.listen(port, host, () => console.log(`tenant-sim: Socket.IO on wss://${host}:${port}`));
  }

  function stop(done) {
    if (!io) return done && done();
    const server = io;
    io = null;
    httpsServer = null;
    server.close(() => done && done());
  }

  function sockets() {
    return io ? [...io.of("/").sockets.values()] : [];
  }

  const ok = (send, res, extra = {}) => send(res, 200, Object.assign({ ok: true }, extra));

  function controlRoutes(send) {
    return {
      // {event, args: [...], to?: socket id, ack?: bool}: emits to every connected socket (or
      // one); with ack the event asks for an acknowledgement, recorded as "__ack" with its
      // arguments (or "__ack_timeout" after 2 s without one).
      "POST /__sim/socket/push": (req, res, body) => {
        const b = body || {};
        const args = Array.isArray(b.args) ? b.args : [];
        const targets = sockets().filter((s) => !b.to || s.id === b.to);
        for (const s of targets) {
          if (!b.ack) {
            s.emit(b.event, ...args);
            continue;
          }
          s.timeout(2000).emit(b.event, ...args, (err, ...reply) => {
            const event = err ? "__ack_timeout" : "__ack";
            state.emits.push({ id: s.id, event, args: [b.event, ...reply], hasAck: false, time: Date.now() });
          });
        }
        ok(send, res, { sockets: targets.length });
      },
      "GET /__sim/socket/connections": (req, res) => send(res, 200, state.connections),
      "GET /__sim/socket/emits": (req, res) => send(res, 200, state.emits),
      "DELETE /__sim/socket/records": (req, res) => {
        state.connections = [];
        state.emits = [];
        ok(send, res);
      },
      "GET /__sim/socket/status": (req, res) =>
        ok(send, res, {
          listening: !!io,
          sockets: sockets().length,
          ids: sockets().map((s) => s.id),
          maxMessageBytes: io ? io.engine.opts.maxHttpBufferSize : MAX_MESSAGE_BYTES,
        }),
      // {event, reply?, delayMs?, silent?}: the acknowledgement given to that event
      // (silent: none at all); {event, clear: true} goes back to the default.
      "POST /__sim/socket/ack": (req, res, body) => {
        const b = body || {};
        if (b.clear) delete state.acks[b.event];
        else state.acks[b.event] = { reply: b.reply, delayMs: Number(b.delayMs || 0), silent: !!b.silent };
        ok(send, res);
      },
      // {answer}: what "myDevices" answers from now on; {} goes back to the default.
      "POST /__sim/socket/devices": (req, res, body) => {
        const b = body || {};
        state.devices = b.answer === undefined ? null : b.answer;
        ok(send, res);
      },
      // {namespace?: bool}: closes every connection (transport close), or with namespace
      // true sends the Socket.IO DISCONNECT packet instead.
      "POST /__sim/socket/disconnect": (req, res, body) => {
        const b = body || {};
        const list = sockets();
        for (const s of list) {
          if (b.namespace) s.disconnect();
          else s.conn.close();
        }
        ok(send, res, { sockets: list.length });
      },
      // Stops pinging the current connections (the server looks dead to them).
      "POST /__sim/socket/stall": (req, res) => {
        const list = sockets();
        for (const s of list) {
          const conn = s.conn;
          clearTimeout(conn.pingIntervalTimer);
          clearTimeout(conn.pingTimeoutTimer);
          conn.schedulePing = () => {};
          conn.resetPingTimeout = () => {};
          conn.pingIntervalTimer = null;
          conn.pingTimeoutTimer = null;
        }
        ok(send, res, { sockets: list.length });
      },
      // {pingInterval?, pingTimeout?}: heartbeat of later connections (ms).
      "POST /__sim/socket/config": (req, res, body) => {
        const b = body || {};
        if (b.pingInterval !== undefined) state.pingInterval = Number(b.pingInterval);
        if (b.pingTimeout !== undefined) state.pingTimeout = Number(b.pingTimeout);
        applyPingConfig();
        ok(send, res);
      },
      // {message, data?}: refuse every CONNECT with CONNECT_ERROR; {off: true} accepts again.
      "POST /__sim/socket/reject": (req, res, body) => {
        const b = body || {};
        state.reject = b.off ? null : { message: b.message || "unauthorized", data: b.data };
        ok(send, res);
      },
      // {downMs}: stops the Socket.IO server (connections drop, the port refuses) and
      // starts it again after downMs.
      "POST /__sim/socket/restart": (req, res, body) => {
        const downMs = Number((body || {}).downMs || 0);
        clearTimeout(restartTimer);
        stop(() => {
          restartTimer = setTimeout(() => {
            restartTimer = null;
            if (!io) start();
          }, downMs);
        });
        ok(send, res);
      },
    };
  }

  function reset() {
    state = freshState();
    if (!io && !restartTimer) start();
    applyPingConfig();
    if (io) io.disconnectSockets(true);
  }

  return {
    start,
    stop,
    reset,
    controlRoutes,
    sockets,
    onClientEvent: (hook) => clientEventHooks.push(hook),
    onAck: (event, fn) => {
      ackAnswers[event] = fn;
    },
    close: () => {
      clearTimeout(restartTimer);
      if (io) io.close();
    },
  };
}

module.exports = { createSocketSide };
