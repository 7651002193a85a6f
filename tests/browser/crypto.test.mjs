// The crypto source against a stand-in exchange: history, symbol search, older
// bars on scroll, the live end refreshed, and the taker-volume footprint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { startService, launchBrowser, waitIdle, eventually, openWorkstation } from './harness.mjs';

const HOUR = 3600000;
const MINUTE = 60000;
const STEPS = { '1m': MINUTE, '1h': HOUR };
const NOW = Math.floor(Date.now() / HOUR) * HOUR;
const requests = [];

// Prices follow the open time, so every page of history is the same wherever it is cut.
function kline(openTime, base) {
  const x = openTime / HOUR;
  const open = base + 50 * Math.sin(x / 7);
  const close = base + 50 * Math.sin((x + 1) / 7);
  const volume = 10 + (openTime / MINUTE) % 7;
  return [openTime, open.toFixed(2), (Math.max(open, close) + 3).toFixed(2), (Math.min(open, close) - 3).toFixed(2),
    close.toFixed(2), volume.toFixed(3), openTime + 59999, '0', 10, (volume * 0.6).toFixed(3), '0', '0'];
}

function klines(query) {
  const step = STEPS[query.get('interval')];
  const limit = Number(query.get('limit'));
  const end = query.has('endTime') ? Number(query.get('endTime')) : NOW + step - 1;
  const last = Math.floor(end / step) * step;
  const base = query.get('symbol') === 'ETHUSDT' ? 3000 : 60000;
  const rows = [];
  for (let t = last - (limit - 1) * step; t <= last; t += step) rows.push(kline(t, base));
  return rows;
}

const TICKERS = [
  { symbol: 'BTCUSDT', quoteVolume: '900000' },
  { symbol: 'ETHUSDT', quoteVolume: '500000' },
  { symbol: 'ETHBTC', quoteVolume: '100' },
];

let exchange;
let service;
let browser;

before(async () => {
  exchange = createServer((request, response) => {
    const url = new URL(request.url, 'http://exchange');
    requests.push(url);
    const body = url.pathname === '/api/v3/klines' ? klines(url.searchParams) : url.pathname === '/api/v3/ticker/24hr' ? TICKERS : null;
    response.writeHead(body ? 200 : 404, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(body ?? { code: -1, msg: 'unknown path' }));
  });
  await new Promise((done) => exchange.listen(0, '127.0.0.1', done));
  ({ service, browser } = await openWorkstation({ VELMORA_BINANCE_URL: `http://127.0.0.1:${exchange.address().port}` }));
});

after(async () => {
  await browser?.close();
  await service?.stop();
  exchange?.close();
});

const klineRequests = (symbol) => requests.filter((u) => u.pathname === '/api/v3/klines' && u.searchParams.get('symbol') === symbol);

test('crypto history, search, older bars and the live end', async () => {
  const { page } = browser;
  await page.selectOption('#source', 'binance');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('BTCUSDT · Crypto · 1h'));
  await waitIdle(page);
  const times = await page.evaluate(() => window.velmora.times());
  assert.equal(times.length, 1500);
  assert.equal(times.at(-1) * 1000, NOW);
  assert.ok(times.every((t, i) => i === 0 || t - times[i - 1] === 3600));

  await page.fill('#symbol-search', 'eth');
  await page.waitForSelector('#search-results li[role="option"]');
  const rows = await page.$$eval('#search-results li[role="option"]', (items) => items.map((li) => li.textContent));
  assert.deepEqual(rows, ['ETHUSDTETH / USDTBinance', 'ETHBTCETH / BTCBinance']);
  await page.click('#search-results li[role="option"]');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('ETHUSDT'));
  await waitIdle(page);
  assert.ok(klineRequests('ETHUSDT').length >= 2, 'ETHUSDT history fetched in pages');

  const count = await page.evaluate(() => window.velmora.loaded());
  const box = await page.$eval('#chart', (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
  for (let drag = 0; drag < 40 && (await page.evaluate(() => window.velmora.loaded())) === count; drag += 1) {
    await page.mouse.move(box.x + 100, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 150, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
  }
  await page.waitForFunction((c) => window.velmora.loaded() > c, count);
  await waitIdle(page);
  const joined = await page.evaluate(() => window.velmora.times());
  assert.ok(joined.length > count);
  assert.ok(joined.every((t, i) => i === 0 || t - joined[i - 1] === 3600), 'no gap or duplicate where the pieces meet');
  const older = klineRequests('ETHUSDT').filter((u) => u.searchParams.has('endTime'));
  assert.ok(older.length >= 1, 'older bars asked for with an end time');

  const asked = klineRequests('ETHUSDT').length;
  assert.ok(await eventually(() => klineRequests('ETHUSDT').slice(asked).some((u) => u.searchParams.get('limit') === '100')), 'the live end is refreshed every few seconds');
});

test('the crypto footprint uses the taker-buy volume', async () => {
  const { page } = browser;
  await page.click('#footprint-toggle');
  await page.waitForFunction(() => document.querySelector('#fp-info').textContent.includes('estimate'), null, { timeout: 20000 });
  await waitIdle(page);
  assert.match(await page.textContent('#fp-info'), /^Binance taker volume · 1m estimate · row [\d.e+-]+ · 60 bars$/);
  assert.ok(klineRequests('ETHUSDT').some((u) => u.searchParams.get('interval') === '1m'), 'one-minute bars fetched');
  await page.click('#footprint-toggle');
});

test('the page leaves no unhandled script error', async () => {
  assert.deepEqual(await browser.unhandled(), []);
});
