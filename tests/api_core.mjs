// Shared by the tests and benchmarks that start the headless application core (app_api_core):
// the core prints one line "<ws url> <device id> <access code>" once its API listens.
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

// The local API straight: one WebSocket (node 20 needs --experimental-websocket), requests matched
// to replies by id, events collected in `events`. With a token, it authenticates first.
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
    const auth = await call('auth', { token });
    if (auth.error) throw new Error(`auth: ${JSON.stringify(auth.error)}`);
  }
  return { call, events, close: () => ws.close() };
}
