#!/usr/bin/env node
// The peer's figure for the Socket.IO inbound benchmark: Node's own socket.io-parser (the one
// the tenant simulator runs) decodes the same frames that socket_inbound_benchmark decodes,
// and, as the program does on dispatch, reads an argument that is JSON text.
//
//   node tests/realtime/socketio_parser_peer_bench.js build/bin/socket_inbound_benchmark
//
// The frames come from the benchmark program itself (--write_frames), so both sides read
// byte for byte the same text. Prints the median time per frame of several rounds.
// "decode" is the packet alone (a board stays JSON text); "decode+dispatch" also parses the
// board, which is what socket_inbound_benchmark's BM_DecodeAndReadBoard_QueueCallboard and
// BM_QueueCallboardFrame do (our reader reads the board in the packet's pass).
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const parser = require(path.join(__dirname, '../../tools/tenant-sim/node_modules/socket.io-parser'));

const program = process.argv[2];
if (!program) {
  console.error('usage: socketio_parser_peer_bench.js PATH/TO/socket_inbound_benchmark');
  process.exit(2);
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sio-frames-'));
execFileSync(program, [`--write_frames=${dir}`], { stdio: 'inherit' });

function measure(frame, dispatch) {
  // The Engine.IO "4" goes before the Socket.IO packet, as the benchmark's frames carry it.
  const packet = frame.slice(1);
  let delivered = 0;
  const decoder = new parser.Decoder();
  decoder.on('decoded', (p) => {
    if (!dispatch) {
      delivered += p.data.length;
      return;
    }
    // The program's readers take a list or an object sent as JSON text, as here.
    const arg = p.data[1];
    const value = typeof arg === 'string' ? JSON.parse(arg) : arg;
    delivered += Array.isArray(value) ? value.length : Object.keys(value).length;
  });
  const run = (n) => {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < n; i++) decoder.add(packet);
    return Number(process.hrtime.bigint() - t0) / n / 1000;  // µs per frame
  };
  run(2000);  // warm up the JIT
  const rounds = [];
  for (let r = 0; r < 9; r++) {
    let n = 200;
    while (true) {
      const t0 = process.hrtime.bigint();
      const us = run(n);
      if (Number(process.hrtime.bigint() - t0) > 2e8) {
        rounds.push(us);
        break;
      }
      n *= 2;
    }
  }
  if (delivered === 0) throw new Error('nothing was decoded');
  rounds.sort((a, b) => a - b);
  return rounds[Math.floor(rounds.length / 2)];
}

for (const file of fs.readdirSync(dir).sort()) {
  const frame = fs.readFileSync(path.join(dir, file), 'utf8');
  const name = path.basename(file, '.txt');
  console.log(`${name.padEnd(28)} bytes=${Buffer.byteLength(frame)}  decode=${measure(frame, false).toFixed(2)} us` +
              `  decode+dispatch=${measure(frame, true).toFixed(2)} us`);
}
fs.rmSync(dir, { recursive: true });
