// The workstation around the chart: files it saves, the workspace it restores,
// chart types, indicators, footprint, the API key's handling, and redraw speed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startService, launchBrowser, waitIdle, candlePixels, noticeTexts, routeExists, openWorkstation } from './harness.mjs';

let service;
let browser;

before(async () => {
  ({ service, browser } = await openWorkstation());
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

async function waitNotice(page, text) {
  await page.waitForFunction((t) => [...document.querySelectorAll('#notices .notice')].some((n) => n.textContent.includes(t)), text, { timeout: 15000 });
}

async function skipUnlessRoute(t, path, body) {
  const present = await routeExists(service.url, path, body);
  if (!present) t.skip(`${path} is not part of this build of the service yet`);
  return present;
}

test('screenshot and export write their files and name them', async () => {
  const { page } = browser;
  await page.click('#screenshot');
  await waitNotice(page, 'Screenshot saved');
  const pictures = join(service.home, 'Pictures', 'Velmora');
  const shots = readdirSync(pictures).filter((name) => name.endsWith('.png'));
  assert.equal(shots.length, 1);
  assert.ok((await noticeTexts(page)).some((text) => text.includes(shots[0])), 'the notice names the file');
  assert.deepEqual([...readFileSync(join(pictures, shots[0])).subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  assert.ok(await page.$('#notices .notice button:text("Open folder")'), 'the notice offers to open the folder');

  await page.click('#export');
  await waitNotice(page, 'Export saved');
  const documents = join(service.home, 'Documents', 'Velmora');
  const exports = readdirSync(documents).filter((name) => name.endsWith('.csv'));
  assert.equal(exports.length, 1);
  const lines = readFileSync(join(documents, exports[0]), 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
  assert.equal(lines[0], 'time,open,high,low,close,volume');
  const visible = await page.evaluate(() => { const r = window.velmora.visibleRange(); return r.to - r.from + 1; });
  assert.equal(lines.length - 1, visible, 'one row per visible bar');
  assert.match(lines[1], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z,[\d.]+,[\d.]+,[\d.]+,[\d.]+,[\d.]+$/);
});

test('the workspace survives a reload', async () => {
  const { page } = browser;
  await page.selectOption('#market', 'NIFTY');
  await page.click('#tf-buttons button[data-tf="4h"]');
  await page.waitForFunction(() => window.velmora.interval() === '4h');
  await page.click('[data-panel="settings"]');
  await page.fill('#mt5-path', 'C:\\Terminal\\terminal64.exe');
  await page.press('#mt5-path', 'Tab');
  await waitIdle(page);
  await page.waitForFunction(() => window.velmora.saved());
  const stored = JSON.parse(readFileSync(join(service.home, 'Velmora', 'workspace.json'), 'utf8'));
  assert.equal(stored.symbols.demo, 'NIFTY');
  assert.equal(stored.interval, '4h');

  await page.reload();
  await waitIdle(page);
  assert.equal(await page.inputValue('#market'), 'NIFTY');
  assert.equal(await page.inputValue('#interval'), '4h');
  assert.equal(await page.inputValue('#mt5-path'), 'C:\\Terminal\\terminal64.exe');
  assert.equal(await page.isVisible('#panel-settings'), true);
  assert.match(await page.textContent('#legend-symbol'), /^NIFTY · DEMO · 4h/);
});

test('help shows the version, the library notice and copies the diagnostics', async () => {
  const { page } = browser;
  await page.click('[data-panel="help"]');
  await page.waitForFunction(() => document.querySelector('#help-version').textContent.includes('2.9.0'));
  assert.equal(await page.textContent('#help-version'), 'Velmora 2.9.0 · released 2026-09-14');
  assert.equal(await page.textContent('#library-notice'), 'TradingView Lightweight Charts™ Copyright (c) 2025 TradingView, Inc. https://www.tradingview.com/');
  await page.click('#copy-diagnostics');
  await page.waitForSelector('#diagnostics:not([hidden])');
  const diagnostics = JSON.parse(await page.textContent('#diagnostics'));
  assert.equal(diagnostics.version, '2.9.0');
  assert.equal(diagnostics.mt5Module, false);
  assert.equal(await page.isVisible('#download-link'), false, 'no archive beside a development build');
  assert.ok(await page.$('#chart a[href*="tradingview"], #chart a[title*="TradingView"]'), 'the chart keeps its attribution logo');
});

test('the broker hub API key goes to the secret store only', async (t) => {
  if (!(await skipUnlessRoute(t, '/api/secret', { name: 'openalgo', value: 'x' }))) return;
  const { page } = browser;
  const key = 'key-9f2c71e0-never-in-the-workspace';
  if (!(await page.isVisible('#panel-settings'))) await page.click('[data-panel="settings"]');
  await page.fill('#hub-key', key);
  await page.click('#hub-key-save');
  await waitNotice(page, 'API key is saved');
  assert.equal(await page.inputValue('#hub-key'), '', 'the field is cleared');
  await page.fill('#hub-url', 'http://127.0.0.1:5999');
  await page.press('#hub-url', 'Tab');
  await page.waitForFunction(() => window.velmora.saved());
  const workspace = readFileSync(join(service.home, 'Velmora', 'workspace.json'), 'utf8');
  assert.ok(workspace.includes('5999') && !workspace.includes(key), 'workspace saved without the key');
  const local = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  assert.ok(!local.includes(key));
  const answer = await page.evaluate(() => fetch('/api/secret?name=openalgo', { headers: { 'X-Velmora': 'velmora' } }).then((r) => r.json()));
  assert.equal(answer.value, key);
});

test('each chart type is drawn from the transform route', async (t) => {
  if (!(await skipUnlessRoute(t, '/api/transform', { candles: [] }))) return;
  const { page } = browser;
  const seen = {};
  for (const kind of ['heikin', 'renko', 'range', 'linebreak', 'kagi', 'pnf', 'candles']) {
    await page.selectOption('#kind', kind);
    await page.waitForFunction((k) => window.velmora.kind() === k, kind);
    await waitIdle(page);
    const shown = await page.evaluate(() => window.velmora.shown());
    const pixels = await candlePixels(page);
    seen[kind] = shown;
    assert.ok(shown > 0, `${kind}: bars shown`);
    assert.ok(pixels.up + pixels.down > 50, `${kind}: drawn (${JSON.stringify(pixels)})`);
    if (!['heikin', 'candles'].includes(kind)) assert.match(await page.textContent('#box-info'), /^Box size [\d.]+ · \d+ bars from \d+$/);
  }
  assert.equal(seen.heikin, seen.candles, 'Heikin-Ashi keeps one bar per candle');
  assert.ok(seen.renko < seen.candles, 'bricks are fewer than candles');

  await page.selectOption('#kind', 'renko');
  await waitIdle(page);
  if (await page.isHidden('#kind-settings')) await page.click('#kind-settings-toggle');
  await page.selectOption('#box-mode', 'fixed');
  await page.fill('#box-size', '250');
  await page.waitForFunction(() => document.querySelector('#box-info').textContent.startsWith('Box size 250.00'));
  await waitIdle(page);
  const fine = await page.evaluate(() => window.velmora.shown());
  await page.fill('#box-size', '1000');
  await page.waitForFunction(() => document.querySelector('#box-info').textContent.startsWith('Box size 1000.00'));
  await waitIdle(page);
  assert.ok(await page.evaluate(() => window.velmora.shown()) < fine, 'bigger boxes, fewer bricks');
  assert.equal(await page.isVisible('#box-size'), true);
  assert.equal(await page.isVisible('#atr-length'), false, 'only the fixed mode\'s setting is offered');
  await page.selectOption('#box-mode', 'atr');
  await page.selectOption('#kind', 'candles');
  await waitIdle(page);
});

test('indicators: a pane of its own, an overlay, and the failing line marked', async (t) => {
  if (!(await skipUnlessRoute(t, '/api/indicator', { candles: [] }))) return;
  const { page } = browser;
  if (!(await page.isVisible('#panel-indicators'))) await page.click('[data-panel="indicators"]');
  await page.click('#indicator-examples button:text("RSI 70/30")');
  await page.waitForFunction(() => window.velmora.panes() === 2);
  await page.click('#indicator-examples button:text("EMA crossover")');
  await page.waitForFunction(() => window.velmora.indicatorsDone() === 2);
  assert.equal(await page.evaluate(() => window.velmora.panes()), 2, 'the overlay stays on the price pane');
  await page.click('#indicator-add');
  const areas = await page.$$('#indicator-list textarea');
  await areas[2].fill("indicator('Broken')\nx = ta.sma(close, 5)\nif close > open\nplot(x)");
  await page.click('#indicator-list .indicator:nth-child(3) button.run');
  await page.waitForSelector('#indicator-list .indicator:nth-child(3) .gutter .bad');
  assert.equal(await page.textContent('#indicator-list .indicator:nth-child(3) .gutter .bad'), '3');
  assert.match(await page.textContent('#indicator-list .indicator:nth-child(3) .indicator-error'), /^Line 3: unsupported statement `if close > open`/);
  assert.equal(await page.evaluate(() => window.velmora.panes()), 2, 'the working indicators stay drawn');
  for (let i = 0; i < 3; i += 1) await page.click('#indicator-list .indicator:first-child button:text("Remove")');
  await page.waitForFunction(() => window.velmora.panes() === 1);
});

test('footprint mode draws the estimated footprint of the demo market', async (t) => {
  if (!(await skipUnlessRoute(t, '/api/footprint', { interval: '5m', candles: [] }))) return;
  const { page } = browser;
  await page.click('#footprint-toggle');
  await page.waitForFunction(() => document.querySelector('#fp-info').textContent.includes('estimate'), null, { timeout: 20000 });
  await waitIdle(page);
  assert.match(await page.textContent('#fp-info'), /^Demo · 1m volume estimate · row [\d.e+-]+ · 60 bars$/);
  assert.equal(await page.evaluate(() => window.velmora.shown()), 60);
  await page.click('#footprint-toggle');
  await page.waitForFunction(() => !document.querySelector('#fp-info').offsetParent);
});

test('redraw figures on 5,000 bars (printed, not asserted)', async () => {
  const { page } = browser;
  if (!(await page.isVisible('#panel-settings'))) await page.click('[data-panel="settings"]');
  await page.fill('#page-bars', '5000');
  await page.press('#page-bars', 'Tab');
  await page.click('#tf-buttons button[data-tf="1h"]');
  await page.waitForFunction(() => window.velmora.interval() === '1h' && window.velmora.loaded() === 5000);
  await waitIdle(page);
  const earlier = await page.evaluate(() => window.velmora.metrics.redraws.length);
  await page.click('#tf-buttons button[data-tf="15m"]');
  await page.waitForFunction(() => window.velmora.interval() === '15m');
  await waitIdle(page);
  const transformPresent = await routeExists(service.url, '/api/transform', { candles: [] });
  if (transformPresent) {
    await page.selectOption('#kind', 'heikin');
    await waitIdle(page);
    await page.selectOption('#kind', 'renko');
    await waitIdle(page);
    await page.selectOption('#kind', 'candles');
    await waitIdle(page);
  }
  const redraws = (await page.evaluate(() => window.velmora.metrics.redraws)).slice(earlier).filter((r) => r.what === 'timeframe' || r.what === 'kind');
  for (const r of redraws) console.log(`redraw after ${r.what} change: ${r.ms} ms for ${r.bars} bars`);
  assert.ok(redraws.length >= 1);
  assert.equal(await page.evaluate(() => window.velmora.loaded()), 5000);
});

test('a CSV file is charted in the page alone; an unreadable one gets a clear message', async () => {
  const { page } = browser;
  await page.selectOption('#source', 'csv');
  await waitNotice(page, 'Open a CSV file to chart it.');
  const rows = ['Date,Open,High,Low,Close,Volume'];
  for (let i = 0; i < 300; i += 1) {
    rows.push(`${new Date(Date.UTC(2024, 0, 2, 0, i * 5)).toISOString()},${100 + i},${102 + i},${99 + i},${101 + i},${i}`);
  }
  await page.fill('#interval', '5m');
  await page.press('#interval', 'Enter');
  await page.setInputFiles('#csv-file', { name: 'prices.csv', mimeType: 'text/csv', buffer: Buffer.from(rows.join('\r\n')) });
  await page.waitForFunction(() => window.velmora.loaded() === 300);
  await page.fill('#interval', '15m');
  await page.press('#interval', 'Enter');
  await page.waitForFunction(() => window.velmora.loaded() === 100);
  const [first] = await page.evaluate(() => window.velmora.opensAndCloses());
  assert.deepEqual(first, [Date.UTC(2024, 0, 2) / 1000, 100, 103], 'three 5-minute rows make one 15-minute bar');

  await page.setInputFiles('#csv-file', { name: 'notes.csv', mimeType: 'text/csv', buffer: Buffer.from('hello\nworld\n') });
  await waitNotice(page, 'The file needs a header with time, open, high, low and close columns; "time" is missing.');
  assert.equal(await page.evaluate(() => window.velmora.loaded()), 100, 'the chart keeps the last good file');
  await page.selectOption('#source', 'demo');
  await page.waitForFunction(() => window.velmora.loaded() >= 100 && document.querySelector('#status-source').textContent.startsWith('Demo'));
});

test('the page leaves no unhandled script error', async () => {
  assert.deepEqual(await browser.unhandled(), []);
});
