// The trend toggle against a stand-in for the remote trend service: plots with
// per-point colours and signals as markers, lined up with the bars on the chart,
// and the service's offline message when it cannot be reached.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { gunzipSync } from 'node:zlib';
import { startService, launchBrowser, waitIdle, routeExists, openWorkstation } from './harness.mjs';

let service;
let browser;
let trendServer;
const received = [];

function startTrendServer() {
  return new Promise((resolve) => {
    const server = createServer((request, response) => {
      const chunks = [];
      request.on('data', (chunk) => chunks.push(chunk));
      request.on('end', () => {
        const raw = Buffer.concat(chunks);
        const body = JSON.parse((request.headers['content-encoding'] === 'gzip' ? gunzipSync(raw) : raw).toString('utf8'));
        received.push({ path: request.url, body });
        const closes = body.bars.map((bar) => bar[4]);
        const answer = {
          plots: [{ values: closes, colors: closes.map((_, i) => (i % 2 ? '#ff8800' : '#0088ff')) }],
          signals: [{ index: 10, side: 'buy' }, { index: body.bars.length - 3, side: 'sell' }],
        };
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(answer));
      });
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

before(async () => {
  trendServer = await startTrendServer();
  ({ service, browser } = await openWorkstation({ VELMORA_SERVER: `http://127.0.0.1:${trendServer.address().port}` }));
});

after(async () => {
  await browser?.close();
  await service?.stop();
  trendServer?.close();
});

test('the trend overlay lines up with the bars, and its offline message shows', async (t) => {
  if (!(await routeExists(service.url, '/api/kestrion', {}))) {
    t.skip('/api/kestrion is not part of this build of the service yet');
    return;
  }
  received.length = 0;
  const { page } = browser;
  await page.click('#trend-toggle');
  await page.waitForFunction(() => window.velmora.trend().markers.length === 2, null, { timeout: 20000 });
  const shown = await page.evaluate(() => window.velmora.shown());
  assert.equal(received.length, 1);
  assert.equal(received[0].path, '/v1/kestrion');
  assert.equal(received[0].body.bars.length, shown, 'every bar on the chart was sent');
  const trend = await page.evaluate(() => window.velmora.trend());
  const times = await page.evaluate(() => window.velmora.times());
  assert.equal(trend.series, 1);
  assert.deepEqual(trend.markers.map((m) => [m.time, m.shape]), [[times[10], 'arrowUp'], [times[shown - 3], 'arrowDown']]);
  assert.deepEqual(trend.firstPoints, [
    { time: times[0], value: received[0].body.bars[0][4], color: '#0088ff' },
    { time: times[1], value: received[0].body.bars[1][4], color: '#ff8800' },
  ]);

  await new Promise((done) => trendServer.close(done));
  trendServer.closeAllConnections?.();
  await page.click('#tf-buttons button[data-tf="4h"]');
  const offline = 'Kestrion server se connect nahi ho paya. Internet check karo; Velmora thodi der me apne aap dobara try karega.';
  await page.waitForFunction((text) => [...document.querySelectorAll('#notices .notice')].some((n) => n.textContent.includes(text)), offline, { timeout: 40000 });
  await waitIdle(page, 40000);
  assert.equal(await page.evaluate(() => window.velmora.loaded()) > 0, true, 'the chart still works');
});

test('the page leaves no unhandled script error', async () => {
  assert.deepEqual(await browser.unhandled(), []);
});
