// Times are shown in the user's own time zone; the chart library itself works in UTC.

const pad = (n) => String(n).padStart(2, '0');
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function fullTime(seconds) {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// tickType follows the chart library's TickMarkType: 0 year, 1 month, 2 day, 3 time, 4 time with seconds.
export function tickLabel(seconds, tickType) {
  const d = new Date(seconds * 1000);
  switch (tickType) {
    case 0: return String(d.getFullYear());
    case 1: return MONTHS[d.getMonth()];
    case 2: return String(d.getDate());
    case 4: return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    default: return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }
}

export function compactNumber(value) {
  const abs = Math.abs(value);
  if (abs >= 1e9) return `${(value / 1e9).toFixed(2)}B`;
  if (abs >= 1e6) return `${(value / 1e6).toFixed(2)}M`;
  if (abs >= 1e4) return `${(value / 1e3).toFixed(1)}K`;
  if (abs >= 100) return value.toFixed(0);
  return String(Math.round(value * 100) / 100);
}
