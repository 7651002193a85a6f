// Starts the real service and a headless Chromium for the browser tests.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
// playwright-core is a dev dependency of the front-end package.
const { chromium } = createRequire(join(REPO, 'web', 'package.json'))('playwright-core');
export const ARTIFACTS = join(REPO, 'tests', 'browser', 'artifacts');
const BINARY = resolve(REPO, process.env.VELMORA_BIN || join('build-test', 'velmora'));
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function waitForService(url, child, output) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`The service ended early (${child.exitCode}):\n${output.join('')}`);
    try {
      const response = await fetch(`${url}/api/version`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`The service did not answer within 20 s:\n${output.join('')}`);
}

// The service runs with a home folder of its own, so stores, screenshots and exports land there.
export async function startService(extraEnv = {}) {
  if (!existsSync(BINARY)) throw new Error(`Service binary not found at ${BINARY}; build it or set VELMORA_BIN.`);
  if (!existsSync(join(dirname(BINARY), 'static', 'index.html'))) {
    throw new Error(`No front-end next to the binary; run: node web/build.mjs ${join(dirname(BINARY), 'static')}`);
  }
  const home = mkdtempSync(join(tmpdir(), 'velmora-home-'));
  const port = await freePort();
  const output = [];
  const child = spawn(BINARY, ['--port', String(port)], {
    env: { ...process.env, HOME: home, APPDATA: home, TZ: 'UTC', ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (chunk) => output.push(chunk.toString()));
  child.stderr.on('data', (chunk) => output.push(chunk.toString()));
  const url = `http://127.0.0.1:${port}`;
  await waitForService(url, child, output);
  return {
    url,
    home,
    output,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGINT');
        await new Promise((done) => { child.once('exit', done); setTimeout(done, 3000); });
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser({ width = 1440, height = 900 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'velmora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width, height },
  });
  const page = context.pages()[0] || (await context.newPage());
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  return {
    context,
    page,
    problems,
    // Script errors the page did not handle itself, seen by the browser or by the page.
    async unhandled() {
      const reported = await page.evaluate(() => (window.velmora ? window.velmora.metrics.unexpected : [])).catch(() => []);
      return [...problems, ...reported];
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Whether a route exists on this build of the service (routes land one by one).
export async function routeExists(url, path, body = {}) {
  const headers = { 'Content-Type': 'application/json', 'X-Velmora': 'velmora' };
  const response = await fetch(`${url}${path}`, { method: 'POST', headers, body: JSON.stringify(body) });
  if (response.status !== 404) return true;
  const text = await response.text();
  return !text.includes('"Not found"');
}

export async function waitIdle(page, timeout = 30000) {
  await page.waitForFunction(() => window.velmora && window.velmora.metrics.firstChart !== null && window.velmora.busy() === 0, null, { timeout });
  await page.waitForTimeout(150);
  await page.waitForFunction(() => window.velmora.busy() === 0, null, { timeout });
}

// Counts pixels of the rising and falling candle colours on the chart's canvases.
export async function candlePixels(page) {
  return page.evaluate(() => {
    const counts = { up: 0, down: 0 };
    for (const canvas of document.querySelectorAll('#chart canvas')) {
      if (canvas.width < 200 || canvas.height < 200) continue;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < data.length; i += 4) {
        const [r, g, b, a] = [data[i], data[i + 1], data[i + 2], data[i + 3]];
        if (a < 250) continue;
        if (Math.abs(r - 34) < 6 && Math.abs(g - 197) < 6 && Math.abs(b - 94) < 6) counts.up += 1;
        if (Math.abs(r - 244) < 6 && Math.abs(g - 63) < 6 && Math.abs(b - 94) < 6) counts.down += 1;
      }
    }
    return counts;
  });
}

export async function noticeTexts(page) {
  return page.$$eval('#notices .notice .text', (nodes) => nodes.map((node) => node.textContent));
}

export function artifact(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

// Waits until a condition about the test's own stand-ins holds.
export async function eventually(condition, timeout = 20000) {
  const deadline = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > deadline) return false;
    await new Promise((done) => setTimeout(done, 100));
  }
  return true;
}

// A service with the given environment and a browser showing its page, ready for a test file.
export async function openWorkstation(extraEnv = {}) {
  const service = await startService(extraEnv);
  const browser = await launchBrowser();
  await browser.page.goto(service.url);
  await waitIdle(browser.page);
  return { service, browser };
}
