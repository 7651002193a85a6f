// The page's own data rules, which run without the service: joining history pieces,
// live updates, CSV reading and restoring a stored workspace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { joinOlder, joinNewer, applyQuote, chartable, MAX_CHART_BARS } from '../../web/src/series.js';
import { parseCsv } from '../../web/src/csv.js';
import { restoreWorkspace, aggregate, defaultWorkspace } from '../../web/src/state.js';

const bar = (time, close = 10, extra = {}) => ({ time, open: close, high: close + 1, low: close - 1, close, volume: 1, ...extra });
const times = (bars) => bars.map((b) => b.time);

test('older history joins in front without duplicates or overlap', () => {
  const current = [bar(300), bar(400)];
  const cases = [
    { older: [bar(100), bar(200)], expected: [100, 200, 300, 400] },
    { older: [bar(200), bar(100), bar(300, 99), bar(400, 99)], expected: [100, 200, 300, 400] },
    { older: [bar(100), bar(100, 12), bar(200)], expected: [100, 200, 300, 400] },
    { older: [{ time: 'not a time', open: 1 }, bar(250)], expected: [250, 300, 400] },
    { older: [], expected: [300, 400] },
  ];
  for (const { older, expected } of cases) {
    const joined = joinOlder(current, older);
    assert.deepEqual(times(joined), expected);
    assert.equal(joined.at(-1), current.at(-1), 'bars already on the chart stay the same objects');
  }
  assert.equal(joinOlder(current, [bar(300, 99)])[0].close, 10, 'the chart keeps its own bar at the seam');
  assert.equal(joinOlder(current, [bar(100), bar(100, 12)])[0].close, 12, 'a repeated older time keeps the later row');
});

test('older history stops at the chart limit, dropping the oldest of the new piece', () => {
  const current = Array.from({ length: MAX_CHART_BARS - 2 }, (_, i) => bar(1000 + i));
  const joined = joinOlder(current, [bar(1), bar(2), bar(3), bar(4)]);
  assert.equal(joined.length, MAX_CHART_BARS);
  assert.deepEqual(times(joined.slice(0, 3)), [3, 4, 1000]);
  assert.equal(joinOlder(joined, [bar(0)]), joined);
});

test('newer bars replace the live end and extend the series', () => {
  const current = [bar(100), bar(200), bar(300, 10)];
  assert.deepEqual(joinNewer(current, [bar(300, 11), bar(400, 12)]).map((b) => [b.time, b.close]), [[100, 10], [200, 10], [300, 11], [400, 12]]);
  assert.deepEqual(times(joinNewer(current, [bar(200), bar(300)])), [100, 200, 300]);
  assert.equal(joinNewer(current, []), current);
});

test('a quote moves the last bar and widens its range', () => {
  const current = [bar(100), bar(200, 10)];
  const cases = [
    { price: 10.5, expected: { close: 10.5, high: 11, low: 9 } },
    { price: 13, expected: { close: 13, high: 13, low: 9 } },
    { price: 2, expected: { close: 2, high: 11, low: 2 } },
  ];
  for (const { price, expected } of cases) {
    const updated = applyQuote(current, { price });
    assert.deepEqual({ close: updated[1].close, high: updated[1].high, low: updated[1].low }, expected);
    assert.equal(updated[0], current[0]);
  }
  assert.equal(applyQuote(current, { price: 'x' }), current);
  assert.equal(applyQuote([], { price: 1 }).length, 0);
});

test('source rows become chartable candles', () => {
  const rows = [
    { time: 1700000000000, open: '1', high: 3, low: 0.5, close: 2, volume: -4 },
    { time: '2023-11-14 22:10:00', open: 1, close: 2 },
    { time: null, open: 1, close: 1 },
    { time: 1699999000, open: 'x', close: 1 },
  ];
  const candles = chartable(rows);
  assert.deepEqual(candles, [
    { time: Date.parse('2023-11-14T22:10:00') / 1000, open: 1, high: 2, low: 1, close: 2, volume: 0 },
    { time: 1700000000, open: 1, high: 3, low: 0.5, close: 2, volume: 0 },
  ].sort((a, b) => a.time - b.time));
});

test('CSV files in common layouts are read', () => {
  const cases = [
    {
      name: 'comma, ISO times',
      text: 'time,open,high,low,close,volume\n2024-01-02T00:00:00Z,1,2,0.5,1.5,10\n2024-01-02T00:01:00Z,1.5,2,1,1.8,5\n',
      first: { time: 1704153600, open: 1, high: 2, low: 0.5, close: 1.5, volume: 10 },
    },
    {
      name: 'tab, terminal export with date and clock columns',
      text: '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\n2024.01.02\t00:00:00\t1\t2\t0.5\t1.5\t7\n2024.01.02\t00:01:00\t1.5\t2\t1\t1.8\t5\n',
      first: { time: Date.parse('2024-01-02T00:00:00') / 1000, open: 1, high: 2, low: 0.5, close: 1.5, volume: 7 },
    },
    {
      name: 'semicolon, quoted, no volume, byte-order mark',
      text: '\uFEFF"Date";"Open";"High";"Low";"Close"\r\n"1704153600";"1";"2";"0.5";"1.5"\r\n"1704153660";"1";"2";"0.5";"1.5"\r\n',
      first: { time: 1704153600, open: 1, high: 2, low: 0.5, close: 1.5, volume: 0 },
    },
  ];
  for (const { name, text, first } of cases) {
    const candles = parseCsv(text);
    assert.equal(candles.length, 2, name);
    assert.deepEqual(candles[0], first, name);
  }
});

test('CSV files that cannot be charted are refused with a reason', () => {
  const cases = [
    { text: '', message: 'The file has no rows to chart.' },
    { text: 'time,open,high,low\n1,2,3,4\n', message: 'The file needs a header with time, open, high, low and close columns; "close" is missing.' },
    { text: 'time,open,high,low,close\nyesterday,a,b,c,d\nnever,1,2,3,4\n', message: 'No row of the file has a readable time and prices.' },
  ];
  for (const { text, message } of cases) assert.throws(() => parseCsv(text), { message });
});

test('a stored workspace is restored only where it is sound, and never carries a key', () => {
  const restored = restoreWorkspace({
    source: 'binance',
    interval: '7m',
    kind: 'warp',
    apiKey: 'secret',
    settings: { hubUrl: 'http://hub:5000', pageBars: 99999, apiKey: 'secret' },
    footprint: { on: true, interval: '2h', bars: 1000 },
    indicators: [{ script: 'plot(close)', on: false }, { nope: 1 }, null],
    layout: { panel: 'indicators' },
  });
  assert.equal(restored.source, 'binance');
  assert.equal(restored.interval, '7m');
  assert.equal(restored.kind, 'candles');
  assert.equal(restored.settings.hubUrl, 'http://hub:5000');
  assert.equal(restored.settings.pageBars, 5000);
  assert.deepEqual(restored.footprint, { on: true, interval: '5m', bars: 300, rowSize: 0 });
  assert.deepEqual(restored.indicators, [{ script: 'plot(close)', on: false }]);
  assert.equal(restored.layout.panel, 'indicators');
  assert.ok(!JSON.stringify(restored).includes('secret'));
  for (const damaged of [null, [], 'text', 42]) assert.deepEqual(restoreWorkspace(damaged), defaultWorkspace());
});

test('CSV bars are grouped into the chosen timeframe', () => {
  const minutes = [bar(0, 10), bar(60, 12), bar(120, 9), bar(180, 11)];
  const grouped = aggregate(minutes, 120);
  assert.deepEqual(grouped, [
    { time: 0, open: 10, high: 13, low: 9, close: 12, volume: 2 },
    { time: 120, open: 9, high: 12, low: 8, close: 11, volume: 2 },
  ]);
});

test('the trade marker goes on the trading and secret routes only', async () => {
  const { request } = await import('../../web/src/api.js');
  const cases = [
    ['/api/mt5/live', true], ['/api/mt5/order', true], ['/api/mt5/modify', true], ['/api/mt5/close', true],
    ['/api/secret?name=openalgo', true], ['/api/secret', true],
    ['/api/mt5/trades', false], ['/api/mt5/symbol-info', false], ['/api/store', false], ['/api/demo?market=NIFTY', false],
  ];
  const original = globalThis.fetch;
  try {
    for (const [path, guarded] of cases) {
      let sent;
      globalThis.fetch = async (url, init) => { sent = init.headers; return { ok: true, status: 200, text: async () => '{}' }; };
      await request('POST', path, {});
      assert.equal(sent['X-Velmora'], guarded ? 'velmora' : undefined, path);
    }
  } finally {
    globalThis.fetch = original;
  }
});

test('service answers that are not a success become errors with the service message', async () => {
  const { request } = await import('../../web/src/api.js');
  const cases = [
    { answer: { ok: false, status: 400, statusText: 'Bad Request', text: '{"error":"Unknown broker provider."}' }, message: 'Unknown broker provider.' },
    { answer: { ok: false, status: 404, statusText: 'Not Found', text: '<html>missing</html>' }, message: 'Not found' },
    { answer: { ok: false, status: 500, statusText: 'Internal Server Error', text: '' }, message: 'The service answered 500 Internal Server Error.' },
    { answer: { ok: true, status: 200, statusText: 'OK', text: 'not json' }, message: 'The service sent an answer that is not JSON.' },
    { answer: null, message: 'The Velmora service is not reachable. Is it still running?' },
  ];
  const original = globalThis.fetch;
  try {
    for (const { answer, message } of cases) {
      globalThis.fetch = async () => {
        if (!answer) throw new TypeError('Failed to fetch');
        return { ...answer, text: async () => answer.text };
      };
      await assert.rejects(request('GET', '/api/version'), { name: 'ServiceError', message });
    }
  } finally {
    globalThis.fetch = original;
  }
});
