// The MetaTrader 5 source and trading panel against the terminal stand-in: history
// under the broker's symbol name, the live account view, an order checked and placed,
// and a position closed, all through the trade-guarded routes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService, launchBrowser, waitIdle, routeExists, REPO, openWorkstation } from './harness.mjs';

const NOW = Math.floor(Date.now() / 1000 / 3600) * 3600;
const folder = mkdtempSync(join(tmpdir(), 'velmora-mt5-'));
const scenarioFile = join(folder, 'scenario.json');
const logFile = join(folder, 'calls.log');

// A trade every ten seconds over the last five hours, buyers and sellers taking turns.
function tradeTicks() {
  const ticks = [];
  for (let time = NOW - 5 * 3600; time <= NOW + 60; time += 10) {
    const price = Math.round((2360 + 4 * Math.sin(time / 900)) * 100) / 100;
    ticks.push({ time, bid: price, ask: price + 0.2, last: price, volume: 1, time_msc: time * 1000, flags: (time / 10) % 2 ? 0x20 : 0x40, volume_real: 1.0 });
  }
  return ticks;
}

const SCENARIO = {
  log: logFile,
  account: {
    login: 5501, server: 'StandIn-Demo', company: 'Stand-in Broker', currency: 'USD', balance: 10000.0, equity: 10050.0,
    profit: 50.0, margin: 100.0, margin_free: 9950.0, margin_level: 10050.0, leverage: 100, trade_mode: 0, trade_allowed: true, margin_mode: 2,
  },
  terminal: { name: 'MetaTrader 5', trade_allowed: true },
  symbols: [{
    name: 'XAUUSDm', description: 'Gold', path: 'Metals\\XAUUSDm', visible: true,
    info: {
      digits: 2, point: 0.01, trade_tick_size: 0.01, trade_tick_value: 1.0, trade_contract_size: 100.0, volume_min: 0.01, volume_max: 100.0,
      volume_step: 0.01, trade_stops_level: 0, trade_freeze_level: 0, trade_mode: 4, spread: 20, filling_mode: 1, currency_profit: 'USD',
    },
    tick: { time: NOW + 60, bid: 2365.1, ask: 2365.3, last: 0.0, volume: 0 },
  }],
  rates: { XAUUSDm: { H1: { count: 4000, start: NOW - 4000 * 3600, step: 3600 } } },
  positions: [{
    ticket: 777, type: 0, volume: 0.1, price_open: 2350.0, sl: 0.0, tp: 0.0, price_current: 2365.1, profit: 151.0, swap: -1.0,
    time: NOW - 3600, magic: 26091401, comment: 'Velmora', symbol: 'XAUUSDm',
  }],
  orders: [],
  deals: [{ ticket: 9001, position_id: 777, type: 0, entry: 0, volume: 0.1, price: 2350.0, profit: 0.0, commission: -0.5, swap: 0.0, fee: 0.0, time: NOW - 3600, symbol: 'XAUUSDm' }],
  ticks: { XAUUSDm: { trade: tradeTicks(), info: [] } },
  margin: 23.65,
  profit: -10.0,
  order_check: { retcode: 0, comment: 'Done', margin_free: 9926.35, balance: 10000.0, equity: 10050.0, margin: 23.65, margin_level: 0.0, profit: 0.0 },
  order_send: { retcode: 10009, deal: 4243, order: 4242, volume: 0.01, price: 2365.3, bid: 2365.1, ask: 2365.3, comment: 'Request executed', request_id: 1 },
};

let service;
let browser;

before(async () => {
  writeFileSync(scenarioFile, JSON.stringify(SCENARIO));
  ({ service, browser } = await openWorkstation({
    PYTHONPATH: join(REPO, 'tests', 'mt5_stand_in'),
    VELMORA_MT5_SCENARIO: scenarioFile,
  }));
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

const calls = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8').trim().split('\n') : []);

async function waitNotice(page, text) {
  await page.waitForFunction((t) => [...document.querySelectorAll('#notices .notice')].some((n) => n.textContent.includes(t)), text, { timeout: 20000 });
}

test('MT5 history under the broker symbol name', async () => {
  const { page } = browser;
  await page.selectOption('#source', 'mt5');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('XAUUSD · MT5 · 1h'), null, { timeout: 30000 });
  await waitIdle(page, 30000);
  const times = await page.evaluate(() => window.velmora.times());
  assert.equal(times.length, 1500);
  assert.equal(times.at(-1), NOW - 3600);
  assert.match(await page.textContent('#status-meta'), /MetaTrader 5/);
});

test('the MT5 footprint is built from real trade volume', async () => {
  const { page } = browser;
  await page.click('#footprint-toggle');
  await page.waitForFunction(() => document.querySelector('#fp-info').textContent.includes('MT5'), null, { timeout: 30000 });
  await waitIdle(page, 30000);
  assert.match(await page.textContent('#fp-info'), /^MT5 real volume · buy \/ sell · row [\d.e+-]+ · 60 bars$/);
  assert.ok(calls().includes('copy_ticks_range'));
  await page.click('#footprint-toggle');
  await waitIdle(page, 30000);
});

test('the trading panel: account view, order check and placement, closing a position', async (t) => {
  if (!(await routeExists(service.url, '/api/mt5/order', {}))) {
    t.skip('/api/mt5/order is not part of this build of the service yet');
    return;
  }
  const { page } = browser;
  await page.click('[data-panel="trading"]');
  await page.waitForFunction(() => document.querySelector('#trade-account').textContent.includes('5501'), null, { timeout: 20000 });
  assert.match(await page.textContent('#trade-account'), /^Stand-in Broker 5501 · DEMO · equity 10050\.00 USD · free 9950\.00$/);
  assert.match(await page.textContent('#trade-quote'), /XAUUSDm\s+bid 2365\.1\s+ask 2365\.3/);
  const positions = await page.$$eval('#trade-positions tr', (rows) => rows.slice(1).map((tr) => [...tr.children].map((td) => td.textContent).join('|')));
  assert.deepEqual(positions, ['#777 buy 0.1|2350.00|2365.10|151.00', 'Set stopsClose']);
  assert.equal(await page.$$eval('#trade-deals tr', (rows) => rows.length - 1), 1);

  await page.fill('#order-form input[name="volume"]', '0.01');
  await page.click('#order-check');
  await waitNotice(page, "passes the terminal's check");
  assert.ok(calls().includes('order_check'));
  assert.ok(!calls().includes('order_send'), 'a check sends nothing');

  await page.click('#order-form button[type="submit"]');
  await waitNotice(page, '#4242 buy 0.01 @ 2365.3');
  assert.ok(calls().includes('order_send'));

  await page.click('#trade-positions button:text("Close")');
  await waitNotice(page, 'Position closed');
  assert.equal(calls().filter((name) => name === 'order_send').length, 2);
});

test('the page leaves no unhandled script error', async () => {
  assert.deepEqual(await browser.unhandled(), []);
});
