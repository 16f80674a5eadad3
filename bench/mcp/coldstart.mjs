// SPDX-License-Identifier: MIT
// Cold start: from spawning the server to the initialize reply on its standard output, for
// `orvane --mcp` and the reference Node server side by side (runs alternate, ratios are paired).
// Then the command line: `orvane status` from spawn to exit, without an application (answered
// from the instance lock) and with a headless application running with agent control on.
//
// Usage: node coldstart.mjs /path/to/orvane [runs]
// Needs `npm ci` in this folder for @modelcontextprotocol/server-everything.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const orvane = process.argv[2];
const runs = Number(process.argv[3] ?? 20);
if (!orvane || !fs.existsSync(orvane)) {
    console.error('usage: node coldstart.mjs /path/to/orvane [runs]');
    process.exit(2);
}
const reference = path.join(here, 'node_modules/@modelcontextprotocol/server-everything/dist/index.js');
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-'));
const environment = { HOME: home, PATH: process.env.PATH, USER: process.env.USER ?? 'root' };

const initialize =
    JSON.stringify({
        jsonrpc: '2.0',
        id: 1,
        method: 'initialize',
        params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '0' } },
    }) + '\n';

// Milliseconds from spawn to the first complete line that answers id 1.
function once(command, args) {
    return new Promise((resolve, reject) => {
        const start = process.hrtime.bigint();
        const child = spawn(command, args, { env: environment, stdio: ['pipe', 'pipe', 'ignore'] });
        let buffer = '';
        let done = false;
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            buffer += chunk;
            let newline;
            while (!done && (newline = buffer.indexOf('\n')) >= 0) {
                const line = buffer.slice(0, newline);
                buffer = buffer.slice(newline + 1);
                if (line.includes('"id":1') && line.includes('"protocolVersion"')) {
                    done = true;
                    const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
                    child.stdin.end();
                    child.kill('SIGTERM');
                    child.once('exit', () => resolve(elapsed));
                }
            }
        });
        child.on('error', reject);
        child.on('exit', (code) => {
            if (!done) reject(new Error(`${command} exited (${code}) before answering`));
        });
        child.stdin.write(initialize);
    });
}

const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
    return { min: sorted[0], median, max: sorted[sorted.length - 1] };
};
const format = ({ min, median, max }) => `median ${median.toFixed(2)} ms (min ${min.toFixed(2)}, max ${max.toFixed(2)})`;

// One warm-up each, not counted.
await once(orvane, ['--mcp']);
await once(process.execPath, [reference, 'stdio']);

const a = [];
const b = [];
const ratios = [];
for (let i = 0; i < runs; ++i) {
    const x = await once(orvane, ['--mcp']);
    const y = await once(process.execPath, [reference, 'stdio']);
    a.push(x);
    b.push(y);
    ratios.push(y / x);
}
// Milliseconds from spawn to exit of `orvane ARGS`, which must exit with `expected`.
function command(args, expected) {
    return new Promise((resolve, reject) => {
        const start = process.hrtime.bigint();
        const child = spawn(orvane, args, { env: environment, stdio: ['ignore', 'ignore', 'ignore'] });
        child.on('error', reject);
        child.on('exit', (code) => {
            const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
            if (code !== expected) reject(new Error(`orvane ${args.join(' ')} exited ${code}, not ${expected}`));
            else resolve(elapsed);
        });
    });
}

async function commandRuns(args, expected) {
    await command(args, expected);
    const times = [];
    for (let i = 0; i < runs; ++i) times.push(await command(args, expected));
    return times;
}

const notRunning = await commandRuns(['status'], 3);

// A headless application (no DISPLAY) in the same HOME, with agent control on.
fs.mkdirSync(path.join(home, '.config/orvane'), { recursive: true });
fs.writeFileSync(path.join(home, '.config/orvane/orvane.conf'), '[General]\nagentControlEnabled=true\nhasLaunched=true\n');
const app = spawn(orvane, [], { env: environment, stdio: ['ignore', 'ignore', 'pipe'] });
await new Promise((resolve, reject) => {
    let said = '';
    app.stderr.setEncoding('utf8');
    app.stderr.on('data', (chunk) => {
        said += chunk;
        if (said.includes('running headless')) resolve();
    });
    app.on('exit', (code) => reject(new Error(`the application exited (${code}): ${said}`)));
});
const exchange = path.join(home, '.local/share/app.orvane.Orvane/AgentBridge');
while (!fs.existsSync(exchange)) await new Promise((resolve) => setTimeout(resolve, 20));
const running = await commandRuns(['status'], 0);
const runningJson = await commandRuns(['status', '--json'], 0);
app.removeAllListeners('exit');
app.kill('SIGTERM');
await new Promise((resolve) => app.once('exit', resolve));

fs.rmSync(home, { recursive: true, force: true });

console.log(`runs: ${runs} each, alternating`);
console.log(`orvane --mcp                          ${format(stats(a))}`);
console.log(`server-everything (node, stdio)       ${format(stats(b))}`);
const r = stats(ratios);
console.log(`reference / orvane, paired            median ${r.median.toFixed(1)}x (min ${r.min.toFixed(1)}x, max ${r.max.toFixed(1)}x)`);
console.log(`orvane status, not running (exit 3)   ${format(stats(notRunning))}`);
console.log(`orvane status, application running    ${format(stats(running))}`);
console.log(`orvane status --json, running         ${format(stats(runningJson))}`);
