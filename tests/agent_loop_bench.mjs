// The agent loop on the demo desk at 1080p, timed end to end and stage by stage: the official MCP
// client calls click_text and then verify_action_result through tessaly-mcp (over stdio, and over
// streamable HTTP as the application runs it) against a headless application core, whose engine stand-in host shows the synthetic test desk. The same
// loop straight on the local API, and each stage alone, are measured in the same run:
//   MCP     a tool call with no work behind it (get_host_info) less the same API call straight,
//           for each transport; split into the client library's own cost (its ping less a bare
//           ping of ours), the transport (the bare ping's round trip) and the tool's dispatch
//           in tessaly-mcp (the call less its ping and the API call)
//   API     getHostInfo straight over the WebSocket: the floor of every API call
//   frame   getScreenText on a frame already read (the frame grabbed and hashed, OCR cached)
//   OCR     getScreenText on a frame not yet read, less the cached read
//   engine  a click on the button until the changed desk is in the application's frame
// and the emergency stop beside 300 waits in flight.
// Prints the BENCH lines scripts/bench gathers (the stages, not a ratio of the loops: MCP is a
// few per cent of a loop), then where the loop's time goes.
//   node --experimental-websocket agent_loop_bench.mjs <tessaly-mcp> <app_api_core> <runtime folder>
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { spawn } from 'node:child_process';
import { Agent, request } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { allowMediumInput, apiToken, coreReady, proveToken } from './api_core.mjs';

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
  const ready = coreReady(core);
  return { core, env, ready };
}

// The local API straight: one WebSocket, requests matched to replies by id.
async function openApi(url, token) {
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
  const auth = await proveToken((method, params) => call(method, params).then((result) => ({ result }), (e) => ({ error: e.message })), token);
  if (auth.error) throw new Error(`auth: ${auth.error}`);
  return { call, close: () => ws.close() };
}

// A bare MCP client of ours over HTTP: one kept-alive connection, JSON replies, one request at a
// time; its ping is the transport's round trip without the client library.
async function bareHttp(endpoint) {
  const agent = new Agent({ keepAlive: true, maxSockets: 1 });
  const post = (message, sid) => new Promise((resolve, reject) => {
    const body = JSON.stringify(message);
    const req = request({ host: endpoint.hostname, port: endpoint.port, path: endpoint.pathname, method: 'POST', agent,
      headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream',
        'content-length': Buffer.byteLength(body), ...(sid ? { 'mcp-session-id': sid } : {}) } }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ headers: res.headers, data }));
    });
    req.on('error', reject);
    req.end(body);
  });
  const opened = await post({ jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } });
  const sid = opened.headers['mcp-session-id'];
  let id = 1;
  return { ping: () => post({ jsonrpc: '2.0', id: id++, method: 'ping' }, sid), close: () => agent.destroy() };
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'tessaly-agent-bench-'));
  const { core, env, ready } = startCore(home);
  const clients = [];
  let httpServer;
  let api;
  try {
    const { wsUrl, deviceId, accessCode } = await ready;
    api = await openApi(wsUrl, apiToken(env));
    // tessaly-mcp over HTTP on a free port (it logs the endpoint it listens on).
    httpServer = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
                       { env: { ...env, TESSALY_LOG: 'info' }, stdio: ['pipe', 'ignore', 'pipe'] });
    const endpoint = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('tessaly-mcp over HTTP did not listen')), 10000);
      httpServer.on('exit', (code) => reject(new Error(`tessaly-mcp over HTTP exited (${code})`)));
      createInterface({ input: httpServer.stderr }).on('line', (line) => {
        const m = line.match(/MCP endpoint: (http:\/\/\S+)/);
        if (m) { clearTimeout(timer); resolve(new URL(m[1])); }
      });
    });
    const transports = {
      stdio: new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env, stderr: 'ignore' }),
      http: new StreamableHTTPClientTransport(endpoint),
    };
    const tools = {};
    for (const [name, transport] of Object.entries(transports)) {
      const client = new Client({ name: `${PROGRAM}-${name}`, version: '1.0.0' });
      await client.connect(transport);
      clients.push(client);
      tools[name] = async (tool, args = {}) => {
        const r = await client.callTool({ name: tool, arguments: args });
        if (r.isError) throw new Error(`${tool}: ${text(r)}`);
        return JSON.parse(text(r));
      };
    }
    // The clicks measured run without a dialog each time: the person allows it once (the policy
    // is every server's of this HOME).
    await allowMediumInput(core, (tool, args) => clients[0].callTool({ name: tool, arguments: args }));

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
    // changed), as an agent would; the desk draws no pointer over the label it clicked. Outside
    // the timing, the label is checked to read "Pressed <count>".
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
      if (!(verified.success ?? verified.allPassed ?? verified.passed) || after !== `Pressed ${presses}`)
        throw new Error(`press ${presses} not verified after clicking "${label}" (the button reads "${after}"): ` +
                        JSON.stringify(verified));
      return [tClick, tVerify];
    };
    const expectation = (label) => [{ type: 'text_absent', value: label }];
    const mcpLoop = (tool) => loop(
      (t) => tool('click_text', { device_id: deviceId, text: t, exact: true }),
      (v) => tool('verify_action_result', { device_id: deviceId, timeout_ms: 8000, expectations: expectation(v) }));
    const apiLoop = () => loop(
      (t) => api.call('clickText', { deviceId, text: t, exact: true }),
      (v) => api.call('verifyActionResult', { deviceId, timeoutMs: 8000, expectations: expectation(v) }));

    // Warm first (the OCR models, the first frames); then the three ways in turn, so that a
    // slow moment of the machine falls on all of them alike.
    for (const tool of Object.values(tools)) await mcpLoop(tool);
    await apiLoop();
    const ways = { stdio: () => mcpLoop(tools.stdio), http: () => mcpLoop(tools.http), api: apiLoop };
    const whole = Object.fromEntries(Object.keys(ways).map((w) => [w, { click: [], verify: [] }]));
    for (let i = 0; i < LOOPS; i++) {
      for (const [way, run] of Object.entries(ways)) {
        const [c, v] = await run();
        whole[way].click.push(c);
        whole[way].verify.push(v);
      }
    }

    // Each stage alone.
    const alone = { stdioCall: [], httpCall: [], apiCall: [], stdioPing: [], httpPing: [], barePing: [],
                    frame: [], ocr: [], engine: [] };
    const bare = await bareHttp(endpoint);
    const samplers = [
      ['stdioCall', () => tools.stdio('get_host_info')],
      ['httpCall', () => tools.http('get_host_info')],
      ['apiCall', () => api.call('getHostInfo')],
      ['stdioPing', () => clients[0].ping()],
      ['httpPing', () => clients[1].ping()],
      ['barePing', () => bare.ping()],
    ];
    for (let i = 0; i < SAMPLES; i++) {
      // Every stage once a round, the order rotating.
      for (let k = 0; k < samplers.length; k++) {
        const [name, fn] = samplers[(k + i) % samplers.length];
        alone[name].push((await timed(fn))[0]);
      }
    }
    bare.close();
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

    // The emergency stop beside 300 waits in flight in the same session (each stop also stops the
    // application and is audited; the session's owner lifts it again).
    const waits = [];
    for (let i = 0; i < 300; i++) {
      waits.push(clients[0].callTool({ name: 'wait_for_event', arguments: { event: 'neverSent', timeout_ms: 600000 } },
                                     undefined, { timeout: 600000 }).catch(() => {}));
    }
    const stops = [];
    for (let i = 0; i < 10; i++) {
      stops.push((await timed(() => tools.stdio('emergency_stop', { reason: PROGRAM })))[0]);
      await tools.stdio('deactivate_emergency_stop');
    }

    const m = (xs) => median(xs);
    figure('emergency_stop beside 300 waits (stdio), median', m(stops), 'ms');
    figure('emergency_stop beside 300 waits (stdio), max', Math.max(...stops), 'ms');
    const apiStage = m(alone.apiCall);
    const mcpStage = { stdio: Math.max(m(alone.stdioCall) - apiStage, 0), http: Math.max(m(alone.httpCall) - apiStage, 0) };
    const frameStage = Math.max(m(alone.frame) - apiStage, 0);
    const ocrStage = m(alone.ocr);
    const engineStage = m(alone.engine);
    const loops = (way) => whole[way].click.map((c, i) => c + whole[way].verify[i]);
    const names = { stdio: 'via MCP over stdio', http: 'via MCP over HTTP', api: 'on the API straight' };
    for (const way of Object.keys(ways)) {
      figure(`loop ${names[way]} at ${size}, median`, m(loops(way)), 'ms');
      figure(`loop ${names[way]} at ${size}, p90`, p90(loops(way)), 'ms');
      figure(`  click_text ${names[way]}, median`, m(whole[way].click), 'ms');
      figure(`  verify_action_result ${names[way]}, median`, m(whole[way].verify), 'ms');
    }
    figure('stage alone: MCP over stdio (tool call less API call)', mcpStage.stdio, 'ms');
    figure('  of which the tool dispatch in tessaly-mcp (call less ping, less API)',
           Math.max(m(alone.stdioCall) - m(alone.stdioPing) - apiStage, 0), 'ms');
    figure('  of which the ping round trip, client library included', m(alone.stdioPing), 'ms');
    figure('stage alone: MCP over HTTP (tool call less API call)', mcpStage.http, 'ms');
    figure('  of which the tool dispatch in tessaly-mcp (call less ping, less API)',
           Math.max(m(alone.httpCall) - m(alone.httpPing) - apiStage, 0), 'ms');
    figure('  of which the HTTP round trip of a bare ping (tessaly-mcp\'s transport)', m(alone.barePing), 'ms');
    figure('  of which the client library over HTTP (its ping less the bare ping)',
           Math.max(m(alone.httpPing) - m(alone.barePing), 0), 'ms');
    figure('stage alone: API (getHostInfo round trip)', apiStage, 'ms');
    figure('stage alone: frame (grab + hash, less API)', frameStage, 'ms');
    figure(`stage alone: OCR of a new ${size} frame`, ocrStage, 'ms');
    figure('stage alone: engine (click to changed frame)', engineStage, 'ms');
    figure('  engine figure resolution (one screenshot poll)', m(pollCost), 'ms');
    figure('load (one minute)', (await import('node:os')).loadavg()[0], '');

    // Where the loop's time goes: each call pays MCP, API and a frame grab; the click reads the
    // frame the last verification already read (cached); the verification reads the screen, and
    // when the new frame is not there yet, waits its poll interval before reading again.
    for (const way of ['stdio', 'http']) {
      const total = m(loops(way));
      const click = m(whole[way].click);
      const verify = m(whole[way].verify);
      const perCall = mcpStage[way] + apiStage + frameStage;
      const rows = [
        ['MCP (tessaly-mcp, two calls)', 2 * mcpStage[way]],
        ['API (WebSocket round trips, two calls)', 2 * apiStage],
        ['frame grabs (one per call)', 2 * frameStage],
        ['OCR of the changed frame', ocrStage],
        ['click_text rest (matching, the click sent)', Math.max(click - perCall, 0)],
        ['verification waiting for the next read (poll interval)', Math.max(verify - perCall - ocrStage, 0)],
      ];
      process.stdout.write(`\nwhere one loop ${names[way]} goes (median ${total.toFixed(1)} ms):\n`);
      for (const [name, ms] of rows)
        process.stdout.write(`  ${name.padEnd(56)} ${ms.toFixed(1).padStart(8)} ms  ${(100 * ms / total).toFixed(0).padStart(3)}%\n`);
    }
    process.stdout.write(`(the engine alone takes ${engineStage.toFixed(1)} ms from the click to the changed frame: ` +
                         'the verification\'s first read comes sooner and sees the old frame, then waits)\n');
  } finally {
    for (const client of clients) await client.close().catch(() => {});
    if (httpServer && httpServer.exitCode === null) {
      httpServer.kill('SIGTERM');
      await new Promise((resolve) => httpServer.on('exit', resolve));
    }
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
