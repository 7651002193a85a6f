// The side panel: settings, help, the Indian watchlist and the MT5 trading view.

import { getJson, postJson } from './api.js';
import { notify, notifyError } from './notices.js';
import { hubFields } from './sources.js';
import { parseWatchlist } from './state.js';
import { formatPrice } from './chart.js';
import { fullTime } from './timefmt.js';

const $ = (id) => document.getElementById(id);

function cell(text, className = '') {
  const td = document.createElement('td');
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function table(headers, rows) {
  const element = document.createElement('table');
  const head = document.createElement('tr');
  for (const header of headers) head.append(Object.assign(document.createElement('th'), { textContent: header }));
  element.append(head, ...rows);
  return element;
}

function money(value) {
  return typeof value === 'number' ? value.toFixed(2) : '—';
}

function signClass(value) {
  return value > 0 ? 'up' : value < 0 ? 'down' : '';
}

export function setupPanels(deps) {
  const { app, context, saveWorkspace } = deps;
  const panels = ['indicators', 'trading', 'watchlist', 'settings', 'help'];
  let watchTimer = 0;
  let tradeTimer = 0;

  function open(name) {
    app.ws.layout.panel = name;
    $('panel').hidden = !name;
    for (const key of panels) $(`panel-${key}`).hidden = key !== name;
    for (const button of document.querySelectorAll('[data-panel]')) button.classList.toggle('active', button.dataset.panel === name);
    $('panel-title').textContent = name ? $(`panel-${name}`).dataset.title : '';
    clearInterval(watchTimer);
    clearInterval(tradeTimer);
    if (name === 'help') showHelp();
    if (name === 'watchlist') {
      refreshWatchlist();
      watchTimer = setInterval(refreshWatchlist, app.ws.settings.quoteSeconds * 1000);
    }
    if (name === 'trading') {
      refreshTrading();
      tradeTimer = setInterval(() => refreshTrading(true), Math.max(3, app.ws.settings.quoteSeconds) * 1000);
    }
    saveWorkspace();
  }

  for (const button of document.querySelectorAll('[data-panel]')) {
    button.addEventListener('click', () => open(app.ws.layout.panel === button.dataset.panel ? '' : button.dataset.panel));
  }
  $('panel-close').addEventListener('click', () => open(''));

  // ---- settings ----
  const s = app.ws.settings;
  $('hub-url').value = s.hubUrl;
  $('hub-exchange').value = s.exchange;
  $('mt5-path').value = s.terminalPath;
  $('page-bars').value = s.pageBars;
  $('quote-seconds').value = s.quoteSeconds;
  $('watchlist-symbols').value = app.ws.watchlist;
  const bindSetting = (id, key, read = (v) => v.trim()) => {
    $(id).addEventListener('change', () => { app.ws.settings[key] = read($(id).value); saveWorkspace(); });
  };
  bindSetting('hub-url', 'hubUrl');
  bindSetting('hub-exchange', 'exchange', (v) => v.trim().toUpperCase());
  bindSetting('mt5-path', 'terminalPath');
  bindSetting('page-bars', 'pageBars', (v) => Math.max(100, Math.min(5000, Math.trunc(Number(v)) || 1500)));
  bindSetting('quote-seconds', 'quoteSeconds', (v) => Math.max(2, Math.min(120, Number(v) || 5)));
  $('hub-broker').addEventListener('change', () => { app.ws.settings.broker = $('hub-broker').value; saveWorkspace(); });
  $('watchlist-symbols').addEventListener('change', () => { app.ws.watchlist = $('watchlist-symbols').value; saveWorkspace(); refreshWatchlist(); });
  $('watchlist-symbols').addEventListener('keydown', (event) => event.stopPropagation());

  getJson('/api/brokers').then((answer) => {
    const select = $('hub-broker');
    select.append(new Option('(choose your broker)', ''));
    for (const name of answer.brokers || []) select.append(new Option(name, name));
    select.value = app.ws.settings.broker;
  }).catch((error) => notifyError('Brokers', error));

  $('hub-key-save').addEventListener('click', async () => {
    const value = $('hub-key').value.trim();
    if (!value) { notify('Type the API key first.', { kind: 'error', title: 'API key' }); return; }
    try {
      await postJson('/api/secret', { name: 'openalgo', value });
      app.apiKey = value;
      $('hub-key').value = '';
      $('hub-key-state').textContent = 'An API key is saved in the system\'s protected store.';
      notify('The API key is saved, protected by the system.', { title: 'API key' });
    } catch (error) {
      notifyError('API key', error);
    }
  });

  async function testConnection(provider) {
    try {
      if (provider === 'openalgo') await deps.ensureApiKey();
      const ctx = context();
      const body = provider === 'openalgo'
        ? { provider, ...hubFields(ctx.settings, ctx.apiKey) }
        : { provider, terminalPath: ctx.settings.terminalPath };
      const answer = await postJson('/api/broker/test', body);
      notify(answer.message || 'Connected.', { title: `${answer.broker || 'Connection'} · OK` });
    } catch (error) {
      notifyError('Test connection', error);
    }
  }
  $('hub-test').addEventListener('click', () => testConnection('openalgo'));
  $('mt5-test').addEventListener('click', () => testConnection('mt5'));

  // ---- help ----
  async function showHelp() {
    try {
      const version = await getJson('/api/version');
      $('help-version').textContent = `Velmora ${version.version} · released ${version.releaseDate}`;
    } catch (error) {
      notifyError('Version', error);
    }
    const controller = new AbortController();
    try {
      const response = await fetch('/download', { signal: controller.signal, cache: 'no-store' });
      $('download-link').hidden = !response.ok;
    } catch {
      $('download-link').hidden = true;
    } finally {
      controller.abort();
    }
  }

  $('copy-diagnostics').addEventListener('click', async () => {
    try {
      const answer = await getJson('/api/diagnostics');
      const text = JSON.stringify(answer, null, 2);
      $('diagnostics').textContent = text;
      $('diagnostics').hidden = false;
      try {
        await navigator.clipboard.writeText(text);
        notify('Diagnostics copied. Paste them into your message to support.', { title: 'Help' });
      } catch {
        const range = document.createRange();
        range.selectNodeContents($('diagnostics'));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        notify('Diagnostics are selected below; press Ctrl+C to copy them.', { title: 'Help' });
      }
    } catch (error) {
      notifyError('Diagnostics', error);
    }
  });

  // ---- watchlist (Indian Broker Hub multi-quote) ----
  let watchErrorShown = '';
  async function refreshWatchlist() {
    const symbols = parseWatchlist($('watchlist-symbols').value, app.ws.settings.exchange);
    if (!symbols.length) { $('watchlist-table').replaceChildren(); return; }
    try {
      await deps.ensureApiKey();
      const ctx = context();
      const answer = await postJson('/api/broker/quotes', { provider: 'openalgo', ...hubFields(ctx.settings, ctx.apiKey), symbols });
      const rows = (answer.quotes || []).map((quote) => {
        const tr = document.createElement('tr');
        if (quote.error) {
          tr.append(cell(`${quote.symbol ?? ''}`), cell(quote.error, 'down'), cell(''), cell(''));
        } else {
          const change = quote.open ? ((quote.price - quote.open) / quote.open) * 100 : 0;
          tr.append(cell(`${quote.symbol}`), cell(formatPrice(quote.price)), cell(`${change.toFixed(2)}%`, signClass(change)), cell(quote.exchange || ''));
          tr.style.cursor = 'pointer';
          tr.addEventListener('click', () => deps.chooseSymbol(quote.symbol, quote.exchange, 'openalgo'));
        }
        return tr;
      });
      $('watchlist-table').replaceChildren(table(['Symbol', 'Price', 'Change', 'Exchange'], rows));
      watchErrorShown = '';
    } catch (error) {
      if (watchErrorShown !== error.message) notifyError('Watchlist', error);
      watchErrorShown = error.message;
    }
  }
  $('watchlist-refresh').addEventListener('click', refreshWatchlist);

  // ---- MT5 trading ----
  let live = null;
  let tradeErrorShown = '';

  function tradeBody(extra = {}) {
    return { symbol: app.brokerSymbol || app.ws.symbols.mt5, terminalPath: app.ws.settings.terminalPath, ...extra };
  }

  async function refreshTrading(quiet = false) {
    if (app.ws.source !== 'mt5') {
      $('trade-account').textContent = 'Choose the MetaTrader 5 source to trade.';
      return;
    }
    try {
      const [liveAnswer, trades] = await Promise.all([
        postJson('/api/mt5/live', tradeBody()),
        postJson('/api/mt5/trades', tradeBody({ days: 7 })),
      ]);
      live = liveAnswer;
      renderTrading(liveAnswer, trades);
      tradeErrorShown = '';
    } catch (error) {
      if (!quiet || tradeErrorShown !== error.message) notifyError('MT5 trading', error);
      tradeErrorShown = error.message;
    }
  }

  function renderTrading(liveAnswer, trades) {
    const account = liveAnswer.account || {};
    $('trade-account').textContent = `${account.company || ''} ${account.login || ''} · ${(account.mode || '').toUpperCase()} · equity ${money(account.equity)} ${account.currency || ''} · free ${money(account.marginFree)}`;
    const symbol = liveAnswer.symbol || {};
    $('trade-quote').textContent = `${symbol.name || ''}  bid ${symbol.bid ?? '—'}  ask ${symbol.ask ?? '—'}  spread ${symbol.spread ?? '—'}`;
    // Each position takes two rows: what it is, then its stops and actions, so the
    // panel stays narrow.
    const positionRows = (liveAnswer.positions || []).flatMap((position) => {
      const info = document.createElement('tr');
      info.append(cell(`#${position.ticket} ${position.side} ${position.volume}`), cell(formatPrice(position.price)), cell(formatPrice(position.current)), cell(money(position.profit), signClass(position.profit)));
      const sl = Object.assign(document.createElement('input'), { type: 'number', step: 'any', value: position.sl || '', placeholder: 'SL', title: 'Stop loss (0 removes it)' });
      const tp = Object.assign(document.createElement('input'), { type: 'number', step: 'any', value: position.tp || '', placeholder: 'TP', title: 'Take profit (0 removes it)' });
      const set = Object.assign(document.createElement('button'), { textContent: 'Set stops' });
      set.addEventListener('click', () => tradeAction('/api/mt5/modify', { ticket: position.ticket, sl: Number(sl.value) || 0, tp: Number(tp.value) || 0 }, 'Stops changed'));
      const close = Object.assign(document.createElement('button'), { textContent: 'Close' });
      close.addEventListener('click', () => tradeAction('/api/mt5/close', { what: 'position', ticket: position.ticket }, 'Position closed'));
      const edit = document.createElement('tr');
      const editCell = Object.assign(document.createElement('td'), { colSpan: 4 });
      const controls = Object.assign(document.createElement('div'), { className: 'position-edit' });
      controls.append(sl, tp, set, close);
      editCell.append(controls);
      edit.append(editCell);
      return [info, edit];
    });
    $('trade-positions').replaceChildren(table(['Position', 'Open', 'Now', 'P/L'], positionRows));
    const orderRows = (liveAnswer.orders || []).map((order) => {
      const tr = document.createElement('tr');
      const cancel = Object.assign(document.createElement('button'), { textContent: 'Cancel' });
      cancel.addEventListener('click', () => tradeAction('/api/mt5/close', { what: 'order', ticket: order.ticket }, 'Order removed'));
      const actions = document.createElement('td'); actions.append(cancel);
      tr.append(cell(`${order.side} ${order.kind}`), cell(String(order.volume)), cell(formatPrice(order.price)), cell(String(order.sl || '')), cell(String(order.tp || '')), actions);
      return tr;
    });
    $('trade-orders').replaceChildren(table(['Order', 'Lots', 'Price', 'SL', 'TP', ''], orderRows));
    const dealRows = (trades.deals || []).slice(-30).reverse().map((deal) => {
      const tr = document.createElement('tr');
      tr.append(cell(fullTime(deal.time)), cell(`${deal.side} ${deal.entry}`), cell(String(deal.volume)), cell(formatPrice(deal.price)), cell(money(deal.profit), signClass(deal.profit)));
      return tr;
    });
    $('trade-deals').replaceChildren(table(['Time', 'Deal', 'Lots', 'Price', 'P/L'], dealRows));
  }

  async function tradeAction(path, body, title) {
    try {
      const answer = await postJson(path, tradeBody(body));
      const failed = Array.isArray(answer.failed) ? answer.failed : [];
      for (const item of failed) notify(`#${item.ticket}: ${item.error}`, { kind: 'error', title });
      if (!failed.length) notify(`Done${answer.ticket ? ` · #${answer.ticket}` : ''}`, { title });
      refreshTrading(true);
    } catch (error) {
      notifyError(title, error);
    }
  }

  function orderBody(check) {
    const form = $('order-form');
    const value = (name) => form.elements[name].value;
    const numberOr0 = (name) => Number(value(name)) || 0;
    return tradeBody({
      side: value('side'), kind: value('kind'), volume: numberOr0('volume'), price: numberOr0('price'),
      sl: numberOr0('sl'), tp: numberOr0('tp'), maxLot: numberOr0('maxLot'), check,
    });
  }

  async function sendOrder(check) {
    const body = orderBody(check);
    if (!check && live && live.account && live.account.mode !== 'demo' && live.account.mode !== 'contest') {
      const text = `${body.side.toUpperCase()} ${body.kind.toUpperCase()} ${body.volume} lot ${body.symbol} on a REAL account?`;
      if (!window.confirm(text)) return;
      body.confirmed = true;
    }
    try {
      const answer = await postJson('/api/mt5/order', body);
      const estimate = `margin ${answer.margin ?? '—'} · risk ${answer.risk ?? '—'} · reward ${answer.reward ?? '—'}`;
      if (check) notify(`${answer.side} ${answer.kind} ${answer.volume} @ ${answer.price} passes the terminal's check. ${estimate}`, { title: 'Order check' });
      else notify(`#${answer.order} ${answer.side} ${answer.volume} @ ${answer.price}. ${estimate}`, { title: 'Order placed' });
      refreshTrading(true);
    } catch (error) {
      notifyError(check ? 'Order check' : 'Order', error);
    }
  }

  $('order-form').addEventListener('submit', (event) => { event.preventDefault(); sendOrder(false); });
  $('order-form').addEventListener('keydown', (event) => event.stopPropagation());
  $('order-check').addEventListener('click', () => sendOrder(true));
  $('trade-refresh').addEventListener('click', () => refreshTrading());
  for (const button of document.querySelectorAll('[data-bulk]')) {
    button.addEventListener('click', () => {
      if (!window.confirm(`${button.textContent} for ${app.brokerSymbol || app.ws.symbols.mt5}?`)) return;
      tradeAction('/api/mt5/close', { what: button.dataset.bulk, confirmed: true }, button.textContent);
    });
  }

  open(app.ws.layout.panel);
}
