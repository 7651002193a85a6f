// Candle arrays as the chart needs them: numeric, strictly increasing times and
// finite prices. Sources may deliver text times, duplicates or unsorted rows;
// everything is cleaned here once so the rest of the page can trust the order.

export const MAX_CHART_BARS = 40000;

export function timeSeconds(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value > 1e10 ? value / 1000 : value) : NaN;
  if (typeof value !== 'string') return NaN;
  const text = value.trim();
  if (/^\d+$/.test(text)) return timeSeconds(Number(text));
  const millis = Date.parse(text.includes('T') || !text.includes(' ') ? text : text.replace(' ', 'T'));
  return Number.isFinite(millis) ? Math.trunc(millis / 1000) : NaN;
}

function finiteOr(value, fallback) {
  const number = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(number) ? number : fallback;
}

export function cleanCandle(raw) {
  const time = timeSeconds(raw.time);
  const open = finiteOr(raw.open, NaN);
  const close = finiteOr(raw.close, open);
  if (!Number.isFinite(time) || !Number.isFinite(open) || !Number.isFinite(close)) return null;
  const high = Math.max(finiteOr(raw.high, Math.max(open, close)), open, close);
  const low = Math.min(finiteOr(raw.low, Math.min(open, close)), open, close);
  const candle = { time, open, high, low, close, volume: Math.max(0, finiteOr(raw.volume, 0)) };
  const buy = finiteOr(raw.buy, NaN);
  if (Number.isFinite(buy)) candle.buy = buy;
  return candle;
}

// Sorted by time, one bar per time (the later delivered row wins). Sources nearly always
// deliver rows in strictly rising order, which takes one pass without sorting.
export function chartable(rows) {
  const list = Array.isArray(rows) ? rows : [];
  const direct = [];
  for (const row of list) {
    const candle = row && typeof row === 'object' ? cleanCandle(row) : null;
    if (!candle || (direct.length && candle.time <= direct[direct.length - 1].time)) return sortedUnique(list);
    direct.push(candle);
  }
  return direct;
}

function sortedUnique(rows) {
  const byTime = new Map();
  for (const row of rows || []) {
    if (!row || typeof row !== 'object') continue;
    const candle = cleanCandle(row);
    if (candle) byTime.set(candle.time, candle);
  }
  const sorted = [...byTime.values()];
  sorted.sort((a, b) => a.time - b.time);
  return sorted;
}

// Older history joins in front of what the chart holds: only bars strictly older
// than the current first bar are taken, so the seam has neither duplicates nor overlap.
export function joinOlder(current, older) {
  if (!current.length) return chartable(older).slice(-MAX_CHART_BARS);
  const first = current[0].time;
  const before = chartable(older).filter((candle) => candle.time < first);
  const room = MAX_CHART_BARS - current.length;
  if (room <= 0) return current;
  return before.slice(Math.max(0, before.length - room)).concat(current);
}

// Newer bars (a refresh of the live end) replace bars of the same time and extend the series.
export function joinNewer(current, newer) {
  const fresh = chartable(newer);
  if (!fresh.length) return current;
  const start = fresh[0].time;
  let cut = current.length;
  while (cut > 0 && current[cut - 1].time >= start) cut -= 1;
  return current.slice(0, cut).concat(fresh).slice(-MAX_CHART_BARS);
}

// A quote moves the last bar: its close becomes the price and its range widens to hold it.
export function applyQuote(current, quote) {
  const price = Number(quote && quote.price);
  if (!current.length || !Number.isFinite(price)) return current;
  const last = current[current.length - 1];
  const updated = { ...last, close: price, high: Math.max(last.high, price), low: Math.min(last.low, price) };
  return current.slice(0, -1).concat(updated);
}

export function candlesToCsv(candles, extraColumns = []) {
  const header = ['time', 'open', 'high', 'low', 'close', 'volume', ...extraColumns.map((column) => column.title)];
  const lines = [header.map(csvField).join(',')];
  candles.forEach((candle, index) => {
    const cells = [new Date(candle.time * 1000).toISOString(), candle.open, candle.high, candle.low, candle.close, candle.volume];
    for (const column of extraColumns) {
      const value = column.values[index];
      cells.push(value === null || value === undefined ? '' : value);
    }
    lines.push(cells.map(csvField).join(','));
  });
  return `${lines.join('\n')}\n`;
}

function csvField(value) {
  const text = String(value);
  return /[",\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}
