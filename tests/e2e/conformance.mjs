// SPDX-License-Identifier: MIT
// Protocol conformance of `orvane --mcp` with the official MCP TypeScript SDK client, started the
// way agents start it: over stdio, with a stripped environment. A small responder stands in for
// the application and answers through the exchange directory; without it the call times out.
//
// Usage: node conformance.mjs /path/to/orvane
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const orvane = process.argv[2];
assert.ok(orvane && fs.existsSync(orvane), `usage: node conformance.mjs /path/to/orvane (got ${orvane})`);

const TIMEOUT_TEXT =
    'Orvane did not respond. Open this app edition and enable Allow agent control. ' +
    'Request expired; check status before retrying.';

// Answers every request file in `directory` with `answer(request)` until stopped, the way the
// application does: read, remove the request, write the reply atomically.
function startResponder(directory, answer) {
    const seen = [];
    let stopped = false;
    const scan = () => {
        if (stopped) return;
        let names = [];
        try {
            names = fs.readdirSync(directory).filter((name) => name.endsWith('.request'));
        } catch {
            // not created yet: the first call creates it
        }
        for (const name of names) {
            const file = path.join(directory, name);
            let request;
            try {
                request = JSON.parse(fs.readFileSync(file, 'utf8'));
                fs.unlinkSync(file);
            } catch {
                continue;
            }
            seen.push({ name, request });
            const reply = path.join(directory, name.replace(/\.request$/, '.reply'));
            const temporary = path.join(directory, `.${name}.${process.pid}.tmp`);
            fs.writeFileSync(temporary, JSON.stringify(answer(request)));
            fs.renameSync(temporary, reply);
        }
        timer = setTimeout(scan, 10);
    };
    let timer = setTimeout(scan, 0);
    return {
        seen,
        stop() {
            stopped = true;
            clearTimeout(timer);
        },
    };
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-conformance-'));
const exchange = path.join(home, '.local', 'share', 'app.orvane.Orvane', 'AgentBridge');

const transport = new StdioClientTransport({
    command: orvane,
    args: ['--mcp'],
    // Only what agents commonly pass on; the SDK's own defaults are switched off.
    env: {
        HOME: home,
        PATH: process.env.PATH ?? '/usr/bin:/bin',
        USER: process.env.USER ?? 'root',
        LOGNAME: undefined,
        SHELL: undefined,
        TERM: undefined,
    },
    stderr: 'pipe',
});
let stderr = '';
transport.stderr?.on('data', (chunk) => (stderr += chunk));

// Keep every message the server sends, to check the negotiation on the wire.
const received = [];
let deliver;
Object.defineProperty(transport, 'onmessage', {
    configurable: true,
    get: () => deliver,
    set(handler) {
        deliver = (message, extra) => {
            received.push(message);
            handler?.(message, extra);
        };
    },
});

const client = new Client({ name: 'orvane-conformance', version: '1.0.0' });
const clientErrors = [];
client.onerror = (error) => clientErrors.push(error);

let responder;
try {
    await client.connect(transport);

    const initialize = received.find((message) => message.id !== undefined && message.result?.protocolVersion);
    assert.ok(initialize, 'no initialize reply seen');
    assert.equal(initialize.result.protocolVersion, '2025-11-25');
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(client.getServerVersion()?.name, 'orvane');
    assert.match(client.getServerVersion()?.version ?? '', /^\d+\.\d+/);
    assert.equal(
        client.getInstructions(),
        'Local computer control only. Ask the user before starting or scheduling. App must remain open. ' +
            'Does not wake a sleeping computer.',
    );

    // The SDK validates the listing against its own schema; check what it holds as well.
    const { tools } = await client.listTools();
    assert.deepEqual(
        tools.map((tool) => tool.name),
        ['get_status', 'turn_on', 'turn_off', 'schedule', 'list_schedules', 'cancel_schedule'],
    );
    for (const tool of tools) {
        assert.equal(tool.inputSchema.type, 'object', tool.name);
        assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
        assert.ok(Array.isArray(tool.inputSchema.required), tool.name);
        assert.equal(typeof tool.description, 'string', tool.name);
        assert.deepEqual(Object.keys(tool.annotations).sort(), ['destructiveHint', 'openWorldHint', 'readOnlyHint']);
    }
    assert.match(tools[3].description, /one on\/off action/);
    assert.deepEqual(tools[1].inputSchema.properties.duration_minutes.enum, [0, 15, 30, 60, 120, 240, 480]);

    assert.deepEqual(await client.ping(), {});

    // A tool call carried through the exchange directory to the stand-in application.
    const payload = { active: true, deadline: '2026-12-16T15:00:00Z', note: 'on/off' };
    responder = startResponder(exchange, (request) =>
        request.name === 'turn_on' ? { result: payload } : { error: 'Enable Allow agent control in Orvane first.' },
    );
    const started = await client.callTool({ name: 'turn_on', arguments: { duration_minutes: 30 } });
    assert.equal(started.isError, false);
    assert.deepEqual(started.structuredContent, payload);
    assert.equal(started.content.length, 1);
    assert.equal(started.content[0].type, 'text');
    assert.deepEqual(JSON.parse(started.content[0].text), payload);
    assert.equal(responder.seen.length, 1);
    assert.match(responder.seen[0].name, /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.request$/);
    assert.deepEqual(responder.seen[0].request.arguments, { duration_minutes: 30 });
    assert.equal(typeof responder.seen[0].request.expires, 'number');

    const refused = await client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(refused.isError, true);
    assert.deepEqual(refused.content, [{ type: 'text', text: 'Enable Allow agent control in Orvane first.' }]);
    assert.equal(refused.structuredContent, undefined);

    // An unknown tool is a protocol error, raised by the SDK.
    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), /Invalid tool or arguments/);

    // Without the application the call comes back as an error result after the time limit.
    responder.stop();
    const before = Date.now();
    const timedOut = await client.callTool({ name: 'get_status', arguments: {} }, undefined, { timeout: 30000 });
    assert.ok(Date.now() - before >= 4900, 'the call gave up early');
    assert.equal(timedOut.isError, true);
    assert.deepEqual(timedOut.content, [{ type: 'text', text: TIMEOUT_TEXT }]);
    assert.deepEqual(fs.readdirSync(exchange), [], 'files left in the exchange directory');
    assert.equal(fs.statSync(exchange).mode & 0o777, 0o700);

    assert.deepEqual(clientErrors, []);
    await client.close();
    // Standard error carries only the one warning of the call that no application answered.
    assert.match(stderr, /^orvane\.bridge: no reply to get_status [^\n]*\n$/, 'unexpected standard error: ' + stderr);
    console.log('MCP conformance: all checks passed');
} finally {
    responder?.stop();
    await client.close().catch(() => {});
    fs.rmSync(home, { recursive: true, force: true });
}
