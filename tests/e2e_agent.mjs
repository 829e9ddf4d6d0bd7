// An agent's whole task, end to end: the official MCP client drives the built tessaly-mcp, over
// stdio and then over streamable HTTP, against a headless application core whose own engine
// stand-in host shows the synthetic test desk. Each run: host info, connect by ID and access
// code, screenshot, screen text, click "Press me" by its text, type a name, record those steps
// as a workflow and replay it, a skill call, the emergency stop, disconnect; then every file the
// run wrote is searched for the access code, the API token and the typed text.
//   node e2e_agent.mjs <tessaly-mcp> <app_api_core> <runtime folder>
import { Client } from './mcp_client.mjs';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { allowMediumInput, coreReady } from './api_core.mjs';
import { poll } from './poll.mjs';

const [mcpPath, corePath, runtimeDir] = process.argv.slice(2);
const text = (r) => r.content.map((c) => c.text ?? '').join('\n');
function startCore(home) {
  const env = {
    ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'), XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), TMPDIR: join(home, 'tmp'),
    NO_COLOR: '1', TESSALY_RENDEZVOUS_DIR: join(home, 'rendezvous'), TESSALY_ENGINE_DEVICE_ID: '482915736',
    TESSALY_TRUST_MODE: 'auto', QT_QPA_PLATFORM: 'offscreen', TESSALY_API_CORE_LOG_DIR: join(home, 'data', 'logs'),
  };
  for (const d of ['run', 'config', 'data/logs', 'cache', 'tmp']) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  // What the core and its engines print is searched for secrets as well.
  const consoleFd = openSync(join(home, 'data', 'logs', 'core-console.log'), 'w', 0o600);
  const core = spawn(corePath, [runtimeDir], { env, stdio: ['pipe', 'pipe', consoleFd] });
  closeSync(consoleFd);
  const ready = coreReady(core);
  return { core, env, ready };
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  await new Promise((resolve) => {
    const t = setTimeout(() => { child.kill('SIGKILL'); resolve(); }, 10000);
    child.on('exit', () => { clearTimeout(t); resolve(); });
    if (child.stdin) child.stdin.end(); else child.kill('SIGTERM');
  });
}

function filesBelow(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const st = statSync(path, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) out.push(...filesBelow(path));
    else if (st.isFile()) out.push(path);
  }
  return out;
}

async function connected(call, deviceId) {
  const up = (info) => info?.rtcState === 'connected' && info.width > 0;
  const info = await poll(async () => {
    const r = await call('get_connection_info', { device_id: deviceId });
    return r.isError ? undefined : JSON.parse(text(r));
  }, up);
  if (!up(info)) throw new Error(`the session did not come up: ${JSON.stringify(info)}`);
  return info;
}

// Waits for a text on the remote screen through verify_action_result (the tool polls OCR).
async function expectText(call, deviceId, wanted) {
  const r = await call('verify_action_result', {
    device_id: deviceId, timeout_ms: 8000,
    expectations: [{ type: 'text_present', value: wanted }],
  });
  assert.equal(r.isError, false, text(r));
  const v = JSON.parse(text(r));
  assert.equal(v.success ?? v.allPassed ?? v.passed, true, `"${wanted}" not on screen: ${text(r)}`);
}

// The same for a text the search for secrets must not find in the application's audit of the
// request: the screen is read and matched here.
async function expectTextRead(call, deviceId, wanted) {
  const shown = (blocks) => blocks.some((t) => t.includes(wanted));
  const blocks = await poll(async () => {
    const r = await call('get_screen_text', { device_id: deviceId });
    assert.equal(r.isError, false, text(r));
    return JSON.parse(text(r)).blocks.map((b) => b.text);
  }, shown, 30000, 200);
  assert.ok(shown(blocks), `"${wanted}" not on screen: ${blocks.join(' | ')}`);
}

async function scenario(transportName) {
  const home = mkdtempSync(join(tmpdir(), `tessaly-e2e-${transportName}-`));
  const { core, env, ready } = startCore(home);
  let client;
  let httpServer;
  const mcpLog = [];
  const name = 'Quillon';
  try {
    const { wsUrl, deviceId, accessCode } = await ready;
    let transport;
    if (transportName === 'stdio') {
      transport = new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl],
                                             env: { ...env, TESSALY_LOG: 'debug' }, stderr: 'pipe' });
      createInterface({ input: transport.stderr }).on('line', (line) => mcpLog.push(line));
    } else {
      // Port 0: the server picks a free port and logs the endpoint it listens on.
      httpServer = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
                         { env: { ...env, TESSALY_LOG: 'debug' }, stdio: ['pipe', 'ignore', 'pipe'] });
      const url = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('tessaly-mcp over HTTP did not listen')), 10000);
        httpServer.on('exit', (code) => reject(new Error(`tessaly-mcp over HTTP exited (${code})`)));
        createInterface({ input: httpServer.stderr }).on('line', (line) => {
          const m = line.match(/MCP endpoint: (http:\/\/\S+)/);
          if (m) { clearTimeout(timer); resolve(new URL(m[1])); }
          mcpLog.push(line);
        });
      });
      transport = new StreamableHTTPClientTransport(url);
    }
    client = new Client({ name: `e2e-${transportName}`, version: '1.0.0' });
    await client.connect(transport);
    const call = (tool, args = {}) => client.callTool({ name: tool, arguments: args });
    // The agent clicks and types without a dialog each time: the person allows it once.
    await allowMediumInput(core, call);

    // The host, and a session to it by ID and access code.
    const host = JSON.parse(text(await call('get_host_info')));
    assert.equal(host.deviceId, deviceId);
    const c = await call('connect_device', { device_id: deviceId, access_code: accessCode, show_window: false });
    assert.equal(c.isError, false, text(c));
    const info = await connected(call, deviceId);
    assert.ok(info.width >= 1200, JSON.stringify(info));

    // What the agent sees.
    const shot = await poll(() => call('screenshot', { device_id: deviceId, max_width: 640 }), (r) => !r.isError);
    assert.equal(shot.isError, false, text(shot));
    const image = JSON.parse(text(shot));
    assert.ok(image.width <= 640 && image.width > 0 && image.height > 0, JSON.stringify({ ...image, data: undefined, image: undefined }));
    const jpeg = Buffer.from(image.image ?? image.data, 'base64');
    assert.ok(jpeg.length > 1000 && jpeg[0] === 0xff && jpeg[1] === 0xd8, 'the screenshot is a JPEG picture');
    const screen = await call('get_screen_text', { device_id: deviceId });
    assert.equal(screen.isError, false, text(screen));
    assert.match(text(screen), /Press me/);

    // Click the button by its text: the label changes.
    const click = await call('click_text', { device_id: deviceId, text: 'Press me', exact: true });
    assert.equal(click.isError, false, text(click));
    assert.equal(JSON.parse(text(click)).clickedText, 'Press me', text(click));
    await expectText(call, deviceId, 'Pressed 1');

    // The next steps recorded as a workflow: the button by its new text, a name typed into the
    // Name box (layout: x 330..930, y 520..584) and Enter.
    const rec = JSON.parse(text(await call('start_recording', { name: 'press and greet', device_id: deviceId })));
    const workflowId = rec.workflow_id;
    assert.ok(workflowId, JSON.stringify(rec));
    const press = await call('click_text', { device_id: deviceId, text: 'Pressed' });
    assert.equal(press.isError, false, text(press));
    await expectText(call, deviceId, 'Pressed 2');
    assert.equal((await call('mouse_click', { device_id: deviceId, x: 630, y: 552 })).isError, false);
    assert.equal((await call('keyboard_type', { device_id: deviceId, text: name })).isError, false);
    assert.equal((await call('keyboard_hotkey', { device_id: deviceId, keys: ['enter'] })).isError, false);
    await expectTextRead(call, deviceId, `Hello, ${name}`);
    const saved = await call('stop_recording', { device_id: deviceId, description: 'press the button, greet' });
    assert.equal(saved.isError, false, text(saved));
    const workflow = JSON.parse(text(await call('get_workflow', { workflow_id: workflowId })));
    assert.deepEqual(workflow.steps.map((s) => s.tool_name),
                     ['click_text', 'mouse_click', 'keyboard_type', 'keyboard_hotkey']);

    // The replay does it all again: the label counts on, the name is typed a second time.
    const replay = JSON.parse(text(await call('replay_workflow', { workflow_id: workflowId, device_id: deviceId })));
    assert.equal(replay.failed_step, null, JSON.stringify(replay));
    assert.equal(replay.completed_steps, 4);
    await expectText(call, deviceId, 'Pressed 3');
    await expectTextRead(call, deviceId, `Hello, ${name}${name}`);

    // A skill on the device: this core's host runs the skill host with the three skills.
    const tools = await poll(() => call('skill_list_tools', { device_id: deviceId }),
                             (r) => !r.isError && /sysprobe|get_system_info|run_shell/.test(text(r)));
    assert.equal(tools.isError, false, text(tools));
    const skill = await call('skill_exec', { device_id: deviceId, tool: 'get_system_info', args: {} });
    assert.equal(skill.isError, false, text(skill));
    // The skill's JSON text is shown as JSON, escaped once.
    assert.ok(JSON.parse(text(skill)).result.cpu.cores > 0, text(skill));

    // Refused while the emergency stop is active, and on again after it is lifted.
    assert.equal((await call('emergency_stop', { reason: 'e2e' })).isError, false);
    const refused = await call('click_text', { device_id: deviceId, text: 'Pressed' });
    assert.equal(refused.isError, true, text(refused));
    assert.match(text(refused), /emergency/i);
    assert.equal((await call('deactivate_emergency_stop')).isError, false);
    const again = await call('click_text', { device_id: deviceId, text: 'Pressed' });
    assert.equal(again.isError, false, text(again));
    await expectText(call, deviceId, 'Pressed 4');

    assert.equal((await call('disconnect_device', { device_id: deviceId })).isError, false);
    assert.deepEqual(JSON.parse(text(await call('list_connections'))).connections, []);

    // No secret in clear in anything the run wrote.
    await client.close();
    client = undefined;
    if (httpServer) await stopProcess(httpServer);
    await stopProcess(core);
    // The core hands its client engine the signal token "signal-token" on every connect.
    const secrets = [accessCode, name, 'signal-token'];
    const files = filesBelow(home).filter((f) => !f.includes(`${join(home, 'rendezvous')}/`));
    assert.ok(files.some((f) => f.includes('.tessaly')), `no store under ~/.tessaly: ${files.join(', ')}`);
    // A saved workflow keeps the text its keyboard_type step types again (that is what it is
    // saved for); every other file, the workflow's included, must not hold the other secrets.
    const leaks = [];
    writeFileSync(join(home, 'data', 'logs', 'mcp-console.log'), mcpLog.join('\n'));
    files.push(join(home, 'data', 'logs', 'mcp-console.log'));
    for (const f of files) {
      const body = readFileSync(f).toString('latin1');
      const isWorkflow = f.includes(`${join(home, '.tessaly', 'workflows')}/`);
      for (const s of secrets) {
        if (s === name && isWorkflow) continue;
        if (body.includes(s)) leaks.push(`${f}: ${s === name ? 'typed text' : 'a code or secret'}`);
      }
    }
    assert.deepEqual(leaks, [], 'secrets in clear');
    process.stdout.write(`e2e_agent ${transportName}: ok (${files.length} files searched)\n`);
  } finally {
    if (client) await client.close().catch(() => {});
    if (httpServer) await stopProcess(httpServer);
    await stopProcess(core);
    if (!process.env.E2E_KEEP) rmSync(home, { recursive: true, force: true });
  }
}

await scenario('stdio');
await scenario('http');
