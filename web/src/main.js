// The workstation page: wires the controls to the sources, the chart and the panels.

import { getJson, postJson, query, ServiceError } from './api.js';
import { notify, notifyError } from './notices.js';
import { ChartView, formatPrice } from './chart.js';
import { joinOlder, joinNewer, applyQuote, candlesToCsv } from './series.js';
import { parseCsv } from './csv.js';
import {
  DEMO_MARKETS, SOURCE_NAMES, fetchHistory, fetchLatest, fetchMinuteCandles, historySupported, intervalSecondsGuess, searchSymbols,
} from './sources.js';
import { EXAMPLES, newIndicator, renderIndicatorList, refreshIndicatorStatus, runIndicator } from './indicators.js';
import {
  TIMEFRAME_BUTTONS, SYNTHETIC_KINDS, defaultWorkspace, restoreWorkspace, aggregate,
} from './state.js';
import { compactNumber, fullTime } from './timefmt.js';
import { setupPanels } from './panels.js';
import { setupSymbolSearch } from './search.js';
import { setupTimeframeTyping } from './keys.js';

const $ = (id) => document.getElementById(id);

// Figures the browser tests read: first chart time, redraw times, and any failure that
// escaped the page's own handling.
const metrics = { firstChart: null, redraws: [], unexpected: [] };

const app = {
  ws: defaultWorkspace(),
  indicators: [],
  candles: [],
  display: [],
  label: '',
  apiKey: '',
  csvCandles: null,
  csvName: '',
  exhausted: false,
  loadingOlder: false,
  generation: 0,
  busy: 0,
  lastMeta: {},
  chart: null,
  refreshErrors: new Set(),
};

// The chart is made when there is something to draw: painting an empty chart first
// costs a full frame before the first candles can appear.
function chart() {
  if (!app.chart) {
    app.chart = new ChartView($('chart'));
    app.chart.onLeftEdge(loadOlder);
    app.chart.onCrosshair((bar) => showLegend(bar));
    performance.mark('velmora:chart-created');
  }
  return app.chart;
}

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
}

function context() {
  const ws = app.ws;
  return {
    source: ws.source,
    symbol: ws.symbols[ws.source],
    exchange: ws.exchanges.openalgo,
    interval: ws.interval,
    pageBars: ws.settings.pageBars,
    settings: ws.settings,
    apiKey: app.apiKey || $('hub-key').value.trim(),
    csvCandles: app.csvCandles,
  };
}

// ---- progress and status ---------------------------------------------------------------

function busy(on, text = 'Loading…') {
  app.busy += on ? 1 : -1;
  $('progress').hidden = app.busy <= 0;
  if (on) $('progress-text').textContent = text;
}

async function withProgress(text, work) {
  busy(true, text);
  try {
    return await work();
  } finally {
    busy(false);
  }
}

function updateStatus() {
  const ws = app.ws;
  document.title = app.label ? `${app.label} · ${ws.interval} — Velmora` : 'Velmora';
  $('status-source').textContent = `${SOURCE_NAMES[ws.source]} · ${app.label || ws.symbols[ws.source] || '—'} · ${ws.interval}`;
  const meta = app.lastMeta;
  const parts = [];
  if (meta.resampledFrom) parts.push(`built from ${meta.resampledFrom}`);
  if (meta.source) parts.push(meta.source);
  if (meta.boxSize !== undefined && SYNTHETIC_KINDS.has(ws.kind) && !ws.footprint.on) parts.push(`box ${formatPrice(meta.boxSize)}`);
  if (ws.footprint.on && meta.label) parts.push(`${meta.label} · row ${meta.rowSize}`);
  $('status-meta').textContent = parts.join(' · ');
  const shown = ws.footprint.on ? `${app.display.length} footprint bars` : `${app.display.length} bars shown`;
  $('status-bars').textContent = `${app.candles.length} bars loaded · ${shown}${app.exhausted ? ' · start of history' : ''}`;
}

function showLegend(bar) {
  const target = bar || app.display[app.display.length - 1];
  $('legend-symbol').textContent = `${app.label || app.ws.symbols[app.ws.source] || ''} · ${app.ws.footprint.on ? app.ws.footprint.interval : app.ws.interval}`;
  if (!target) { $('legend-values').textContent = ''; return; }
  const direction = target.close >= target.open ? 'up' : 'down';
  const volume = target.volume !== undefined ? ` V ${compactNumber(target.volume)}` : '';
  const delta = target.delta !== undefined ? ` Δ ${compactNumber(target.delta)}` : '';
  $('legend-values').innerHTML = '';
  const span = document.createElement('span');
  span.className = direction;
  span.textContent = `${fullTime(target.time)}  O ${formatPrice(target.open)} H ${formatPrice(target.high)} L ${formatPrice(target.low)} C ${formatPrice(target.close)}${volume}${delta}`;
  $('legend-values').append(span);
}

// ---- drawing ---------------------------------------------------------------------------------

async function transformed(candles) {
  const ws = app.ws;
  if (ws.kind === 'candles') return { candles, meta: {} };
  return postJson('/api/transform', { candles, kind: ws.kind, settings: ws.transform });
}

async function recordRedraw(what, startedAt) {
  await nextFrame();
  const ms = performance.now() - startedAt;
  metrics.redraws.push({ what, ms: Math.round(ms * 10) / 10, bars: app.display.length });
  if (metrics.firstChart === null && app.display.length) {
    performance.mark('velmora:first-chart');
    metrics.firstChart = Math.round(performance.now());
  }
}

// Draws app.candles as the chosen chart type. keepView keeps what the user looks at while
// bars are added: 'older' in front (scroll-back, which moves every bar's index), 'newer' at the end.
async function redraw({ what = 'draw', keepView = '', startedAt = performance.now() } = {}) {
  const generation = app.generation;
  const ws = app.ws;
  if (ws.footprint.on) return drawFootprint(what);
  if (!app.candles.length) {
    app.display = [];
    chart().showBars([]);
    updateStatus();
    return;
  }
  let answer = { candles: app.candles, meta: {} };
  let kind = ws.kind;
  let start = startedAt;
  if (kind !== 'candles') {
    try {
      answer = await withProgress('Building chart…', () => transformed(app.candles));
    } catch (error) {
      // The chart stays usable: the candles are drawn and the refusal is shown.
      notifyError('Chart type', error);
      kind = 'candles';
    }
    start = performance.now();
  }
  if (generation !== app.generation) return;
  const previousCount = app.display.length;
  app.display = answer.candles;
  app.lastMeta = { ...app.sourceMeta, ...answer.meta };
  $('box-info').textContent = answer.meta && answer.meta.boxSize !== undefined && kind !== 'candles'
    ? `Box size ${formatPrice(answer.meta.boxSize)} · ${answer.meta.resultBars} bars from ${answer.meta.sourceBars}` : '';
  chart().showBars(app.display, {
    kind,
    synthetic: SYNTHETIC_KINDS.has(kind),
    boxSize: Number(answer.meta && answer.meta.boxSize) || 0,
    keepView: keepView === 'older' ? app.display.length - previousCount : keepView === 'newer' ? 0 : null,
  });
  showLegend(null);
  updateStatus();
  await recordRedraw(what, start);
  if (generation !== app.generation) return;
  // The trend service is remote: a price refresh reuses its last answer instead of asking again.
  const trend = !ws.trend ? null : what === 'refresh' && app.lastTrend ? chart().showTrend(app.lastTrend) : runTrend();
  await Promise.all([runIndicators(), trend]);
}

async function drawFootprint(what) {
  const generation = app.generation;
  const ws = app.ws;
  const fp = ws.footprint;
  const ctx = context();
  try {
    const answer = await withProgress('Building footprint…', async () => {
      const body = { provider: ws.source, interval: fp.interval, bars: fp.bars, rowSize: fp.rowSize };
      if (ws.source === 'mt5') Object.assign(body, { symbol: ctx.symbol, terminalPath: ws.settings.terminalPath });
      else body.candles = await fetchMinuteCandles(ctx, fp.bars * intervalSecondsGuess(fp.interval) / 60 + 60);
      return postJson('/api/footprint', body);
    });
    if (generation !== app.generation) return;
    const started = performance.now();
    app.display = answer.bars;
    app.lastMeta = answer.meta || {};
    $('fp-info').textContent = `${app.lastMeta.label || ''} · row ${app.lastMeta.rowSize} · ${app.lastMeta.bars} bars`;
    chart().clearIndicators();
    chart().showFootprint(app.display, Number(app.lastMeta.rowSize) || 1);
    showLegend(null);
    updateStatus();
    await recordRedraw(what, started);
  } catch (error) {
    notifyError('Footprint', error);
  }
}

async function runIndicators() {
  const active = app.indicators.filter((indicator) => indicator.on && indicator.script.trim());
  if (!active.length || app.ws.footprint.on) { chart().clearIndicators(); return; }
  const generation = app.generation;
  const bars = app.display;
  await Promise.all(active.map(async (indicator) => {
    try {
      indicator.result = await runIndicator(indicator.script, bars);
      indicator.error = '';
    } catch (error) {
      indicator.result = null;
      if (indicator.error !== error.message) notifyError('Indicator', error);
      indicator.error = error.message;
    }
  }));
  refreshIndicatorStatus($('indicator-list'), app.indicators);
  if (generation !== app.generation || bars !== app.display) return;
  chart().showIndicators(active.filter((indicator) => indicator.result).map((indicator) => ({ result: indicator.result })));
}

async function runTrend() {
  const generation = app.generation;
  const bars = app.display;
  try {
    const answer = await withProgress('Asking the trend service…', () => postJson('/api/kestrion', {
      candles: bars, symbol: app.label || app.ws.symbols[app.ws.source], interval: app.ws.interval, settings: {},
    }));
    if (generation === app.generation && bars === app.display) {
      app.lastTrend = answer;
      chart().showTrend(answer);
    }
  } catch (error) {
    notifyError('Trend', error);
  }
}

// ---- loading ----------------------------------------------------------------------------------

function setIntervalError(message) {
  const input = $('interval');
  input.classList.toggle('invalid', Boolean(message));
  input.title = message || 'Any timeframe: 7m, 90m, 2h, 3d, 1w';
}

function csvFrame() {
  const seconds = intervalSecondsGuess(app.ws.interval);
  return app.csvCandles ? aggregate(app.csvCandles, seconds) : [];
}

// Loads the chart's history afresh. Answers the source's refusal, or null.
async function loadChart(what = 'load') {
  app.generation += 1;
  const generation = app.generation;
  const ws = app.ws;
  app.exhausted = false;
  markActiveTimeframe();
  updateStatus();
  if (ws.source === 'csv') {
    app.candles = csvFrame();
    app.label = app.csvName || 'CSV';
    app.sourceMeta = {};
    app.exhausted = true;
    if (!app.candles.length) notify('Open a CSV file to chart it.', { title: 'CSV' });
    await redraw({ what });
    return null;
  }
  try {
    if (ws.source === 'openalgo') await ensureApiKey();
    const answer = await withProgress('Loading history…', () => fetchHistory(context()));
    if (generation !== app.generation) return null;
    const startedAt = performance.now();
    performance.mark('velmora:history');
    app.candles = answer.candles;
    app.label = answer.label || ws.symbols[ws.source];
    app.sourceMeta = answer.meta || {};
    app.brokerSymbol = answer.brokerSymbol || '';
    if (!app.candles.length) notify('The source returned no bars for this symbol and timeframe.', { title: 'History' });
    setIntervalError('');
    await redraw({ what, startedAt });
    return null;
  } catch (error) {
    if (generation !== app.generation) return null;
    notifyError('History', error);
    // Bars of another symbol or source would be shown under the wrong name: clear them.
    if (what === 'source' || what === 'symbol') clearChart();
    return error;
  }
}

function clearChart() {
  app.candles = [];
  app.display = [];
  app.label = '';
  app.sourceMeta = {};
  app.lastMeta = {};
  chart().clearIndicators();
  chart().showBars([]);
  showLegend(null);
  updateStatus();
}

async function loadOlder() {
  const ws = app.ws;
  if (app.loadingOlder || app.exhausted || ws.footprint.on || !historySupported(ws.source) || !app.candles.length) return;
  app.loadingOlder = true;
  const generation = app.generation;
  try {
    const answer = await withProgress('Loading older bars…', () => fetchHistory(context(), app.candles[0]));
    if (generation !== app.generation) return;
    const joined = joinOlder(app.candles, answer.candles);
    if (joined.length === app.candles.length) {
      app.exhausted = true;
      updateStatus();
      return;
    }
    app.candles = joined;
    await redraw({ what: 'older', keepView: 'older' });
  } catch (error) {
    app.exhausted = true;
    notifyError('Older history', error);
  } finally {
    app.loadingOlder = false;
  }
}

async function refreshLive() {
  const ws = app.ws;
  if (!['openalgo', 'mt5', 'binance'].includes(ws.source) || ws.footprint.on || !app.candles.length || app.busy > 0) return;
  const generation = app.generation;
  try {
    const latest = await fetchLatest(context());
    if (generation !== app.generation) return;
    app.candles = latest.candles ? joinNewer(app.candles, latest.candles) : applyQuote(app.candles, latest.quote);
    await redraw({ what: 'refresh', keepView: 'newer' });
  } catch (error) {
    if (!app.refreshErrors.has(error.message)) {
      app.refreshErrors.add(error.message);
      notifyError('Live prices', error);
    }
  }
}

async function ensureApiKey() {
  if (app.apiKey || $('hub-key').value.trim()) return;
  try {
    const answer = await getJson(`/api/secret?${query({ name: 'openalgo' })}`);
    app.apiKey = answer && typeof answer.value === 'string' ? answer.value : '';
    $('hub-key-state').textContent = app.apiKey ? 'An API key is saved in the system\'s protected store.' : 'No API key is saved yet.';
  } catch (error) {
    notifyError('API key', error);
  }
}

// ---- controls -----------------------------------------------------------------------------------

let saveTimer = 0;
let savesPending = 0;
function saveWorkspace() {
  clearTimeout(saveTimer);
  if (!saveTimer) savesPending += 1;
  saveTimer = setTimeout(async () => {
    saveTimer = 0;
    app.ws.indicators = app.indicators.map((indicator) => ({ script: indicator.script, on: indicator.on }));
    try {
      await postJson('/api/store', { name: 'workspace', data: app.ws });
    } catch (error) {
      notifyError('Workspace', error);
    } finally {
      savesPending -= 1;
    }
  }, 500);
}

function markActiveTimeframe() {
  for (const button of $('tf-buttons').children) button.classList.toggle('active', button.dataset.tf === app.ws.interval);
  if (document.activeElement !== $('interval')) $('interval').value = app.ws.interval;
}

async function chooseInterval(value) {
  const text = String(value).trim();
  if (!text) return;
  const previous = app.ws.interval;
  app.ws.interval = text;
  if (app.ws.source === 'csv' && !/^\s*\d{1,4}\s*[mhdwMHDW]\s*$/.test(text)) {
    app.ws.interval = previous;
    setIntervalError(`CSV: timeframe '${text}' is not a number followed by m, h, d or w.`);
    notify(`Timeframe '${text}' is not a number followed by m, h, d or w.`, { kind: 'error', title: 'CSV' });
    return;
  }
  const refusal = await loadChart('timeframe');
  if (refusal) {
    app.ws.interval = previous;
    setIntervalError(refusal.message);
    $('interval').value = text;
    markActiveTimeframe();
    return;
  }
  saveWorkspace();
}

function chooseSymbol(symbol, exchange, source = app.ws.source) {
  const ws = app.ws;
  if (source !== ws.source) {
    ws.source = source;
    syncSourceControls();
  }
  ws.symbols[ws.source] = symbol;
  if (ws.source === 'openalgo' && exchange) ws.exchanges.openalgo = exchange;
  if (ws.source === 'demo') $('market').value = symbol;
  saveWorkspace();
  loadChart('symbol');
}

function chooseSource(source) {
  app.ws.source = source;
  app.refreshErrors.clear();
  syncSourceControls();
  saveWorkspace();
  loadChart('source');
}

function syncSourceControls() {
  const source = app.ws.source;
  $('source').value = source;
  $('market').hidden = source !== 'demo';
  $('csv-open').hidden = source !== 'csv';
  $('search-box').hidden = source === 'csv';
  $('market').value = app.ws.symbols.demo;
  $('symbol-search').placeholder = source === 'demo' ? 'Search market' : `Search ${SOURCE_NAMES[source]} symbol`;
}

async function openCsv(file) {
  try {
    const text = await file.text();
    app.csvCandles = parseCsv(text);
    app.csvName = file.name.replace(/\.[^.]+$/, '');
    notify(`${app.csvCandles.length} bars read from ${file.name}.`, { title: 'CSV' });
    await loadChart('csv');
  } catch (error) {
    notifyError(`CSV: ${file.name}`, error instanceof ServiceError ? error : new Error(error.message || 'The file cannot be read.'));
  }
}

function renderIndicators() {
  renderIndicatorList($('indicator-list'), app.indicators, {
    onChange: saveWorkspace,
    onRun: () => runIndicators(),
    onRemove: (indicator) => {
      app.indicators = app.indicators.filter((item) => item !== indicator);
      renderIndicators();
      saveWorkspace();
      runIndicators();
    },
  });
}

function addIndicator(script) {
  app.indicators.push(newIndicator(script));
  renderIndicators();
  saveWorkspace();
  runIndicators();
}

function readTransformSettings() {
  const t = app.ws.transform;
  t.boxMode = $('box-mode').value;
  t.boxSize = Number($('box-size').value) || 0;
  t.boxPercent = Number($('box-percent').value) || 0.4;
  t.atrLength = Number($('atr-length').value) || 14;
  t.atrMultiplier = Number($('atr-multiplier').value) || 1;
  t.lineCount = Number($('line-count').value) || 3;
  t.reversalBoxes = Number($('reversal-boxes').value) || 3;
  syncBoxModeFields();
}

function syncBoxModeFields() {
  for (const label of $('kind-settings').querySelectorAll('[data-mode]')) label.hidden = label.dataset.mode !== app.ws.transform.boxMode;
}

function writeControls() {
  const ws = app.ws;
  syncSourceControls();
  $('kind').value = ws.kind;
  $('interval').value = ws.interval;
  const t = ws.transform;
  $('box-mode').value = t.boxMode;
  $('box-size').value = t.boxSize;
  $('box-percent').value = t.boxPercent;
  $('atr-length').value = t.atrLength;
  $('atr-multiplier').value = t.atrMultiplier;
  $('line-count').value = t.lineCount;
  $('reversal-boxes').value = t.reversalBoxes;
  syncBoxModeFields();
  $('kind-settings').hidden = !ws.layout.kindSettings;
  $('fp-interval').value = ws.footprint.interval;
  $('fp-bars').value = ws.footprint.bars;
  $('fp-row').value = ws.footprint.rowSize;
  $('footprint-settings').hidden = !ws.footprint.on;
  $('footprint-toggle').setAttribute('aria-pressed', String(ws.footprint.on));
  $('trend-toggle').setAttribute('aria-pressed', String(ws.trend));
  markActiveTimeframe();
}

async function screenshot() {
  try {
    const image = chart().screenshotDataUrl();
    const answer = await withProgress('Saving screenshot…', () => postJson('/api/screenshot', { image, name: `${app.label || 'chart'}-${app.ws.interval}` }));
    savedNotice('Screenshot saved', answer, 'pictures');
  } catch (error) {
    notifyError('Screenshot', error);
  }
}

async function exportCsv() {
  try {
    if (!app.display.length) throw new Error('There is nothing on the chart to export.');
    const { from, to } = chart().visibleBars();
    const bars = app.display.slice(from, to + 1);
    const columns = [];
    for (const indicator of app.indicators) {
      if (!indicator.on || !indicator.result) continue;
      for (const plot of indicator.result.plots) columns.push({ title: `${indicator.result.title} ${plot.title}`, values: plot.values.slice(from, to + 1) });
    }
    const text = candlesToCsv(bars, columns);
    const answer = await withProgress('Exporting…', () => postJson('/api/export', { text, name: `${app.label || 'export'}-${app.ws.interval}` }));
    savedNotice('Export saved', answer, 'documents');
  } catch (error) {
    notifyError('Export', error);
  }
}

function savedNotice(title, answer, what) {
  notify(answer.file || answer.path || '', {
    title,
    ms: 15000,
    actions: [{
      label: 'Open folder',
      run: async () => {
        try {
          const opened = await postJson('/api/open-folder', { what });
          notify(opened.folder || '', { title: 'Folder opened' });
        } catch (error) {
          notifyError('Open folder', error);
        }
      },
    }],
  });
}

function bindControls() {
  const ws = () => app.ws;
  for (const tf of TIMEFRAME_BUTTONS) {
    const button = document.createElement('button');
    button.textContent = tf;
    button.dataset.tf = tf;
    button.addEventListener('click', () => chooseInterval(tf));
    $('tf-buttons').append(button);
  }
  for (const market of DEMO_MARKETS) {
    const option = document.createElement('option');
    option.value = market.code;
    option.textContent = `${market.label} · ${market.name}`;
    $('market').append(option);
  }
  $('market').addEventListener('change', () => chooseSymbol($('market').value));
  $('source').addEventListener('change', () => chooseSource($('source').value));
  $('interval').addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter') chooseInterval($('interval').value);
  });
  setupSymbolSearch({
    input: $('symbol-search'),
    list: $('search-results'),
    search: async (text) => {
      if (app.ws.source === 'openalgo') await ensureApiKey();
      return searchSymbols(context(), text);
    },
    choose: (row) => chooseSymbol(row.symbol, row.exchange),
    onError: (error) => notifyError('Symbol search', error),
  });
  $('csv-file').addEventListener('change', () => { const file = $('csv-file').files[0]; if (file) openCsv(file); $('csv-file').value = ''; });
  $('kind').addEventListener('change', async () => {
    ws().kind = $('kind').value;
    saveWorkspace();
    app.generation += 1;
    await redraw({ what: 'kind' });
  });
  $('kind-settings-toggle').addEventListener('click', () => {
    ws().layout.kindSettings = !ws().layout.kindSettings;
    $('kind-settings').hidden = !ws().layout.kindSettings;
    saveWorkspace();
  });
  let kindTimer = 0;
  $('kind-settings').addEventListener('input', () => {
    readTransformSettings();
    saveWorkspace();
    clearTimeout(kindTimer);
    kindTimer = setTimeout(() => { if (ws().kind !== 'candles') { app.generation += 1; redraw({ what: 'kind' }); } }, 350);
  });
  $('footprint-toggle').addEventListener('click', async () => {
    const fp = ws().footprint;
    fp.on = !fp.on;
    writeControls();
    saveWorkspace();
    app.generation += 1;
    if (fp.on) await drawFootprint('footprint');
    else await redraw({ what: 'kind' });
  });
  let fpTimer = 0;
  $('footprint-settings').addEventListener('input', () => {
    const fp = ws().footprint;
    fp.interval = $('fp-interval').value;
    fp.bars = Math.max(1, Math.min(300, Number($('fp-bars').value) || 60));
    fp.rowSize = Math.max(0, Number($('fp-row').value) || 0);
    saveWorkspace();
    clearTimeout(fpTimer);
    fpTimer = setTimeout(() => { app.generation += 1; drawFootprint('footprint'); }, 400);
  });
  $('trend-toggle').addEventListener('click', () => {
    ws().trend = !ws().trend;
    $('trend-toggle').setAttribute('aria-pressed', String(ws().trend));
    saveWorkspace();
    if (ws().trend) runTrend();
    else chart().clearTrend();
  });
  $('screenshot').addEventListener('click', screenshot);
  $('export').addEventListener('click', exportCsv);
  const examples = $('indicator-examples');
  for (const [name, script] of Object.entries(EXAMPLES)) {
    const button = document.createElement('button');
    button.textContent = name;
    button.addEventListener('click', () => addIndicator(script));
    examples.append(button);
  }
  $('indicator-add').addEventListener('click', () => addIndicator("indicator('My indicator', overlay=true)\nplot(ta.sma(close, 20), title='SMA 20', color=color.yellow)"));
  setupTimeframeTyping({ target: $('chart'), overlay: $('tf-typing'), choose: chooseInterval });
}

function restoreIndicators() {
  app.indicators = app.ws.indicators.map((item) => newIndicator(item.script, item.on));
  renderIndicators();
}

async function start() {
  performance.mark('velmora:start');
  const storedAnswer = getJson('/api/store?name=workspace');
  const unexpected = (error) => {
    metrics.unexpected.push(String(error && error.message ? error.message : error));
    notifyError('Unexpected error', error);
  };
  window.addEventListener('unhandledrejection', (event) => { event.preventDefault(); unexpected(event.reason); });
  window.addEventListener('error', (event) => unexpected(event.error || event.message));
  bindControls();
  let stored = null;
  try {
    stored = await storedAnswer;
  } catch (error) {
    notifyError('Workspace', error);
  }
  app.ws = restoreWorkspace(stored);
  writeControls();
  restoreIndicators();
  setupPanels({ app, context, saveWorkspace, chooseSymbol, chooseSource, ensureApiKey, loadChart });
  performance.mark('velmora:workspace');
  await loadChart('first');
  // The next refresh is planned after the last one ended, at the interval set now.
  const refreshLater = () => setTimeout(async () => { await refreshLive(); refreshLater(); }, app.ws.settings.quoteSeconds * 1000);
  refreshLater();
}

window.velmora = {
  metrics,
  loaded: () => app.candles.length,
  shown: () => app.display.length,
  firstTime: () => (app.candles[0] ? app.candles[0].time : null),
  times: () => app.candles.map((c) => c.time),
  opensAndCloses: () => app.candles.map((c) => [c.time, c.open, c.close]),
  interval: () => app.ws.interval,
  kind: () => app.ws.kind,
  busy: () => app.busy,
  exhausted: () => app.exhausted,
  panes: () => (app.chart ? app.chart.chart.panes().length : 0),
  indicatorsDone: () => app.indicators.filter((indicator) => indicator.result).length,
  visibleRange: () => chart().visibleBars(),
  saved: () => savesPending === 0,
  trend: () => (app.chart ? app.chart.trendState() : { series: 0, markers: [], firstPoints: [] }),
};

start();
