// Drives the built tessaly-mcp with the official MCP TypeScript client, over stdio and over
// streamable HTTP, against the fake of the application's local API.
//   node mcp_interop.mjs <tessaly-mcp> <tessaly_fake_api>
import { Client } from './mcp_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { request as httpRequest } from 'node:http';
import { createInterface } from 'node:readline';
import { poll } from './poll.mjs';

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

const accept = 'application/json, text/event-stream';
const longWait = (id) => ({ jsonrpc: '2.0', id, method: 'tools/call',
  params: { name: 'wait_for_event', arguments: { event: 'neverSent', timeout_ms: 9007199254740991 } } });
// A call the fake holds (it answers after ten minutes), of the same kind as a wait: its line at
// the fake tells that tessaly-mcp took the call and has it running. `batch` names a group of them.
const heldCall = (id, batch) => ({ jsonrpc: '2.0', id, method: 'tools/call',
  params: { name: 'skill_exec', arguments: { device_id: 's1', tool: 'slow', args: { delay_ms: 600000, batch } } } });

function post(address, body, headers = {}, signal = undefined) {
  return fetch(`${address}/mcp`, {
    method: 'POST', signal,
    headers: { 'content-type': 'application/json', accept, ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

async function openSession(address, protocolVersion = '2025-06-18', headers = {}) {
  const res = await post(address, { jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } }, headers);
  assert.equal(res.status, 200);
  await res.text();
  return res.headers.get('mcp-session-id');
}

// A request with a Host header of our choosing (fetch does not let us set it).
function statusWithHost(address, host) {
  const url = new URL(`${address}/health`);
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: url.hostname, port: url.port, path: url.pathname, headers: { host } }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });
}

async function startHttp(wsUrl, extraEnv = {}) {
  const child = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
    { env: { ...env, TESSALY_LOG: 'tessaly_mcp::http_transport=info', ...extraEnv }, stdio: ['pipe', 'ignore', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const [, address] = await firstLine(child.stderr, /MCP HTTP server listening on (http:\/\/\S+)/);
  child.stderr.resume();
  return { child, exited, address };
}

async function stopWithin(server, ms, label) {
  const started = Date.now();
  server.child.stdin.end();
  assert.equal(await server.exited, 0, label);
  assert.ok(Date.now() - started < ms, `${label}: stopped in ${Date.now() - started} ms`);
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
// (tessaly-mcp's cancellations of requests it gave up are checked where they matter)
const requestsSince = (n) => fakeRequests.slice(n).filter((r) => r.method !== 'listConnections' && r.method !== 'cancelRequest');
// The fake's lines arrive on its standard output, which may trail its answers: wait for them.
async function requestsSinceAtLeast(n, count) {
  return poll(() => requestsSince(n), (sent) => sent.length >= count, 30000, 10);
}
// A group of held calls: reached(n) waits until the fake holds n of them, cancelled(n) until it
// was sent n cancellations since the group began.
function heldGroup(batch) {
  const from = fakeRequests.length;
  const since = (pick) => () => fakeRequests.slice(from).filter(pick).length;
  const until = async (count, seen, what) =>
    assert.equal(await poll(seen, (n) => n >= count, 30000, 10), count, `${what} of the ${batch} calls at the fake`);
  return {
    call: (id) => heldCall(id, batch),
    reached: (count) => until(count, since((r) => r.method === 'skillExec' && r.params.args?.batch === batch), 'requests'),
    cancelled: (count) => until(count, since((r) => r.method === 'cancelRequest'), 'cancellations'),
  };
}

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
  // Under the default policy each input, live or replayed, is first put to the person (the fake
  // approves), under the name it was called by.
  const asked = (r) => (r.method === 'requestConfirmation'
    ? { asked: r.params.tool_name, deviceId: r.params.deviceId, risk: r.params.risk_level } : r);
  assert.deepEqual((await requestsSinceAtLeast(before, 10)).map(asked), [
    { method: 'connectToHost', params: { accessCode: 'abc123', deviceId: '123456789', showWindow: false } },
    { method: 'screenshot', params: { deviceId: 's1', format: 'jpeg', maxWidth: 640, quality: 80 } },
    { asked: 'mouse_click', deviceId: 's1', risk: 'medium' },
    { method: 'mouseClick', params: { button: 'left', deviceId: 's1', x: 11, y: 20 } },
    { asked: 'keyboard_type', deviceId: 's1', risk: 'medium' },
    { method: 'keyboardType', params: { deviceId: 's1', text: 'hello' } },
    { asked: 'mouse_click', deviceId: 's2', risk: 'medium' },
    { method: 'mouseClick', params: { button: 'left', deviceId: 's2', x: 11, y: 20 } },
    { asked: 'keyboard_type', deviceId: 's2', risk: 'medium' },
    { method: 'keyboardType', params: { deviceId: 's2', text: 'hello' } },
  ]);
}

// What the answers of one stdio session must tell truly: a failing skill, calls the client
// cancels, answers too large for the client, a copied workflow file.
async function truthfulAnswers(client, tessalyDir) {
  const call = (name, args, options) => client.callTool({ name, arguments: args }, undefined, options);
  const text = (r) => r.content[0].text;
  const dev = { device_id: 's1' };

  // A skill that fails is a failure: in the reply, the audit and the history.
  const failed = await call('skill_exec', { ...dev, tool: 'fail', args: { path: '/nonexistent/file' } });
  assert.equal(failed.isError, true, text(failed));
  assert.match(JSON.parse(text(failed)).error, /No such file/);
  const history = JSON.parse(text(await call('search_operation_history', { ...dev, tool_name: 'fail' })));
  assert.equal(history[0].success, false);

  // A call its client cancels is not recorded as a time-out: once sent, its outcome is unknown (it
  // may have run); cancelled while it waited for the person, it was not done.
  const before = fakeRequests.length;
  for (const [tool, args] of [['slow', { delay_ms: 3000 }], ['run_command', { command: 'echo hi', delay_ms: 10000 }]]) {
    const abort = new AbortController();
    const pending = call('skill_exec', { ...dev, tool, args }, { signal: abort.signal });
    await requestsSinceAtLeast(fakeRequests.length - 1, 1);
    const method = tool === 'slow' ? 'skillExec' : 'requestConfirmation';
    await poll(() => requestsSince(before), (sent) => sent.some((r) => r.method === method && (r.params.tool ?? r.params.tool_name) === tool),
      30000, 10);
    abort.abort();
    await assert.rejects(pending);
  }
  const audit = async () => JSON.parse(text(await call('get_audit_log', { ...dev, limit: 10 })));
  const rows = await poll(audit, (found) => found.some((r) => r.tool_name === 'run_command'), 30000, 20);
  assert.equal(rows.find((r) => r.tool_name === 'slow').outcome, 'outcome unknown: cancelled after it was sent', JSON.stringify(rows));
  assert.equal(rows.find((r) => r.tool_name === 'run_command').action, 'cancelled', JSON.stringify(rows));
  // The confirmation given up is withdrawn at the application by its id.
  const sent = await requestsSinceAtLeast(before, 3);
  const asked = sent.find((r) => r.method === 'requestConfirmation');
  assert.ok(asked, JSON.stringify(sent));
  assert.deepEqual(sent.find((r) => r.method === 'resolveConfirmation')?.params,
    { approved: false, confirmation_id: asked.params.confirmation_id, reason: 'cancelled' });
  // Both requests given up are cancelled at the application too.
  const cancels = () => fakeRequests.slice(before).filter((r) => r.method === 'cancelRequest').length;
  assert.equal(await poll(cancels, (n) => n >= 2, 30000, 20), 2);
  const slowRow = JSON.parse(text(await call('search_operation_history', { ...dev, tool_name: 'slow' })))[0];
  assert.equal(slowRow.error_message, 'outcome unknown: cancelled after it was sent');
  assert.equal(slowRow.result_summary, 'outcome unknown: cancelled after it was sent');
  // Not a failure to learn from.
  const failures = JSON.parse(text(await call('get_failure_memory', { ...dev, tool_name: 'slow' })));
  assert.deepEqual(failures, [], JSON.stringify(failures));

  // Answers larger than 8 MiB are errors that say how to ask for less; the session goes on and
  // the recording in progress is kept. 4 MiB of newlines were 12 MiB once escaped twice.
  const started = JSON.parse(text(await call('start_recording', { name: 'big', ...dev })));
  for (const args of [{ bytes: 9 * 1024 * 1024, fill: 'A' }, { bytes: 4 * 1024 * 1024, fill: '\n' }]) {
    const big = await call('skill_exec', { ...dev, tool: 'big', args });
    assert.equal(big.isError, true, text(big).slice(0, 200));
    assert.match(text(big), /^Error: the answer of skill_exec is \d+ bytes, more than the 8388608 bytes .*a shorter file/);
  }
  const typed = await call('keyboard_type', { ...dev, text: 'x'.repeat(10 * 1024 * 1024) });
  assert.equal(typed.isError, true);
  assert.match(text(typed), /nothing was typed/);
  assert.equal(text(await call('mouse_move', { ...dev, x: 1, y: 2 })), 'Moved to (1, 2)');
  const saved = JSON.parse(text(await call('stop_recording', dev)));
  assert.equal(saved.id, started.workflow_id);
  assert.deepEqual(saved.steps.map((s) => s.tool_name), ['big', 'big', 'mouse_move']);

  // A copied workflow file is a workflow of its own: list, get and delete agree.
  copyFileSync(join(tessalyDir, 'workflows', `${saved.id}.json`), join(tessalyDir, 'workflows', 'copy.json'));
  const listed = JSON.parse(text(await call('list_workflows', {}))).map((w) => w.id);
  assert.equal(new Set(listed).size, listed.length, listed.join());
  assert.ok(listed.includes('copy') && listed.includes(saved.id), listed.join());
  assert.equal(JSON.parse(text(await call('get_workflow', { workflow_id: 'copy' }))).id, 'copy');
  assert.equal(text(await call('delete_workflow', { workflow_id: 'copy' })), '{"success":true}');
  assert.equal(JSON.parse(text(await call('get_workflow', { workflow_id: saved.id }))).id, saved.id);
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

  // A damaged store is moved aside with a warning naming it, and the server starts afresh.
  const tessalyDir = join(home, '.tessaly');
  mkdirSync(join(tessalyDir, 'memory'), { recursive: true });
  const damaged = join(tessalyDir, 'memory', 'device_memory.db');
  writeFileSync(damaged, Buffer.alloc(4096, 0x11));

  // stdio: the client starts the server, nothing but JSON-RPC on its standard output.
  const stdio = new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl],
    env: { ...env, TESSALY_LOG: 'tessaly_mcp::storage=warn' }, stderr: 'pipe' });
  let stdioErr = '';
  stdio.stderr.on('data', (d) => { stdioErr += d; process.stderr.write(d); });
  const stdioClient = new Client({ name: 'interop', version: '1.0.0' });
  await stdioClient.connect(stdio);
  const count = await exercise(stdioClient, 'stdio');
  assert.ok(stdioErr.includes(`memory db ${damaged} is damaged`), stdioErr);
  assert.equal(readdirSync(join(tessalyDir, 'memory')).filter((f) => f.startsWith('device_memory.db.corrupt-')).length, 1);
  await session(stdioClient);
  await truthfulAnswers(stdioClient, tessalyDir);
  // Calls the client cancels give their slots back: 80 cancelled waits, more than a session may
  // have in flight, and the next call still runs.
  for (let i = 0; i < 80; i++) {
    const abort = new AbortController();
    const call = stdioClient.callTool({ name: 'wait_for_event', arguments: { event: 'neverSent', timeout_ms: 9007199254740991 } },
      undefined, { signal: abort.signal });
    abort.abort();
    await assert.rejects(call);
  }
  assert.equal((await stdioClient.callTool({ name: 'list_event_types', arguments: {} })).isError, false);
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
  // stdio: the client closes its input while a wait without end runs: the server ends once the
  // short grace for calls under way has passed, the wait unanswered.
  {
    const child = spawn(mcpPath, ['--ws-url', wsUrl], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const reply = firstLine(child.stdout, /"id":0/);
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } }) + '\n');
    await reply;
    // Requests are taken in their order: the ping's answer tells that the wait before it runs.
    const pong = firstLine(child.stdout, /"id":2\b/);
    child.stdin.write(JSON.stringify(longWait(1)) + '\n');
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' }) + '\n');
    await pong;
    const started = Date.now();
    child.stdin.end();
    assert.equal(await ended, 0);
    assert.ok(Date.now() - started < 3000, `stdio ended ${Date.now() - started} ms after its input`);
  }

  // HTTP: calls of clients that have gone, and of sessions that ended, give their slots back.
  {
    const server = await startHttp(wsUrl);
    const { address } = server;
    const sid = await openSession(address);
    await (await post(address, { jsonrpc: '2.0', method: 'notifications/initialized' }, { 'mcp-session-id': sid })).text();
    const aborts = [];
    const vanished = [];
    const gone = heldGroup('vanishing');
    for (let s = 0; s < 5; s++) {  // 64 calls at most per session, 256 in all
      const vanishing = await openSession(address);
      for (let i = 0; i < 60; i++) {
        const abort = new AbortController();
        aborts.push(abort);
        vanished.push(post(address, gone.call(i + 1), { 'mcp-session-id': vanishing }, abort.signal).catch(() => null));
      }
    }
    await gone.reached(300);
    aborts.forEach((a) => a.abort());
    await Promise.all(vanished);
    await gone.cancelled(300);
    const other = new Client({ name: 'interop', version: '1.0.0' });
    await other.connect(new StreamableHTTPClientTransport(new URL(`${address}/mcp`)));
    await other.ping();  // not "Too many requests in flight"

    // Deleted sessions' calls end with them, and their clients hear why.
    const waiting = [];
    const doomed = [];
    const ending = heldGroup('doomed');
    for (let s = 0; s < 4; s++) {
      const d = await openSession(address);
      doomed.push(d);
      for (let i = 0; i < 64; i++) waiting.push(post(address, ending.call(i + 1), { 'mcp-session-id': d }, undefined));
    }
    await ending.reached(256);
    await other.ping();  // waits hold no slot of the ordinary calls
    for (const d of doomed) {
      const del = await fetch(`${address}/mcp`, { method: 'DELETE', headers: { 'mcp-session-id': d } });
      assert.equal(del.status, 200);
    }
    const answers = await Promise.all(waiting.map(async (p) => (await p).text()));
    assert.ok(answers.every((t) => t.includes('Request cancelled: the session has ended')), answers[0]);
    await other.ping();

    // A flood of initialize requests cannot fill the session table: unused sessions give way.
    for (let round = 0; round < 22; round++) {
      await Promise.all(Array.from({ length: 50 }, () => openSession(address)));
    }
    const late = new Client({ name: 'interop', version: '1.0.0' });
    await late.connect(new StreamableHTTPClientTransport(new URL(`${address}/mcp`)));
    await late.ping();
    await other.ping();  // a session in use stays

    // Published schemas are written with their keys in order: $schema, properties, required,
    // title, type. (Read raw: the SDK's client re-orders the keys it knows.)
    const listed = await post(address, { jsonrpc: '2.0', id: 1, method: 'tools/list' },
      { 'mcp-session-id': sid, accept: 'application/json' });
    const order = ['$schema', 'properties', 'required', 'title', 'type'];
    for (const tool of (await listed.json()).result.tools.filter((t) => t.inputSchema.title)) {
      assert.deepEqual(Object.keys(tool.inputSchema).filter((k) => order.includes(k)),
        order.filter((k) => k in tool.inputSchema), tool.name);
    }

    // Headers: an unknown protocol revision, a foreign Host, the event stream's retry hint.
    const badVersion = await post(address, { jsonrpc: '2.0', id: 1, method: 'ping' },
      { 'mcp-session-id': sid, 'mcp-protocol-version': '1900-01-01' });
    assert.equal(badVersion.status, 400);
    assert.equal(await statusWithHost(address, 'evil.example'), 403);
    assert.equal(await statusWithHost(address, 'evil.example:80'), 403);
    assert.equal(await statusWithHost(address, `localhost:${new URL(address).port}`), 200);
    const streamed = await post(address, { jsonrpc: '2.0', id: 1, method: 'ping' },
      { 'mcp-session-id': sid, accept: 'text/event-stream' });
    assert.match(await streamed.text(), /^retry: 3000\n\n/);

    // Batches for the revision that has them, and only there.
    const batch = [{ jsonrpc: '2.0', id: 1, method: 'ping' }, { jsonrpc: '2.0', id: 2, method: 'tools/list' }];
    const old = await openSession(address, '2025-03-26');  // (the flood is over: it stays)
    const served = await post(address, batch, { 'mcp-session-id': old, accept: 'application/json' });
    assert.equal(served.status, 200);
    const replies = await served.json();
    assert.deepEqual(replies.map((r) => r.id).sort(), [1, 2]);
    const refused = await post(address, batch, { 'mcp-session-id': sid, accept: 'application/json' });
    assert.equal(refused.status, 400);

    // Number texts: the shortest digits, no exponent.
    await assert.rejects(late.callTool({ name: 'search_operation_history', arguments: { device_id: 'd', limit: 1e300 } }),
      (e) => e.message.includes('floating point `1' + '0'.repeat(300) + '.0`'));
    await assert.rejects(late.callTool({ name: 'search_operation_history', arguments: { device_id: 'd', limit: 1e-7 } }),
      /floating point `0\.0000001`/);

    // Shutdown with calls running and clients gone: a few seconds at most.
    const stuck = await openSession(address);
    const running = heldGroup('running');
    for (let i = 0; i < 5; i++) post(address, running.call(i + 1), { 'mcp-session-id': stuck }).catch(() => null);
    const left = new AbortController();
    post(address, running.call(9), { 'mcp-session-id': stuck }, left.signal).catch(() => null);
    await running.reached(6);
    left.abort();
    await late.close();
    await other.close();
    await stopWithin(server, 4000, 'shutdown with calls running');
  }

  // With a token, the scheme's letter case does not count.
  {
    const server = await startHttp(wsUrl, { TESSALY_HTTP_TOKEN: 't0ken' });
    for (const [authorization, status] of [['Bearer t0ken', 200], ['bearer t0ken', 200], ['BEARER t0ken', 200],
      ['Bearer T0KEN', 401], ['t0ken', 401]]) {
      const res = await post(server.address, { jsonrpc: '2.0', id: 0, method: 'initialize',
        params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } },
      { authorization });
      await res.text();
      assert.equal(res.status, status, authorization);
    }
    await stopWithin(server, 4000, 'token server');
  }
  console.log(`interop ok: ${count} tools over stdio and streamable HTTP`);
} finally {
  fake.stdin.end();
  rmSync(home, { recursive: true, force: true });
}
