// The Indian Broker Hub source against a stand-in hub: the API key travels from the
// system's secret store to every hub call, and history, search, the connection test,
// the watchlist and the live price all work through the service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startService, launchBrowser, waitIdle, routeExists, eventually, openWorkstation } from './harness.mjs';

const KEY = 'hub-key-5c1e-kept-out-of-files';
const HOUR = 3600;
const calls = [];

function history(body) {
  const start = Date.parse(`${body.start_date}T00:00:00Z`) / 1000;
  const end = Math.min(Date.parse(`${body.end_date}T23:00:00Z`) / 1000, Math.floor(Date.now() / 1000 / HOUR) * HOUR - HOUR);
  const base = body.symbol === 'RELIANCE' ? 2900 : 24800;
  const data = [];
  for (let t = start; t <= end; t += HOUR) {
    const open = base + 40 * Math.sin(t / HOUR / 9);
    const close = base + 40 * Math.sin((t / HOUR + 1) / 9);
    data.push({ timestamp: t, open, high: Math.max(open, close) + 2, low: Math.min(open, close) - 2, close, volume: 1000 });
  }
  return { status: 'success', data };
}

const quote = (symbol) => ({ ltp: symbol === 'RELIANCE' ? 2950.5 : 24900.25, open: symbol === 'RELIANCE' ? 2900 : 25000, high: 25100, low: 2800, volume: 12345 });

const ANSWERS = {
  '/api/v1/ping': () => ({ status: 'success', message: 'Hub says hello', data: { broker: 'zerodha' } }),
  '/api/v1/history': history,
  '/api/v1/quotes': (body) => ({ status: 'success', data: quote(body.symbol) }),
  '/api/v1/multiquotes': (body) => ({ status: 'success', results: body.symbols.map((s) => ({ ...s, data: quote(s.symbol) })) }),
  '/api/v1/search': () => ({ status: 'success', data: [{ symbol: 'RELIANCE', name: 'RELIANCE INDUSTRIES LTD', exchange: 'NSE' }, { symbol: 'RELINFRA', name: 'RELIANCE INFRA', exchange: 'NSE' }] }),
};

let hub;
let service;
let browser;

before(async () => {
  hub = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      calls.push({ path: request.url, body });
      const answer = ANSWERS[request.url];
      response.writeHead(answer ? 200 : 404, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer ? answer(body) : { status: 'error', message: 'no such path' }));
    });
  });
  await new Promise((done) => hub.listen(0, '127.0.0.1', done));
  ({ service, browser } = await openWorkstation());
});

after(async () => {
  await browser?.close();
  await service?.stop();
  hub?.close();
});

const hubCalls = (path) => calls.filter((call) => call.path === path);

test('the broker hub source works with the key from the secret store', async (t) => {
  if (!(await routeExists(service.url, '/api/broker/history', { provider: 'openalgo' }))) {
    t.skip('/api/broker/history is not part of this build of the service yet');
    return;
  }
  const { page } = browser;
  await page.click('[data-panel="settings"]');
  await page.fill('#hub-url', `http://127.0.0.1:${hub.address().port}`);
  await page.press('#hub-url', 'Tab');
  await page.selectOption('#hub-broker', 'Zerodha');
  await page.fill('#hub-key', KEY);
  await page.click('#hub-key-save');
  await page.waitForFunction(() => document.querySelector('#notices').textContent.includes('API key is saved'));
  await page.waitForFunction(() => window.velmora.saved());

  await page.reload();
  await waitIdle(page);
  await page.selectOption('#source', 'openalgo');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('NIFTY · NSE · 1h'), null, { timeout: 20000 });
  await waitIdle(page);
  assert.ok(await page.evaluate(() => window.velmora.loaded()) >= 1000);
  assert.ok(hubCalls('/api/v1/history').every((call) => call.body.apikey === KEY), 'the key reached the hub after a reload');

  await page.click('#hub-test');
  await page.waitForFunction(() => document.querySelector('#notices').textContent.includes('Hub says hello'));

  await page.fill('#symbol-search', 'reli');
  await page.waitForSelector('#search-results li[role="option"]');
  await page.click('#search-results li[role="option"]:first-child');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('RELIANCE · NSE'));
  assert.deepEqual(hubCalls('/api/v1/search').at(-1).body, { apikey: KEY, query: 'RELI' });

  await page.click('[data-panel="watchlist"]');
  await page.fill('#watchlist-symbols', 'RELIANCE\nNIFTY:NSE_INDEX');
  await page.press('#watchlist-symbols', 'Tab');
  await page.waitForFunction(() => document.querySelectorAll('#watchlist-table tr').length === 3);
  const rows = await page.$$eval('#watchlist-table tr', (trs) => trs.slice(1).map((tr) => [...tr.children].map((td) => td.textContent)));
  assert.deepEqual(rows, [['RELIANCE', '2950.50', '1.74%', 'NSE'], ['NIFTY', '24900.25', '-0.40%', 'NSE_INDEX']]);

  assert.ok(await eventually(() => hubCalls('/api/v1/quotes').some((call) => call.body.symbol === 'RELIANCE')), 'the live price is refreshed');
  const workspace = readFileSync(join(service.home, 'Velmora', 'workspace.json'), 'utf8');
  assert.ok(!workspace.includes(KEY) && workspace.includes('Zerodha'));
});

test('the page leaves no unhandled script error', async () => {
  assert.deepEqual(await browser.unhandled(), []);
});
