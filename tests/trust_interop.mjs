// The trust layer across the real programs: two tessaly-mcp processes (official MCP client over
// stdio, and one over HTTP) and raw API clients against a headless application core with the
// engine stand-ins, the core's standard input standing in for the person's dialog.
//   node --experimental-websocket trust_interop.mjs <tessaly-mcp> <app_api_core> <runtime folder>
import { Client } from './mcp_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { apiToken, coreReady, openApi } from './api_core.mjs';

const [mcpPath, corePath, runtimeDir] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'tessaly-trust-interop-'));
const env = {
  ...process.env, HOME: home, XDG_RUNTIME_DIR: home, XDG_CONFIG_HOME: join(home, 'config'),
  XDG_DATA_HOME: join(home, 'data'), NO_COLOR: '1', TESSALY_RENDEZVOUS_DIR: join(home, 'rendezvous'),
  TESSALY_ENGINE_DEVICE_ID: '731904563', TESSALY_ENGINE_DESKTOP_SIZE: '1280x900', QT_QPA_PLATFORM: 'offscreen',
  TESSALY_TRUST_MODE: 'manual',
};

// The person's dialog: the confirmations the core shows, one line each, and the answers to them.
const shown = [];
const shownWaiters = [];
// The core, started again on the same port when a test restarts the application.
let core;
function startCore(port = 0) {
  core = spawn(corePath, [runtimeDir], { env: { ...env, TESSALY_API_CORE_PORT: String(port) }, stdio: ['pipe', 'pipe', 'inherit'] });
  createInterface({ input: core.stdout }).on('line', (line) => {
    const m = line.match(/^confirm (\S+) (\S+) (.*)$/);
    if (!m) return;
    shown.push({ id: m[1], tool: m[2], args: JSON.parse(m[3]) });
    shownWaiters.splice(0).forEach((wake) => wake());
  });
  return coreReady(core);
}
async function stopCore() {
  const ended = new Promise((resolve) => core.on('exit', resolve));
  core.stdin.end();
  await ended;
}
const ready = startCore();
async function nextShown(tool, after) {
  const end = Date.now() + 20000;
  for (;;) {
    const found = shown.slice(after).find((c) => c.tool === tool);
    if (found) return found;
    if (Date.now() > end) throw new Error(`no confirmation for ${tool} was shown`);
    await new Promise((wake) => { shownWaiters.push(wake); setTimeout(wake, 1000); });
  }
}
const person = (line) => core.stdin.write(`${line}\n`);

const text = (r) => r.content.map((c) => c.text ?? '').join('\n');
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
async function until(what, probe, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function httpServerOf(wsUrl, extra = []) {
  const child = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl, ...extra],
                      { env: { ...env, TESSALY_LOG: 'info' }, stdio: ['pipe', 'ignore', 'pipe'] });
  const endpoint = new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`tessaly-mcp over HTTP exited (${code})`)));
    createInterface({ input: child.stderr }).on('line', (line) => {
      const m = line.match(/MCP endpoint: (http:\/\/\S+)/);
      if (m) resolve(new URL(m[1]));
    });
  });
  return { child, endpoint };
}
async function httpClient(name, endpoint) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(endpoint));
  const call = (tool, args = {}) => client.callTool({ name: tool, arguments: args }, undefined, { timeout: 120000 });
  return { client, call };
}

async function stdioClient(name, wsUrl) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env, stderr: 'inherit' }));
  const call = (tool, args = {}) => client.callTool({ name: tool, arguments: args }, undefined, { timeout: 120000 });
  return { client, call };
}

const clients = [];
let httpServer;
let statelessServer;
let sessionsServer;
let api;
let other;
try {
  const { wsUrl, deviceId, accessCode } = await ready;
  const A = await stdioClient('trust-a', wsUrl);
  const B = await stdioClient('trust-b', wsUrl);
  clients.push(A.client, B.client);
  // Other full-control clients log in with the application's token, as every client must.
  api = await openApi(wsUrl, apiToken(env));
  other = await openApi(wsUrl, apiToken(env));

  const connect = await A.call('connect_device', { device_id: deviceId, access_code: accessCode, show_window: false });
  assert.equal(connect.isError, false, text(connect));
  await until('the session', async () => {
    const r = await A.call('get_connection_info', { device_id: deviceId });
    return !r.isError && JSON.parse(text(r)).rtcState === 'connected';
  });
  const skill = { device_id: deviceId, tool: 'run_command', args: { command: 'true' } };
  const audit = async (client) => JSON.parse(text(await client.call('get_audit_log', { limit: 20 })));

  // ---- confirmations: random ids; the asking session cannot answer; another session, another
  // client or the person can, and the audit row names who did.
  {
    const pending = A.call('skill_exec', skill);
    const shownNow = await nextShown('run_command', 0);
    assert.match(shownNow.id, uuid);
    const event = await until('the event for full-control clients',
      () => api.events.find((e) => e.event === 'confirmationRequested' && e.data.confirmation_id === shownNow.id));
    assert.deepEqual([event.data.tool_name, event.data.arguments, event.data.risk_level], ['run_command', { command: 'true' }, 'high']);
    const self = await A.call('resolve_confirmation', { confirmation_id: shownNow.id, approved: true });
    assert.equal(self.isError, true, text(self));
    assert.match(text(self), /cannot be approved through MCP: approve it in the application/);
    // Guessing ids gets nowhere: counters are not ids, and nothing is reported as done.
    for (let i = 1; i <= 50; i++) {
      const r = await other.call('resolveConfirmation', { confirmation_id: `confirm-${i}`, approved: true });
      assert.equal(r.error?.code, 404, JSON.stringify(r));
    }
    const byB = await B.call('resolve_confirmation', { confirmation_id: shownNow.id, approved: false, reason: 'not now' });
    assert.equal(byB.isError, false, text(byB));
    const refused = await pending;
    assert.equal(text(refused), '{"error":"operation rejected by user: not now"}');
    const row = (await audit(A)).find((e) => e.action === 'rejected');
    assert.equal(row.outcome, 'not now');
    // The decider is named as its client, never by a session id.
    assert.match(row.user_decision, /^client_\d+$/);

    // A raw API client waits on its own confirmation: it cannot answer it; another client can.
    const own = api.call('requestConfirmation', { deviceId, tool_name: 'delete_everything', timeout_secs: 60 });
    const ownShown = await nextShown('delete_everything', 0);
    const ownAnswer = await api.call('resolveConfirmation', { confirmation_id: ownShown.id, approved: true });
    assert.equal(ownAnswer.error?.code, 403, JSON.stringify(ownAnswer));
    assert.equal((await other.call('resolveConfirmation', { confirmation_id: ownShown.id, approved: true, reason: 'ok' })).result.success, true);
    const ownResult = (await own).result;
    assert.equal(ownResult.approved, true);
    assert.match(ownResult.decided_by, /^client_\d+$/);

    // The person approves in the application: the call runs, audited as the user's.
    const seen = shown.length;
    const approvedCall = A.call('skill_exec', skill);
    person(`approve ${(await nextShown('run_command', seen)).id}`);
    const ran = await approvedCall;
    assert.doesNotMatch(text(ran), /operation rejected|confirmation failed/);
    const executed = (await audit(A)).find((e) => e.action === 'executed');
    assert.equal(executed.user_decision, 'user');
  }

  // ---- stateless HTTP: each request is a handler of its own, yet one request cannot answer the
  // confirmation another one of that server waits on.
  {
    const server = httpServerOf(wsUrl, ['--stateless']);
    statelessServer = server.child;
    const endpoint = await server.endpoint;
    const S1 = await httpClient('trust-stateless-1', endpoint);
    const S2 = await httpClient('trust-stateless-2', endpoint);
    clients.push(S1.client, S2.client);
    const seen = shown.length;
    const pending = S1.call('skill_exec', skill);
    const asked = await nextShown('run_command', seen);
    const self = await S2.call('resolve_confirmation', { confirmation_id: asked.id, approved: true });
    assert.equal(self.isError, true, text(self));
    assert.match(text(self), /approve it in the application/);
    person(`reject ${asked.id}`);
    assert.equal(text(await pending), '{"error":"operation rejected by user: user_rejected"}');
  }

  // ---- approval belongs to the person: one session of a stateful HTTP server finds another's
  // confirmation among the events and cannot approve it, nor can another server or a client that
  // speaks for a session; a loosening of the policy is approved in the dialog alone.
  {
    const server = httpServerOf(wsUrl);
    sessionsServer = server.child;
    const endpoint = await server.endpoint;
    const H1 = await httpClient('trust-sessions-1', endpoint);
    const H2 = await httpClient('trust-sessions-2', endpoint);
    clients.push(H1.client, H2.client);
    let seen = shown.length;
    const pending = H1.call('skill_exec', { ...skill, args: { command: 'true password=hunter2' } });
    const asked = await nextShown('run_command', seen);
    const found = await until('the event in session H2', async () => {
      const events = JSON.parse(text(await H2.call('get_recent_events', { event_type: 'confirmationRequested' })));
      return events.find((e) => e.data?.confirmation_id === asked.id);
    });
    assert.equal(found.data.tool_name, 'run_command');
    // The person sees the arguments; other agents see them as the audit does, secrets redacted.
    assert.equal(asked.args.command, 'true password=hunter2');
    assert.equal(found.data.arguments.command, 'true password=[redacted]');
    for (const approver of [H2, B]) {
      const r = await approver.call('resolve_confirmation', { confirmation_id: asked.id, approved: true });
      assert.equal(r.isError, true, text(r));
      assert.match(text(r), /approve it in the application/);
    }
    // A client that speaks for a session, as a tessaly-mcp does, is refused by the application.
    const relay = await openApi(wsUrl, apiToken(env));
    const relayed = await relay.call('resolveConfirmation', { confirmation_id: asked.id, approved: true, session_id: 'x' });
    assert.equal(relayed.error?.code, 403, JSON.stringify(relayed));
    assert.equal(relayed.error.message, 'a confirmation cannot be approved by an agent\'s client: approve it in the application');
    relay.close();
    person(`reject ${asked.id}`);
    assert.equal(text(await pending), '{"error":"operation rejected by user: user_rejected"}');

    // The loosening: no other session, server or client approves it; the policy stays as it was.
    const before = JSON.parse(text(await H1.call('get_trust_policy')));
    seen = shown.length;
    const loosen = H1.call('set_trust_policy', { auto_approve_tools: ['run_command'], block_critical: false });
    const dialog = await nextShown('set_trust_policy', seen);
    for (const approver of [H2, B]) {
      assert.equal((await approver.call('resolve_confirmation', { confirmation_id: dialog.id, approved: true })).isError, true);
    }
    const byClient = await other.call('resolveConfirmation', { confirmation_id: dialog.id, approved: true });
    assert.equal(byClient.error?.code, 403, JSON.stringify(byClient));
    assert.match(byClient.error.message, /approved only by the person/);
    person(`reject ${dialog.id}`);
    assert.equal(text(await loosen), '{"error":"policy change rejected by user: user_rejected"}');
    assert.deepEqual(JSON.parse(text(await B.call('get_trust_policy'))), before);
    seen = shown.length;
    const next = H1.call('skill_exec', skill);
    person(`reject ${(await nextShown('run_command', seen)).id}`);
    assert.match(text(await next), /operation rejected by user/);
  }

  // ---- the policy: loosening waits for the person, who sees both policies; tightening is at once.
  {
    const before = JSON.parse(text(await A.call('get_trust_policy')));
    const loosen = { auto_approve_tools: ['run_command'], block_critical: false };
    let seen = shown.length;
    const asked = A.call('set_trust_policy', loosen);
    const dialog = await nextShown('set_trust_policy', seen);
    assert.deepEqual(dialog.args.current_policy.auto_approve_tools, before.auto_approve_tools);
    assert.deepEqual(dialog.args.requested_policy.auto_approve_tools, ['run_command']);
    assert.equal(dialog.args.requested_policy.block_critical, false);
    // Nothing changed while it waits, and the agent cannot approve it itself.
    assert.deepEqual(JSON.parse(text(await A.call('get_trust_policy'))), before);
    assert.equal((await A.call('resolve_confirmation', { confirmation_id: dialog.id, approved: true })).isError, true);
    person(`reject ${dialog.id}`);
    const rejected = await asked;
    assert.equal(rejected.isError, true);
    assert.equal(text(rejected), '{"error":"policy change rejected by user: user_rejected"}');
    assert.deepEqual(JSON.parse(text(await A.call('get_trust_policy'))), before);

    seen = shown.length;
    const again = A.call('set_trust_policy', loosen);
    person(`approve ${(await nextShown('set_trust_policy', seen)).id}`);
    assert.equal(text(await again), '{"success":true}');
    const after = JSON.parse(text(await A.call('get_trust_policy')));
    assert.deepEqual(after.auto_approve_tools, ['run_command']);
    assert.equal(after.block_critical, false);

    seen = shown.length;
    assert.equal(text(await A.call('set_trust_policy', { auto_approve_tools: [], block_critical: true })), '{"success":true}');
    assert.equal(shown.length, seen, 'tightening asks nobody');
    assert.deepEqual(JSON.parse(text(await A.call('get_trust_policy'))).auto_approve_tools, []);
  }

  // ---- one stored policy: a block set through A holds in B at its next decision, B's change of
  // another field keeps it, and blocked input is refused live under either of its names.
  {
    const seen = shown.length;
    const blocked = ['run_command', 'typeText'];
    assert.equal(text(await A.call('set_trust_policy', { blocked_tools: blocked })), '{"success":true}');
    assert.equal(text(await B.call('skill_exec', skill)), '{"error":"operation blocked by trust policy"}');
    const typed = await B.call('keyboard_type', { device_id: deviceId, text: 'x' });
    assert.equal(typed.isError, true);
    assert.equal(text(typed), 'Error: operation blocked by trust policy');
    assert.equal(text(await B.call('set_trust_policy', { confirm_medium: true })), '{"success":true}');
    assert.deepEqual(JSON.parse(text(await A.call('get_trust_policy'))).blocked_tools, blocked);
    assert.equal(shown.length, seen, 'nobody was asked');
    // Unblocking loosens: the person approves it.
    const unblock = B.call('set_trust_policy', { blocked_tools: [] });
    person(`approve ${(await nextShown('set_trust_policy', seen)).id}`);
    assert.equal(text(await unblock), '{"success":true}');
    assert.deepEqual(JSON.parse(text(await A.call('get_trust_policy'))).blocked_tools, []);
  }

  // ---- medium-risk input under the default policy: the person is asked, under the name the agent
  // called; what the application refuses anyway is refused at once, asked of nobody; once the
  // person turns confirm_medium off, input runs without asking.
  {
    let seen = shown.length;
    const typed = B.call('keyboard_type', { device_id: deviceId, text: 'x' });
    const asked = await nextShown('keyboard_type', seen);
    assert.deepEqual(asked.args, { device_id: deviceId, text: 'x' });
    person(`reject ${asked.id}`);
    assert.equal(text(await typed), 'Error: operation rejected by user: user_rejected');
    seen = shown.length;
    const click = A.call('mouse_click', { device_id: deviceId, x: 5, y: 5 });
    person(`approve ${(await nextShown('mouse_click', seen)).id}`);
    assert.equal(text(await click), 'Clicked at (5, 5)');

    seen = shown.length;
    const safety = 'Error: This operation has been blocked for safety. Dangerous operations (shutdown, format, rm -rf, ' +
      'Alt+F4, Ctrl+Alt+Delete, disconnect all) are not allowed via the API.';
    for (const [tool, args, reason] of [
      ['keyboard_type', { text: 'rm -rf /' }, "the application refuses typed text holding 'rm -rf'"],
      ['keyboard_hotkey', { keys: ['lctrl', 'lalt', 'del'] }, 'the application refuses the key combination Ctrl+Alt+Delete'],
      ['keyboard_hotkey', { keys: ['ctrl', 'alt', 'delete'] }, 'the application refuses the key combination Ctrl+Alt+Delete'],
    ]) {
      const assessed = JSON.parse(text(await B.call('assess_risk', { tool_name: tool, arguments: args })));
      assert.deepEqual([assessed.risk_level, assessed.recommendation, assessed.reasons], ['critical', 'block', [reason]]);
      const live = await B.call(tool, { device_id: deviceId, ...args });
      assert.equal(live.isError, true);
      assert.equal(text(live), safety);
    }
    assert.equal((await api.call('keyboardType', { deviceId, text: 'rm -rf /' })).error?.code, 403);
    assert.equal(shown.length, seen, 'nobody was asked about what is refused anyway');

    const off = A.call('set_trust_policy', { confirm_medium: false });
    person(`approve ${(await nextShown('set_trust_policy', seen)).id}`);
    assert.equal(text(await off), '{"success":true}');
    seen = shown.length;
    assert.equal(text(await B.call('mouse_click', { device_id: deviceId, x: 6, y: 6 })), 'Clicked at (6, 6)');
    assert.equal(shown.length, seen, 'nobody was asked');
  }

  // ---- keys held one by one, by two servers, cannot make Ctrl+Alt+Delete or Alt+F4: the
  // application judges a pressed key with every key still down on the device; a release always
  // works, and a replayed workflow is refused the same way.
  {
    const safety = 'Error: This operation has been blocked for safety. Dangerous operations (shutdown, format, rm -rf, ' +
      'Alt+F4, Ctrl+Alt+Delete, disconnect all) are not allowed via the API.';
    const press = (client, key) => client.call('key_press', { device_id: deviceId, key });
    const release = (client, key) => client.call('key_release', { device_id: deviceId, key });
    assert.equal((await press(A, 'lctrl')).isError, false);
    assert.equal((await press(B, 'ralt')).isError, false);
    for (const client of [A, B]) assert.equal(text(await press(client, 'del')), safety);
    assert.equal((await api.call('keyPress', { deviceId, key: 'delete' })).error?.code, 403);
    assert.equal((await release(A, 'lctrl')).isError, false);
    assert.equal(text(await press(B, 'f4')), safety);
    assert.equal((await release(B, 'ralt')).isError, false);

    const rec = JSON.parse(text(await A.call('start_recording', { name: 'alt and delete', device_id: deviceId })));
    for (const key of ['alt', 'delete']) assert.equal((await press(A, key)).isError, false);
    for (const key of ['delete', 'alt']) assert.equal((await release(A, key)).isError, false);
    assert.equal((await A.call('stop_recording', { device_id: deviceId })).isError, false);
    assert.equal((await api.call('keyPress', { deviceId, key: 'ctrl' })).result?.success, true);
    const replay = JSON.parse(text(await A.call('replay_workflow', { workflow_id: rec.workflow_id, device_id: deviceId })));
    assert.equal(replay.failed_step, 2, JSON.stringify(replay));
    assert.equal(`Error: ${replay.error}`, safety);
    for (const key of ['alt', 'ctrl']) assert.equal((await api.call('keyRelease', { deviceId, key })).result?.success, true);
  }

  // ---- one emergency stop: set by B, it halts A and the API clients, ends A's waiting
  // confirmation at once, and lets go of the key A holds.
  {
    assert.equal((await A.call('key_press', { device_id: deviceId, key: 'shift' })).isError, false);
    const seen = shown.length;
    const waiting = A.call('skill_exec', skill);
    await nextShown('run_command', seen);
    const stop = await B.call('emergency_stop', { reason: 'halt' });
    assert.equal(text(stop), '{"reason":"halt","status":"emergency_stop_activated"}');
    assert.equal(text(await waiting), '{"error":"operation rejected by user: emergency stop"}');
    assert.equal((await audit(A)).find((e) => e.action === 'rejected').user_decision, 'emergency stop');
    await until('the stop in server A', async () => JSON.parse(text(await A.call('get_emergency_status'))).active);
    assert.match(text(await A.call('mouse_click', { device_id: deviceId, x: 5, y: 5 })), /emergency stop is active/);
    assert.match(text(await A.call('disconnect_all')), /emergency stop is active/);
    assert.equal((await api.call('disconnectAll')).error?.code, 423);
    await until('the event', () => api.events.find((e) => e.event === 'emergencyStopActivated'));
    const input = await api.call('mouseClick', { deviceId, x: 5, y: 5 });
    assert.match(input.error?.message ?? '', /emergency stop is active/, JSON.stringify(input));
    assert.equal((await api.call('keyRelease', { deviceId, key: 'ctrl' })).result?.success, true);
    // A key release is never refused.
    assert.equal((await A.call('key_release', { device_id: deviceId, key: 'ctrl' })).isError, false);

    // Only its setter (or the person) lifts it.
    const liftA = await A.call('deactivate_emergency_stop');
    assert.equal(liftA.isError, true);
    assert.match(text(liftA), /only that one, or the person in the application, can lift it/);
    assert.equal((await api.call('deactivateEmergency')).error?.code, 403);
    assert.equal(JSON.parse(text(await A.call('get_emergency_status'))).active, true);
    assert.equal(text(await B.call('deactivate_emergency_stop')), '{"status":"emergency_stop_deactivated"}');
    await until('the lift in server A', async () => !JSON.parse(text(await A.call('get_emergency_status'))).active);

    // Shift was released at the stop: a typed q is lower case (Ctrl+C copies the name box).
    for (const tool of ['key_press', 'key_release']) await A.call(tool, { device_id: deviceId, key: 'q' });
    assert.equal((await A.call('keyboard_hotkey', { device_id: deviceId, keys: ['ctrl', 'c'] })).isError, false);
    const clip = await until('the copied name', async () => {
      const r = JSON.parse(text(await A.call('get_clipboard', { device_id: deviceId })));
      return /[qQ]$/.test(r.text ?? '') && r.text;
    });
    assert.match(clip, /q$/);

    // The person's stop is the person's: no client lifts it.
    person('stop from the application');
    await until('the person\'s stop in server B', async () => JSON.parse(text(await B.call('get_emergency_status'))).active);
    // A server started during the stop learns of it when it connects, not from a later event.
    const late = await stdioClient('trust-late', wsUrl);
    clients.push(late.client);
    await until('the stop in a server started during it',
      async () => JSON.parse(text(await late.call('get_emergency_status'))).active);
    assert.match(text(await late.call('mouse_click', { device_id: deviceId, x: 5, y: 5 })), /emergency stop is active/);
    assert.equal((await B.call('deactivate_emergency_stop')).isError, true);
    person('lift');
    await until('the person\'s lift in server B', async () => !JSON.parse(text(await B.call('get_emergency_status'))).active);
  }

  // ---- the stop is never starved: 300 waits in one session (read in order before the stop, so
  // all of them are in flight when it comes), 4 x 64 over HTTP, then the stop.
  {
    const waits = [];
    const waitFor = (call) => waits.push(call('wait_for_event', { event: 'neverHappens', timeout_ms: 100000 }).catch(() => {}));
    for (let i = 0; i < 300; i++) waitFor(A.call);
    // Ordinary calls and a new client still get in.
    assert.equal((await A.call('get_status')).isError, false);
    const C = await stdioClient('trust-c', wsUrl);
    clients.push(C.client);

    const server = httpServerOf(wsUrl);
    httpServer = server.child;
    const endpoint = await server.endpoint;
    const http = [];
    for (let s = 0; s < 5; s++) {
      const { client, call } = await httpClient(`trust-http-${s}`, endpoint);
      clients.push(client);
      http.push(call);
    }
    for (let s = 0; s < 4; s++) for (let i = 0; i < 64; i++) waitFor(http[s]);

    let started = Date.now();
    const stdioStop = await A.call('emergency_stop', { reason: 'starved?' });
    const stdioMs = Date.now() - started;
    assert.equal(stdioStop.isError, false, text(stdioStop));
    started = Date.now();
    const status = await http[0]('get_emergency_status');
    const httpMs = Date.now() - started;
    assert.equal(status.isError, false, text(status));
    assert.equal(JSON.parse(text(status)).active, true);
    assert.equal((await http[4]('get_status')).isError, false);
    assert.equal(text(await A.call('deactivate_emergency_stop')), '{"status":"emergency_stop_deactivated"}');
    console.log(`trust_interop: stop answered in ${stdioMs} ms beside 300 waits (stdio), status in ${httpMs} ms beside 256 (HTTP)`);
  }

  // ---- ending every session is an acting call like the others: it passes the gate and is done.
  {
    const ended = await A.call('disconnect_all');
    assert.equal(ended.isError, false, text(ended));
    await until('no session left', async () => JSON.parse(text(await A.call('list_connections'))).connections.length === 0);
  }

  // ---- the stop outlives a restart of the application, as the person's; a lift, or a stop, that
  // came while a server was away is taken on when that server connects again.
  {
    const port = new URL(wsUrl).port;
    const stopped = await B.call('emergency_stop', { reason: 'before the restart' });
    assert.equal(text(stopped), '{"reason":"before the restart","status":"emergency_stop_activated"}');
    await until('the stop in server A', async () => JSON.parse(text(await A.call('get_emergency_status'))).active);
    api.close();
    other.close();
    await stopCore();
    await startCore(port);
    api = await openApi(wsUrl, apiToken(env));
    // The application holds it again, before anyone asks: its clients are refused.
    assert.deepEqual((await api.call('getEmergencyStatus')).result, { active: true, reason: 'before the restart' });
    assert.equal((await api.call('mouseClick', { deviceId, x: 1, y: 1 })).error?.code, 423);
    // It is the person's now: the session that set it cannot lift it.
    const lift = await B.call('deactivate_emergency_stop');
    assert.equal(lift.isError, true, text(lift));
    assert.match(text(lift), /only that one, or the person in the application, can lift it/);
    assert.equal((await api.call('getEmergencyStatus')).result.active, true);
    const fresh = await stdioClient('trust-after-restart', wsUrl);
    clients.push(fresh.client);
    await until('the stop in a server started after the restart',
      async () => JSON.parse(text(await fresh.call('get_emergency_status'))).active);

    // The person lifts it while server A has not spoken to the application since its restart
    // (it missed the event): A takes the lift on when it connects again.
    person('lift');
    await until('the lift in server B', async () => !JSON.parse(text(await B.call('get_emergency_status'))).active);
    assert.equal((await A.call('get_status')).isError, false);
    await until('the lift in server A', async () => !JSON.parse(text(await A.call('get_emergency_status'))).active);

    // A stop set through server A while the application is down is the whole system's once it is
    // back; its setter lifts it.
    api.close();
    await stopCore();
    const unreached = JSON.parse(text(await A.call('emergency_stop', { reason: 'while away' })));
    assert.match(unreached.application ?? '', /^not reached: /, JSON.stringify(unreached));
    await startCore(port);
    api = await openApi(wsUrl, apiToken(env));
    assert.equal((await A.call('get_status')).isError, false);
    await until('the stop at the application', async () => (await api.call('getEmergencyStatus')).result?.active);
    assert.equal((await B.call('get_status')).isError, false);
    await until('the stop in server B', async () => JSON.parse(text(await B.call('get_emergency_status'))).active);
    assert.equal(text(await A.call('deactivate_emergency_stop')), '{"status":"emergency_stop_deactivated"}');
    assert.equal((await api.call('getEmergencyStatus')).result.active, false);
  }
  console.log('trust_interop: ok');
} finally {
  for (const client of clients) await client.close().catch(() => {});
  api?.close();
  other?.close();
  if (httpServer) httpServer.kill('SIGTERM');
  if (statelessServer) statelessServer.kill('SIGTERM');
  if (sessionsServer) sessionsServer.kill('SIGTERM');
  core.stdin.end();
  await new Promise((resolve) => {
    const t = setTimeout(() => { core.kill('SIGKILL'); resolve(); }, 10000);
    core.on('exit', () => { clearTimeout(t); resolve(); });
  });
  rmSync(home, { recursive: true, force: true });
}
