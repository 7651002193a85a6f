// CSV files are charted in the page alone. The reader accepts the layouts that
// trading tools commonly write: a header naming time/date, open, high, low, close
// and optionally volume, separated by commas, semicolons or tabs.

import { chartable } from './series.js';

export class CsvError extends Error {}

const COLUMN_NAMES = {
  time: ['time', 'timestamp', 'datetime', 'date', 'date time', 'open time', 'opentime'],
  clock: ['clock', 'hour'],
  open: ['open', 'o'],
  high: ['high', 'h'],
  low: ['low', 'l'],
  close: ['close', 'c', 'last', 'price', 'adj close'],
  volume: ['volume', 'vol', 'v', 'tick volume', 'tickvol', 'qty'],
};

function separatorOf(line) {
  const counts = [',', ';', '\t'].map((sep) => [sep, line.split(sep).length]);
  counts.sort((a, b) => b[1] - a[1]);
  return counts[0][0];
}

function splitLine(line, sep) {
  const cells = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') { cell += '"'; i += 1; }
      else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === sep) { cells.push(cell.trim()); cell = ''; }
    else cell += ch;
  }
  cells.push(cell.trim());
  return cells;
}

function normalName(text) {
  return text.toLowerCase().replace(/[<>_]/g, ' ').replace(/\s+/g, ' ').trim();
}

function columnsOf(header) {
  const names = header.map(normalName);
  const columns = {};
  for (const [key, aliases] of Object.entries(COLUMN_NAMES)) {
    const index = names.findIndex((name) => aliases.includes(name));
    if (index >= 0) columns[key] = index;
  }
  // Terminal exports put the date and the time of day in columns of their own.
  const date = names.indexOf('date');
  const clock = names.indexOf('time');
  if (date >= 0 && clock >= 0) Object.assign(columns, { time: date, clock });
  return columns;
}

function timeOf(cells, columns) {
  const text = cells[columns.time].replace(/^(\d{4})\.(\d{2})\.(\d{2})/, '$1-$2-$3');
  return columns.clock === undefined ? text : `${text} ${cells[columns.clock]}`;
}

export function parseCsv(text) {
  const lines = String(text).replace(/^\uFEFF/, '').split(/\r?\n/).filter((line) => line.trim() !== '');
  if (lines.length < 2) throw new CsvError('The file has no rows to chart.');
  const sep = separatorOf(lines[0]);
  const columns = columnsOf(splitLine(lines[0], sep));
  for (const key of ['time', 'open', 'high', 'low', 'close']) {
    if (columns[key] === undefined) {
      throw new CsvError(`The file needs a header with time, open, high, low and close columns; "${key}" is missing.`);
    }
  }
  const rows = lines.slice(1).map((line) => {
    const cells = splitLine(line, sep);
    return {
      time: timeOf(cells, columns),
      open: cells[columns.open],
      high: cells[columns.high],
      low: cells[columns.low],
      close: cells[columns.close],
      volume: columns.volume === undefined ? 0 : cells[columns.volume],
    };
  });
  const candles = chartable(rows.filter((row) => row.open !== '' && row.close !== ''));
  if (candles.length < 2) throw new CsvError('No row of the file has a readable time and prices.');
  return candles;
}
