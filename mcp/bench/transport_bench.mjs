// Round-trip time of ping and of a small tool call (list_event_types) through the built
// tessaly-mcp, over stdio, HTTP with JSON replies and HTTP with event-stream replies: once with
// a plain client of our own (one line or one request at a time) and once through the official
// SDK client, all five interleaved. Prints BENCH lines of the p50 and p95 of each in microseconds,
// and the two ratios the transports are held to: event-stream against JSON replies, HTTP
// against stdio.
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

const PROGRAM = 'mcp_transport_bench';
function figure(name, value, unit, goal) {
  let line = `BENCH\t${PROGRAM}\t${name}\t${Number(value.toPrecision(6))}\t${unit}`;
  if (goal) line += `\t<= ${goal}\t${value <= goal ? 'pass' : 'short'}`;
  process.stdout.write(line + '\n');
}

// Every path is sampled once per round, the order rotating from round to round, so that load
// from the rest of the machine lands on all of them alike.
async function interleaved(paths, kind) {
  const names = Object.keys(paths);
  const times = Object.fromEntries(names.map((n) => [n, []]));
  const warm = Math.min(200, iterations);
  for (let round = 0; round < warm + iterations; round++) {
    for (let i = 0; i < names.length; i++) {
      const name = names[(i + round) % names.length];
      const t0 = process.hrtime.bigint();
      await paths[name][kind]();
      if (round >= warm) times[name].push(Number(process.hrtime.bigint() - t0) / 1000);
    }
  }
  const out = {};
  for (const name of names) {
    const t = times[name].sort((x, y) => x - y);
    out[name] = { p50: t[Math.floor(t.length * 0.5)], p95: t[Math.floor(t.length * 0.95)] };
  }
  return out;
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
  return { ping: () => send(ping(id++)), call: () => send(call(id++)), close: () => child.stdin.end() };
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
  return { ping: () => send(ping(id++)), call: () => send(call(id++)), close: () => agent.destroy() };
}

async function viaSdk(transport) {
  const client = new Client({ name: 'bench', version: '1' });
  await client.connect(transport);
  return {
    ping: () => client.ping(),
    call: () => client.callTool({ name: 'list_event_types', arguments: {} }),
    close: () => client.close(),
  };
}

const fake = spawn(fakePath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
try {
  const [, wsUrl] = await firstLine(fake.stdout, /^(ws:\/\/\S+)$/);
  const server = spawn(mcpPath, ['--transport', 'http', '--port', '0', '--ws-url', wsUrl],
    { env: { ...env, TESSALY_LOG: 'tessaly_mcp::http_transport=info' }, stdio: ['pipe', 'ignore', 'pipe'] });
  const [, address] = await firstLine(server.stderr, /MCP HTTP server listening on (http:\/\/\S+)/);
  server.stderr.resume();

  const paths = {
    'stdio': await rawStdio(wsUrl),
    'http json': await rawHttp(address, 'application/json'),
    'http event-stream': await rawHttp(address, 'text/event-stream'),
    'sdk stdio': await viaSdk(new StdioClientTransport({ command: mcpPath, args: ['--ws-url', wsUrl], env })),
    'sdk http (event-stream)': await viaSdk(new StreamableHTTPClientTransport(new URL(`${address}/mcp`))),
  };
  const results = { ping: await interleaved(paths, 'ping'), call: await interleaved(paths, 'call') };
  for (const path of Object.values(paths)) await path.close();
  server.stdin.end();
  console.log(`iterations: ${iterations}, the paths interleaved; microseconds per round trip; ` +
              `load ${(await import('node:os')).loadavg()[0].toFixed(1)}`);
  for (const [kind, rows] of Object.entries(results)) {
    for (const [name, r] of Object.entries(rows)) {
      figure(`${kind} ${name} p50`, r.p50, 'us');
      figure(`${kind} ${name} p95`, r.p95, 'us');
    }
    const json = rows['http json'].p50;
    const sse = rows['http event-stream'].p50;
    const stdio = rows.stdio.p50;
    figure(`${kind}: http event-stream / http json (p50)`, sse / json, 'x', 1.5);
    figure(`${kind}: http json / stdio (p50)`, json / stdio, 'x');
    figure(`${kind}: http event-stream / stdio (p50)`, sse / stdio, 'x', 3);
    figure(`${kind}: sdk http / sdk stdio (p50)`, rows['sdk http (event-stream)'].p50 / rows['sdk stdio'].p50, 'x');
  }
} finally {
  fake.stdin.end();
  rmSync(home, { recursive: true, force: true });
}
