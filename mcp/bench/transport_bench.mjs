// Round-trip time of ping and of a small tool call (list_event_types) through the built
// tessaly-mcp, over stdio, HTTP with JSON replies and HTTP with event-stream replies: once with
// a plain client of our own (one line or one request at a time) and once through the official
// SDK client. Prints the p50 and p95 of each in microseconds, and the two ratios the transports
// are held to: event-stream against JSON replies, HTTP against stdio.
//   node mcp/bench/transport_bench.mjs <tessaly-mcp> <tessaly_fake_api> [iterations]
// (the SDK is the one the interop test installs in tests/node_modules)
import { spawn } from 'node:child_process';
import { Agent, request } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const sdk = (path) => import(new URL(`../../tests/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`, import.meta.url));
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const [mcpPath, fakePath, iterationsArg] = process.argv.slice(2);
const iterations = Number(iterationsArg ?? 2000);
const home = mkdtempSync(join(tmpdir(), 'tessaly-bench-'));
const env = { ...process.env, HOME: home, NO_COLOR: '1' };

function firstLine(stream, pattern) {
  return new Promise((resolve) => {
    const lines = createInterface({ input: stream });
    lines.on('line', (line) => {
      const m = line.match(pattern);
      if (m) resolve(m);
    });
  });
}

async function measure(fn) {
  for (let i = 0; i < Math.min(200, iterations); i++) await fn();  // warm-up
  const times = [];
  for (let i = 0; i < iterations; i++) {
    const t0 = process.hrtime.bigint();
    await fn();
    times.push(Number(process.hrtime.bigint() - t0) / 1000);
  }
  times.sort((a, b) => a - b);
  return { p50: times[Math.floor(times.length * 0.5)], p95: times[Math.floor(times.length * 0.95)] };
}

const ping = (id) => ({ jsonrpc: '2.0', id, method: 'ping' });
const call = (id) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'list_event_types', arguments: {} } });
const init = { jsonrpc: '2.0', id: 0, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } };

// One line out, wait for the reply line.
async function rawStdio(wsUrl) {
  const child = spawn(mcpPath, ['--ws-url', wsUrl], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  let waiting = null;
  lines.on('line', () => { const w = waiting; waiting = null; w?.(); });
  let id = 1;
  const send = (message) => new Promise((resolve) => { waiting = resolve; child.stdin.write(JSON.stringify(message) + '\n'); });
  await send(init);
  const out = { ping: await measure(() => send(ping(id++))), call: await measure(() => send(call(id++))) };
  child.stdin.end();
  return out;
}

// One request at a time over one kept-alive connection (node:http; fetch adds its own cost).
async function rawHttp(address, accept) {
  const url = new URL(`${address}/mcp`);
  const agent = new Agent({ keepAlive: true, maxSockets: 1 });
  const post = (message, sid) => new Promise((resolve, reject) => {
    const body = JSON.stringify(message);
    const req = request({ host: url.hostname, port: url.port, path: url.pathname, method: 'POST', agent,
      headers: { 'content-type': 'application/json', accept, 'content-length': Buffer.byteLength(body),
        ...(sid ? { 'mcp-session-id': sid } : {}) } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
  const opened = await post(init);
  const sid = opened.headers['mcp-session-id'];
  let id = 1;
  const send = (message) => post(message, sid);
  const out = { ping: await measure(() => send(ping(id++))), call: await measure(() => send(call(id++))) };
  agent.destroy();
  return out;
}

async function viaSdk(transport) {
  const client = new Client({ name: 'bench', version: '1' });
  await client.connect(transport);
  const out = {
    ping: await measure(() => client.ping()),
    call: await measure(() => client.callTool({ name: 'list_event_types', arguments: {} })),
  };
  await client.close();
  return out;
}

const fake = spawn(fakePath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
try {
  const [, wsUrl] = await firstLine(fake.stdout, /^(ws:\/\/\S+)$/);
  const server = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
    { env: { ...env, TESSALY_LOG: 'tessaly_mcp::http_transport=info' }, stdio: ['pipe', 'ignore', 'pipe'] });
  const [, address] = await firstLine(server.stderr, /MCP HTTP server listening on (http:\/\/\S+)/);
  server.stderr.resume();

  const rows = {
    'stdio': await rawStdio(wsUrl),
    'http json': await rawHttp(address, 'application/json'),
    'http event-stream': await rawHttp(address, 'text/event-stream'),
    'sdk stdio': await viaSdk(new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env })),
    'sdk http (event-stream)': await viaSdk(new StreamableHTTPClientTransport(new URL(`${address}/mcp`))),
  };
  server.stdin.end();
  console.log(`iterations: ${iterations}; microseconds per round trip`);
  console.log('transport                 ping p50  ping p95  call p50  call p95');
  for (const [name, r] of Object.entries(rows)) {
    const f = (v) => v.toFixed(0).padStart(8);
    console.log(`${name.padEnd(24)} ${f(r.ping.p50)}  ${f(r.ping.p95)}  ${f(r.call.p50)}  ${f(r.call.p95)}`);
  }
  const ratio = (a, b) => (a / b).toFixed(2);
  for (const kind of ['ping', 'call']) {
    const json = rows['http json'][kind].p50;
    const sse = rows['http event-stream'][kind].p50;
    const stdio = rows.stdio[kind].p50;
    console.log(`${kind}: event-stream / json ${ratio(sse, json)} (goal <= 1.5); http json / stdio ${ratio(json, stdio)}, ` +
      `http event-stream / stdio ${ratio(sse, stdio)} (goal <= 3); sdk http / sdk stdio ` +
      `${ratio(rows['sdk http (event-stream)'][kind].p50, rows['sdk stdio'][kind].p50)}`);
  }
} finally {
  fake.stdin.end();
  rmSync(home, { recursive: true, force: true });
}
