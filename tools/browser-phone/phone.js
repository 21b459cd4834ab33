#!/usr/bin/env node
// A standard browser phone for the call tests: Debian's Chromium (headless) running a page with
// JsSIP, the way people run a web softphone, registered with the simulator's SIP server over
// secure WebSocket. The browser trusts the simulator's CA through a private NSS database (its
// certificate checks stay on).
//
// Usage: phone.js --ca CA.pem
// Protocol: one JSON object a line. The test writes commands {"id": N, "cmd": NAME, "args": ...}
// on standard input and gets {"id": N, "ok": true, "result": ...} or {"id": N, "ok": false,
// "error": TEXT}; the phone writes events {"event": NAME, ...} as they happen, {"event": "ready"}
// first. Commands are the functions of window.phone in page.js. The phone ends with its input.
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
const log = (text) => process.stderr.write(`browser-phone: ${text}\n`);

// JsSIP and its few dependencies as one script for the page: each CommonJS module wrapped in a
// function, required by resolved path (the "browser" entry of a package where it has one).
function bundle(entry) {
  const modules = new Map();
  const resolveFile = (p) => {
    for (const c of [p, p + ".js", p + ".json", path.join(p, "index.js")]) {
      if (fs.existsSync(c) && fs.statSync(c).isFile()) return c;
    }
    throw new Error(`cannot resolve ${p}`);
  };
  const resolvePackage = (name, from) => {
    for (let dir = path.dirname(from); ; dir = path.dirname(dir)) {
      const pkgDir = path.join(dir, "node_modules", name);
      if (fs.existsSync(path.join(pkgDir, "package.json"))) {
        const pkg = JSON.parse(fs.readFileSync(path.join(pkgDir, "package.json"), "utf8"));
        const main = typeof pkg.browser === "string" ? pkg.browser : pkg.main || "index.js";
        return resolveFile(path.join(pkgDir, main));
      }
      if (dir === path.dirname(dir)) throw new Error(`cannot find package ${name}`);
    }
  };
  const add = (file) => {
    if (modules.has(file)) return;
    const source = fs.readFileSync(file, "utf8");
    const deps = {};
    modules.set(file, { source, deps });
    if (file.endsWith(".json")) return;
    for (const m of source.matchAll(/require\(\s*['"]([^'"]+)['"]\s*\)/g)) {
      const name = m[1];
      const target = name.startsWith(".") ? resolveFile(path.resolve(path.dirname(file), name)) : resolvePackage(name, file);
      deps[name] = target;
      add(target);
    }
  };
  add(entry);
  const ids = new Map([...modules.keys()].map((f, i) => [f, i]));
  const parts = [...modules].map(([file, { source, deps }]) => {
    const map = Object.fromEntries(Object.entries(deps).map(([n, f]) => [n, ids.get(f)]));
    const body = file.endsWith(".json") ? `module.exports = ${source};` : source;
    return `[function (require, module, exports) {\n${body}\n}, ${JSON.stringify(map)}]`;
  });
  return `(function () {
  var defs = [${parts.join(",\n")}];
  var cache = {};
  function load(id) {
    if (cache[id]) return cache[id].exports;
    var module = (cache[id] = { exports: {} });
    defs[id][0](function (name) {
      if (!(name in defs[id][1])) throw new Error("not bundled: " + name);
      return load(defs[id][1][name]);
    }, module, module.exports);
    return module.exports;
  }
  window.JsSIP = load(${ids.get(entry)});
})();`;
}

const html = `<!doctype html><html><head><meta charset="utf-8"><title>browser phone</title>
<script src="/jssip.js"></script><script src="/page.js"></script></head><body>browser phone</body></html>`;

async function main() {
  const t0 = Date.now();
  const mark = (what) => process.env.TESMO_BROWSER_PHONE_TIMES && log(`${Date.now() - t0} ms: ${what}`);
  if (!caFile || !fs.existsSync(caFile)) throw new Error("--ca names no file");
  const files = {
    "/": { type: "text/html", body: html },
    "/jssip.js": { type: "text/javascript", body: bundle(require.resolve("jssip/lib/JsSIP.js")) },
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
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "browser-phone-"));
  const nssdb = path.join(home, ".pki", "nssdb");
  fs.mkdirSync(nssdb, { recursive: true });
  execFileSync("certutil", ["-d", `sql:${nssdb}`, "-N", "--empty-password"]);
  execFileSync("certutil", ["-d", `sql:${nssdb}`, "-A", "-t", "C,,", "-n", "tenant-sim-ca", "-i", caFile]);

  mark("nss database");
  const browser = await chromium.launch({
    executablePath: process.env.TESMO_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Its own home, and no D-Bus: the browser leaves the tests' session bus (and the services
    // it would start there) alone.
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
      // WebRTC on loopback with the real addresses (no mDNS names), as on one machine; a fake
      // microphone, allowed without asking.
      "--allow-loopback-in-peer-connection",
      "--disable-features=WebRtcHideLocalIpsWithMdns",
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
    ],
  });
  mark("browser launched");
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
  mark("page made");
  page.on("console", (m) => {
    if (process.env.TESMO_BROWSER_PHONE_CONSOLE) log(`console ${m.type()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => log(`page error: ${e.message}`));
  await page.exposeFunction("report", (text) => out(JSON.parse(text)));
  mark("report exposed");
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.phone && window.JsSIP);
  mark("page ready");
  out({ event: "ready", chromium: browser.version() });

  // Commands run as they come; the phone ends once its input has ended and every command answered.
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
        const f = window.phone[cmd];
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
