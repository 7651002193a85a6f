// The first page: demo candles with volume, the demo markets, timeframes typed or
// clicked, the service's refusal shown as it stands, and older bars joined on scroll.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startService, launchBrowser, waitIdle, candlePixels, noticeTexts, artifact } from './harness.mjs';

let service;
let browser;

before(async () => {
  service = await startService();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

test('the demo chart renders candles and volume', async () => {
  const { page } = browser;
  await page.goto(service.url);
  await waitIdle(page);
  const pixels = await candlePixels(page);
  assert.ok(pixels.up > 500 && pixels.down > 500, `candles drawn in both colours: ${JSON.stringify(pixels)}`);
  assert.match(await page.textContent('#legend-symbol'), /BTCUSD · DEMO · 1h/);
  assert.equal(await page.evaluate(() => window.velmora.loaded()), 1500);
  const times = await page.evaluate(() => window.velmora.times());
  assert.ok(times.every((time, i) => i === 0 || time - times[i - 1] === 3600), 'hourly bars one step apart');
  await page.screenshot({ path: artifact('main-view.png') });
  const metrics = await page.evaluate(() => window.velmora.metrics);
  console.log(`first chart visible ${metrics.firstChart} ms after page open; first draw ${metrics.redraws[0].ms} ms after the answer`);
});

test('each demo market can be chosen', async () => {
  const { page } = browser;
  const labels = [];
  for (const market of ['XAUUSD', 'NIFTY', 'SENSEX', 'BANKNIFTY', 'BTCUSDT']) {
    await page.selectOption('#market', market);
    await page.waitForFunction((code) => document.querySelector('#status-source').textContent.includes(code === 'BTCUSDT' ? 'BTCUSD' : code), market);
    await waitIdle(page);
    labels.push(await page.textContent('#legend-symbol'));
  }
  assert.deepEqual(labels.map((label) => label.split(' · ')[0]), ['XAUUSD', 'NIFTY', 'SENSEX', 'BANKNIFTY', 'BTCUSD']);
});

test('the symbol search finds a demo market by its name', async () => {
  const { page } = browser;
  await page.fill('#symbol-search', 'gold');
  await page.waitForSelector('#search-results li[role="option"]');
  assert.deepEqual(await page.$$eval('#search-results li[role="option"] .sym', (nodes) => nodes.map((n) => n.textContent)), ['XAUUSD']);
  await page.press('#symbol-search', 'Enter');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('XAUUSD · DEMO'));
  await waitIdle(page);
  assert.equal(await page.inputValue('#market'), 'XAUUSD');
  await page.selectOption('#market', 'BTCUSDT');
  await page.waitForFunction(() => document.querySelector('#legend-symbol').textContent.startsWith('BTCUSD · DEMO'));
  await waitIdle(page);
});

test('timeframes from the buttons, the box and the keyboard', async () => {
  const { page } = browser;
  const cases = [
    { how: 'button', value: '15m', step: 900 },
    { how: 'box', value: '90m', step: 5400 },
    { how: 'keys', value: '2h', step: 7200 },
    { how: 'box', value: '3d', step: 259200 },
  ];
  for (const { how, value, step } of cases) {
    if (how === 'button') await page.click(`#tf-buttons button[data-tf="${value}"]`);
    if (how === 'box') {
      await page.fill('#interval', value);
      await page.press('#interval', 'Enter');
    }
    if (how === 'keys') {
      await page.click('#chart');
      await page.keyboard.type(value);
    }
    await page.waitForFunction((v) => window.velmora.interval() === v, value);
    await waitIdle(page);
    const times = await page.evaluate(() => window.velmora.times());
    assert.ok(times.length >= 100, `${value}: bars loaded`);
    assert.ok(times.every((time, i) => i === 0 || time - times[i - 1] === step), `${value}: bars ${step} s apart`);
  }
});

test('a refused timeframe shows the service message and keeps the chart', async () => {
  const { page } = browser;
  const before = await page.evaluate(() => [window.velmora.interval(), window.velmora.loaded()]);
  await page.fill('#interval', '7x');
  await page.press('#interval', 'Enter');
  const expected = "Timeframe '7x' samajh nahi aaya. Aise likho: 7m, 90m, 2h, 3d, 1w.";
  await page.waitForFunction((text) => [...document.querySelectorAll('#notices .notice')].some((n) => n.textContent.includes(text)), expected);
  assert.ok((await noticeTexts(page)).some((text) => text.includes(expected)));
  assert.ok(await page.$eval('#interval', (input) => input.classList.contains('invalid')));
  assert.deepEqual(await page.evaluate(() => [window.velmora.interval(), window.velmora.loaded()]), before);
  const pixels = await candlePixels(page);
  assert.ok(pixels.up > 100 && pixels.down > 100, 'the chart is still drawn');
});

test('dragging the chart to its left edge loads older bars that join without gaps or duplicates', async () => {
  const { page } = browser;
  await page.click('#tf-buttons button[data-tf="1h"]');
  await page.waitForFunction(() => window.velmora.interval() === '1h');
  await waitIdle(page);
  const first = await page.evaluate(() => ({ count: window.velmora.loaded(), bars: window.velmora.opensAndCloses() }));
  const box = await page.$eval('#chart', (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
  for (let drag = 0; drag < 40 && (await page.evaluate(() => window.velmora.loaded())) === first.count; drag += 1) {
    await page.mouse.move(box.x + 100, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 150, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
  }
  await page.waitForFunction((count) => window.velmora.loaded() > count, first.count);
  await waitIdle(page);
  const joined = await page.evaluate(() => window.velmora.opensAndCloses());
  const added = joined.length - first.count;
  assert.equal(added, 1500, 'one page of older bars');
  assert.deepEqual(joined.slice(added), first.bars, 'the bars already shown stay as they were');
  assert.ok(joined.every(([time], i) => i === 0 || time - joined[i - 1][0] === 3600), 'one step apart across the seam');
  const [, , seamClose] = joined[added - 1];
  const [, firstOpen] = joined[added];
  assert.equal(seamClose, firstOpen, 'the older piece closes where the chart opened');
});

test('controls never overlap, from 1440x900 down to 1024x700', async () => {
  const { page } = browser;
  for (const [width, height] of [[1440, 900], [1280, 800], [1024, 700]]) {
    await page.setViewportSize({ width, height });
    for (const panel of ['', 'indicators', 'settings']) {
      if (panel && !(await page.isVisible(`#panel-${panel}`))) await page.click(`[data-panel="${panel}"]`);
      const clash = await page.evaluate(() => {
        const controls = [...document.querySelectorAll('header button, header select, header input, header .search, .kind-settings label, .legend > span, .panel-head button')]
          .filter((el) => el.offsetParent !== null && !el.closest('.search-results'))
          .map((el) => ({ el, r: el.getBoundingClientRect() }))
          .filter(({ el, r }) => r.width > 0 && !(el.tagName === 'INPUT' && el.closest('.search')));
        for (const { el, r } of controls) if (r.right > innerWidth + 0.5 || r.bottom > innerHeight) return `${el.outerHTML.slice(0, 60)} outside the window`;
        for (let i = 0; i < controls.length; i += 1) {
          for (let j = i + 1; j < controls.length; j += 1) {
            const [a, b] = [controls[i], controls[j]];
            if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
            const overlap = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left) > 1 && Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top) > 1;
            if (overlap) return `${a.el.outerHTML.slice(0, 60)} overlaps ${b.el.outerHTML.slice(0, 60)}`;
          }
        }
        const chart = document.querySelector('#chart').getBoundingClientRect();
        return chart.height >= 300 && chart.width >= 500 ? '' : `chart only ${chart.width}x${chart.height}`;
      });
      assert.equal(clash, '', `${width}x${height} ${panel || 'no panel'}`);
    }
    await page.click('#panel-close');
  }
  await page.setViewportSize({ width: 1440, height: 900 });
});

test('the page leaves no unhandled script error', async () => {
  assert.deepEqual(await browser.unhandled(), []);
});
