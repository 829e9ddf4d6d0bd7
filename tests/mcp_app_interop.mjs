// Drives the built tessaly-mcp with the official MCP client against the application's real
// local API: a headless application core with the engine stand-in as host and client.
//   node mcp_app_interop.mjs <tessaly-mcp> <app_api_core> <runtime folder>
import { Client } from './mcp_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { allowMediumInput, coreReady } from './api_core.mjs';
import { poll } from './poll.mjs';

const [mcpPath, corePath, runtimeDir] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'tessaly-app-interop-'));
const env = {
  ...process.env, HOME: home, XDG_RUNTIME_DIR: home, XDG_CONFIG_HOME: join(home, 'config'),
  XDG_DATA_HOME: join(home, 'data'), NO_COLOR: '1', TESSALY_RENDEZVOUS_DIR: join(home, 'rendezvous'),
  TESSALY_ENGINE_DEVICE_ID: '731904562', TESSALY_ENGINE_DESKTOP_SIZE: '1280x900', QT_QPA_PLATFORM: 'offscreen',
};

const core = spawn(corePath, [runtimeDir], { env, stdio: ['pipe', 'pipe', 'inherit'] });
const ready = coreReady(core);

const text = (r) => r.content.map((c) => c.text ?? '').join('\n');

let client;
try {
  const { wsUrl, deviceId, accessCode } = await ready;
  const transport = new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env, stderr: 'inherit' });
  client = new Client({ name: 'app-interop', version: '1.0.0' });
  await client.connect(transport);
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  // The input below runs without a dialog each time: the person allows it once.
  await allowMediumInput(core, call);

  // Host and connection tools.
  const host = JSON.parse(text(await call('get_host_info')));
  assert.equal(host.deviceId, deviceId);
  assert.equal(host.accessCode, accessCode);
  assert.equal(host.nextAccessCodeRefreshTime, 'Never');
  const status = await call('get_status');
  assert.equal(status.isError, false);
  assert.equal(JSON.parse(text(status)).server.configured, true);
  assert.equal((await call('get_signaling_status')).isError, false);
  assert.deepEqual(JSON.parse(text(await call('list_connections'))).connections, []);

  const wrong = await call('connect_device', { device_id: deviceId, access_code: 'wrong!', show_window: false });
  assert.equal(wrong.isError, false, text(wrong));
  // The refused attempt is over before the next begins.
  const refused = await call('wait_for_connection_state', { device_id: deviceId, state: 'failed', timeout_ms: 30000 });
  assert.equal(refused.isError, false, text(refused));
  const connect = await call('connect_device', { device_id: deviceId, access_code: accessCode, show_window: false });
  assert.equal(connect.isError, false, text(connect));
  assert.match(text(connect), new RegExp(deviceId));
  assert.match(text(connect), /wait_for_connection_state/);
  // The first look straight after "connected" waits for the first frame instead of failing.
  const up = await call('wait_for_connection_state', { device_id: deviceId, state: 'connected', timeout_ms: 10000 });
  assert.equal(up.isError, false, text(up));
  const first = await call('screenshot', { device_id: deviceId, max_width: 320 });
  assert.equal(first.isError, false, text(first).slice(0, 300));
  const info = await poll(async () => {
    const r = await call('get_connection_info', { device_id: deviceId });
    return r.isError ? {} : JSON.parse(text(r));
  }, (i) => i.rtcState === 'connected' && i.width > 0);
  assert.equal(info.rtcState, 'connected', JSON.stringify(info));
  const size = JSON.parse(text(await call('get_screen_size', { device_id: deviceId })));
  assert.deepEqual(size, { width: 1280, height: 900 });
  const viewers = await poll(async () => JSON.parse(text(await call('get_host_clients'))).clients, (c) => c.length > 0);
  assert.equal(viewers.length, 1);

  // Input and clipboard tools: each reaches the session; fractions are rounded, not read as 0.
  const table = [
    ['mouse_click', { device_id: deviceId, x: 10, y: 20.5 }, /Clicked at \(10, 21\)/],
    ['mouse_double_click', { device_id: deviceId, x: 30, y: 40 }, /./],
    ['mouse_move', { device_id: deviceId, x: 50.4, y: 60 }, /./],
    ['mouse_scroll', { device_id: deviceId, x: 5, y: 5, delta_y: -120 }, /./],
    ['mouse_drag', { device_id: deviceId, start_x: 1, start_y: 2, end_x: 30, end_y: 40 }, /./],
    ['keyboard_type', { device_id: deviceId, text: 'hi' }, /./],
    ['keyboard_hotkey', { device_id: deviceId, keys: ['ctrl', 'a'] }, /./],
    ['key_press', { device_id: deviceId, key: 'shift' }, /./],
    ['key_release', { device_id: deviceId, key: 'shift' }, /./],
    ['set_clipboard', { device_id: deviceId, text: 'from the agent' }, /./],
  ];
  for (const [name, args, pattern] of table) {
    const r = await call(name, args);
    assert.equal(r.isError, false, `${name}: ${text(r)}`);
    assert.match(text(r), pattern, name);
  }
  const clip = JSON.parse(text(await call('get_clipboard', { device_id: deviceId })));
  assert.equal(typeof clip.text, 'string');

  // Errors of the application reach the agent as errors.
  for (const [name, args, pattern] of [
    ['mouse_click', { device_id: 'ghost', x: 1, y: 1 }, /Device not found: ghost/],
    ['keyboard_hotkey', { device_id: deviceId, keys: ['ctrl', 'hyper'] }, /Unknown key: 'hyper'/],
    ['get_connection_info', { device_id: 'ghost' }, /Device not found: ghost/],
    ['keyboard_hotkey', { device_id: deviceId, keys: ['alt', 'f4'] }, /blocked for safety/],
    ['skill_list_tools', { device_id: 'ghost' }, /device 'ghost' not found/],
  ]) {
    const r = await call(name, args);
    assert.equal(r.isError, true, `${name}: ${text(r)}`);
    assert.match(text(r), pattern, name);
  }

  // A skill that fails on the remote side is a failure in the reply and the history.
  const skills = await poll(() => call('skill_list_tools', { device_id: deviceId }),
                            (r) => !r.isError && /read_file/.test(text(r)));
  assert.match(text(skills), /read_file/, text(skills).slice(0, 300));
  const missing = await call('skill_exec', { device_id: deviceId, tool: 'read_file', args: { path: '/nonexistent/file' } });
  assert.equal(missing.isError, true, text(missing));
  const history = JSON.parse(text(await call('search_operation_history', { device_id: deviceId, tool_name: 'read_file' })));
  assert.equal(history[0].success, false, JSON.stringify(history));
  // An answer for a confirmation that waits for nothing decided nothing: an error.
  const unknown = await call('resolve_confirmation', { confirmation_id: 'confirm-999', approved: false });
  assert.equal(unknown.isError, true, text(unknown));
  assert.match(text(unknown), /Confirmation not found: confirm-999/);

  // Emergency stop through the application and back.
  const stop = await call('emergency_stop', { reason: 'interop' });
  assert.equal(stop.isError, false, text(stop));
  const resume = await call('deactivate_emergency_stop');
  assert.equal(resume.isError, false, text(resume));

  // Other programs of this machine: without the token, and with a wrong one, the application
  // serves nothing; the file's token (read by the tessaly-mcp above, as by any program of this
  // user) is what got everything so far.
  const noFile = { ...env, XDG_DATA_HOME: join(home, 'elsewhere') };
  const stranger = new Client({ name: 'app-interop-stranger', version: '1.0.0' });
  await stranger.connect(new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env: noFile, stderr: 'ignore' }));
  for (const name of ['get_host_info', 'get_status']) {
    const r = await stranger.callTool({ name, arguments: {} });
    assert.equal(r.isError, true, `${name}: ${text(r)}`);
    assert.match(text(r), /Authentication required/, name);
    assert.doesNotMatch(text(r), new RegExp(accessCode), name);
  }
  await stranger.close();
  const wrongToken = spawnSync(mcpPath, ['--ws-url', wsUrl], { env: { ...noFile, TESSALY_TOKEN: 'guess' }, input: '', encoding: 'utf8', timeout: 60000 });
  assert.notEqual(wrongToken.status, 0, wrongToken.stderr);
  // With a token that is not the application's, the application cannot prove it holds that
  // token: to this tessaly-mcp it is another program, and it sends nothing that depends on it.
  assert.match(wrongToken.stderr, new RegExp(`the program listening on ${wsUrl} is not this user's Tessaly`));
  assert.doesNotMatch(wrongToken.stderr, /guess/);

  // Disconnect: the session goes away.
  assert.equal((await call('disconnect_device', { device_id: deviceId })).isError, false);
  assert.deepEqual(JSON.parse(text(await call('list_connections'))).connections, []);
  console.log('mcp_app_interop: ok');
} finally {
  if (client) await client.close().catch(() => {});
  core.stdin.end();
  await new Promise((resolve) => {
    const t = setTimeout(() => { core.kill('SIGKILL'); resolve(); }, 10000);
    core.on('exit', () => { clearTimeout(t); resolve(); });
  });
  rmSync(home, { recursive: true, force: true });
}
