// Drives the built tessaly-mcp with the official MCP TypeScript client, over stdio and over
// streamable HTTP, against the fake of the application's local API.
//   node mcp_interop.mjs <tessaly-mcp> <tessaly_fake_api>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [mcpPath, fakePath] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'tessaly-interop-'));
const env = { ...process.env, HOME: home, NO_COLOR: '1' };

function firstLine(stream, pattern) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: stream });
    const timer = setTimeout(() => reject(new Error(`no line matching ${pattern}`)), 15000);
    lines.on('line', (line) => {
      const m = line.match(pattern);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
  });
}

async function exercise(client, label) {
  const info = client.getServerVersion();
  assert.equal(info.name, 'tessaly-mcp', label);
  assert.ok(client.getInstructions().startsWith('Tessaly MCP Server'), label);
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.deepEqual(names, [...names].sort(), `${label}: tools sorted`);
  await client.ping();
  await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), /tool not found/, label);
  await assert.rejects(client.getPrompt({ name: 'no_such_prompt' }), /prompt 'no_such_prompt' not found/, label);
  // A tool with a handler answers its text.
  const types = await client.callTool({ name: 'list_event_types', arguments: {} });
  assert.equal(types.isError, false, label);
  assert.match(types.content[0].text, /hostClientConnected/, label);
  // A tool that asks the application answers the reply's result as pretty JSON.
  const host = await client.callTool({ name: 'get_host_info', arguments: {} });
  assert.equal(host.isError, false, label);
  assert.equal(JSON.parse(host.content[0].text).deviceId, '123456789', label);
  // Arguments that do not decode are a protocol error, and the server goes on.
  await assert.rejects(client.callTool({ name: 'mouse_click', arguments: { device_id: 'd', x: 'left', y: 1 } }),
    /failed to deserialize parameters/, label);
  const { resources } = await client.listResources();
  assert.ok(resources.some((r) => r.uri === 'tessaly://host'), label);
  return names.length;
}

function run(args, extraEnv = {}) {
  return new Promise((resolve) => {
    const child = spawn(mcpPath, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => resolve({ code, out, err }));
  });
}

// Start-up failures: the exit status says which kind, standard output stays empty.
const noApi = await run(['--ws-url', 'ws://127.0.0.1:1']);
assert.equal(noApi.code, 1);
assert.match(noApi.err, /^Error: "WebSocket connect failed: /);
assert.equal(noApi.out, '');
const open = await run(['--transport', 'http', '--host', '0.0.0.0', '--ws-url', 'ws://127.0.0.1:1']);
assert.equal(open.code, 2, 'listening beyond loopback needs a token');
assert.match(open.err, /TESSALY_HTTP_TOKEN/);
const badOption = await run(['--transport', 'HTTP']);
assert.equal(badOption.code, 2);

const fake = spawn(fakePath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
// The fake prints its URL, then one line per request it received.
const fakeRequests = [];
const fakeReady = new Promise((resolve) => {
  createInterface({ input: fake.stdout }).on('line', (line) => {
    if (line.startsWith('request ')) fakeRequests.push(JSON.parse(line.slice(8)));
    else if (/^ws:\/\//.test(line)) resolve(line);
  });
});
const requestsSince = (n) => fakeRequests.slice(n).filter((r) => r.method !== 'listConnections');

// A session of an agent: connect, look, act, record a workflow, stop, replay it.
async function session(client) {
  const text = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    assert.equal(r.isError, false, `${name}: ${r.content[0].text}`);
    return r.content[0].text;
  };
  const before = fakeRequests.length;
  await text('connect_device', { device_id: '123456789', access_code: 'abc123', show_window: false });
  const shot = JSON.parse(await text('screenshot', { device_id: 's1', max_width: 640 }));
  assert.equal(shot.width, 1920);
  const started = JSON.parse(await text('start_recording', { name: 'login', device_id: 's1' }));
  assert.equal(started.status, 'recording');
  assert.equal(await text('mouse_click', { device_id: 's1', x: 10.5, y: 20 }), 'Clicked at (11, 20)');
  assert.equal(await text('keyboard_type', { device_id: 's1', text: 'hello' }), 'Typed: hello');
  const saved = JSON.parse(await text('stop_recording', { device_id: 's1', tags: ['demo'] }));
  assert.deepEqual(saved.steps.map((s) => s.tool_name), ['mouse_click', 'keyboard_type']);
  const report = JSON.parse(await text('replay_workflow', { workflow_id: started.workflow_id, device_id: 's2' }));
  assert.equal(report.completed_steps, 2);
  assert.equal(report.failed_step, null);
  assert.deepEqual(requestsSince(before), [
    { method: 'connectToHost', params: { accessCode: 'abc123', deviceId: '123456789', showWindow: false } },
    { method: 'screenshot', params: { deviceId: 's1', format: 'jpeg', maxWidth: 640, quality: 80 } },
    { method: 'mouseClick', params: { button: 'left', deviceId: 's1', x: 11, y: 20 } },
    { method: 'keyboardType', params: { deviceId: 's1', text: 'hello' } },
    { method: 'mouseClick', params: { button: 'left', deviceId: 's2', x: 11, y: 20 } },
    { method: 'keyboardType', params: { deviceId: 's2', text: 'hello' } },
  ]);
}

try {
  const wsUrl = await fakeReady;

  // A store that cannot be opened ends start-up with its own text; the later stores stay untouched.
  const blocked = mkdtempSync(join(tmpdir(), 'tessaly-interop-blocked-'));
  mkdirSync(join(blocked, '.tessaly'));
  writeFileSync(join(blocked, '.tessaly', 'memory'), 'not a folder');
  const noStore = await run(['--ws-url', wsUrl], { HOME: blocked });
  assert.equal(noStore.code, 1);
  assert.match(noStore.err, /^Error: "Failed to init memory store: /m);
  assert.equal(existsSync(join(blocked, '.tessaly', 'workflows')), false);
  assert.equal(existsSync(join(blocked, '.tessaly', 'trust')), false);
  rmSync(blocked, { recursive: true, force: true });

  // stdio: the client starts the server, nothing but JSON-RPC on its standard output.
  const stdio = new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env, stderr: 'inherit' });
  const stdioClient = new Client({ name: 'interop', version: '1.0.0' });
  await stdioClient.connect(stdio);
  const count = await exercise(stdioClient, 'stdio');
  await session(stdioClient);
  await stdioClient.close();

  // Streamable HTTP: a session from initialize to its end.
  const server = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
    { env: { ...env, TESSALY_LOG: 'tessaly_mcp::http_transport=info' }, stdio: ['pipe', 'inherit', 'pipe'] });
  const exited = new Promise((resolve) => server.on('exit', (code) => resolve(code)));
  const [, address] = await firstLine(server.stderr, /MCP HTTP server listening on (http:\/\/\S+)/);
  server.stderr.resume();
  const transport = new StreamableHTTPClientTransport(new URL(`${address}/mcp`));
  const httpClient = new Client({ name: 'interop', version: '1.0.0' });
  await httpClient.connect(transport);
  assert.ok(transport.sessionId, 'a session id');
  assert.equal(await exercise(httpClient, 'http'), count);
  const sessionId = transport.sessionId;
  await transport.terminateSession();
  const stale = await fetch(`${address}/mcp`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', 'mcp-session-id': sessionId },
    body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'ping' }),
  });
  assert.equal(stale.status, 404, 'an ended session is unknown');
  await httpClient.close();
  server.stdin.end();  // the server stops when its standard input ends
  assert.equal(await exited, 0);

  // Ctrl-C (and the staged stop's SIGTERM) shut the HTTP server down in order, status 0, while
  // its standard input stays open.
  for (const signal of ['SIGINT', 'SIGTERM']) {
    const child = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
      { env: { ...env, TESSALY_LOG: 'tessaly_mcp::http_transport=info' }, stdio: ['pipe', 'ignore', 'pipe'] });
    const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    await firstLine(child.stderr, /MCP HTTP server listening on/);
    const shutdown = firstLine(child.stderr, /Shutting down HTTP server\.\.\./);
    child.kill(signal);
    await shutdown;
    assert.equal(await ended, 0, signal);
    child.stdin.end();
  }
  console.log(`interop ok: ${count} tools over stdio and streamable HTTP`);
} finally {
  fake.stdin.end();
  rmSync(home, { recursive: true, force: true });
}
