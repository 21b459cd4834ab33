#!/usr/bin/env node
// A browser participant for the meeting tests: LiveKit's own browser client (livekit-client, its
// bundled build served from this machine) in Debian's Chromium (headless, driven by
// playwright-core), with the browser's fake camera (its moving test picture) and a fake
// microphone that plays a steady 440 Hz tone, the way a guest joins a meeting from a browser. The
// browser trusts the simulator's CA through a private NSS database (its certificate checks stay
// on).
//
// Usage: participant.js --ca CA.pem
// Protocol: one JSON object a line. The test writes commands {"id": N, "cmd": NAME, "args": ...}
// on standard input and gets {"id": N, "ok": true, "result": ...} or {"id": N, "ok": false,
// "error": TEXT}; the participant writes events {"event": NAME, ...} as they happen,
// {"event": "ready"} first. Commands are the functions of window.participant in page.js (join,
// camera, microphone, data, stats, leave ...). It ends with its input.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const readline = require("readline");
const { execFileSync } = require("child_process");
const { chromium } = require("playwright-core");

const here = __dirname;
const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
};
const caFile = arg("--ca");
const out = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
const log = (text) => process.stderr.write(`browser-participant: ${text}\n`);

// Two seconds of a 440 Hz sine at half scale, 48 kHz mono, 16 bit: the fake microphone plays it
// in a loop (a whole number of periods, so the loop has no click).
function toneWav() {
  const rate = 48000;
  const samples = rate * 2;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 0.5 * 32767), i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const html = `<!doctype html><html><head><meta charset="utf-8"><title>browser participant</title>
<script src="/livekit-client.umd.js"></script><script src="/page.js"></script></head><body></body></html>`;

async function main() {
  if (!caFile || !fs.existsSync(caFile)) throw new Error("--ca names no file");
  const files = {
    "/": { type: "text/html", body: html },
    "/livekit-client.umd.js": { type: "text/javascript", body: fs.readFileSync(require.resolve("livekit-client"), "utf8") },
    "/page.js": { type: "text/javascript", body: fs.readFileSync(path.join(here, "page.js"), "utf8") },
  };
  const server = http.createServer((req, res) => {
    const f = files[req.url];
    if (!f) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": f.type, "Cache-Control": "no-store" });
    res.end(f.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

  // The browser's own home: its NSS database trusts the simulator's CA and nothing else of ours.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "browser-participant-"));
  const nssdb = path.join(home, ".pki", "nssdb");
  fs.mkdirSync(nssdb, { recursive: true });
  execFileSync("certutil", ["-d", `sql:${nssdb}`, "-N", "--empty-password"]);
  execFileSync("certutil", ["-d", `sql:${nssdb}`, "-A", "-t", "C,,", "-n", "tenant-sim-ca", "-i", caFile]);
  const tone = path.join(home, "tone.wav");
  fs.writeFileSync(tone, toneWav());

  const browser = await chromium.launch({
    executablePath: process.env.TESMO_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Its own home, and no D-Bus: the browser leaves the tests' session bus alone.
    env: { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: "disabled:" },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
      // WebRTC on loopback with the real addresses (no mDNS names), as on one machine; the fake
      // camera and microphone, allowed without asking.
      "--allow-loopback-in-peer-connection",
      "--disable-features=WebRtcHideLocalIpsWithMdns",
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      `--use-file-for-fake-audio-capture=${tone}`,
      // A page in the background keeps its timers and its media (headless pages count as hidden).
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
    ],
  });
  let closing = false;
  const shutdown = async (code) => {
    if (closing) return;
    closing = true;
    try {
      await browser.close();
    } catch (_) {}
    server.close();
    fs.rmSync(home, { recursive: true, force: true });
    process.exit(code);
  };
  browser.on("disconnected", () => {
    if (!closing) {
      log("the browser went away");
      shutdown(1);
    }
  });

  const page = await browser.newPage();
  page.on("console", (m) => {
    if (process.env.TESMO_BROWSER_PARTICIPANT_CONSOLE) log(`console ${m.type()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => log(`page error: ${e.message}`));
  await page.exposeFunction("report", (text) => out(JSON.parse(text)));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.participant && window.LivekitClient);
  out({ event: "ready", chromium: browser.version(), livekitClient: await page.evaluate(() => window.LivekitClient.version) });

  // Commands run as they come; the participant ends once its input has ended and every command
  // is answered.
  const input = readline.createInterface({ input: process.stdin });
  let pending = 0;
  let inputClosed = false;
  input.on("line", async (line) => {
    ++pending;
    let id = null;
    try {
      const msg = JSON.parse(line);
      id = msg.id;
      const result = await page.evaluate(({ cmd, args }) => {
        const f = window.participant[cmd];
        if (typeof f !== "function") throw new Error(`no command ${cmd}`);
        return f(args);
      }, { cmd: msg.cmd, args: msg.args === undefined ? null : msg.args });
      out({ id, ok: true, result: result === undefined ? null : result });
    } catch (e) {
      out({ id, ok: false, error: String(e && e.message ? e.message : e) });
    }
    if (--pending === 0 && inputClosed) shutdown(0);
  });
  input.on("close", () => {
    inputClosed = true;
    if (pending === 0) shutdown(0);
  });
  process.on("SIGTERM", () => shutdown(0));
}

main().catch((e) => {
  log(e.stack || String(e));
  process.exit(1);
});
