// What the user set up, as saved in the "workspace" store. The broker hub's API
// key is deliberately absent: it lives only in memory and in the system's secret store.

import { DEFAULT_SYMBOLS } from './sources.js';

export const TIMEFRAME_BUTTONS = ['1m', '5m', '15m', '1h', '4h', '1d', '1w'];
export const SOURCES = ['demo', 'openalgo', 'mt5', 'binance', 'csv'];
export const KINDS = ['candles', 'heikin', 'renko', 'range', 'linebreak', 'kagi', 'pnf'];
export const SYNTHETIC_KINDS = new Set(['renko', 'range', 'linebreak', 'kagi', 'pnf']);

export function defaultWorkspace() {
  return {
    version: 1,
    source: 'demo',
    symbols: { ...DEFAULT_SYMBOLS },
    exchanges: { openalgo: 'NSE' },
    interval: '1h',
    kind: 'candles',
    transform: { boxMode: 'atr', boxSize: 10, boxPercent: 0.4, atrLength: 14, atrMultiplier: 1, lineCount: 3, reversalBoxes: 3 },
    footprint: { on: false, interval: '5m', bars: 60, rowSize: 0 },
    trend: false,
    indicators: [],
    layout: { panel: '', kindSettings: false },
    settings: { hubUrl: 'http://127.0.0.1:5000', broker: '', exchange: 'NSE', terminalPath: '', pageBars: 1500, quoteSeconds: 5 },
    watchlist: 'NIFTY:NSE_INDEX\nBANKNIFTY:NSE_INDEX\nRELIANCE:NSE',
  };
}

function pick(value, allowed, fallback) {
  return allowed.includes(value) ? value : fallback;
}

function numberIn(value, low, high, fallback) {
  const number = Number(value);
  return Number.isFinite(number) ? Math.min(high, Math.max(low, number)) : fallback;
}

function text(value, fallback, limit = 200) {
  return typeof value === 'string' ? value.slice(0, limit) : fallback;
}

// A stored workspace may come from an older page or be damaged; take only what is sound.
export function restoreWorkspace(stored) {
  const base = defaultWorkspace();
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return base;
  const symbols = { ...base.symbols };
  if (stored.symbols && typeof stored.symbols === 'object') {
    for (const source of SOURCES) symbols[source] = text(stored.symbols[source], symbols[source], 80);
  }
  const t = stored.transform && typeof stored.transform === 'object' ? stored.transform : {};
  const f = stored.footprint && typeof stored.footprint === 'object' ? stored.footprint : {};
  const s = stored.settings && typeof stored.settings === 'object' ? stored.settings : {};
  const layout = stored.layout && typeof stored.layout === 'object' ? stored.layout : {};
  return {
    version: 1,
    source: pick(stored.source, SOURCES, base.source),
    symbols,
    exchanges: { openalgo: text(stored.exchanges && stored.exchanges.openalgo, 'NSE', 12) },
    interval: text(stored.interval, base.interval, 12) || base.interval,
    kind: pick(stored.kind, KINDS, base.kind),
    transform: {
      boxMode: pick(t.boxMode, ['atr', 'fixed', 'percent'], 'atr'),
      boxSize: numberIn(t.boxSize, 0, 1e12, 10),
      boxPercent: numberIn(t.boxPercent, 0.01, 50, 0.4),
      atrLength: numberIn(t.atrLength, 2, 200, 14),
      atrMultiplier: numberIn(t.atrMultiplier, 0.05, 20, 1),
      lineCount: numberIn(t.lineCount, 1, 10, 3),
      reversalBoxes: numberIn(t.reversalBoxes, 1, 100, 3),
    },
    footprint: {
      on: f.on === true,
      interval: pick(f.interval, ['1m', '3m', '5m', '15m', '30m', '1h'], '5m'),
      bars: numberIn(f.bars, 1, 300, 60),
      rowSize: numberIn(f.rowSize, 0, 1e12, 0),
    },
    trend: stored.trend === true,
    indicators: Array.isArray(stored.indicators)
      ? stored.indicators.filter((i) => i && typeof i.script === 'string').slice(0, 12).map((i) => ({ script: i.script.slice(0, 20000), on: i.on !== false }))
      : [],
    layout: {
      panel: pick(layout.panel, ['', 'indicators', 'trading', 'watchlist', 'settings', 'help'], ''),
      kindSettings: layout.kindSettings === true,
    },
    settings: {
      hubUrl: text(s.hubUrl, base.settings.hubUrl, 300),
      broker: text(s.broker, '', 80),
      exchange: text(s.exchange, 'NSE', 12),
      terminalPath: text(s.terminalPath, '', 400),
      pageBars: numberIn(s.pageBars, 100, 5000, 1500),
      quoteSeconds: numberIn(s.quoteSeconds, 2, 120, 5),
    },
    watchlist: text(stored.watchlist, base.watchlist, 4000),
  };
}

export function parseWatchlist(textValue, defaultExchange) {
  return String(textValue || '').split(/\n|,/).map((line) => line.trim()).filter(Boolean).slice(0, 50).map((line) => {
    const [symbol, exchange] = line.split(':').map((part) => part.trim());
    return { symbol: symbol.toUpperCase(), exchange: (exchange || defaultExchange || 'NSE').toUpperCase() };
  });
}

// Local aggregation for CSV files, which the service never sees.
export function aggregate(candles, seconds) {
  const out = [];
  for (const candle of candles) {
    const bucket = Math.floor(candle.time / seconds) * seconds;
    const last = out[out.length - 1];
    if (last && last.time === bucket) {
      last.high = Math.max(last.high, candle.high);
      last.low = Math.min(last.low, candle.low);
      last.close = candle.close;
      last.volume += candle.volume;
    } else {
      out.push({ time: bucket, open: candle.open, high: candle.high, low: candle.low, close: candle.close, volume: candle.volume });
    }
  }
  return out;
}
