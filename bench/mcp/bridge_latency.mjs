// SPDX-License-Identifier: MIT
// How soon `orvane --mcp` picks up a reply: a stand-in application answers each request through
// the exchange directory and notes when its reply file appears and when the client removes it
// (which it does right after reading it). Also the whole tools/call round trip seen by the agent.
//
// Usage: node bridge_latency.mjs /path/to/orvane [calls]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const orvane = process.argv[2];
const calls = Number(process.argv[3] ?? 200);
if (!orvane || !fs.existsSync(orvane)) {
    console.error('usage: node bridge_latency.mjs /path/to/orvane [calls]');
    process.exit(2);
}
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-latency-'));
const directory = path.join(home, '.local/share/app.orvane.Orvane/AgentBridge');
fs.mkdirSync(directory, { recursive: true, mode: 0o700 });

const now = () => Number(process.hrtime.bigint()) / 1e6;
const pickup = []; // reply in place → reply removed by the client
const pending = new Map(); // reply name → time it was put in place

fs.watch(directory, (event, name) => {
    if (!name) return;
    if (name.endsWith('.request')) {
        const file = path.join(directory, name);
        let request;
        try {
            request = fs.readFileSync(file);
            fs.unlinkSync(file);
        } catch {
            return; // already taken
        }
        const reply = path.join(directory, name.replace(/\.request$/, '.reply'));
        const temporary = path.join(directory, `.${name}.tmp`);
        fs.writeFileSync(temporary, JSON.stringify({ result: { echoed: request.length } }));
        pending.set(path.basename(reply), now());
        fs.renameSync(temporary, reply);
    } else if (name.endsWith('.reply') && pending.has(name) && !fs.existsSync(path.join(directory, name))) {
        pickup.push(now() - pending.get(name));
        pending.delete(name);
    }
});

const server = spawn(orvane, ['--mcp'], {
    env: { HOME: home, PATH: process.env.PATH, USER: process.env.USER ?? 'root' },
    stdio: ['pipe', 'pipe', 'inherit'],
});
const lines = readline.createInterface({ input: server.stdout });
const roundTrips = [];
let sentAt = 0;
let id = 0;
const next = () => {
    if (id === calls) {
        server.stdin.end();
        return;
    }
    ++id;
    sentAt = now();
    server.stdin.write(
        JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'get_status', arguments: {} } }) + '\n',
    );
};
lines.on('line', (line) => {
    const reply = JSON.parse(line);
    if (reply.result?.isError !== false) throw new Error(`unexpected reply: ${line}`);
    roundTrips.push(now() - sentAt);
    setTimeout(next, 5); // let the watcher settle between calls
});
server.on('exit', () => {
    const stats = (values) => {
        const sorted = [...values].sort((a, b) => a - b);
        const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
        return `median ${at(0.5).toFixed(3)} ms, p90 ${at(0.9).toFixed(3)} ms, max ${sorted[sorted.length - 1].toFixed(3)} ms`;
    };
    console.log(`calls: ${roundTrips.length}`);
    console.log(`reply in place → removed by the client: ${stats(pickup)} (${pickup.length} seen)`);
    console.log(`tools/call round trip seen by the agent: ${stats(roundTrips)}`);
    fs.rmSync(home, { recursive: true, force: true });
    process.exit(0);
});
next();
