// Faults an agent's session must survive, with the official MCP client, the built tessaly-mcp
// over stdio and a headless application core with the engine stand-ins:
// - tessaly-mcp killed in the middle of a call: the application and its session go on, and a new
//   tessaly-mcp finds its stores whole;
// - the application killed under tessaly-mcp: its tools answer with a clear error, and work
//   again once the application is back on its address;
// - a second instance (its own HOME and XDG folders, the machine's rendezvous folder) connecting
//   to the first by its device ID and access code.
//   node e2e_faults.mjs <tessaly-mcp> <app_api_core> <runtime folder>
import { Client } from './mcp_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { allowMediumInput, coreReady } from './api_core.mjs';
import { poll } from './poll.mjs';

const [mcpPath, corePath, runtimeDir] = process.argv.slice(2);
const text = (r) => r.content.map((c) => c.text ?? '').join('\n');
const home = mkdtempSync(join(tmpdir(), 'tessaly-e2e-faults-'));
for (const d of ['run', 'config', 'data']) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
const port = await new Promise((resolve, reject) => {
  const s = createServer();
  s.on('error', reject);
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const env = {
  ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'), XDG_CONFIG_HOME: join(home, 'config'),
  XDG_DATA_HOME: join(home, 'data'), NO_COLOR: '1', TESSALY_RENDEZVOUS_DIR: join(home, 'rendezvous'),
  TESSALY_ENGINE_DEVICE_ID: '482915737', TESSALY_TRUST_MODE: 'auto', QT_QPA_PLATFORM: 'offscreen',
  TESSALY_API_CORE_PORT: String(port), TESSALY_API_CORE_LOG_DIR: join(home, 'data', 'logs'),
};
// The core audits each request it takes as it takes it: how many of a method it has in hand.
const auditFile = join(home, 'data', 'logs', 'tessaly_audit.log');
const audited = (method) =>
  (existsSync(auditFile) ? readFileSync(auditFile, 'utf8') : '').split(`method=${method} `).length - 1;

function startCore(coreEnv = env) {
  const core = spawn(corePath, [runtimeDir], { env: coreEnv, stdio: ['pipe', 'pipe', 'ignore'] });
  const ready = coreReady(core);
  return { core, ready };
}

async function startMcp(wsUrl, mcpEnv = env) {
  const transport = new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env: mcpEnv, stderr: 'ignore' });
  const client = new Client({ name: 'e2e-faults', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, call: (name, args = {}) => client.callTool({ name, arguments: args }) };
}

const exited = (child) => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode !== null) resolve();
  else child.on('exit', () => resolve());
});

let core;
let other;
const clients = [];
const t0 = Date.now();
const mark = (what) => { if (process.env.E2E_DEBUG) console.log(what, Date.now() - t0); };
try {
  let started = startCore();
  core = started.core;
  const { wsUrl, deviceId, accessCode } = await started.ready;
  const first = await startMcp(wsUrl);
  clients.push(first.client);
  // The clicks below run without a dialog each time: the person allows it once.
  await allowMediumInput(core, first.call);
  const c = await first.call('connect_device', { device_id: deviceId, access_code: accessCode, show_window: false });
  assert.equal(c.isError, false, text(c));
  const w = await first.call('wait_for_connection_state', { device_id: deviceId, state: 'connected', timeout_ms: 10000 });
  assert.equal(w.isError, false, text(w));
  // Rows in the stores before the kill: a saved workflow, a skill call's audit and history rows,
  // and a recording under way.
  const rec = JSON.parse(text(await first.call('start_recording', { name: 'kept', device_id: deviceId })));
  assert.equal((await first.call('mouse_click', { device_id: deviceId, x: 5, y: 5 })).isError, false);
  assert.equal((await first.call('stop_recording', { device_id: deviceId })).isError, false);
  await poll(() => first.call('skill_exec', { device_id: deviceId, tool: 'get_system_info', args: {} }), (r) => !r.isError);
  await first.call('start_recording', { name: 'cut short', device_id: deviceId });
  assert.equal((await first.call('mouse_click', { device_id: deviceId, x: 6, y: 6 })).isError, false);
  const before = {};
  for (const [tool, args] of [['get_audit_log', {}], ['search_operation_history', { device_id: deviceId }],
                              ['get_workflow', { workflow_id: rec.workflow_id }]])
    before[tool] = text(await first.call(tool, args));

  // tessaly-mcp killed while a call waits on the application (once frames arrive, so that the
  // wait does not end at once for want of a picture), as soon as the application has the wait.
  await poll(() => first.call('get_screen_text', { device_id: deviceId }), (r) => !r.isError);
  const waitsBefore = audited('waitForText');
  const pending = first.call('wait_for_text', { device_id: deviceId, text: 'never on screen', timeout_ms: 30000 })
    .then((r) => `answered: ${text(r)}`, () => 'failed');
  const waits = await poll(() => audited('waitForText'), (n) => n > waitsBefore, 30000, 20);
  assert.equal(waits, waitsBefore + 1, 'the application has the wait in hand');
  first.transport._process.kill('SIGKILL');
  assert.equal(await pending, 'failed');
  await first.client.close().catch(() => {});

  mark('killed');
  const second = await startMcp(wsUrl);
  clients.push(second.client);
  assert.equal(JSON.parse(text(await second.call('get_host_info'))).deviceId, deviceId);
  const conns = JSON.parse(text(await second.call('list_connections'))).connections;
  assert.equal(conns.length, 1, 'the session outlives the killed tessaly-mcp');
  const shot = await second.call('get_screen_size', { device_id: deviceId });
  assert.equal(shot.isError, false, text(shot));
  for (const [tool, args] of [['get_audit_log', {}], ['search_operation_history', { device_id: deviceId }],
                              ['get_workflow', { workflow_id: rec.workflow_id }]])
    assert.equal(text(await second.call(tool, args)), before[tool], `${tool} after the kill`);
  assert.match(before.get_audit_log, /get_system_info/);
  assert.match(before.search_operation_history, /get_system_info/);
  // The recording cut short is gone, not saved half-way; the saved one is whole.
  const listed = JSON.parse(text(await second.call('list_workflows')));
  const names = (listed.workflows ?? listed).map((wf) => wf.name);
  assert.deepEqual(names, ['kept'], text(await second.call('list_workflows')));
  assert.deepEqual(readdirSync(join(home, '.tessaly', 'workflows')).filter((f) => !f.endsWith('.json')), []);

  // The application killed under tessaly-mcp: a clear error, then work again once it is back.
  mark('before core kill');
  core.kill('SIGKILL');
  await exited(core);
  const down = await second.call('get_host_info');
  assert.equal(down.isError, true, text(down));
  assert.match(text(down), /connect|WebSocket|Tessaly|not running|closed/i);
  if (process.env.E2E_DEBUG) console.log(text(down));
  started = startCore();
  core = started.core;
  await started.ready;
  mark('core back');
  const back = await poll(() => second.call('get_host_info'), (r) => !r.isError, 30000, 200);
  assert.equal(back.isError, false, text(back));
  assert.equal(JSON.parse(text(back)).deviceId, deviceId);
  const code = JSON.parse(text(back)).accessCode;

  // A second instance of its own connects to the first.
  const home2 = join(home, 'second');
  for (const d of ['run', 'config', 'data']) mkdirSync(join(home2, d), { recursive: true, mode: 0o700 });
  const env2 = {
    ...env, HOME: home2, XDG_RUNTIME_DIR: join(home2, 'run'), XDG_CONFIG_HOME: join(home2, 'config'),
    XDG_DATA_HOME: join(home2, 'data'), TESSALY_ENGINE_DEVICE_ID: '482915738', TESSALY_API_CORE_PORT: '0',
    TESSALY_API_CORE_LOG_DIR: join(home2, 'data', 'logs'),
  };
  const started2 = startCore(env2);
  other = started2.core;
  const second2 = await startMcp((await started2.ready).wsUrl, env2);
  clients.push(second2.client);
  const c2 = await second2.call('connect_device', { device_id: deviceId, access_code: code, show_window: false });
  assert.equal(c2.isError, false, text(c2));
  const w2 = await second2.call('wait_for_connection_state', { device_id: deviceId, state: 'connected', timeout_ms: 10000 });
  assert.equal(w2.isError, false, text(w2));
  const viewers = await poll(async () => JSON.parse(text(await second.call('get_host_clients'))).clients,
                             (clients) => clients.length > 0);
  assert.equal(viewers.length, 1, 'the first instance sees the second as its viewer');
  mark('done');
  console.log('e2e_faults: ok');
} finally {
  for (const cl of clients) await cl.close().catch(() => {});
  mark('clients closed');
  for (const child of [other, core].filter(Boolean)) {
    child.stdin.end();
    const t = setTimeout(() => child.kill('SIGKILL'), 10000);
    await exited(child);
    clearTimeout(t);
  }
  mark('cores stopped');
  rmSync(home, { recursive: true, force: true });
}
