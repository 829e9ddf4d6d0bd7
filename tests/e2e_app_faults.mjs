// Faults that the real application (build/bin/Tessaly, headless) must survive, driven by the
// official MCP client through tessaly-mcp over stdio, with the cloud stand-in and a demo device
// (a host stand-in of its own) as scripts/run brings them up, each on a free port or folder of
// this test:
// - the client engine stand-in killed during a session: the application's supervisor starts it
//   again, the session is reported as disconnected (the API's connectionStateChanged event), and
//   a new connect to the device works;
// - the cloud stand-in stopped while the application is logged in: the session goes on (input
//   and screenshots), a new connect is answered with a clear error about the cloud and the
//   application keeps running; once the cloud is back, a connect works again.
// Around them: the application's own tessaly-mcp over HTTP (TESSALY_MCP_TRANSPORT=http, as
// scripts/run starts it) serves a client with the run's token and refuses one without, and a
// SIGTERM stops the application with every program it started.
// The application learns the cloud's address and the login from its settings database, which the
// test writes before the first start as an earlier run would have left it (the refresh token in
// the clear, which the application protects at start). The API's port (TESSALY_API_PORT=0) is
// read from the application's log.
//   node e2e_app_faults.mjs <Tessaly> <tessaly-mcp> <tessaly_host> <tessaly_cloud>
import { Client } from './mcp_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

const [appPath, mcpPath, hostPath, cloudPath] = process.argv.slice(2);
const text = (r) => r.content.map((c) => c.text ?? '').join('\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const t0 = Date.now();
const mark = (what) => { if (process.env.E2E_DEBUG) console.log(`${Date.now() - t0} ms: ${what}`); };

const home = mkdtempSync(join(tmpdir(), 'tessaly-e2e-app-'));
for (const d of ['run', 'config', 'data', 'cache', 'tmp', 'rendezvous'])
  mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
const env = {
  ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'), XDG_CONFIG_HOME: join(home, 'config'),
  XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), TMPDIR: join(home, 'tmp'),
  TESSALY_RENDEZVOUS_DIR: join(home, 'rendezvous'), QT_QPA_PLATFORM: 'offscreen', TESSALY_API_PORT: '0',
  NO_COLOR: '1',
};
const dataDir = join(home, 'data', 'Tessaly');
const demo = { id: '100200311', code: 'faults42', secret: 'e2e-demo-device-secret' };
const children = [];

// A child whose first line on standard output matching `pattern` resolves `ready` with the match.
function startChild(path, args, pattern) {
  const child = spawn(path, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  children.push(child);
  const lines = [];
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${path} did not get ready: ${lines.join(' | ')}`)), 15000);
    child.on('exit', (code, signal) => reject(new Error(`${path} exited (${code ?? signal}): ${lines.join(' | ')}`)));
    for (const s of ['stdout', 'stderr']) {
      createInterface({ input: child[s] }).on('line', (line) => {
        if (lines.length < 50) lines.push(line);
        const m = s === 'stdout' && line.match(pattern);
        if (m) { clearTimeout(timer); resolve(m); }
      });
    }
  });
  ready.catch(() => {});
  return { child, ready };
}

const exited = (child) => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode !== null) resolve();
  else child.on('exit', () => resolve());
});
const alive = (child) => child.exitCode === null && child.signalCode === null;

async function stopChild(child, signal = 'SIGTERM') {
  if (!alive(child)) return;
  child.kill(signal);
  const t = setTimeout(() => child.kill('SIGKILL'), 10000);
  await exited(child);
  clearTimeout(t);
}

async function until(what, probe, timeoutMs = 10000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last.done) return last.value;
    if (Date.now() > deadline) throw new Error(`${what}: ${last.why ?? JSON.stringify(last)}`);
    await sleep(stepMs);
  }
}

async function cloudRequest(base, method, path, body, headers = {}) {
  const r = await fetch(`${base}/signal/${path}`, {
    method, headers: { 'Content-Type': 'application/json', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await r.json().catch(() => ({}));
  assert.ok(r.ok, `${method} ${path}: ${r.status} ${JSON.stringify(reply)}`);
  return reply.data ?? reply;
}

// The application's settings as an earlier run leaves them; values go through standard input,
// never a command line.
function writeSettings(settings) {
  mkdirSync(join(dataDir, 'db'), { recursive: true, mode: 0o700 });
  const script = 'import json, sqlite3, sys\n' +
    'db = sqlite3.connect(sys.argv[1])\n' +
    'db.execute("CREATE TABLE IF NOT EXISTS key_value_new (name TEXT PRIMARY KEY UNIQUE NOT NULL, value TEXT)")\n' +
    'db.executemany("INSERT OR REPLACE INTO key_value_new VALUES (?, ?)", json.load(sys.stdin).items())\n' +
    'db.commit()\n';
  const r = spawnSync('python3', ['-c', script, join(dataDir, 'db', 'appconfig.db')], { input: JSON.stringify(settings) });
  assert.equal(r.status, 0, `settings not written: ${r.stderr}`);
}

function appLog() {
  const dir = join(dataDir, 'logs');
  if (!existsSync(dir)) return '';
  return readdirSync(dir).filter((f) => f.startsWith('app')).map((f) => readFileSync(join(dir, f), 'latin1')).join('');
}

// The pids of the application's children named `name` (from /proc; a process that ends while
// it is read is left out).
function childPids(pid, name) {
  const read = (path) => { try { return readFileSync(path, 'latin1').trim(); } catch { return ''; } };
  let tasks = [];
  try { tasks = readdirSync(`/proc/${pid}/task`); } catch {}
  const kids = tasks.flatMap((task) => read(`/proc/${pid}/task/${task}/children`).split(/\s+/).filter(Boolean));
  return kids.filter((c) => read(`/proc/${c}/comm`) === name).map(Number);
}

const freePort = () => new Promise((resolve, reject) => {
  const s = createServer();
  s.on('error', reject);
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});

const clients = [];
let app;
const appErr = [];
try {
  // The cloud stand-in on a free port, below /signal as the application's built-in address, with
  // its state in a file so that it comes back as it was.
  const cloudArgs = ['--port', '0', '--base-path', 'signal', '--state', join(home, 'cloud.json')];
  const cloud = startChild(cloudPath, cloudArgs, /listening on 127\.0\.0\.1:(\d+)/);
  const cloudPort = (await cloud.ready)[1];
  const cloudBase = `http://127.0.0.1:${cloudPort}`;
  const login = await cloudRequest(cloudBase, 'POST', 'v1/auth/sessions', { identifier: 'demo', password: 'demo-password' });
  assert.ok(login.refresh_token, JSON.stringify(Object.keys(login)));
  // The person lets the agent's confirmations pass (its clicks here) without the dialog.
  writeSettings({ signalingServerUrl: `ws://127.0.0.1:${cloudPort}/signal`, refreshToken: login.refresh_token,
                  trustConfirmMode: 'auto_approve' });

  // The demo device, publishing its access code to the cloud as scripts/run does.
  // It serves the build's skills through a skill host of its own, as in scripts/run.
  const binDir = dirname(hostPath);
  // Its access code in a file of its own, never on its command line.
  const codeFile = join(home, 'demo.code');
  writeFileSync(codeFile, `${demo.code}\n`, { mode: 0o600 });
  const device = startChild(hostPath, ['--standalone', `--device-id=${demo.id}`, `--access-code-file=${codeFile}`,
                                       `--skill-host=${join(binDir, 'tessaly-skill-host')}`,
                                       `--skills-dir=${join(binDir, 'skills')}`], /^ready /);
  await device.ready;
  await cloudRequest(cloudBase, 'PUT', `v1/devices/${demo.id}/access-code`, { access_code: demo.code },
                     { Authorization: `Bearer ${demo.secret}` });
  mark('cloud and demo device up');

  // The application, with MCP over HTTP for this run as scripts/run starts it.
  const mcpHttpPort = await freePort();
  const mcpToken = randomBytes(24).toString('hex');
  app = spawn(appPath, [], {
    env: { ...env, TESSALY_MCP_TRANSPORT: 'http', TESSALY_MCP_HTTP_PORT: String(mcpHttpPort), TESSALY_HTTP_TOKEN: mcpToken },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  children.push(app);
  createInterface({ input: app.stderr }).on('line', (l) => { appErr.push(l); if (appErr.length > 100) appErr.shift(); });
  const apiPort = await until('the application did not log its API port', () => {
    assert.ok(alive(app), `the application exited: ${appErr.join('\n')}`);
    const m = appLog().match(/WebSocket API server listening on \S+:(\d+)/);
    return { done: !!m, value: m?.[1], why: appLog().slice(-2000) };
  }, 20000, 100);
  // Logged in: the saved session was restored with the cloud.
  await until('the application did not log in', () => ({ done: /Session restored: demo/.test(appLog()), why: appLog().slice(-3000) }), 20000, 100);
  mark(`application up, API on ${apiPort}`);

  // The application's own tessaly-mcp over HTTP answers an MCP client that brings the token of
  // this run, and only such a client.
  const mcpUrl = new URL(`http://127.0.0.1:${mcpHttpPort}/mcp`);
  await until('the application did not start tessaly-mcp over HTTP', async () => {
    const r = await fetch(new URL('/health', mcpUrl)).catch((e) => e);
    return { done: r.ok === true, why: String(r.status ?? r) };
  }, 10000, 100);
  const stranger = new Client({ name: 'e2e-app-stranger', version: '1.0.0' });
  clients.push(stranger);
  await assert.rejects(stranger.connect(new StreamableHTTPClientTransport(mcpUrl)), /Unauthorized/);
  const http = new Client({ name: 'e2e-app-http', version: '1.0.0' });
  await http.connect(new StreamableHTTPClientTransport(mcpUrl, {
    requestInit: { headers: { Authorization: `Bearer ${mcpToken}` } },
  }));
  clients.push(http);
  const listed = (await http.listTools()).tools.map((t) => t.name);
  assert.ok(listed.includes('connect_device') && listed.includes('screenshot'), listed.join(', '));
  // This machine's host engine registers shortly after the start.
  await until('no host device ID through MCP over HTTP', async () => {
    const r = await http.callTool({ name: 'get_host_info', arguments: {} });
    return { done: !r.isError && /^\d{9}$/.test(JSON.parse(text(r)).deviceId), why: text(r) };
  });
  mark('MCP over HTTP answers');

  // The agent's own tessaly-mcp over stdio drives the faults.
  const client = new Client({ name: 'e2e-app-faults', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: mcpPath, args: ['--ws-url', `ws://127.0.0.1:${apiPort}`], env, stderr: 'ignore' }));
  clients.push(client);
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  const dev = { device_id: demo.id };
  const shot = async () => {
    const r = await call('screenshot', { ...dev, max_width: 320 });
    return { done: !r.isError, value: r, why: text(r) };
  };
  async function connectDemo() {
    const c = await call('connect_device', { ...dev, access_code: demo.code, show_window: false });
    assert.equal(c.isError, false, text(c));
    const w = await call('wait_for_connection_state', { ...dev, state: 'connected', timeout_ms: 10000 });
    assert.equal(w.isError, false, text(w));
    await until('no screenshot of the demo device', shot);
  }
  {
    // The first look straight after "connected" waits for the first frame instead of failing.
    const c = await call('connect_device', { ...dev, access_code: demo.code, show_window: false });
    assert.equal(c.isError, false, text(c));
    assert.match(text(c), /wait_for_connection_state/);
    const w = await call('wait_for_connection_state', { ...dev, state: 'connected', timeout_ms: 10000 });
    assert.equal(w.isError, false, text(w));
    const first = await call('screenshot', { ...dev, max_width: 320 });
    assert.equal(first.isError, false, text(first).slice(0, 300));
  }
  mark('session up');

  // The demo device's skills, through its own skill host: listed, run, and a failing one is a
  // failure in the reply.
  const skills = await until('the demo device lists no skills', async () => {
    const r = await call('skill_list_tools', dev);
    return { done: !r.isError && /run_command/.test(text(r)), value: r, why: text(r).slice(0, 300) };
  }, 10000, 200);
  assert.match(text(skills), /read_file/);
  const info = await call('skill_exec', { ...dev, tool: 'get_system_info', args: {} });
  assert.equal(info.isError, false, text(info).slice(0, 300));
  const missing = await call('skill_exec', { ...dev, tool: 'read_file', args: { path: '/nonexistent/file' } });
  assert.equal(missing.isError, true, text(missing).slice(0, 300));
  mark('demo skills');

  // (a) The client engine killed during the session.
  const [engine] = childPids(app.pid, 'tessaly_client');
  assert.ok(engine, 'the application runs its client engine');
  process.kill(engine, 'SIGKILL');
  const lost = await call('wait_for_connection_state', { ...dev, state: 'disconnected', timeout_ms: 5000 });
  assert.equal(lost.isError, false, text(lost));
  assert.deepEqual(JSON.parse(text(await call('list_connections'))).connections, []);
  // The supervisor starts it again after its first back-off (2 s).
  await until('the client engine was not started again', async () => {
    const pids = childPids(app.pid, 'tessaly_client');
    const status = JSON.parse(text(await call('get_status'))).client.processStatus;
    return { done: pids.length === 1 && pids[0] !== engine && status === 'running', why: `${pids} ${status}` };
  }, 8000, 200);
  mark('client engine back');
  await connectDemo();
  assert.equal(JSON.parse(text(await call('list_connections'))).connections.length, 1);
  mark('(a) reconnected');

  // (b) The cloud stopped while logged in: the session goes on.
  await stopChild(cloud.child);
  const press = await call('click_text', { ...dev, text: 'Press me', exact: true });
  assert.equal(press.isError, false, text(press));
  const pressed = await call('verify_action_result', {
    ...dev, timeout_ms: 8000, expectations: [{ type: 'text_present', value: 'Pressed 1' }],
  });
  assert.equal(pressed.isError, false, text(pressed));
  assert.equal(JSON.parse(text(pressed)).allPassed, true, text(pressed));
  await until('no screenshot with the cloud stopped', shot);
  mark('(b) input and screenshot without the cloud');
  // A new connect needs the cloud's check of the access code: it fails with a clear error, as
  // the connection's failed state, and the application goes on.
  assert.equal((await call('disconnect_device', dev)).isError, false);
  const retry = await call('connect_device', { ...dev, access_code: demo.code, show_window: false });
  assert.equal(retry.isError, false, text(retry));
  const failed = await call('wait_for_connection_state', { ...dev, state: 'failed', timeout_ms: 12000 });
  assert.equal(failed.isError, false, text(failed));
  assert.match(JSON.parse(text(failed)).data.error, /cloud service cannot be reached/, text(failed));
  assert.ok(alive(app), 'the application is still running');
  assert.equal((await call('get_host_info')).isError, false);
  assert.doesNotMatch(appLog(), /Session cleared/, 'a cloud that does not answer is no log-out');
  mark('(b) connect refused while the cloud is down');
  // Back on its port with its state: a connect works again.
  const back = startChild(cloudPath, ['--port', cloudPort, '--base-path', 'signal', '--state', join(home, 'cloud.json')],
                          /listening on/);
  await back.ready;
  await connectDemo();
  mark('(b) connected again with the cloud back');

  // Only tessaly-mcp was given the MCP token: not the engines or the skill host (nor, through
  // it, the commands that skills run).
  const environOf = (pid) => readFileSync(`/proc/${pid}/environ`, 'latin1');
  const [mcpPid] = childPids(app.pid, 'tessaly-mcp');
  assert.ok(mcpPid && environOf(mcpPid).includes(mcpToken), 'tessaly-mcp has the token');
  const others = ['tessaly_client', 'tessaly_host', 'tessaly-skill-h'].flatMap((n) => childPids(app.pid, n));
  assert.equal(others.length, 3, `engines and skill host: ${others}`);
  for (const pid of others) assert.ok(!environOf(pid).includes(mcpToken), `${readFileSync(`/proc/${pid}/comm`, 'latin1').trim()} has the MCP token`);

  // The application stops in order and takes every program it started with it.
  const started = ['tessaly_client', 'tessaly_host', 'tessaly-mcp'].flatMap((n) => childPids(app.pid, n));
  assert.equal(started.length, 3, `engines and tessaly-mcp: ${started}`);
  for (const c of clients.splice(0)) await c.close().catch(() => {});
  app.kill('SIGTERM');
  let hung;
  const code = await new Promise((resolve) => {
    hung = setTimeout(() => resolve('still running after 15 s'), 15000);
    app.on('exit', (c, signal) => resolve(c ?? signal));
  });
  clearTimeout(hung);
  assert.equal(code, 0, `the application's exit: ${appErr.join('\n')}`);
  // tessaly-mcp was stopped by the end of its input, not killed with its process object.
  assert.doesNotMatch(appErr.join('\n'), /Destroyed while process/);
  assert.doesNotMatch(appLog(), /tessaly-mcp did not (exit gracefully|terminate)/);
  await until('programs outlived the application', () => {
    const left = started.filter((pid) => existsSync(`/proc/${pid}`) &&
      !/^\S+ \S+ Z/.test(readFileSync(`/proc/${pid}/stat`, 'latin1').replace(/\(.*\)/, 'x')));
    return { done: left.length === 0, why: String(left) };
  }, 5000);
  mark('stopped');
  console.log('e2e_app_faults: ok');
} catch (e) {
  if (appErr.length) console.error(`application stderr (last lines):\n${appErr.slice(-30).join('\n')}`);
  throw e;
} finally {
  for (const c of clients) await c.close().catch(() => {});
  for (const child of children.reverse()) await stopChild(child);
  if (!process.env.E2E_KEEP) rmSync(home, { recursive: true, force: true });
  else console.log(`kept ${home}`);
}
