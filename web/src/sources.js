// Each source answers history in its own shape; these functions turn them into
// one: { candles, label, name, meta }. `older` asks for bars before the chart's
// first bar, which every source supports in its own way.

import { getJson, postJson, query } from './api.js';
import { chartable } from './series.js';

export const DEMO_MARKETS = [
  { code: 'BTCUSDT', label: 'BTCUSD', name: 'Bitcoin / US Dollar' },
  { code: 'XAUUSD', label: 'XAUUSD', name: 'Gold / US Dollar' },
  { code: 'NIFTY', label: 'NIFTY', name: 'NIFTY 50' },
  { code: 'SENSEX', label: 'SENSEX', name: 'BSE SENSEX' },
  { code: 'BANKNIFTY', label: 'BANKNIFTY', name: 'NIFTY Bank' },
];

export const SOURCE_NAMES = {
  demo: 'Demo',
  openalgo: 'Indian Broker Hub',
  mt5: 'MetaTrader 5',
  binance: 'Crypto',
  csv: 'CSV file',
};

export const DEFAULT_SYMBOLS = { demo: 'BTCUSDT', openalgo: 'NIFTY', mt5: 'XAUUSD', binance: 'BTCUSDT', csv: '' };

export function hubFields(settings, apiKey) {
  return { baseUrl: settings.hubUrl, apiKey: apiKey || '', broker: settings.broker };
}

// Days of broker hub history that hold about `bars` bars of this timeframe
// (Indian markets trade about 6.25 hours on 5 of 7 days).
export function hubDays(intervalSeconds, bars) {
  const perDay = intervalSeconds >= 86400 ? 5 / 7 / (intervalSeconds / 86400) : (22500 / intervalSeconds) * (5 / 7);
  return Math.max(1, Math.min(3650, Math.ceil(bars / Math.max(perDay, 1e-6))));
}

export function intervalSecondsGuess(interval) {
  const match = /^\s*(\d{1,4})\s*([mhdw])\s*$/i.exec(String(interval || '1h'));
  if (!match) return 3600;
  const unit = { m: 60, h: 3600, d: 86400, w: 604800 }[match[2].toLowerCase()];
  return Number(match[1]) * unit;
}

async function demoHistory(ctx, older) {
  const params = { market: ctx.symbol, interval: ctx.interval, count: ctx.pageBars };
  if (older) Object.assign(params, { before: older.time, anchor: older.open });
  const answer = await getJson(`/api/demo?${query(params)}`);
  return { candles: chartable(answer.candles), label: answer.symbol, name: answer.name, meta: {} };
}

async function cryptoHistory(ctx, older) {
  const params = { symbol: ctx.symbol, interval: ctx.interval, count: Math.min(ctx.pageBars, 3000) };
  if (older) params.before = older.time;
  const answer = await getJson(`/api/binance?${query(params)}`);
  return { candles: chartable(answer.candles), label: `${answer.symbol} · Crypto`, name: answer.symbol, meta: {} };
}

async function hubHistory(ctx, older) {
  const body = {
    provider: 'openalgo',
    ...hubFields(ctx.settings, ctx.apiKey),
    symbol: ctx.symbol,
    exchange: ctx.exchange || ctx.settings.exchange,
    interval: ctx.interval,
    days: hubDays(intervalSecondsGuess(ctx.interval), ctx.pageBars),
  };
  if (older) body.before = older.time;
  const answer = await postJson('/api/broker/history', body);
  return { candles: chartable(answer.candles), label: answer.symbol, name: answer.broker, meta: answer.meta || {} };
}

async function mt5History(ctx, older) {
  const body = { provider: 'mt5', terminalPath: ctx.settings.terminalPath, symbol: ctx.symbol, interval: ctx.interval, count: ctx.pageBars };
  if (older) body.before = older.time;
  const answer = await postJson('/api/broker/history', body);
  return { candles: chartable(answer.candles), label: answer.symbol, name: answer.broker, meta: answer.meta || {}, brokerSymbol: answer.brokerSymbol };
}

const HISTORY = { demo: demoHistory, binance: cryptoHistory, openalgo: hubHistory, mt5: mt5History };

export function historySupported(source) {
  return source in HISTORY;
}

export function fetchHistory(ctx, older = null) {
  return HISTORY[ctx.source](ctx, older);
}

// The newest few bars, used to keep the live end of a crypto chart current.
export async function fetchLatest(ctx) {
  if (ctx.source === 'binance') {
    const answer = await getJson(`/api/binance?${query({ symbol: ctx.symbol, interval: ctx.interval, count: 100 })}`);
    return { candles: chartable(answer.candles) };
  }
  const answer = await postJson('/api/broker/quote', quoteBody(ctx));
  return { quote: answer };
}

export function quoteBody(ctx) {
  if (ctx.source === 'mt5') return { provider: 'mt5', terminalPath: ctx.settings.terminalPath, symbol: ctx.symbol };
  return { provider: 'openalgo', ...hubFields(ctx.settings, ctx.apiKey), symbol: ctx.symbol, exchange: ctx.exchange || ctx.settings.exchange };
}

// One-minute candles of the chart's symbol, from which the service estimates footprints.
export async function fetchMinuteCandles(ctx, minutes) {
  const wanted = Math.max(100, Math.min(5000, minutes));
  const minuteCtx = { ...ctx, interval: '1m', pageBars: wanted };
  if (ctx.source === 'csv') return ctx.csvCandles || [];
  const answer = await fetchHistory(minuteCtx);
  return answer.candles;
}

export async function searchSymbols(ctx, text) {
  if (ctx.source === 'demo') {
    const q = text.trim().toUpperCase();
    return DEMO_MARKETS.filter((m) => !q || m.code.includes(q) || m.label.includes(q) || m.name.toUpperCase().includes(q))
      .map((m) => ({ symbol: m.code, name: m.name, exchange: 'Demo' }));
  }
  const body = { provider: ctx.source, q: text };
  if (ctx.source === 'openalgo') Object.assign(body, hubFields(ctx.settings, ctx.apiKey), { exchange: '' });
  if (ctx.source === 'mt5') body.terminalPath = ctx.settings.terminalPath;
  const answer = await postJson('/api/symbols/search', body);
  return Array.isArray(answer.results) ? answer.results : [];
}
