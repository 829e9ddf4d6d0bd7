// The agent loop on the demo desk at 1080p, timed end to end and stage by stage: the official MCP
// client calls click_text and then verify_action_result through tessaly-mcp (stdio) against a
// headless application core, whose engine stand-in host shows the synthetic test desk. The same
// loop straight on the local API, and each stage alone, are measured in the same run:
//   MCP     a tool call with no work behind it (get_host_info) less the same API call straight
//   API     getHostInfo straight over the WebSocket: the floor of every API call
//   frame   getScreenText on a frame already read (the frame grabbed and hashed, OCR cached)
//   OCR     getScreenText on a frame not yet read, less the cached read
//   engine  a click on the button until the changed desk is in the application's frame
// Prints the BENCH lines scripts/bench gathers, then where the loop's time goes.
//   node --experimental-websocket agent_loop_bench.mjs <tessaly-mcp> <app_api_core> <runtime folder>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';

const PROGRAM = 'agent_loop_bench';
const LOOPS = Number(process.env.TESSALY_BENCH_LOOPS ?? 12);
const SAMPLES = Number(process.env.TESSALY_BENCH_SAMPLES ?? 30);
const [mcpPath, corePath, runtimeDir] = process.argv.slice(2);
if (!runtimeDir) {
  process.stderr.write('usage: agent_loop_bench.mjs <tessaly-mcp> <app_api_core> <runtime folder>\n');
  process.exit(2);
}
if (typeof WebSocket === 'undefined') {
  process.stderr.write('agent_loop_bench: this node has no WebSocket (run it with --experimental-websocket)\n');
  process.exit(2);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const text = (r) => r.content.map((c) => c.text ?? '').join('\n');
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor((s.length - 1) / 2)] : 0; };
const p90 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(0.9 * (s.length - 1))] : 0; };
const figure = (name, value, unit) =>
  process.stdout.write(`BENCH\t${PROGRAM}\t${name}\t${Number(value.toPrecision(6))}\t${unit}\n`);
async function timed(fn) {
  const t = performance.now();
  const value = await fn();
  return [performance.now() - t, value];
}

function startCore(home) {
  const env = {
    ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'), XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), TMPDIR: join(home, 'tmp'),
    NO_COLOR: '1', TESSALY_RENDEZVOUS_DIR: join(home, 'rendezvous'), TESSALY_ENGINE_DEVICE_ID: '100200300',
    TESSALY_TRUST_MODE: 'auto', QT_QPA_PLATFORM: 'offscreen', TESSALY_API_CORE_LOG_DIR: join(home, 'data', 'logs'),
  };
  for (const d of ['run', 'config', 'data/logs', 'cache', 'tmp']) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  const core = spawn(corePath, [runtimeDir], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the application core did not get ready')), 20000);
    core.on('exit', (code) => reject(new Error(`the application core exited (${code})`)));
    createInterface({ input: core.stdout }).on('line', (line) => {
      const m = line.match(/^(ws:\/\/\S+) (\S+) (\S+)$/);
      if (m) { clearTimeout(timer); resolve({ wsUrl: m[1], deviceId: m[2], accessCode: m[3] }); }
    });
  });
  return { core, env, ready };
}

// The local API straight: one WebSocket, requests matched to replies by id.
async function openApi(url) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject(new Error(`cannot reach ${url}`)); });
  const pending = new Map();
  let next = 0;
  ws.onmessage = (event) => {
    const reply = JSON.parse(event.data);
    const slot = pending.get(reply.id);
    if (slot) { pending.delete(reply.id); slot(reply); }
  };
  const call = (method, params = {}) => new Promise((resolve, reject) => {
    const id = `b${++next}`;
    pending.set(id, (reply) => (reply.error ? reject(new Error(`${method}: ${JSON.stringify(reply.error)}`)) : resolve(reply.result ?? reply)));
    ws.send(JSON.stringify({ id, method, params }));
  });
  return { call, close: () => ws.close() };
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'tessaly-agent-bench-'));
  const { core, env, ready } = startCore(home);
  let client;
  let api;
  try {
    const { wsUrl, deviceId, accessCode } = await ready;
    api = await openApi(wsUrl);
    client = new Client({ name: PROGRAM, version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env, stderr: 'ignore' }));
    const tool = async (name, args = {}) => {
      const r = await client.callTool({ name, arguments: args });
      if (r.isError) throw new Error(`${name}: ${text(r)}`);
      return JSON.parse(text(r));
    };

    await api.call('connectToHost', { deviceId, accessCode, showWindow: false });
    let size;
    for (let i = 0; i < 100; i++) {
      const info = await api.call('getConnectionInfo', { deviceId }).catch(() => ({}));
      if (info.rtcState === 'connected' && info.width > 0) { size = `${info.width}x${info.height}`; break; }
      await sleep(100);
    }
    if (!size) throw new Error('the session did not come up');
    for (let i = 0; i < 100; i++) {
      const shot = await api.call('screenshot', { deviceId, maxWidth: 64 }).catch(() => null);
      if (shot) break;
      await sleep(100);
    }
    process.stderr.write(`${PROGRAM}: session to the demo desk at ${size}\n`);

    // The button's label counts the presses ("Pressed 3"). Each loop clicks the label by the
    // text the screen reading gives for it and verifies that this text is gone (the label
    // changed): the screen reading does not always spell the bold label right, so the loop goes
    // by what it reads, as an agent would. Outside the timing, the count is checked.
    let presses = 0;
    const buttonBlock = async () => {
      const blocks = (await api.call('getScreenText', { deviceId })).blocks;
      const inButton = (b) => b.center.x >= 200 && b.center.x <= 480 && b.center.y >= 410 && b.center.y <= 486;
      const block = blocks.find(inButton);
      if (!block) throw new Error(`no text read on the button: ${blocks.map((b) => b.text).join(' | ')}`);
      return block;
    };
    const loop = async (click, verify) => {
      const label = (await buttonBlock()).text;
      const [tClick, clicked] = await timed(() => click(label));
      if (!clicked.success) throw new Error(`click_text did not click "${label}": ${JSON.stringify(clicked)}`);
      presses += 1;
      const [tVerify, verified] = await timed(() => verify(label));
      const after = (await buttonBlock()).text;
      if (!(verified.success ?? verified.allPassed ?? verified.passed) || !after.endsWith(` ${presses}`))
        throw new Error(`press ${presses} not verified after clicking "${label}" (the button reads "${after}"): ` +
                        JSON.stringify(verified));
      return [tClick, tVerify];
    };
    const expectation = (label) => [{ type: 'text_absent', value: label }];
    const mcpLoop = () => loop(
      (t) => tool('click_text', { device_id: deviceId, text: t, exact: true }),
      (v) => tool('verify_action_result', { device_id: deviceId, timeout_ms: 8000, expectations: expectation(v) }));
    const apiLoop = () => loop(
      (t) => api.call('clickText', { deviceId, text: t, exact: true }),
      (v) => api.call('verifyActionResult', { deviceId, timeoutMs: 8000, expectations: expectation(v) }));

    await mcpLoop();  // warm: the OCR models, the first frames
    await apiLoop();
    const whole = { mcpClick: [], mcpVerify: [], apiClick: [], apiVerify: [] };
    for (let i = 0; i < LOOPS; i++) {
      const [c, v] = await mcpLoop();
      whole.mcpClick.push(c); whole.mcpVerify.push(v);
      const [ac, av] = await apiLoop();
      whole.apiClick.push(ac); whole.apiVerify.push(av);
    }

    // Each stage alone.
    const alone = { mcpCall: [], apiCall: [], frame: [], ocr: [], engine: [] };
    for (let i = 0; i < SAMPLES; i++) {
      alone.mcpCall.push((await timed(() => tool('get_host_info')))[0]);
      alone.apiCall.push((await timed(() => api.call('getHostInfo')))[0]);
    }
    const button = (await buttonBlock()).center;
    const thumb = async () => (await api.call('screenshot', { deviceId, maxWidth: 480 })).data;
    let pollCost = [];
    for (let i = 0; i < Math.min(SAMPLES, 15); i++) {
      // The engine: the click until the desk's change is in the application's frame, by polling
      // a small screenshot; a poll's own cost bounds how finely that is seen.
      const before = await thumb();
      const t0 = performance.now();
      await api.call('mouseClick', { deviceId, x: button.x, y: button.y });
      presses += 1;
      for (;;) {
        const [tPoll, now] = await timed(thumb);
        pollCost.push(tPoll);
        if (now !== before) break;
        if (performance.now() - t0 > 5000) throw new Error('the click changed nothing on the desk');
      }
      alone.engine.push(performance.now() - t0);
      await sleep(150);  // the frame settles; nobody has read it yet
      const [tMiss, miss] = await timed(() => api.call('getScreenText', { deviceId }));
      const [tHit, hit] = await timed(() => api.call('getScreenText', { deviceId }));
      if (miss.frameHash !== hit.frameHash) continue;  // a frame came in between: not a clean pair
      alone.ocr.push(tMiss - tHit);
      alone.frame.push(tHit);
    }

    const m = (xs) => median(xs);
    const mcpStage = Math.max(m(alone.mcpCall) - m(alone.apiCall), 0);
    const apiStage = m(alone.apiCall);
    const frameStage = Math.max(m(alone.frame) - apiStage, 0);
    const ocrStage = m(alone.ocr);
    const engineStage = m(alone.engine);
    const mcpLoopMs = m(whole.mcpClick.map((c, i) => c + whole.mcpVerify[i]));
    const apiLoopMs = m(whole.apiClick.map((c, i) => c + whole.apiVerify[i]));

    figure(`loop via MCP at ${size}, median`, mcpLoopMs, 'ms');
    figure(`loop via MCP at ${size}, p90`, p90(whole.mcpClick.map((c, i) => c + whole.mcpVerify[i])), 'ms');
    figure('  click_text via MCP, median', m(whole.mcpClick), 'ms');
    figure('  verify_action_result via MCP, median', m(whole.mcpVerify), 'ms');
    figure('loop on the API straight, median', apiLoopMs, 'ms');
    figure('  clickText on the API, median', m(whole.apiClick), 'ms');
    figure('  verifyActionResult on the API, median', m(whole.apiVerify), 'ms');
    figure('stage alone: MCP (tool call less API call)', mcpStage, 'ms');
    figure('stage alone: API (getHostInfo round trip)', apiStage, 'ms');
    figure('stage alone: frame (grab + hash, less API)', frameStage, 'ms');
    figure('stage alone: OCR of a new 1080p frame', ocrStage, 'ms');
    figure('stage alone: engine (click to changed frame)', engineStage, 'ms');
    figure('  engine figure resolution (one screenshot poll)', m(pollCost), 'ms');
    figure('loop via MCP / loop on the API', mcpLoopMs / apiLoopMs, 'x');

    // Where the loop's time goes: each call pays MCP, API and a frame grab; the click reads the
    // frame the last verification already read (cached); the verification reads the screen, and
    // when the new frame is not there yet, waits its poll interval before reading again.
    const clickModel = mcpStage + apiStage + frameStage;
    const verifyRest = Math.max(m(whole.mcpVerify) - (mcpStage + apiStage + frameStage + ocrStage), 0);
    const rows = [
      ['MCP (tessaly-mcp, two calls)', 2 * mcpStage],
      ['API (WebSocket round trips, two calls)', 2 * apiStage],
      ['frame grabs (two or more reads)', 2 * frameStage],
      ['OCR of the changed frame', ocrStage],
      ['click_text rest (find, click send)', Math.max(m(whole.mcpClick) - clickModel, 0)],
      ['verification waiting for the frame (poll interval)', verifyRest],
    ];
    const total = mcpLoopMs;
    process.stdout.write(`\nwhere the time of one loop via MCP goes (median ${total.toFixed(1)} ms):\n`);
    for (const [name, ms] of rows)
      process.stdout.write(`  ${name.padEnd(52)} ${ms.toFixed(1).padStart(8)} ms  ${(100 * ms / total).toFixed(0).padStart(3)}%\n`);
    process.stdout.write(`  (the engine alone takes ${engineStage.toFixed(1)} ms from click to changed frame; ` +
                         `it overlaps the verification's first read and wait)\n`);
  } finally {
    if (client) await client.close().catch(() => {});
    if (api) api.close();
    if (core.exitCode === null && core.signalCode === null) {
      await new Promise((resolve) => {
        const t = setTimeout(() => { core.kill('SIGKILL'); resolve(); }, 10000);
        core.on('exit', () => { clearTimeout(t); resolve(); });
        core.stdin.end();
      });
    }
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
