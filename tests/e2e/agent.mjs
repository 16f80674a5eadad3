// SPDX-License-Identifier: MIT
// An agent as the end-to-end tests see it: the official MCP TypeScript SDK client driving
// `orvane --mcp` over stdio, against the running application.
//
//   node agent.mjs /path/to/orvane script
//     Reads one tool call per line on standard input, {"name": ..., "arguments": {...}}, and
//     prints one line per call: {"isError": bool, "text": "...", "structured": {...}}.
//     Prints {"ready": true} once connected. Ends when its input ends.
//   node agent.mjs /path/to/orvane load CLIENTS CALLS
//     CLIENTS clients (each its own `orvane --mcp`) call at once, CALLS calls each, and one line
//     sums up: {"answered": n, "failures": [...]}.
//
// HOME and XDG_DATA_HOME come from the test, so both processes meet in the same exchange directory.
import readline from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [orvane, mode, ...rest] = process.argv.slice(2);

async function connect(label) {
    const transport = new StdioClientTransport({
        command: orvane,
        args: ['--mcp'],
        env: {
            HOME: process.env.HOME,
            XDG_DATA_HOME: process.env.XDG_DATA_HOME,
            PATH: process.env.PATH ?? '/usr/bin:/bin',
        },
        stderr: 'inherit',
    });
    const client = new Client({ name: `orvane-e2e-${label}`, version: '1.0.0' });
    await client.connect(transport);
    return client;
}

function summary(result) {
    return {
        isError: result.isError === true,
        text: result.content?.[0]?.text ?? '',
        structured: result.structuredContent ?? null,
    };
}

async function script() {
    const client = await connect('script');
    console.log(JSON.stringify({ ready: true }));
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        if (!line.trim()) continue;
        const call = JSON.parse(line);
        try {
            const result = await client.callTool(
                { name: call.name, arguments: call.arguments ?? {} },
                undefined,
                { timeout: 60000 },
            );
            console.log(JSON.stringify(summary(result)));
        } catch (error) {
            console.log(JSON.stringify({ isError: true, text: `client error: ${error.message}`, structured: null }));
        }
    }
    await client.close();
}

const overtaken = 'A later request replaced this one while the session was starting; check status.';

async function load(clients, calls) {
    const failures = [];
    let answered = 0;
    const tools = [
        { name: 'get_status', arguments: {} },
        { name: 'list_schedules', arguments: {} },
        { name: 'turn_on', arguments: { duration_minutes: 15 } },
        { name: 'turn_off', arguments: {} },
    ];
    const connected = await Promise.all(Array.from({ length: clients }, (_, i) => connect(`load-${i}`)));
    await Promise.all(
        connected.map(async (client, i) => {
            for (let n = 0; n < calls; ++n) {
                const call = tools[(i + n) % tools.length];
                try {
                    const result = summary(await client.callTool(call, undefined, { timeout: 60000 }));
                    // A turn_on that another agent's turn_off overtook while it was starting says so.
                    if (call.name === 'turn_on' && result.isError && result.text === overtaken) ++answered;
                    else if (result.isError || typeof result.structured?.active !== 'boolean')
                        failures.push({ client: i, call: n, tool: call.name, text: result.text });
                    else ++answered;
                } catch (error) {
                    failures.push({ client: i, call: n, tool: call.name, text: `client error: ${error.message}` });
                }
            }
        }),
    );
    await Promise.all(connected.map((client) => client.close()));
    console.log(JSON.stringify({ answered, failures }));
}

if (mode === 'script') await script();
else if (mode === 'load') await load(Number(rest[0]), Number(rest[1]));
else {
    console.error('usage: node agent.mjs ORVANE script | load CLIENTS CALLS');
    process.exit(2);
}
