// The symbol search box: asks as the user types (debounced), shows only the newest
// answer, and lets the keyboard move through the results.

const DEBOUNCE_MS = 250;

function resultItem(row, choose) {
  const item = document.createElement('li');
  item.setAttribute('role', 'option');
  const cells = [['sym', row.symbol], ['name', row.name || ''], ['exch', row.exchange || '']];
  for (const [className, text] of cells) item.append(Object.assign(document.createElement('span'), { className, textContent: text }));
  item.addEventListener('mousedown', (event) => { event.preventDefault(); choose(row); });
  return item;
}

// search(text) answers rows { symbol, name, exchange }; choose(row) loads one.
export function setupSymbolSearch({ input, list, search, choose, onError }) {
  let timer = 0;
  let serial = 0;
  const hide = () => { list.hidden = true; };
  const pick = (row) => { input.value = ''; hide(); choose(row); };

  function show(rows) {
    list.replaceChildren();
    if (!rows.length) list.append(Object.assign(document.createElement('li'), { className: 'empty', textContent: 'No matching symbol' }));
    for (const row of rows.slice(0, 40)) list.append(resultItem(row, pick));
    list.hidden = false;
  }

  function ask() {
    clearTimeout(timer);
    const text = input.value;
    timer = setTimeout(async () => {
      const mine = ++serial;
      try {
        const rows = await search(text);
        if (mine === serial && document.activeElement === input) show(rows);
      } catch (error) {
        if (mine === serial) onError(error);
      }
    }, DEBOUNCE_MS);
  }

  function onKey(event) {
    event.stopPropagation();
    const items = [...list.querySelectorAll('li[role="option"]')];
    const current = items.findIndex((item) => item.getAttribute('aria-selected') === 'true');
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const next = items.length ? (current + (event.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length : -1;
      items.forEach((item, i) => item.setAttribute('aria-selected', String(i === next)));
    } else if (event.key === 'Enter') {
      const chosen = items[Math.max(0, current)];
      if (chosen) chosen.dispatchEvent(new MouseEvent('mousedown'));
      else if (input.value.trim()) pick({ symbol: input.value.trim().toUpperCase() });
    } else if (event.key === 'Escape') hide();
  }

  input.addEventListener('input', ask);
  input.addEventListener('focus', ask);
  input.addEventListener('keydown', onKey);
  input.addEventListener('blur', () => setTimeout(hide, 150));
}
