// Shared by the tests and benchmarks that start the headless application core (app_api_core):
// the core prints one line "<ws url> <device id> <access code>" once its API listens.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

// The local API's token as the core (and the application) keeps it for this user's programs:
// <XDG_DATA_HOME>/Tessaly/api-token. tessaly-mcp reads the same file by itself.
export function apiToken(env) {
  return readFileSync(join(env.XDG_DATA_HOME ?? join(env.HOME, '.local', 'share'), 'Tessaly', 'api-token'), 'utf8').trim();
}

// Resolves to { wsUrl, deviceId, accessCode } when the core is ready; rejects when it exits first
// or stays silent for 20 s.
export function coreReady(core) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the application core did not get ready')), 20000);
    core.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the application core exited (${code})`)); });
    createInterface({ input: core.stdout }).on('line', (line) => {
      const m = line.match(/^(ws:\/\/\S+) (\S+) (\S+)$/);
      if (m) { clearTimeout(timer); resolve({ wsUrl: m[1], deviceId: m[2], accessCode: m[3] }); }
    });
  });
}

// The local API's proof exchange: the server proves first that it holds the token, over a nonce
// of ours and one of its own, then we prove ours; the token itself never crosses the socket.
// `call` sends one request and resolves to the whole reply.
export async function proveToken(call, token) {
  const proof = (role, cn, sn) => createHmac('sha256', token).update(`tessaly-api-${role}\n${cn}\n${sn}`).digest('hex');
  const cn = randomBytes(32).toString('hex');
  const challenge = await call('authChallenge', { nonce: cn });
  const sn = challenge.result?.nonce;
  const expected = Buffer.from(proof('server', cn, String(sn)));
  const proven = typeof sn === 'string' && Array.isArray(challenge.result?.proofs) &&
    challenge.result.proofs.some((p) => typeof p === 'string' && p.length === expected.length && timingSafeEqual(Buffer.from(p), expected));
  if (!proven) throw new Error('the program listening there is not this user\'s Tessaly');
  return call('authProof', { proof: proof('client', cn, sn) });
}

// The local API straight: one WebSocket (node 20 needs --experimental-websocket), requests matched
// to replies by id, events collected in `events`. With a token, it proves it first.
// call() resolves to the whole reply ({result} or {error}).
export async function openApi(url, token) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject(new Error(`cannot reach ${url}`)); });
  const pending = new Map();
  const events = [];
  let next = 0;
  ws.onmessage = (message) => {
    const reply = JSON.parse(message.data);
    if (reply.event) { events.push(reply); return; }
    const slot = pending.get(reply.id);
    if (slot) { pending.delete(reply.id); slot(reply); }
  };
  const call = (method, params = {}) => new Promise((resolve) => {
    const id = `r${++next}`;
    pending.set(id, resolve);
    ws.send(JSON.stringify({ id, method, params }));
  });
  if (token) {
    const auth = await proveToken(call, token);
    if (auth.error) throw new Error(`auth: ${JSON.stringify(auth.error)}`);
  }
  return { call, events, close: () => ws.close() };
}

// The person lets medium-risk calls (clicks, typing) run without asking, as a test or benchmark
// that drives input through tessaly-mcp needs under the default policy, which confirms them: the
// agent asks to turn `confirm_medium` off, and the person approves it in the core's dialog (a
// line "confirm <id> set_trust_policy ..." on its standard output, answered on its standard
// input). The policy is stored for every tessaly-mcp of this HOME. `call(tool, args)` is an MCP
// client's tool call.
export async function allowMediumInput(core, call) {
  const lines = createInterface({ input: core.stdout });
  let onLine;
  const shown = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the policy change was not shown to the person')), 20000);
    onLine = (line) => {
      const m = line.match(/^confirm (\S+) set_trust_policy /);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    lines.on('line', onLine);
  });
  const asked = call('set_trust_policy', { confirm_medium: false });
  core.stdin.write(`approve ${await shown}\n`);
  lines.off('line', onLine);
  const answer = (await asked).content.map((c) => c.text ?? '').join('');
  if (answer !== '{"success":true}') throw new Error(`confirm_medium stayed on: ${answer}`);
}
