// Typing a timeframe while the chart has focus, as traders are used to: digits, then
// the unit letter opens it at once; digits and Enter mean minutes.

const FORGET_MS = 3000;

export function setupTimeframeTyping({ target, overlay, choose }) {
  let typed = '';
  let timer = 0;
  const reset = () => { typed = ''; overlay.hidden = true; };

  function onKey(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    clearTimeout(timer);
    let chosen = '';
    if (/^[0-9]$/.test(event.key)) typed += event.key;
    else if (typed && /^[mhdw]$/i.test(event.key)) chosen = typed + event.key.toLowerCase();
    else if (typed && event.key === 'Enter') chosen = `${typed}m`;
    else if (typed && event.key === 'Backspace') typed = typed.slice(0, -1);
    else { reset(); return; }
    event.preventDefault();
    if (chosen) { reset(); choose(chosen); return; }
    overlay.textContent = typed ? `${typed}…` : '';
    overlay.hidden = !typed;
    timer = setTimeout(reset, FORGET_MS);
  }

  target.addEventListener('keydown', onKey);
  // Right after the page opens nothing has focus yet; typing still reaches the chart.
  document.addEventListener('keydown', (event) => { if (document.activeElement === document.body) onKey(event); });
  target.addEventListener('mousedown', () => target.focus({ preventScroll: true }));
}
