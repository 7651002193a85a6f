// Indicator scripts: an editor per indicator, ready examples, and the service's
// answer turned into plots. A failing script keeps its text and shows where it failed.

import { postJson } from './api.js';

export const EXAMPLES = {
  'RSI 70/30': `indicator('RSI', overlay=false)
length = input.int(14, 'Length', minval=1)
r = ta.rsi(close, length)
plot(r, title='RSI', color=color.purple)
hline(70, title='Overbought', color=color.red)
hline(30, title='Oversold', color=color.green)`,
  'MACD histogram': `indicator('MACD', overlay=false)
[m, s, h] = ta.macd(close, 12, 26, 9)
plot(h, title='Histogram', color=color.gray, style=plot.style_histogram)
plot(m, title='MACD', color=color.blue)
plot(s, title='Signal', color=color.orange)`,
  'EMA crossover': `indicator('EMA crossover', overlay=true)
fast = ta.ema(close, 9)
slow = ta.ema(close, 21)
plot(fast, title='EMA 9', color=color.aqua)
plot(slow, title='EMA 21', color=color.orange)`,
  'Bands (stdev)': `indicator('Bands', overlay=true)
length = input.int(20, 'Length')
mult = input.float(2.0, 'Width')
basis = ta.sma(close, length)
dev = ta.stdev(close, length) * mult
plot(basis, title='Basis', color=color.yellow)
plot(basis + dev, title='Upper', color=color.blue, linewidth=1)
plot(basis - dev, title='Lower', color=color.blue, linewidth=1)`,
};

export function errorLine(message) {
  const match = /^Line (\d+):/.exec(message || '');
  return match ? Number(match[1]) : 0;
}

export function runIndicator(script, candles) {
  return postJson('/api/indicator', { script, candles });
}

let nextId = 1;

export function newIndicator(script, on = true) {
  return { id: nextId++, script, on, error: '', result: null };
}

function gutterText(script, badLine) {
  const count = script.split('\n').length;
  const lines = [];
  for (let i = 1; i <= count; i += 1) lines.push(i === badLine ? `<span class="bad">${i}</span>` : String(i));
  return lines.join('\n');
}

// Renders the list; `events` carries onRun(indicator), onChange(), onRemove(indicator).
export function renderIndicatorList(host, indicators, events) {
  host.replaceChildren();
  indicators.forEach((indicator, position) => {
    const box = document.createElement('div');
    box.className = `indicator${indicator.error ? ' failed' : ''}`;
    box.dataset.id = String(indicator.id);
    const head = document.createElement('div');
    head.className = 'indicator-head';
    const toggle = document.createElement('input');
    toggle.type = 'checkbox';
    toggle.checked = indicator.on;
    toggle.title = 'Show on chart';
    toggle.addEventListener('change', () => { indicator.on = toggle.checked; events.onChange(); events.onRun(indicator); });
    const title = document.createElement('span');
    title.className = 'title';
    title.textContent = indicator.result ? indicator.result.title : `Indicator ${position + 1}`;
    const run = document.createElement('button');
    run.textContent = 'Run';
    run.className = 'run';
    const remove = document.createElement('button');
    remove.textContent = 'Remove';
    head.append(toggle, title, run, remove);

    const editor = document.createElement('div');
    editor.className = 'editor';
    const gutter = document.createElement('div');
    gutter.className = 'gutter';
    const area = document.createElement('textarea');
    area.spellcheck = false;
    area.value = indicator.script;
    area.rows = Math.min(14, Math.max(6, indicator.script.split('\n').length + 1));
    area.setAttribute('aria-label', 'Indicator script');
    const badLine = errorLine(indicator.error);
    gutter.innerHTML = gutterText(indicator.script, badLine);
    area.addEventListener('input', () => {
      indicator.script = area.value;
      gutter.innerHTML = gutterText(area.value, 0);
      events.onChange();
    });
    area.addEventListener('scroll', () => { gutter.scrollTop = area.scrollTop; });
    area.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) { event.preventDefault(); events.onRun(indicator); }
      event.stopPropagation();
    });
    editor.append(gutter, area);
    const error = document.createElement('div');
    error.className = 'indicator-error';
    error.textContent = indicator.error;
    run.addEventListener('click', () => events.onRun(indicator));
    remove.addEventListener('click', () => events.onRemove(indicator));
    box.append(head, editor, error);
    host.append(box);
  });
}

// After a run: titles, errors and the marked line change; the editors (and the user's
// cursor in them) stay as they are.
export function refreshIndicatorStatus(host, indicators) {
  indicators.forEach((indicator, position) => {
    const box = host.querySelector(`.indicator[data-id="${indicator.id}"]`);
    if (!box) return;
    box.classList.toggle('failed', Boolean(indicator.error));
    box.querySelector('.title').textContent = indicator.result ? indicator.result.title : `Indicator ${position + 1}`;
    box.querySelector('.gutter').innerHTML = gutterText(indicator.script, errorLine(indicator.error));
    box.querySelector('.indicator-error').textContent = indicator.error;
  });
}
